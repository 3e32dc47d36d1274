/*
 * Finds the logical table sources that still use the replaced object and gives a reason for each.
 * FindRemaining first tests the sources in parallel with SourceUses, then walks the marked ones in
 * order and sorts them by the lists in the choice: chosen, broken, containing or none of these.
 * SetRemaining moves the result into the report, from which RemainingLine makes its one-line
 * summary.
 */
#include "app/Remaining.h"

#include "app/RefusalExplainer.h"
#include "host/model/ACRepository.h"
#include "host/model/Parallel.h"

#include <algorithm>

namespace {

bool Holds(const ObjectVector& objects, const ARpObject& object) {
  // Compares addresses, so it finds the very same object and not another one with an equal id.
  return std::any_of(objects.begin(), objects.end(),
                     [&](const Ref<ARpObject>& o) { return o.Get() == &object; });
}

bool References(const Expr& expr, const ARpObject& object) {
  for (const Token& t : expr.GetTokens())
    if (t.GetKind() == TokenKind::Object && t.GetObjectID() == object.GetID())
      return true;
  return false;
}

// Whether `expr` references a column whose table is `table`.
bool ReferencesColumnOf(const ARpGateway& gateway, const Expr& expr, const ARpObject& table) {
  for (const Token& t : expr.GetTokens()) {
    if (t.GetKind() != TokenKind::Object || !TypeCode::IsColumn(t.GetObjectID().GetTypeID()))
      continue;
    // Expressions are searched for columns, so the table is reached through the column's parent. A
    // column the gateway does not find counts as no use.
    const ARpObject* column = gateway.Find(t.GetObjectID());
    if (column && column->GetParent() == &table)
      return true;
  }
  return false;
}

bool InExpressions(const ARpGateway& gateway, const SourceDefinition& definition,
                   const ARpObject& object, bool table) {
  // For a table a use is a reference to one of its columns; for a column, a reference to the
  // column itself.
  auto uses = [&](const Expr& e) {
    return table ? ReferencesColumnOf(gateway, e, object) : References(e, object);
  };
  for (const ColumnMapping& m : definition.GetColumnMappings())
    if (uses(m.second))
      return true;
  return uses(definition.GetFilter());
}

bool InGraph(const SourceDefinition& definition, const ARpObject& table) {
  for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
    if (node.GetNodeID() == table.GetID())
      return true;
  return false;
}

// The tables that would have to form one chain for `source` to take the
// replacement, as the wizard's test puts them: the new table and the
// source's other tables; in column mode the old table too while the source
// still reads another of its columns.
std::vector<ReportName> ChainTables(const ARpGateway& gateway, const ALogicalTableSource& source,
                                    const ReplacementChoice& choice, const ARpObject* oldTable,
                                    const ARpObject* newTable) {
  std::vector<const ARpObject*> tables;
  auto add = [&](const ARpObject* table) {
    // Drops nulls and repeats, so callers can add whatever they find; the order of first mention
    // is kept.
    if (table && std::find(tables.begin(), tables.end(), table) == tables.end())
      tables.push_back(table);
  };
  add(newTable);
  const SourceDefinition& definition = source.PeekSourceDefinition();
  bool oldNeeded = false;
  auto scan = [&](const Expr& expr) {
    for (const Token& t : expr.GetTokens()) {
      if (t.GetKind() != TokenKind::Object || !TypeCode::IsColumn(t.GetObjectID().GetTypeID()))
        continue;
      const ARpObject* column = gateway.Find(t.GetObjectID());
      // The old column itself is about to be replaced and does not keep its table in the chain.
      // Another column of that table does, which is what oldNeeded records.
      if (!column || column == choice.m_old.Get())
        continue;
      if (column->GetParent() == oldTable)
        oldNeeded = true;
      else
        add(column->GetParent());
    }
  };
  for (const ColumnMapping& m : definition.GetColumnMappings())
    scan(m.second);
  scan(definition.GetFilter());
  for (const GraphNode& node : definition.GetJoinGraph().GetNodes()) {
    const ARpObject* table = gateway.Find(node.GetNodeID());
    // The old table's own node is passed over here; whether the table stays is decided by
    // oldNeeded alone.
    if (table != oldTable)
      add(table);
  }
  // Say A.x is replaced by B.y in a source that also reads A.z and C.w: B comes first, then C, and
  // A is added last because A.z still needs it. In table mode the old table is never added.
  if (!choice.m_tableMode && oldNeeded)
    add(oldTable);
  std::vector<ReportName> names;
  for (const ARpObject* table : tables)
    names.push_back(ReportName::Of(table));
  return names;
}

std::string Enumerated(const std::vector<ReportName>& names) {
  std::vector<std::string> texts;
  for (const ReportName& n : names)
    texts.push_back(n.m_text);
  return Enumerate(texts);
}

} // namespace

bool SourceUses(const ARpGateway& gateway, const ALogicalTableSource& source,
                const ARpObject& object) {
  const bool table = TypeCode::IsTable(object.GetID().GetTypeID());
  const SourceDefinition& definition = source.PeekSourceDefinition();
  // A table counts as used when it is in the join graph, even if no expression reads its columns.
  // A column can only be found in the expressions.
  return (table && InGraph(definition, object)) ||
         InExpressions(gateway, definition, object, table);
}

RemainingUses FindRemaining(const ACRepository& repository, const ReplacementChoice& choice) {
  RemainingUses uses;
  // With nothing to replace, the counts and the list stay as RemainingUses starts them.
  if (!choice.m_old)
    return uses;
  const ARpGateway& gateway = *repository.GetGateway();
  const ARpObject& old = *choice.m_old;
  const bool table = choice.m_tableMode;
  // In column mode the chain is still made of tables, so the parents of the two columns are taken.
  const ARpObject* oldTable = table ? choice.m_old.Get() : choice.m_old->GetParent();
  const ARpObject* newTable =
      choice.m_new ? (table ? choice.m_new.Get() : choice.m_new->GetParent()) : nullptr;
  std::vector<VoidID> ids;
  repository.AppendIDsOfType(TypeCode::LogicalTableSource, ids);
  // Which sources still use it, looked at side by side; few do.
  std::vector<char> stillUses(ids.size(), 0);
  const size_t threads = Parallel::Cores();
  // About one part for each 1024 sources, at most four for each core and at least one: 5000
  // sources on 2 cores give min(5, 8) = 5 parts of 1000.
  const size_t parts = std::max<size_t>(1, std::min(ids.size() / 1024 + 1, threads * 4));
  Parallel::ForEach(parts, threads, [&](size_t part) {
    // The end of one part is computed like the start of the next, so the ranges meet without a gap
    // or an overlap.
    for (size_t i = ids.size() * part / parts; i < ids.size() * (part + 1) / parts; ++i)
      if (const auto* source = static_cast<const ALogicalTableSource*>(gateway.Find(ids[i])))
        stillUses[i] = SourceUses(gateway, *source, old);
  });
  // A chosen source counts as re-pointed only once it no longer uses the old object; one that
  // still does turns up in the loop below instead.
  for (const Ref<ARpObject>& chosen : choice.m_chosen)
    if (const auto* source = dynamic_cast<const ALogicalTableSource*>(chosen.Get()))
      uses.m_repointed += !SourceUses(gateway, *source, old);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!stillUses[i])
      continue;
    // Not tested for null: the entry was marked only after the gateway had found this id.
    const auto* source = static_cast<const ALogicalTableSource*>(gateway.Find(ids[i]));
    const bool graph = table && InGraph(source->PeekSourceDefinition(), old);
    const bool chosen = Holds(choice.m_chosen, *source);
    ReportRemaining r;
    r.m_source = ReportName::Of(source);
    // The order decides the reason: the containing list is asked only after the chosen and broken
    // ones, so "not chosen" is left for sources that are in neither.
    if (chosen) {
      r.m_reason = "still referenced";
      r.m_detail = "rewritten, but its " + std::string(graph ? "join graph" : "expressions") +
                   " still name it";
    } else if (Holds(choice.m_broken, *source)) {
      r.m_reason = "joins would break";
      r.m_tables = ChainTables(gateway, *source, choice, oldTable, newTable);
      r.m_detail =
          "its joins would break: " + Enumerated(r.m_tables) + " would not form one chain of joins";
    } else if (Holds(choice.m_containing, *source)) {
      r.m_reason = "not chosen";
      r.m_detail = "not chosen; it could take the replacement";
    } else {
      r.m_reason = "mode does not apply";
      r.m_detail = table ? "the table mode finds a table's sources by their join graph; this "
                           "one reads its columns without the table in its join graph"
                         : "the column mode does not find it";
    }
    uses.m_remaining.push_back(std::move(r));
  }
  // Added up, not counted beforehand: 3 re-pointed and 2 remaining make 5 used before.
  uses.m_usedBefore = uses.m_repointed + uses.m_remaining.size();
  return uses;
}

void SetRemaining(Report& report, RemainingUses uses) {
  // Set even when nothing remains, so that an empty list can be told from a check that was not
  // made.
  report.m_remainingChecked = true;
  report.m_usedBefore = uses.m_usedBefore;
  report.m_repointed = uses.m_repointed;
  report.m_remaining = std::move(uses.m_remaining);
}

std::string RemainingLine(const Report& report) {
  const size_t left = report.m_remaining.size();
  // The noun follows the total and the verb the number left: "3 of 5 sources re-pointed; 2 still
  // use ...", but "1 of 1 source re-pointed; none still uses ...".
  std::string line = std::to_string(report.m_repointed) + " of " +
                     std::to_string(report.m_usedBefore) + " source" +
                     (report.m_usedBefore == 1 ? "" : "s") + " re-pointed; ";
  if (left == 0)
    return line + "none still uses " + report.m_replace.m_text;
  return line + std::to_string(left) + (left == 1 ? " still uses " : " still use ") +
         report.m_replace.m_text;
}

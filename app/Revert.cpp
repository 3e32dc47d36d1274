// RevertReplacement: undoing a replacement from its report.

#include "app/EditingJob.h"
#include "app/ProblemReport.h"
#include "app/ShownName.h"
#include "host/expr/ExprText.h"
#include "host/logic/AdminApplLogic.h"
#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/model/ErrorMessage.h"
#include "host/rules/ProblemWatch.h"

#include <exception>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

CString ToCString(const std::string& text) {
  return CString::FromUtf8(text);
}

// The object of kind `typeCode` (a physical table, a logical column or a
// source) that `parts` name; null when none. One qualified name may name a
// physical and a logical object at once (a database and a business model
// share a name, so may a logical column and a source), so each kind is
// looked for in its own name space: a table of the same name never stands
// in for a logical column.
ARpObject* FindOfKind(const ACRepository& repository, const std::vector<CString>& parts,
                      uint32_t typeCode) {
  // Each round looks for the next part below the object found before, starting from null at the
  // top level, so "Sales"."dbo"."ORDERS" takes three lookups. The type check refuses a path that
  // ends at something other than a table, and with no parts `object` stays null.
  if (TypeCode::IsTable(typeCode)) {
    ARpObject* object = nullptr;
    for (const CString& part : parts)
      if (!(object = repository.FindPhysical(object, part.View())))
        return nullptr;
    return object && TypeCode::IsTable(object->GetID().GetTypeID()) ? object : nullptr;
  }
  // Logical columns and sources alike have three parts: the business model, the logical table and
  // their own name.
  if (parts.size() != 3)
    return nullptr;
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  for (const Ref<ARpObject>& model : models) {
    if (model->GetName() != parts[0])
      continue;
    ARpObject* table = repository.FindChild(model.Get(), parts[1]);
    // The first model with the right name decides: when it lacks the table, the models after it
    // are not tried.
    if (!table || table->GetID().GetTypeID() != TypeCode::LogicalTable)
      return nullptr;
    // A logical column comes first where a source has the same name.
    ARpObject* child = repository.FindChild(table, parts[2]);
    if (child && child->GetID().GetTypeID() == typeCode)
      return child;
    // When a column shares the source's name, the lookup above gave the column, so the table's own
    // list of sources is searched as well.
    if (typeCode == TypeCode::LogicalTableSource)
      for (const Ref<ALogicalTableSource>& source :
           static_cast<const ALogicalTable*>(table)->GetSources())
        if (source->GetName() == parts[2])
          return source.Get();
    return nullptr;
  }
  return nullptr;
}

// Goes by m_parts and not by m_text, so the quoting of the display string plays no part. A name
// that has only a text finds nothing.
ARpObject* Find(const ACRepository& repository, const ReportName& name, uint32_t typeCode) {
  std::vector<CString> parts;
  for (const std::string& part : name.m_parts)
    parts.push_back(ToCString(part));
  return FindOfKind(repository, parts, typeCode);
}

// Gives one text for each node of the join graph, in graph order. A table the gateway does not
// find gives an empty text instead of being left out, so the list keeps its length and positions
// for the comparison with the report.
std::vector<std::string> TableNames(const SourceDefinition& definition, const ARpGateway& gateway) {
  std::vector<std::string> names;
  for (const GraphNode& node : definition.GetJoinGraph().GetNodes()) {
    std::string name;
    if (const ARpObject* table = gateway.Find(node.GetNodeID()))
      AppendQualifiedName(*table, name);
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> Texts(const std::vector<ReportName>& names) {
  std::vector<std::string> texts;
  for (const ReportName& name : names)
    texts.push_back(name.m_text);
  return texts;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "(none)" : text;
}

// A source's definition as the report says it was before, made ready
// before anything is changed.
struct SourceRestore {
  Ref<ALogicalTableSource> m_source;
  SourceDefinition m_definition;
};
// A data type to put back, parsed ahead of the changes; m_type is an empty Expr when the report's
// `before` is empty.
struct TypeRestore {
  Ref<AAttribute> m_column;
  Expr m_type;
};

// Whether the replacement left the mapping of `mapping`'s column in `now`
// kept as written.
bool KeptAsWritten(const SourceDefinition& now, const ReportMapping& mapping,
                   const ARpGateway& gateway) {
  // Columns are matched by their printed text, the form the report's display names have. A mapping
  // the replacement dropped is not found here and gives false, so its `before` has to parse.
  for (const auto& [column, expr] : now.GetColumnMappings())
    if (PrintExpr(column, gateway) == mapping.m_column.m_text)
      return expr.IsVerbatim();
  return false;
}

} // namespace

// Works in two halves: the first compares the repository with the report's `after` values and
// builds the `before` values in sources, types and removals; the second writes them. It reads only
// m_rewritten, m_dataTypes and m_definitionsCreated of the report, so the outcome, dry run, save
// state and hashes are for the caller to judge. When it gives up, the result holds the reasons and
// m_done is not set.
RevertResult RevertReplacement(ACRepository& repository, const Report& report) {
  RevertResult result;
  std::vector<std::string>& conflicts = result.m_conflicts;
  const ARpGateway& gateway = *repository.GetGateway();
  std::vector<SourceRestore> sources;
  std::vector<TypeRestore> types;
  std::vector<Ref<AAttribute>> removals;

  // An expression of the report that does not parse is the report's fault;
  // one naming an object no longer there is a change to the file since.
  std::vector<std::string>& bad = result.m_badReport;
  // A `before` the grammar does not know is taken as written where the
  // replacement left an expression kept as written: the rewrite keeps such
  // text, so its `before` was kept as written too.
  // A mapping's column is a logical column; its expression and the filter
  // name physical objects only, as a file's do, so that what is put back is
  // what the saved file loads again.
  const ExprResolver logicalColumn = [&repository](const ExprReference& ref) {
    std::vector<CString> parts;
    for (std::string_view part : ref.parts)
      parts.push_back(CString::FromUtf8(part));
    const ARpObject* column = FindOfKind(repository, parts, TypeCode::Attribute);
    return column ? column->GetID() : VoidID();
  };
  const ExprResolver physicalObject = PhysicalResolver(repository);
  // Notes a failure and returns nullopt instead of throwing, so the caller can go on and collect
  // further faults. `name` heads a conflict with the repository, `place` a fault in the report
  // itself; `physical` picks which kind of object names may stand for.
  auto parse = [&](const std::string& text, const std::string& place, const std::string& name,
                   bool physical, bool keptAsWritten = false) -> std::optional<Expr> {
    const ExprResolver& resolve = physical ? physicalObject : logicalColumn;
    try {
      if (!keptAsWritten)
        return ParseExpr(text, resolve);
      Expr kept;
      ExprParser().ParseOrKeep(text, resolve, kept);
      return kept;
    } catch (const ExprSyntaxError& e) {
      // Tells the two kinds of failure apart by how the parser's reason begins. If that wording
      // changed, a missing object would be listed as a fault of the report instead of a conflict.
      if (e.GetReason().rfind("unknown object ", 0) == 0)
        conflicts.push_back(name + ": cannot put back what it was: " + e.what());
      else
        bad.push_back(place + ": \"" + ShownName(text) + "\" is no expression: " + e.what());
      return std::nullopt;
    }
  };

  // First every check and every parse: a revert changes all or nothing.
  for (size_t index = 0; index < report.m_rewritten.size(); ++index) {
    const ReportSource& entry = report.m_rewritten[index];
    // The place is built like a path into the JSON, so a bad expression is named as, for example,
    // rewritten[0].mappings[2].before.
    const std::string at = "rewritten[" + std::to_string(index) + "]";
    const std::string name = entry.m_source.m_text;
    Ref<ARpObject> object(Find(repository, entry.m_source, TypeCode::LogicalTableSource));
    if (!object || object->GetID().GetTypeID() != TypeCode::LogicalTableSource) {
      conflicts.push_back(name + " is no longer in the repository");
      continue;
    }
    Ref<ALogicalTableSource> source(object);
    // Refers to the definition the source holds now. It can be read all through this round, as
    // nothing is set before every check has passed.
    const SourceDefinition& now = source->PeekSourceDefinition();
    bool same = true;
    std::vector<ReportMapping> expected;
    // A mapping with an empty `after` is one the replacement left out, so the source should not
    // have it now. With the `after` texts "A", "" and "C", two mappings are expected and the third
    // entry of the report is compared with the second mapping.
    for (const ReportMapping& mapping : entry.m_mappings)
      if (!mapping.m_after.empty())
        expected.push_back(mapping);
    const auto& mappings = now.GetColumnMappings();
    if (mappings.size() != expected.size()) {
      conflicts.push_back(name + " has " + std::to_string(mappings.size()) +
                          " column mappings, not the " + std::to_string(expected.size()) +
                          " the replacement left");
      same = false;
    }
    // Compares by position, so a changed order counts as a conflict too. `same` is still true only
    // when both lists have the same length, which keeps expected[i] in range; the loop stops at
    // the first difference.
    for (size_t i = 0; same && i < mappings.size(); ++i) {
      const std::string column = PrintExpr(mappings[i].first, gateway);
      const std::string expr = PrintExpr(mappings[i].second, gateway);
      if (column != expected[i].m_column.m_text || expr != expected[i].m_after) {
        conflicts.push_back(name + ": the mapping of " + column + " is now " + expr + ", not " +
                            expected[i].m_after + " as the replacement left it");
        same = false;
      }
    }
    // Checked even when the mappings differ, as are the tables below, so that one run tells what
    // changed in each of the three parts.
    const std::string filter = PrintExpr(now.GetFilter(), gateway);
    if (filter != entry.m_filterAfter) {
      conflicts.push_back(name + ": the filter is now " + (filter.empty() ? "(none)" : filter) +
                          ", not " +
                          (entry.m_filterAfter.empty() ? "(none)" : entry.m_filterAfter) +
                          " as the replacement left it");
      same = false;
    }
    const std::vector<std::string> tables = TableNames(now, gateway);
    // The order counts here as well: both lists follow the join graph, and the same tables in
    // another order are a conflict.
    if (tables != Texts(entry.m_tablesAfter)) {
      conflicts.push_back(name + ": the tables are now " + Join(tables) + ", not " +
                          Join(Texts(entry.m_tablesAfter)) + " as the replacement left them");
      same = false;
    }
    // A source that changed since is not parsed any further; its conflicts already stop the
    // revert.
    if (!same)
      continue;

    SourceRestore restore{source, {}};
    try {
      std::vector<ColumnMapping> before;
      bool parsed = true;
      // Goes through the report's whole list and not `expected`, so that `i` matches the index in
      // the JSON and mappings the replacement dropped come back.
      for (size_t i = 0; i < entry.m_mappings.size(); ++i) {
        const ReportMapping& mapping = entry.m_mappings[i];
        // An empty `before` means the replacement added this mapping, so it is left out of the
        // definition to restore.
        if (mapping.m_before.empty())
          continue;
        const std::string place = at + ".mappings[" + std::to_string(i) + "]";
        std::optional<Expr> column = parse(mapping.m_column.m_text, place + ".column", name, false);
        std::optional<Expr> expr = parse(mapping.m_before, place + ".before", name, true,
                                         KeptAsWritten(now, mapping, gateway));
        if (column && expr)
          before.emplace_back(std::move(*column), std::move(*expr));
        // A failed parse does not end the loop, so every bad mapping of the source is noted. The
        // flag then keeps a definition with gaps from being restored.
        parsed = parsed && column && expr;
      }
      std::optional<Expr> oldFilter = parse(entry.m_filterBefore, at + ".filter.before", name, true,
                                            now.GetFilter().IsVerbatim());
      // The reasons were already noted by `parse`, so the source is passed over without another
      // message.
      if (!parsed || !oldFilter)
        continue;
      restore.m_definition.SetColumnMappings(std::move(before));
      restore.m_definition.SetFilter(std::move(*oldFilter));
      std::vector<VoidID> ids;
      for (const ReportName& table : entry.m_tablesBefore) {
        // Looked up as a physical table, so a logical table of the same name cannot take its
        // place. A table that is gone is thrown to the handler below and becomes a conflict of
        // this source.
        ARpObject* found = Find(repository, table, TypeCode::Table);
        if (!found)
          throw std::runtime_error("the table " + table.m_text + " is no longer in the repository");
        ids.push_back(found->GetID());
      }
      // The report lists the tables but not their joins, so the graph is generated from the ids in
      // the report's order. A problem it notes, such as tables that cannot be joined, is thrown as
      // well and stops the revert.
      ErrorMessage problems;
      AdminApplLogic::GenerateJoinGraph(gateway, ids, restore.m_definition.GetJoinGraph(),
                                        &problems);
      if (!problems.Empty())
        throw std::runtime_error(problems.GetText().ToUtf8());
    } catch (const ErrorMessage& e) {
      conflicts.push_back(name + ": cannot put back what it was: " + e.GetText().ToUtf8());
      continue;
    } catch (const std::exception& e) {
      conflicts.push_back(name + ": cannot put back what it was: " + e.what());
      continue;
    }
    // Reached only with the mappings, filter and join graph all built, so a SourceRestore in the
    // list is complete.
    sources.push_back(std::move(restore));
  }

  // Keyed by parts, so that the next loop can pass over a column whose whole definition is to go;
  // putting back a type there would be wasted.
  std::set<std::vector<std::string>> created;
  for (const ReportName& column : report.m_definitionsCreated)
    created.insert(column.m_parts);
  for (size_t index = 0; index < report.m_dataTypes.size(); ++index) {
    const ReportDataType& change = report.m_dataTypes[index];
    const std::string name = change.m_column.m_text;
    Ref<ARpObject> object(Find(repository, change.m_column, TypeCode::Attribute));
    if (!object || object->GetID().GetTypeID() != TypeCode::Attribute) {
      conflicts.push_back(name + " is no longer in the repository");
      continue;
    }
    Ref<AAttribute> column(object);
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column);
    const std::string now = definition ? PrintExpr(definition->GetDataTypeExpr(), gateway) : "";
    // The text alone cannot tell a missing definition from one with an empty type, as `now` is ""
    // for both, so whether there is a definition is compared first.
    if (bool(definition) != change.m_hasType || now != change.m_after) {
      conflicts.push_back("the data type of " + name + " is now " +
                          (definition ? (now.empty() ? "empty" : now) : "(none)") + ", not " +
                          (change.m_hasType ? change.m_after : "(none)") +
                          " as the replacement left it");
      continue;
    }
    if (created.contains(change.m_column.m_parts) || !change.m_hadType)
      continue; // its definition goes, below
    try {
      // An empty `before` is an empty type and is not given to the parser. A text that does not
      // parse is the report's fault and goes to `bad`, not to the conflicts.
      types.push_back({column, change.m_before.empty() ? Expr() : ParseDataType(change.m_before)});
    } catch (const std::exception& e) {
      bad.push_back("dataTypes[" + std::to_string(index) + "].before: \"" +
                    ShownName(change.m_before) + "\" is no data type: " + e.what());
    }
  }
  // Only looks for the definitions here and keeps their columns. One that is already gone is a
  // conflict, since the repository is then not as the replacement left it.
  for (const ReportName& name : report.m_definitionsCreated) {
    Ref<ARpObject> object(Find(repository, name, TypeCode::Attribute));
    Ref<AAttribute> column = object && object->GetID().GetTypeID() == TypeCode::Attribute
                                 ? Ref<AAttribute>(object)
                                 : Ref<AAttribute>();
    if (!column || !AAttributeDefn::GetAttributeDefn(column)) {
      conflicts.push_back(name.m_text + " no longer has the column definition the replacement "
                                        "created");
      continue;
    }
    removals.push_back(column);
  }
  // The last way out before the repository changes. Everything above only reads it, so a return
  // here leaves it as it was.
  if (!conflicts.empty() || !bad.empty())
    return result;

  // The watch has to listen before the first setter runs, as it learns of the changes through the
  // listener; Compare below then sets the problems after the revert against those before it.
  ProblemWatch watch(repository);
  ScopedChangeListener listen(watch);
  // Sets the mappings, filter and join graph of a source in one call. The definition is moved out,
  // so `sources` holds nothing useful afterwards.
  for (SourceRestore& restore : sources)
    restore.m_source->SetSourceDefinition(std::move(restore.m_definition));
  for (const TypeRestore& restore : types)
    AAttributeDefn::GetAttributeDefn(restore.m_column)->SetDataTypeExpr(restore.m_type);
  // A definition the replacement created is undone by taking its column away: its attribute is set
  // to null. This comes after the types, which concern definitions that stay.
  for (const Ref<AAttribute>& column : removals)
    AAttributeDefn::GetAttributeDefn(column)->SetAttribute(Ref<AAttribute>());
  // Set only once every change was made; together with empty lists of conflicts and faults it
  // tells the caller that the repository now differs and can be saved.
  result.m_done = true;
  SetProblems(result.m_problems, watch.Compare(), gateway);
  return result;
}

/*
 * Checks logical tables one at a time and gathers what is wrong with their sources, mappings,
 * filters and column types. A table's sources are checked first and leave the type each derives
 * for a column; the columns are then judged from those types. Whole-repository runs split the
 * tables into consecutive runs for several threads and join the results in table order, so the
 * thread count does not change the outcome. Problems may be collected without text and worded
 * later by checking their tables again, which relies on a table giving its problems in the same
 * order each time.
 */
#include "host/rules/RepositoryRules.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprSyntaxError.h"
#include "host/expr/ExprText.h"
#include "host/logic/AdminApplLogic.h"
#include "host/logic/RpCompilerUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/Parallel.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <tuple>

namespace {

std::string NameOf(const ARpObject& object) {
  std::string out;
  AppendQualifiedName(object, out);
  return out;
}

// The broad kind of a type: types of one kind may be unified (a longer
// string, a wider number), types of two kinds may not.
int KindOf(const DataTypeInfo& type) {
  using Family = DataTypeInfo::Family;
  // A string and a date get 1 and 2 and so conflict; an integer and an approximate number both get
  // 0 and merely disagree.
  switch (type.GetFamily()) {
  case Family::Integer:
  case Family::Exact:
  case Family::Approximate:
    return 0;
  case Family::String:
    return 1;
  case Family::Date:
  case Family::Time:
  case Family::Timestamp:
    return 2;
  case Family::Boolean:
    return 3;
  case Family::Binary:
    return 4;
  case Family::Interval:
    return 5;
  }
  return 6;
}

// The logical column a mapping's first expression names; null when none.
VoidID MappedColumn(const ColumnMapping& mapping) {
  // The first object token decides; later ones are not looked at.
  for (const Token& t : mapping.first.GetTokens())
    if (t.GetKind() == TokenKind::Object)
      return t.GetObjectID();
  return {};
}

// One source's mapping of one logical column, as the column rules need it.
struct MappedType {
  const ALogicalTableSource* m_source;
  // An empty type still counts as a mapping, so the column is not reported as unmapped.
  std::optional<DataTypeInfo> m_type; // nothing: it cannot be typed
};

// What checking a table needs for a while, kept from one table to the next
// so that their vectors keep their room.
struct Scratch {
  std::vector<VoidID> m_listed, m_reported, m_seen;
  std::vector<const ARpObject*> m_used;
  std::vector<const AAttribute*> m_columns;
  std::vector<std::pair<VoidID, size_t>> m_columnIndex; // sorted by ID
  // Only grows: entries past the current table's column count may hold leftovers of an earlier
  // table and are not read.
  std::vector<std::vector<MappedType>> m_mapped;        // by column
};

// The rules, looked up once.
struct RuleSet {
  // Add turns these pointers into indices by subtracting the start of AllRules(), so they must
  // point into that array.
  const RuleInfo* m_sourceJoinsBroken = FindRule(Rule::SourceJoinsBroken);
  const RuleInfo* m_mappingType = FindRule(Rule::MappingType);
  const RuleInfo* m_filterType = FindRule(Rule::FilterType);
  const RuleInfo* m_tableNotInSource = FindRule(Rule::TableNotInSource);
  const RuleInfo* m_columnTypesConflict = FindRule(Rule::ColumnTypesConflict);
  const RuleInfo* m_columnTypesDisagree = FindRule(Rule::ColumnTypesDisagree);
  const RuleInfo* m_columnTypeStale = FindRule(Rule::ColumnTypeStale);
  const RuleInfo* m_tableNoSource = FindRule(Rule::TableNoSource);
  const RuleInfo* m_sourceNoMapping = FindRule(Rule::SourceNoMapping);
  const RuleInfo* m_columnNotMapped = FindRule(Rule::ColumnNotMapped);
  const RuleInfo* m_columnMappedTwice = FindRule(Rule::ColumnMappedTwice);
  const RuleInfo* m_keptAsWritten = FindRule(Rule::KeptAsWritten);
};

const RuleSet& Rules() {
  // Initialised once even when several threads arrive together, and only read afterwards, so the
  // parallel checks share it without a lock.
  static const RuleSet rules;
  return rules;
}

// The rules of one logical table, its sources and its logical columns. A
// problem's message is worded (its objects' qualified names made) only when
// `word` says so: most runs show a few of their problems, and the names are
// most of the rules' work.
class TableCheck {
public:
  // With `found`, a count by rule (in the order of AllRules()): a problem is
  // kept only while its rule has found fewer than `keep`.
  TableCheck(const ARpGateway& gateway, const ALogicalTable& table, Scratch& scratch, bool word,
             Problems& out, std::vector<size_t>* found = nullptr, size_t keep = 0)
      : m_gateway(gateway), m_table(table), m_out(out), m_found(found), m_keep(keep), m_word(word),
        m_rules(Rules()), m_columns(scratch.m_columns), m_columnIndex(scratch.m_columnIndex),
        m_mapped(scratch.m_mapped), m_scratch(scratch) {}

  // Numbers the table's columns, lets each source add its types under those numbers, and then
  // checks the columns. The columns must come last, since each is judged on the types from all
  // sources together.
  void Run() {
    m_columns.clear();
    m_columnIndex.clear();
    for (const Ref<AAttribute>& column : m_table.GetAttributes()) {
      m_columnIndex.emplace_back(column->GetID(), m_columns.size());
      m_columns.push_back(column.Get());
    }
    // Sorted by ID for the binary search in CheckSource; the second half of each pair keeps the
    // column's position in m_columns.
    std::sort(m_columnIndex.begin(), m_columnIndex.end());
    if (m_mapped.size() < m_columns.size())
      m_mapped.resize(m_columns.size());
    // Clearing the inner vectors rather than the outer one keeps their memory for the next table.
    for (size_t i = 0; i < m_columns.size(); ++i)
      m_mapped[i].clear();
    bool any = false;
    for (const Ref<ALogicalTableSource>& source : m_table.GetSources()) {
      any = true;
      CheckSource(*source);
    }
    if (!any) {
      Add(m_rules.m_tableNoSource, m_table, {},
          [&] { return "Logical table " + NameOf(m_table) + " has no logical table source."; });
      // Without a source every column would be reported as unmapped too, so the one problem stands
      // for them all.
      return;
    }
    for (size_t i = 0; i < m_columns.size(); ++i)
      CheckColumn(*m_columns[i], m_mapped[i]);
  }

private:
  // `message` words the problem; it is called only when the run words.
  template <class Message>
  void Add(const RuleInfo* rule, const ARpObject& object, VoidID detail, const Message& message) {
    // The place is taken before a problem can be dropped, so it numbers all the table's problems,
    // kept or not. WordProblems uses it as an index into a run that drops none.
    const auto place = static_cast<uint32_t>(m_place++);
    // The count goes up for dropped problems too: with m_keep 2, a rule's third problem finds the
    // count at 2, raises it to 3 and is not stored.
    if (m_found && (*m_found)[static_cast<size_t>(rule - AllRules().data())]++ >= m_keep)
      return;
    m_out.push_back(
        {rule, object.GetID(), detail, m_table.GetID(), place, m_word ? message() : std::string()});
  }

  // Every physical column `expr` references whose table the source does not
  // list, once per table and source; `where` names the expression, asked
  // only for a problem.
  template <class Where>
  void CheckTables(const ALogicalTableSource& source, const Expr& expr,
                   const std::vector<VoidID>& listed, std::vector<VoidID>& reported,
                   std::vector<const ARpObject*>& used, const Where& where) {
    // Works through the expression's physical columns, adding each one's table to `used` whether
    // the source lists it or not. CheckSource later tests the joins over that whole set.
    for (const Token& t : expr.GetTokens()) {
      if (t.GetKind() != TokenKind::Object || !TypeCode::IsColumn(t.GetObjectID().GetTypeID()))
        continue;
      const ARpObject* column = m_gateway.Find(t.GetObjectID());
      const ARpObject* table = column ? column->GetParent() : nullptr;
      // A column that is not found, or has no parent, names no table to compare.
      if (!table)
        continue;
      const VoidID id = table->GetID();
      if (std::find(used.begin(), used.end(), table) == used.end())
        used.push_back(table);
      // The binary search needs `listed` sorted, which CheckSource sees to before its first call.
      // `reported` is shared by all expressions of the source, so a table missing from two
      // mappings and the filter gives one problem.
      if (std::binary_search(listed.begin(), listed.end(), id) ||
          std::find(reported.begin(), reported.end(), id) != reported.end())
        continue;
      reported.push_back(id);
      Add(m_rules.m_tableNotInSource, source, id, [&] {
        return where() + " of source " + NameOf(source) + " reads " + NameOf(*column) + ", but " +
               NameOf(*table) + " is not among the source's tables.";
      });
    }
  }

  // Collects the tables of the join graph, then goes through the mappings and the filter, which
  // may add more tables, and tests the joins last. The order of these steps fixes the places of
  // the problems, so it must not depend on whether messages are worded.
  void CheckSource(const ALogicalTableSource& source) {
    const SourceDefinition& definition = source.PeekSourceDefinition();
    // Names are made only for the messages of problems found.
    const auto sourceName = [&] { return NameOf(source); };
    std::vector<VoidID>& listed = m_scratch.m_listed;
    std::vector<const ARpObject*>& used = m_scratch.m_used;
    listed.clear();
    used.clear();
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes()) {
      listed.push_back(node.GetNodeID());
      const ARpObject* table = m_gateway.Find(node.GetNodeID());
      // `listed` takes every node's ID, but only tables that are found can be tested for joins,
      // each once.
      if (table && TypeCode::IsTable(node.GetNodeID().GetTypeID()) &&
          std::find(used.begin(), used.end(), table) == used.end())
        used.push_back(table);
    }
    std::sort(listed.begin(), listed.end());
    std::vector<VoidID>& reported = m_scratch.m_reported;
    // Cleared for each source, not each mapping, so that a missing table is told once per source.
    reported.clear();

    const auto& mappings = definition.GetColumnMappings();
    if (mappings.empty())
      Add(m_rules.m_sourceNoMapping, source, {},
          [&] { return "Logical table source " + sourceName() + " maps no logical column."; });
    std::vector<VoidID>& seen = m_scratch.m_seen;
    seen.clear();
    for (const ColumnMapping& mapping : mappings) {
      const VoidID columnId = MappedColumn(mapping);
      const ARpObject* column = m_gateway.Find(columnId);
      // Evaluated only inside a message, so the fallback text appears when the mapping names no
      // column or one that is not found.
      const auto columnName = [&] { return column ? NameOf(*column) : std::string("(no column)"); };
      if (std::find(seen.begin(), seen.end(), columnId) != seen.end()) {
        Add(m_rules.m_columnMappedTwice, source, columnId, [&] {
          return "Logical table source " + sourceName() + " maps logical column " + columnName() +
                 " more than once; only the first mapping counts.";
        });
        // The repeated mapping is left out entirely: its tables are not checked and its type does
        // not reach CheckColumn.
        continue;
      }
      seen.push_back(columnId);
      CheckTables(source, mapping.second, listed, reported, used,
                  [&] { return "The mapping of " + columnName(); });
      // Position 0 is the smallest second half a pair can have, so the search lands on the entry
      // with this ID if there is one.
      auto index = std::lower_bound(m_columnIndex.begin(), m_columnIndex.end(),
                                    std::pair<VoidID, size_t>(columnId, 0));
      // Stays null when the mapped column does not belong to this table; the mapping itself is
      // still checked.
      MappedType* mapped = nullptr;
      if (index != m_columnIndex.end() && index->first == columnId) {
        // Entered without a type before the expression is looked at, so the early exits below
        // leave the column mapped but untyped.
        m_mapped[index->second].push_back({&source, std::nullopt});
        // The pointer holds until the type is set, because nothing else is added to this vector
        // within the same pass of the loop.
        mapped = &m_mapped[index->second].back();
      }
      if (mapping.second.IsVerbatim()) {
        Add(m_rules.m_keptAsWritten, source, columnId, [&] {
          return "The mapping of " + columnName() + " in source " + sourceName() +
                 " is kept as written: the expression grammar does not know a construct of it.";
        });
        // No type is derived from a verbatim expression, and its entry stays empty.
        continue;
      }
      // Read by the message below, which Add calls at once or not at all, so capturing it by
      // reference is enough.
      std::string reason;
      std::optional<DataTypeInfo> type =
          RpCompilerUtil::DeriveExprType(m_gateway, mapping.second, reason);
      if (!type) {
        Add(m_rules.m_mappingType, source, columnId, [&] {
          return "The data type of logical column " + columnName() +
                 " cannot be derived from source " + sourceName() + ": " + reason + ".";
        });
        continue;
      }
      if (mapped)
        mapped->m_type = type;
    }

    const Expr& filter = definition.GetFilter();
    // The filter goes through the same table check as the mappings, then must derive a type of the
    // Boolean family. Failing to derive one and deriving another both count under m_filterType,
    // with different messages.
    if (!filter.IsEmpty()) {
      CheckTables(source, filter, listed, reported, used, [] { return std::string("The filter"); });
      if (filter.IsVerbatim()) {
        Add(m_rules.m_keptAsWritten, source, {}, [&] {
          return "The filter of source " + sourceName() +
                 " is kept as written: the expression grammar does not know a construct of it.";
        });
      } else {
        std::string reason;
        std::optional<DataTypeInfo> type =
            RpCompilerUtil::DeriveExprType(m_gateway, filter, reason);
        if (!type)
          Add(m_rules.m_filterType, source, {}, [&] {
            return "The filter of source " + sourceName() + " cannot be typed: " + reason + ".";
          });
        else if (type->GetFamily() != DataTypeInfo::Family::Boolean)
          Add(m_rules.m_filterType, source, {}, [&] {
            return "The filter of source " + sourceName() + " gives " + type->ToText() +
                   ", not a condition.";
          });
      }
    }
    // A single table needs no join. `used` holds the listed tables and those read only by an
    // expression, so a table missing from the graph can break the chain as well.
    if (used.size() > 1 && !AdminApplLogic::AreTablesConnected(used)) {
      Add(m_rules.m_sourceJoinsBroken, source, {}, [&] {
        std::string list;
        // Three tables read as "A, B and C": a comma before the second, "and" before the last.
        for (size_t i = 0; i < used.size(); ++i)
          list += (i == 0 ? "" : i + 1 == used.size() ? " and " : ", ") + NameOf(*used[i]);
        return "The tables of source " + sourceName() + ", " + list +
               ", do not form one chain of joins.";
      });
    }
  }

  // Reports at most one problem per column, the first that applies: no mapping, then types that
  // differ between sources, then a stored type that does not match the derived one.
  void CheckColumn(const AAttribute& column, const std::vector<MappedType>& mapped) {
    const auto columnName = [&] { return NameOf(column); };
    if (mapped.empty()) {
      Add(m_rules.m_columnNotMapped, column, {}, [&] {
        return "No source of " + NameOf(m_table) + " maps logical column " + columnName() + ".";
      });
      return;
    }
    bool allTyped = true;
    const MappedType* first = nullptr;
    bool agree = true, sameKind = true;
    for (const MappedType& m : mapped) {
      if (!m.m_type) {
        allTyped = false;
        // Untyped mappings take no part in the comparison, but they rule out the stale check
        // further down.
        continue;
      }
      if (!first) {
        first = &m;
        continue;
      }
      // Comparing with the first typed mapping is enough: if all equal it, they equal each other.
      agree = agree && *m.m_type == *first->m_type;
      sameKind = sameKind && KindOf(*m.m_type) == KindOf(*first->m_type);
    }
    // Nothing could be typed; CheckSource has already reported each of these mappings.
    if (!first)
      return;
    if (!agree) {
      // Two strings of different length differ but share kind 1, so they disagree; a string beside
      // a number has kinds 1 and 0, so they conflict.
      Add(sameKind ? m_rules.m_columnTypesDisagree : m_rules.m_columnTypesConflict, column, {},
          [&] {
            std::string message = "The sources of logical column " + columnName() +
                                  (sameKind ? " disagree on its data type:"
                                            : " give it data types of different kinds:");
            // Set to false only by an item actually printed, so a leading untyped mapping does not
            // cause a stray comma.
            bool firstItem = true;
            for (const MappedType& m : mapped) {
              if (!m.m_type)
                continue;
              message +=
                  (firstItem ? " " : ", ") + NameOf(*m.m_source) + " gives " + m.m_type->ToText();
              firstItem = false;
            }
            return message + ".";
          });
      return;
    }
    // The stored type is compared only when every mapping has a type, so that one underivable
    // mapping does not also bring a stale report.
    if (!allTyped)
      return;
    // The handle's constructor takes a pointer to non-const because it counts references, hence
    // the cast; the column is only read here.
    const Ref<AAttributeDefn> definition =
        AAttributeDefn::GetAttributeDefn(Ref<AAttribute>(const_cast<AAttribute*>(&column)));
    if (!definition || definition->GetDataTypeExpr().IsEmpty())
      return;
    // The stored type is an expression, so it is printed and parsed back to be comparable with a
    // derived type.
    const std::string stored = PrintExpr(definition->GetDataTypeExpr(), m_gateway);
    bool same = false;
    try {
      same = DataTypeInfo::Parse(stored) == *first->m_type;
    } catch (const ExprSyntaxError&) {
      // Text that does not parse as a data type cannot match the derived one and is reported as
      // stale.
      same = false;
    }
    if (!same)
      Add(m_rules.m_columnTypeStale, column, {}, [&] {
        return "The stored data type of logical column " + columnName() + " is " + stored +
               ", but its mappings derive " + first->m_type->ToText() + ".";
      });
  }

  const ARpGateway& m_gateway;
  const ALogicalTable& m_table;
  Problems& m_out;
  size_t m_place = 0; // how many problems the table has so far
  std::vector<size_t>* m_found;
  size_t m_keep;
  bool m_word;
  const RuleSet& m_rules;
  std::vector<const AAttribute*>& m_columns;
  std::vector<std::pair<VoidID, size_t>>& m_columnIndex;
  std::vector<std::vector<MappedType>>& m_mapped;
  Scratch& m_scratch;
};

void CheckTable(const ARpGateway& gateway, const ARpObject* object, Scratch& scratch, bool word,
                Problems& out, std::vector<size_t>* found = nullptr, size_t keep = 0) {
  // Callers pass the result of a lookup, which may be null. The type code check is what makes the
  // unchecked cast below valid, and an ID of another kind is passed over without a problem.
  if (!object || object->GetID().GetTypeID() != TypeCode::LogicalTable)
    return;
  TableCheck(gateway, static_cast<const ALogicalTable&>(*object), scratch, word, out, found, keep)
      .Run();
}

// The repository's logical tables in runs of consecutive ones, a few per
// thread so that uneven tables even out.
struct TableRuns {
  TableRuns(const ACRepository& repository, size_t threads)
      : m_threads(threads == 0 ? Parallel::Cores() : threads) {
    repository.AppendIDsOfType(TypeCode::LogicalTable, m_tables);
    // With no tables there are no runs, so Run, which divides by m_runs, is not called.
    m_runs = std::min(m_tables.size(), m_threads * 8);
  }
  std::span<const VoidID> Run(size_t run) const {
    // One run's end is the next one's begin, so no table is missed or taken twice. Ten tables in 8
    // runs: run 0 covers [0, 1) and run 3 covers [3, 5), since 30 / 8 is 3 and 40 / 8 is 5.
    const size_t begin = m_tables.size() * run / m_runs;
    const size_t end = m_tables.size() * (run + 1) / m_runs;
    return {m_tables.data() + begin, end - begin};
  }

  std::vector<VoidID> m_tables;
  size_t m_threads;
  size_t m_runs;
};

} // namespace

Problems RunRules(const ACRepository& repository, size_t threads, Wording wording) {
  const ARpGateway& gateway = *repository.GetGateway();
  const TableRuns runs(repository, threads);
  // One slot per run: each task writes only its own, so no lock is needed, and the slots keep
  // table order whichever thread finishes first.
  std::vector<Problems> found(runs.m_runs);
  Parallel::ForEach(runs.m_runs, runs.m_threads, [&](size_t run) {
    Scratch scratch;
    for (VoidID id : runs.Run(run))
      CheckTable(gateway, gateway.Find(id), scratch, wording == Wording::Now, found[run]);
  });
  size_t size = 0;
  for (const Problems& part : found)
    size += part.size();
  Problems all;
  all.reserve(size);
  for (Problems& part : found) {
    all.insert(all.end(), std::make_move_iterator(part.begin()),
               std::make_move_iterator(part.end()));
    // Swapping with an empty vector frees the part's memory at once, where clear would hold it
    // until the end.
    Problems().swap(part);
  }
  return all;
}

// Counts every problem by rule but returns only the first perRule of each, without messages;
// WordProblems can fill those in.
ProblemListing RunRulesListing(const ACRepository& repository, size_t perRule, size_t threads) {
  const ARpGateway& gateway = *repository.GetGateway();
  // Each run keeps the first of each rule it finds: the first of the whole
  // are among those, the runs taken in order.
  const TableRuns runs(repository, threads);
  std::vector<ProblemListing> found(runs.m_runs);
  Parallel::ForEach(runs.m_runs, runs.m_threads, [&](size_t run) {
    Scratch scratch;
    ProblemListing& part = found[run];
    part.m_found.resize(AllRules().size());
    for (VoidID id : runs.Run(run))
      CheckTable(gateway, gateway.Find(id), scratch, false, part.m_problems, &part.m_found,
                 perRule);
  });
  ProblemListing listing;
  listing.m_found.resize(AllRules().size());
  // Each run applied the limit on its own, so it is applied again here. With perRule 2 and runs
  // that found 3 and 4 of a rule, each run kept 2, the count becomes 7, and only the first run's
  // two remain.
  std::vector<size_t> kept(AllRules().size());
  for (ProblemListing& part : found) {
    for (size_t rule = 0; rule < part.m_found.size(); ++rule)
      listing.m_found[rule] += part.m_found[rule];
    for (Problem& p : part.m_problems)
      if (kept[static_cast<size_t>(p.m_rule - AllRules().data())]++ < perRule)
        listing.m_problems.push_back(std::move(p));
  }
  return listing;
}

// Needs each table's problems to stand together and the repository to be as it was when they were
// found.
void WordProblems(const ACRepository& repository, Problems& problems) {
  // The runs of problems of one table (a run's problems come table by
  // table), each table checked again with its wording.
  std::vector<size_t> runs;
  for (size_t i = 0; i < problems.size(); ++i)
    if (i == 0 || problems[i].m_table != problems[i - 1].m_table)
      runs.push_back(i);
  // The closing bound: problems of tables A, A, B give 0, 2, 3, so table t owns [runs[t], runs[t +
  // 1]). An empty list gives just 0, hence no tables and nothing to do.
  runs.push_back(problems.size());
  const ARpGateway& gateway = *repository.GetGateway();
  const size_t tables = runs.size() - 1;
  const size_t threads = Parallel::Cores();
  const size_t parts = std::max<size_t>(1, std::min(tables, threads * 4));
  // Holds int rather than bool because vector<bool> packs its flags into shared words, which
  // threads could not set independently.
  std::vector<int> lost(parts, 0);
  Parallel::ForEach(parts, threads, [&](size_t part) {
    Scratch scratch;
    Problems worded;
    for (size_t t = tables * part / parts; t < tables * (part + 1) / parts; ++t) {
      worded.clear();
      // Run without a limit, so that worded[i] is the problem whose place is i.
      CheckTable(gateway, gateway.Find(problems[runs[t]].m_table), scratch, true, worded);
      for (size_t i = runs[t]; i < runs[t + 1]; ++i) {
        Problem& p = problems[i];
        // The place may now hold another problem, or none, if the repository was edited in
        // between; SameAs tells before a wrong message is taken.
        if (p.m_place >= worded.size() || !worded[p.m_place].SameAs(p)) {
          lost[part] = 1;
          continue;
        }
        p.m_message = std::move(worded[p.m_place].m_message);
      }
    }
  });
  // Thrown only after all parts have ended, so the problems that were found again already have
  // their messages.
  if (std::find(lost.begin(), lost.end(), 1) != lost.end())
    throw std::logic_error("a problem to word is not found again: the repository changed");
}

// Works on the calling thread and always words its problems, table by table in ID order. An ID
// that no longer leads to a logical table adds nothing.
Problems RunRulesFor(const ACRepository& repository, const std::set<VoidID>& tables) {
  const ARpGateway& gateway = *repository.GetGateway();
  Problems out;
  Scratch scratch;
  for (VoidID id : tables)
    CheckTable(gateway, gateway.Find(id), scratch, true, out);
  return out;
}

size_t ProblemChange::AddedOf(RuleSeverity severity) const {
  return static_cast<size_t>(std::count_if(
      m_added.begin(), m_added.end(), [&](const Problem& p) { return p.Severity() == severity; }));
}

ProblemChange CompareProblems(const Problems& before, const Problems& after) {
  using Key = std::tuple<const RuleInfo*, VoidID, VoidID>;
  // Message and place are left out of the key, so a problem that is merely worded differently or
  // has moved in the order counts as kept. Before {A, B} and after {B, C} give added C, kept B and
  // fixed A.
  auto key = [](const Problem& p) { return Key{p.m_rule, p.m_object, p.m_detail}; };
  std::map<Key, const Problem*> was;
  for (const Problem& p : before)
    was.emplace(key(p), &p);
  ProblemChange change;
  // The keys of `before` still found after; an added key is never one.
  std::set<Key> still;
  for (const Problem& p : after) {
    if (!was.contains(key(p)))
      change.m_added.push_back(p);
    else if (still.insert(key(p)).second)
      change.m_kept.push_back(p);
  }
  for (const Problem& p : before)
    if (!still.contains(key(p)))
      change.m_fixed.push_back(p);
  return change;
}

// Gives the null ID for objects of other kinds and for those without a parent; ProblemWatch takes
// that as nothing to watch.
VoidID LogicalTableOf(const ARpObject& object) {
  switch (object.GetID().GetTypeID()) {
  case TypeCode::LogicalTable:
    return object.GetID();
  case TypeCode::LogicalTableSource:
  case TypeCode::Attribute:
    return object.GetParent() ? object.GetParent()->GetID() : VoidID();
  case TypeCode::AttributeDefn: {
    // A definition is reached through its logical column, whose parent is the table, while a
    // source or a column has the table as its direct parent.
    const Ref<AAttribute> column = static_cast<const AAttributeDefn&>(object).GetAttribute();
    return column && column->GetParent() ? column->GetParent()->GetID() : VoidID();
  }
  default:
    return {};
  }
}

/*
 * Works out what was added, removed and changed between two repositories. Objects are paired by
 * name from the top level down, and each pair goes into one Matching table, which later turns an
 * ID of the before side into its counterpart. That fixes the order of the steps: physical objects
 * first, then joins, which are known by their columns, then the business layer, whose mappings
 * refer to columns. The walk down to the tables runs on the calling thread. Work inside table
 * pairs is split into chunks, each filling its own Found, and merging these in order keeps the
 * result independent of thread timing.
 */
#include "host/diff/ModelDiff.h"

#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/model/Parallel.h"
#include "host/model/Physical.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Pairs of matched objects are compared in chunks of this many, each chunk
// on one thread, its results merged in order.
constexpr size_t kPairsPerChunk = 512;

// Collects the names from the object up to its topmost ancestor, then reverses them, so a column
// comes out as database, schema, table, column. A null object gives an empty name.
DiffName NameOf(const ARpObject* object) {
  DiffName parts;
  for (const ARpObject* o = object; o; o = o->GetParent())
    parts.push_back(o->GetName().ToUtf8());
  std::reverse(parts.begin(), parts.end());
  return parts;
}

// The word for a physical table's type code, used both as the detail of an added or removed table
// and as the value of a "kind" change. A code not listed counts as a plain table.
const char* TableKind(uint32_t code) {
  switch (code) {
  case TypeCode::AliasTable:
    return "alias";
  case TypeCode::ViewTable:
    return "view";
  case TypeCode::SelectTable:
    return "select";
  default:
    return "table";
  }
}

const char* ColumnKind(uint32_t code) {
  switch (code) {
  case TypeCode::AliasColumn:
    return "alias";
  case TypeCode::DerivedColumn:
    return "derived";
  default:
    return "column";
  }
}

uint32_t CodeOf(const ARpObject& object) {
  return object.GetID().GetTypeID();
}

// For each object of the before side (by ID number), the ID of the object
// of the after side it was matched with; null when none. Filled while
// matching, each entry by one thread.
class Matching {
public:
  // Object numbers index the vector directly, so it has one entry more than there are objects: 100
  // objects give entries 0 to 100. Set does not check the range and relies on no number being
  // above the count. The size never changes afterwards, which lets threads write different entries
  // at the same time.
  explicit Matching(const ACRepository& before) : m_after(before.GetObjectCount() + 1) {}
  void Set(const ARpObject& before, const ARpObject& after) {
    m_after[before.GetID().GetNumber()] = after.GetID();
  }
  // Gives a null ID both for an object without a partner and for a number outside the table, so
  // callers have one "no counterpart" case to handle.
  VoidID Of(VoidID before) const {
    const uint32_t n = before.GetNumber();
    return n < m_after.size() ? m_after[n] : VoidID();
  }

  // Whether `a` (before) and `b` (after) are the same expression: the same
  // tokens, references to matched objects.
  bool SameExpr(const Expr& a, const Expr& b) const {
    // The arguments are not interchangeable: only IDs from `a` are translated. Objects in both
    // expressions must already be matched, or a reference to one reads as null and the expressions
    // count as different.
    const auto x = a.GetTokens();
    const auto y = b.GetTokens();
    if (x.size() != y.size())
      return false;
    for (size_t i = 0; i < x.size(); ++i) {
      const Token& s = x[i];
      const Token& t = y[i];
      if (s.GetKind() != t.GetKind())
        return false;
      if (s.GetKind() == TokenKind::Object) {
        // IDs may differ between the sides for the same object, so the before ID is translated
        // first. A reference to a removed object becomes null and does not equal the ID of a real
        // object.
        if (Of(s.GetObjectID()) != t.GetObjectID())
          return false;
      } else if (s.IsSymbol() ? s.GetSymbol() != t.GetSymbol() : a.GetText(s) != b.GetText(t)) {
        return false;
      }
    }
    return true;
  }

private:
  std::vector<VoidID> m_after;
};

// Matches the children `before` and `after` by name: matched(b, a) for each
// pair in the after side's order, added(a) and removed(b) for the rest.
// Siblings mostly stand in the same order on both sides, so each is first
// looked for at its own place.
template <class T, class Matched, class Added, class Removed>
void MatchChildren(const std::vector<const T*>& before, const std::vector<const T*>& after,
                   Matched&& matched, Added&& added, Removed&& removed) {
  // The keys are views of the objects' own names, so the objects must stay unchanged while this
  // runs. The index is built only once a name is not found at its own place, so lists in equal
  // order never pay for it.
  std::unordered_map<std::u16string_view, size_t> index;
  std::vector<bool> used(before.size(), false);
  for (size_t i = 0; i < after.size(); ++i) {
    const std::u16string_view name = after[i]->GetNameView();
    size_t found = before.size();
    // With before A, B, C and after A, C, B, D: A is found at its own place, C misses at place 1
    // and is looked up at place 2, B is looked up at place 1, and D is in neither place nor index
    // and counts as added.
    if (i < before.size() && before[i]->GetNameView() == name) {
      found = i;
    } else {
      // emplace keeps the first entry for a name, so among siblings of the same name the index
      // leads to the earliest one.
      if (index.empty())
        for (size_t k = 0; k < before.size(); ++k)
          index.emplace(before[k]->GetNameView(), k);
      if (auto it = index.find(name); it != index.end())
        found = it->second;
    }
    // A before object is paired at most once. If the one found is already taken, the after object
    // is reported as added, and a before sibling left over is reported as removed below.
    if (found < before.size() && !used[found]) {
      used[found] = true;
      matched(*before[found], *after[i]);
    } else {
      added(*after[i]);
    }
  }
  for (size_t k = 0; k < before.size(); ++k)
    if (!used[k])
      removed(*before[k]);
}

// The result holds plain pointers and owns nothing; the repository has to keep the objects alive
// while they are used.
template <class T> std::vector<const T*> Pointers(const BinaryRelIter<T>& items) {
  std::vector<const T*> out;
  out.reserve(items.Size());
  for (const Ref<T>& item : items)
    out.push_back(item.Get());
  return out;
}

// The cast is unchecked, so T must be the class of the layer's top-level objects. The references
// in `objects` end with this call, and the returned pointers then rely on the repository's own
// hold on the objects.
template <class T> std::vector<const T*> TopLevel(const ACRepository& repository, int layer) {
  ObjectVector objects;
  repository.GetTopLevelObjects(layer, objects, false);
  std::vector<const T*> out;
  for (const Ref<ARpObject>& object : objects)
    out.push_back(static_cast<const T*>(object.Get()));
  return out;
}

std::string DataTypeText(const AColumn& column) {
  return column.GetDataType().ToUtf8();
}

// The kind passed in must fit the object, because DiffKind::Column leads to an unchecked cast to
// AColumn. Only tables and columns get a detail; an alias column of type INTEGER gives "alias
// INTEGER".
DiffObject Object(DiffKind kind, const ARpObject& object) {
  DiffObject o;
  o.m_kind = kind;
  o.m_name = NameOf(&object);
  if (kind == DiffKind::Table)
    o.m_detail = TableKind(CodeOf(object));
  if (kind == DiffKind::Column) {
    const auto& column = static_cast<const AColumn&>(object);
    const std::string type = DataTypeText(column);
    o.m_detail = std::string(ColumnKind(CodeOf(column))) + (type.empty() ? "" : " " + type);
  }
  return o;
}

// What one chunk of matched pairs found, merged in chunk order.
struct Found {
  std::vector<DiffObject> m_added, m_removed;
  std::vector<DiffChange> m_changed;
  std::vector<DiffSource> m_sources;
  std::vector<DiffDataType> m_dataTypes;

  // Moves the elements out of `other` and puts them after the ones already here, so the order of
  // the calls is the order of the result. What is left in `other` has no meaningful contents.
  void Append(Found& other) {
    auto move = [](auto& to, auto& from) {
      to.insert(to.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
    };
    move(m_added, other.m_added);
    move(m_removed, other.m_removed);
    move(m_changed, other.m_changed);
    move(m_sources, other.m_sources);
    move(m_dataTypes, other.m_dataTypes);
  }
};

// Runs task(pair, found) on chunks of `pairs` side by side; the findings in
// the pairs' order.
template <class Pair, class Task> Found ForChunks(const std::vector<Pair>& pairs, Task&& task) {
  // Rounds up, so the last chunk may be short: 1100 pairs make 3 chunks, 0 to 511, 512 to 1023 and
  // 1024 to 1099. No pairs make no chunks and an empty result.
  const size_t chunks = (pairs.size() + kPairsPerChunk - 1) / kPairsPerChunk;
  std::vector<Found> found(chunks);
  // Each chunk writes to its own Found and so needs no lock. The task itself must keep to that
  // Found and to the Matching entries of its own pair, since other chunks run at the same time.
  Parallel::ForEach(chunks, Parallel::Cores(), [&](size_t c) {
    const size_t end = std::min(pairs.size(), (c + 1) * kPairsPerChunk);
    for (size_t i = c * kPairsPerChunk; i < end; ++i)
      task(pairs[i], found[c]);
  });
  Found all;
  for (Found& f : found)
    all.Append(f);
  return all;
}

// Holds one comparison: the two repositories, the matching built so far and the findings. It is
// meant for a single Run, which moves the findings out.
class Comparer {
public:
  Comparer(const ACRepository& before, const ACRepository& after)
      : m_before(before), m_after(after), m_matching(before) {}

  ModelDiff Run() {
    // The order matters. Joins are looked up through the column pairs that ComparePhysical
    // records, and mappings and filters in CompareBusiness are compared through the same table.
    ComparePhysical();
    CompareJoins();
    CompareBusiness();
    ModelDiff diff;
    diff.m_added = std::move(m_found.m_added);
    diff.m_removed = std::move(m_found.m_removed);
    diff.m_changed = std::move(m_found.m_changed);
    diff.m_sources = std::move(m_found.m_sources);
    diff.m_dataTypes = std::move(m_found.m_dataTypes);
    // Tables, columns and the rest are found in separate passes and arrive mixed. Sorting by the
    // enum's order groups them, and a stable sort keeps the order of discovery within each kind.
    auto byKind = [](const DiffObject& a, const DiffObject& b) { return a.m_kind < b.m_kind; };
    std::stable_sort(diff.m_added.begin(), diff.m_added.end(), byKind);
    std::stable_sort(diff.m_removed.begin(), diff.m_removed.end(), byKind);
    return diff;
  }

private:
  using TablePair = std::pair<const ATable*, const ATable*>;
  using LogicalPair = std::pair<const ALogicalTable*, const ALogicalTable*>;

  // Makes a callback for MatchChildren that writes straight to m_found. It fits only the passes on
  // the calling thread; tasks of ForChunks have to write to the Found they are given.
  template <class T> auto Added(DiffKind kind) {
    return [this, kind](const T& object) { m_found.m_added.push_back(Object(kind, object)); };
  }
  template <class T> auto Removed(DiffKind kind) {
    return [this, kind](const T& object) { m_found.m_removed.push_back(Object(kind, object)); };
  }

  // Databases, schemas and tables are matched here one after another, which only gathers the table
  // pairs. Their columns, the bulk of the objects, are then compared in chunks. Children are
  // visited only below matched parents, so an added schema is listed without its tables.
  void ComparePhysical() {
    std::vector<TablePair> tables;
    MatchChildren(
        TopLevel<ADatabase>(m_before, ACRepository::PhysicalLayer),
        TopLevel<ADatabase>(m_after, ACRepository::PhysicalLayer),
        [&](const ADatabase& b, const ADatabase& a) {
          m_matching.Set(b, a);
          MatchChildren(
              Pointers(b.GetSchemas()), Pointers(a.GetSchemas()),
              [&](const ASchema& bs, const ASchema& as) {
                m_matching.Set(bs, as);
                MatchChildren(
                    Pointers(bs.GetTables()), Pointers(as.GetTables()),
                    [&](const ATable& bt, const ATable& at) {
                      m_matching.Set(bt, at);
                      tables.emplace_back(&bt, &at);
                    },
                    Added<ATable>(DiffKind::Table), Removed<ATable>(DiffKind::Table));
              },
              Added<ASchema>(DiffKind::Schema), Removed<ASchema>(DiffKind::Schema));
        },
        Added<ADatabase>(DiffKind::Database), Removed<ADatabase>(DiffKind::Database));
    Found found = ForChunks(tables, [&](const TablePair& pair, Found& out) {
      CompareTable(*pair.first, *pair.second, out);
    });
    m_found.Append(found);
  }

  // Runs inside a chunk. A table whose kind changed, say from table to view, is still the same
  // table by name, so its columns are compared as well. Changes are named by the after side.
  void CompareTable(const ATable& b, const ATable& a, Found& out) {
    if (CodeOf(b) != CodeOf(a))
      out.m_changed.push_back(
          {DiffKind::Table, NameOf(&a), {{"kind", TableKind(CodeOf(b)), TableKind(CodeOf(a))}}});
    MatchChildren(
        Pointers(b.GetColumns()), Pointers(a.GetColumns()),
        [&](const AColumn& bc, const AColumn& ac) {
          // Recorded before any comparison, and for equal columns too, because joins and
          // expressions need the pair whether or not the column changed.
          m_matching.Set(bc, ac);
          DiffChange change{DiffKind::Column, {}, {}};
          if (CodeOf(bc) != CodeOf(ac))
            change.m_fields.push_back({"kind", ColumnKind(CodeOf(bc)), ColumnKind(CodeOf(ac))});
          // When both sides hand out the very same string object, the address test settles it
          // without reading the text.
          if (&bc.GetDataType() != &ac.GetDataType() && bc.GetDataType() != ac.GetDataType())
            change.m_fields.push_back({"type", DataTypeText(bc), DataTypeText(ac)});
          if (change.m_fields.empty())
            return;
          // The qualified name is built only for a column that differs, so equal columns cost no
          // strings.
          change.m_name = NameOf(&ac);
          out.m_changed.push_back(std::move(change));
        },
        [&](const AColumn& c) { out.m_added.push_back(Object(DiffKind::Column, c)); },
        [&](const AColumn& c) { out.m_removed.push_back(Object(DiffKind::Column, c)); });
  }

  // Joins have no name: each is known by its two columns. Two joins of the
  // same columns are two joins, so they are matched one for one: a copy
  // added or removed is a difference.
  void CompareJoins() {
    struct Hash {
      size_t operator()(const std::pair<VoidID, VoidID>& p) const {
        return std::hash<VoidID>()(p.first) * 31 + std::hash<VoidID>()(p.second);
      }
    };
    // The pair is ordered: a join from A to B is not the same as one from B to A.
    auto ends = [](const APhysicalJoin& join) {
      return std::make_pair(join.GetFromColumn()->GetID(), join.GetToColumn()->GetID());
    };
    // How many joins of the after side have these ends and are not matched
    // yet; then how many were matched.
    std::unordered_map<std::pair<VoidID, VoidID>, size_t, Hash> unmatched, matched;
    unmatched.reserve(m_after.GetJoins().size());
    for (const Ref<APhysicalJoin>& join : m_after.GetJoins())
      ++unmatched[ends(*join)];
    auto object = [](const APhysicalJoin& join) {
      DiffObject o;
      o.m_kind = DiffKind::Join;
      o.m_name = NameOf(join.GetFromColumn().Get());
      o.m_to = NameOf(join.GetToColumn().Get());
      return o;
    };
    for (const Ref<APhysicalJoin>& join : m_before.GetJoins()) {
      const auto [from, to] = ends(*join);
      // An end whose column has no partner becomes null. Such a pair does not occur among the
      // after joins, so the join is reported as removed.
      const auto translated = std::make_pair(m_matching.Of(from), m_matching.Of(to));
      auto it = unmatched.find(translated);
      // Counts keep copies apart. With one join A to B before and two after, the count drops from
      // 2 to 1 and one is noted as matched; the loop below uses up that one and reports the second
      // copy as added. With three before and two after, the third finds a count of 0 and is
      // removed.
      if (it != unmatched.end() && it->second > 0) {
        --it->second;
        ++matched[translated];
      } else {
        m_found.m_removed.push_back(object(*join));
      }
    }
    // Goes over the after joins again instead of reading the leftover counts, which gives the
    // added joins in the order of the after repository.
    for (const Ref<APhysicalJoin>& join : m_after.GetJoins()) {
      auto it = matched.find(ends(*join));
      if (it != matched.end() && it->second > 0)
        --it->second;
      else
        m_found.m_added.push_back(object(*join));
    }
  }

  // Models and logical tables are matched on the calling thread, then the table pairs are gone
  // over twice in chunks: once for the logical columns and once for the sources.
  void CompareBusiness() {
    std::vector<LogicalPair> tables;
    MatchChildren(
        TopLevel<ABusinessModel>(m_before, ACRepository::BusinessLayer),
        TopLevel<ABusinessModel>(m_after, ACRepository::BusinessLayer),
        [&](const ABusinessModel& b, const ABusinessModel& a) {
          m_matching.Set(b, a);
          MatchChildren(
              Pointers(b.GetLogicalTables()), Pointers(a.GetLogicalTables()),
              [&](const ALogicalTable& bt, const ALogicalTable& at) {
                m_matching.Set(bt, at);
                tables.emplace_back(&bt, &at);
              },
              Added<ALogicalTable>(DiffKind::LogicalTable),
              Removed<ALogicalTable>(DiffKind::LogicalTable));
        },
        Added<ABusinessModel>(DiffKind::BusinessModel),
        Removed<ABusinessModel>(DiffKind::BusinessModel));
    // The logical columns are all matched before any mapping, which names
    // them, is compared.
    Found columns = ForChunks(tables, [&](const LogicalPair& pair, Found& out) {
      MatchChildren(
          Pointers(pair.first->GetAttributes()), Pointers(pair.second->GetAttributes()),
          [&](const AAttribute& b, const AAttribute& a) {
            m_matching.Set(b, a);
            CompareDataType(b, a, out);
          },
          [&](const AAttribute& c) { out.m_added.push_back(Object(DiffKind::LogicalColumn, c)); },
          [&](const AAttribute& c) {
            out.m_removed.push_back(Object(DiffKind::LogicalColumn, c));
          });
    });
    // Starts only after the first pass is complete. A mapping may name a column of a table in
    // another chunk, and that column's entry has to be there by then.
    Found sources = ForChunks(tables, [&](const LogicalPair& pair, Found& out) {
      MatchChildren(
          Pointers(pair.first->GetSources()), Pointers(pair.second->GetSources()),
          [&](const ALogicalTableSource& b, const ALogicalTableSource& a) {
            CompareSource(b, a, out);
          },
          [&](const ALogicalTableSource& s) { out.m_added.push_back(Object(DiffKind::Source, s)); },
          [&](const ALogicalTableSource& s) {
            out.m_removed.push_back(Object(DiffKind::Source, s));
          });
    });
    m_found.Append(columns);
    m_found.Append(sources);
  }

  void CompareDataType(const AAttribute& b, const AAttribute& a, Found& out) {
    // The cast only satisfies the parameter type of GetAttributeDefn, which takes a reference to a
    // non-const attribute.
    const Ref<AAttributeDefn> bd =
        AAttributeDefn::GetAttributeDefn(Ref<AAttribute>(const_cast<AAttribute*>(&b)));
    const Ref<AAttributeDefn> ad =
        AAttributeDefn::GetAttributeDefn(Ref<AAttribute>(const_cast<AAttribute*>(&a)));
    if (!bd && !ad)
      return;
    // Reached with at least one definition present. If only one side has it, this test fails and
    // the change is recorded with the other text left absent.
    if (bd && ad && m_matching.SameExpr(bd->GetDataTypeExpr(), ad->GetDataTypeExpr()))
      return;
    DiffDataType change;
    change.m_column = NameOf(&a);
    // Each expression is printed with the gateway of its own side, since its object IDs mean
    // something only there.
    if (bd)
      change.m_before = {true, PrintExpr(bd->GetDataTypeExpr(), *m_before.GetGateway())};
    if (ad)
      change.m_after = {true, PrintExpr(ad->GetDataTypeExpr(), *m_after.GetGateway())};
    out.m_dataTypes.push_back(std::move(change));
  }

  // The logical column a mapping sets, as an ID of the after side (a
  // before mapping's through the matching); null for anything but one
  // reference.
  VoidID MappedColumn(const Expr& target, bool before) const {
    const auto tokens = target.GetTokens();
    if (tokens.size() != 1 || tokens[0].GetKind() != TokenKind::Object)
      return {};
    return before ? m_matching.Of(tokens[0].GetObjectID()) : tokens[0].GetObjectID();
  }

  // Tells whether two sources are equal without printing anything, going from the filter to the
  // tables to the mappings and stopping at the first difference.
  bool SameDefinition(const SourceDefinition& b, const SourceDefinition& a) const {
    if (!m_matching.SameExpr(b.GetFilter(), a.GetFilter()))
      return false;
    const auto& bn = b.GetJoinGraph().GetNodes();
    const auto& an = a.GetJoinGraph().GetNodes();
    if (bn.size() != an.size())
      return false;
    // Tables are compared position by position, so the same tables in another graph order count as
    // a change.
    for (size_t i = 0; i < bn.size(); ++i)
      if (m_matching.Of(bn[i].GetNodeID()) != an[i].GetNodeID())
        return false;
    const auto& bm = b.GetColumnMappings();
    const auto& am = a.GetColumnMappings();
    if (bm.size() != am.size())
      return false;
    // Mappings may stand in any order: A=x, B=y equals B=y, A=x. The same position is tried first,
    // then the whole list. As the counts are equal, finding a partner for each before mapping
    // leaves none over on the after side when no target occurs twice.
    for (size_t i = 0; i < bm.size(); ++i) {
      const ColumnMapping* match = nullptr;
      if (m_matching.SameExpr(bm[i].first, am[i].first))
        match = &am[i];
      else
        for (const ColumnMapping& m : am)
          if (m_matching.SameExpr(bm[i].first, m.first)) {
            match = &m;
            break;
          }
      if (!match || !m_matching.SameExpr(bm[i].second, match->second))
        return false;
    }
    return true;
  }

  void CompareSource(const ALogicalTableSource& bs, const ALogicalTableSource& as, Found& out) {
    const SourceDefinition& b = bs.PeekSourceDefinition();
    const SourceDefinition& a = as.PeekSourceDefinition();
    if (SameDefinition(b, a))
      return;
    const ARpGateway& bg = *m_before.GetGateway();
    const ARpGateway& ag = *m_after.GetGateway();
    DiffSource source;
    source.m_source = NameOf(&as);
    // Names a mapping by the qualified name of its logical column. A target that is not a single
    // reference has no such name, so its printed text becomes the only part.
    auto columnName = [](const Expr& target, const ARpGateway& gateway) {
      const auto tokens = target.GetTokens();
      if (tokens.size() == 1 && tokens[0].GetKind() == TokenKind::Object)
        return NameOf(gateway.Find(tokens[0].GetObjectID()));
      return DiffName{PrintExpr(target, gateway)};
    };
    const auto& am = a.GetColumnMappings();
    // Marks the after mappings already paired, so each is listed once even if several have the
    // same target.
    std::vector<bool> used(am.size(), false);
    for (const ColumnMapping& m : b.GetColumnMappings()) {
      DiffMapping mapping;
      mapping.m_before = {true, PrintExpr(m.second, bg)};
      const VoidID column = MappedColumn(m.first, true);
      for (size_t i = 0; i < am.size(); ++i) {
        if (used[i])
          continue;
        // A null column means the target is not a single reference or its column has no partner.
        // Whole targets are then compared, and one that refers to an unmatched column finds
        // nothing and is listed with the after text absent.
        const bool same = column.IsNull() ? m_matching.SameExpr(m.first, am[i].first)
                                          : MappedColumn(am[i].first, false) == column;
        if (!same)
          continue;
        used[i] = true;
        mapping.m_after = {true, PrintExpr(am[i].second, ag)};
        mapping.m_column = columnName(am[i].first, ag);
        break;
      }
      // Without a partner the column can be named only from the before side; otherwise the after
      // side's name is used.
      if (!mapping.m_after.m_present)
        mapping.m_column = columnName(m.first, bg);
      source.m_mappings.push_back(std::move(mapping));
    }
    for (size_t i = 0; i < am.size(); ++i)
      if (!used[i])
        source.m_mappings.push_back(
            {columnName(am[i].first, ag), {}, {true, PrintExpr(am[i].second, ag)}});
    // Filters and tables are filled in even when only a mapping differs, so equal values on both
    // sides are normal here.
    source.m_filterBefore = PrintExpr(b.GetFilter(), bg);
    source.m_filterAfter = PrintExpr(a.GetFilter(), ag);
    for (const GraphNode& node : b.GetJoinGraph().GetNodes())
      source.m_tablesBefore.push_back(NameOf(bg.Find(node.GetNodeID())));
    for (const GraphNode& node : a.GetJoinGraph().GetNodes())
      source.m_tablesAfter.push_back(NameOf(ag.Find(node.GetNodeID())));
    out.m_sources.push_back(std::move(source));
  }

  // Only references are kept, so both repositories must outlive the Comparer.
  const ACRepository& m_before;
  const ACRepository& m_after;
  Matching m_matching;
  Found m_found;
};

} // namespace

// The switch has no default, so a compiler can warn when a new kind is missing here. The last
// return covers a value outside the enum.
const char* DiffKindName(DiffKind kind, bool plural) {
  switch (kind) {
  case DiffKind::Database:
    return plural ? "databases" : "database";
  case DiffKind::Schema:
    return plural ? "schemas" : "schema";
  case DiffKind::Table:
    return plural ? "tables" : "table";
  case DiffKind::Column:
    return plural ? "columns" : "column";
  case DiffKind::Join:
    return plural ? "joins" : "join";
  case DiffKind::BusinessModel:
    return plural ? "business models" : "business model";
  case DiffKind::LogicalTable:
    return plural ? "logical tables" : "logical table";
  case DiffKind::LogicalColumn:
    return plural ? "logical columns" : "logical column";
  case DiffKind::Source:
    return plural ? "logical table sources" : "logical table source";
  }
  return "object";
}

// The result holds its own strings and no pointers into the models, so it stays valid after both
// repositories are gone.
ModelDiff CompareModels(const ACRepository& before, const ACRepository& after) {
  return Comparer(before, after).Run();
}

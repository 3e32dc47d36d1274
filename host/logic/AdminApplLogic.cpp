#include "host/logic/AdminApplLogic.h"

#include "host/model/Business.h"
#include "host/model/FaultInjection.h"
#include "host/model/ObjectPath.h"
#include "host/model/Physical.h"
#include "host/model/TypeCodes.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <unordered_map>

namespace {

// Union-find over dense indices with path halving and union by size.
class DisjointSets {
public:
  explicit DisjointSets(size_t n) : m_parent(n), m_size(n, 1), m_sets(n) {
    std::iota(m_parent.begin(), m_parent.end(), size_t{0});
  }
  size_t Find(size_t x) {
    while (m_parent[x] != x) {
      m_parent[x] = m_parent[m_parent[x]];
      x = m_parent[x];
    }
    return x;
  }
  void Unite(size_t a, size_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b)
      return;
    if (m_size[a] < m_size[b])
      std::swap(a, b);
    m_parent[b] = a;
    m_size[a] += m_size[b];
    --m_sets;
  }
  size_t Sets() const { return m_sets; }

private:
  std::vector<size_t> m_parent;
  std::vector<size_t> m_size;
  size_t m_sets;
};

const ATable* TableOf(const Ref<AColumn>& column) {
  return static_cast<const ATable*>(column->GetParent());
}

} // namespace

void AdminApplLogic::GetJoinGraph(const Ref<ARpObject>& source, JoinGraph& graph) {
  FaultInjection::Check("GetJoinGraph");
  if (!source)
    throw ErrorMessage(u"There is no logical table source to read a join graph from.");
  Ref<ALogicalTableSource> lts = source;
  graph = lts->PeekSourceDefinition().GetJoinGraph();
}

bool AdminApplLogic::AreTablesConnectedInJoinsChain(const ObjectVector& tables) {
  std::vector<const ARpObject*> plain;
  plain.reserve(tables.size());
  for (const auto& table : tables)
    plain.push_back(table.Get());
  return AreTablesConnected(plain);
}

bool AdminApplLogic::AreTablesConnected(std::span<const ARpObject* const> tables) {
  // Dense indices for the distinct objects given; a repeat is the same node.
  // A source reads a few tables, looked up in their list; more are looked
  // up in a map.
  const bool few = tables.size() <= 16;
  std::unordered_map<const ARpObject*, size_t> index;
  std::vector<const ARpObject*> nodes;
  nodes.reserve(tables.size());
  auto indexOf = [&](const ARpObject* table) -> size_t {
    if (few) {
      const auto found = std::find(nodes.begin(), nodes.end(), table);
      return found == nodes.end() ? SIZE_MAX : static_cast<size_t>(found - nodes.begin());
    }
    const auto found = index.find(table);
    return found == index.end() ? SIZE_MAX : found->second;
  };
  if (!few)
    index.reserve(tables.size());
  for (const ARpObject* table : tables) {
    if (!table || indexOf(table) != SIZE_MAX)
      continue;
    if (!few)
      index.emplace(table, nodes.size());
    nodes.push_back(table);
  }
  if (nodes.size() <= 1)
    return true;
  // Every join between two of the tables is listed by both of them, so the
  // table with the most joins (a hub) need not be walked: its joins to the
  // others are found from their side. That keeps a check over a hub and a
  // few tables proportional to the few tables' joins.
  auto joinsOf = [&](size_t i) -> std::span<const Ref<APhysicalJoin>> {
    if (!TypeCode::IsTable(nodes[i]->GetID().GetTypeID()))
      return {}; // not a table: no join reaches it
    return static_cast<const ATable*>(nodes[i])->GetJoins();
  };
  size_t hub = 0;
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (joinsOf(i).size() > joinsOf(hub).size())
      hub = i;
  }
  DisjointSets sets(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == hub)
      continue;
    for (const auto& join : joinsOf(i)) {
      const ARpObject* from = TableOf(join->GetFromColumn());
      const size_t other = indexOf(from == nodes[i] ? TableOf(join->GetToColumn()) : from);
      if (other != SIZE_MAX)
        sets.Unite(i, other);
    }
    if (sets.Sets() == 1)
      return true;
  }
  return sets.Sets() == 1;
}

void AdminApplLogic::GenerateJoinGraph(const ARpGateway& gateway,
                                       const std::vector<VoidID>& tableIds, JoinGraph& graph,
                                       ErrorMessage* collector) {
  FaultInjection::Check("GenerateJoinGraph");
  JoinGraph result;
  std::unordered_map<const ARpObject*, uint32_t> nodeOf;
  std::vector<const ATable*> tables;
  for (VoidID id : tableIds) {
    ARpObject* object = gateway.Find(id);
    if (!object || !TypeCode::IsTable(id.GetTypeID())) {
      if (!collector)
        continue;
      CString text;
      if (object) {
        text += QuotedPathOf(*object);
        text += u" (";
        text += object->GetObjectType()->GetDisplayName();
        text += u") is not a physical table";
      } else {
        text += CString::FromUtf8("No object has the ID " + std::to_string(id.GetTypeID()) + ":" +
                                  std::to_string(id.GetNumber()));
      }
      text += u"; it is left out of the join graph.";
      collector->Add(std::move(text));
      continue;
    }
    if (!nodeOf.emplace(object, static_cast<uint32_t>(tables.size())).second)
      continue;
    tables.push_back(static_cast<const ATable*>(object));
    result.AddNode(id);
  }
  for (uint32_t i = 0; i < tables.size(); ++i) {
    for (const auto& join : tables[i]->GetJoins()) {
      if (TableOf(join->GetFromColumn()) != tables[i])
        continue;
      auto other = nodeOf.find(TableOf(join->GetToColumn()));
      if (other != nodeOf.end())
        result.AddEdge({i, other->second, join->GetID()});
    }
  }
  graph = std::move(result);
}

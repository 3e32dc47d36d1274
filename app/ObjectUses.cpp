/*
 * Finds which logical table sources use a physical table or column, and in what way. FindUses goes
 * through every source id and keeps those for which Uses returns at least one text. Uses looks at
 * the column mappings, the filter and the join graph in that order; the first two are searched
 * token by token through References and Matches, while the graph is compared by id.
 */
#include "app/ObjectUses.h"

#include "host/model/ACRepository.h"

namespace {

// Whether `id` is the object asked about or, for a table, one of its columns.
bool Matches(const ACRepository& repository, VoidID id, const ARpObject& object) {
  if (id == object.GetID())
    return true;
  // Only a column can belong to a table, so other ids are turned away by type before the lookup.
  if (!TypeCode::IsTable(object.GetID().GetTypeID()) || !TypeCode::IsColumn(id.GetTypeID()))
    return false;
  const ARpObject* column = repository.GetGateway()->Find(id);
  // Compares addresses, so `object` must be the repository's own instance and not a copy.
  return column && column->GetParent() == &object;
}

bool References(const ACRepository& repository, const Expr& expr, const ARpObject& object) {
  for (const Token& t : expr.GetTokens())
    if (t.GetKind() == TokenKind::Object && Matches(repository, t.GetObjectID(), object))
      return true;
  return false;
}

// What of `source` uses `object`.
std::vector<std::string> Uses(const ACRepository& repository, const ALogicalTableSource& source,
                              const ARpObject& object) {
  std::vector<std::string> uses;
  std::string mapped;
  const SourceDefinition& def = source.PeekSourceDefinition();
  for (const ColumnMapping& m : def.GetColumnMappings()) {
    if (!References(repository, m.second, object))
      continue;
    // The question mark stays when the left side is not a single object token or its object is not
    // found, so the mapping is still listed.
    std::string column = "?";
    if (m.first.Size() == 1 && m.first.GetTokens()[0].GetKind() == TokenKind::Object)
      if (const ARpObject* c = repository.GetGateway()->Find(m.first.GetTokens()[0].GetObjectID()))
        column = c->GetName().ToUtf8();
    mapped += (mapped.empty() ? "" : ", ") + column;
  }
  if (!mapped.empty())
    uses.push_back("mappings (" + mapped + ")");
  if (References(repository, def.GetFilter(), object))
    uses.push_back("filter");
  const JoinGraph& graph = def.GetJoinGraph();
  // A table is found through the graph's nodes, a column through the two ends of a join.
  bool inGraph = false;
  for (const GraphNode& node : graph.GetNodes())
    inGraph = inGraph || node.GetNodeID() == object.GetID();
  for (const GraphEdge& edge : graph.GetEdges()) {
    // An edge whose object is not a physical join gives null here and is passed over.
    const auto* join =
        dynamic_cast<const APhysicalJoin*>(repository.GetGateway()->Find(edge.m_join));
    inGraph = inGraph || (join && (join->GetFromColumn()->GetID() == object.GetID() ||
                                   join->GetToColumn()->GetID() == object.GetID()));
  }
  if (inGraph)
    uses.push_back("join graph");
  return uses;
}

} // namespace

bool CanHaveUses(const ARpObject& object) {
  const uint32_t type = object.GetID().GetTypeID();
  return TypeCode::IsTable(type) || TypeCode::IsColumn(type);
}

std::vector<SourceUse> FindUses(const ACRepository& repository, const ARpObject& object) {
  std::vector<SourceUse> found;
  std::vector<VoidID> ids;
  repository.AppendIDsOfType(TypeCode::LogicalTableSource, ids);
  for (VoidID id : ids) {
    // The cast is unchecked; it relies on the ids having been collected by this very type.
    const auto* source = static_cast<const ALogicalTableSource*>(repository.GetGateway()->Find(id));
    std::vector<std::string> uses = Uses(repository, *source, object);
    if (!uses.empty())
      found.push_back({source, std::move(uses)});
  }
  return found;
}

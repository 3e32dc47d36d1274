#ifndef HOST_MODEL_SOURCEDEFINITION_H
#define HOST_MODEL_SOURCEDEFINITION_H

#include "host/model/Expr.h"
#include "host/model/VoidID.h"

#include <utility>
#include <vector>

/// A node of a join graph: one physical table.
class GraphNode {
public:
  GraphNode() = default;
  explicit GraphNode(VoidID table) : m_table(table) {}
  void GetNodeID(VoidID& out) const { out = m_table; }
  VoidID GetNodeID() const { return m_table; }
  friend bool operator==(const GraphNode&, const GraphNode&) = default;

private:
  VoidID m_table;
};

/// An edge of a join graph: a physical join between the tables of two nodes.
struct GraphEdge {
  uint32_t m_from = 0; ///< index of a node
  uint32_t m_to = 0;   ///< index of a node
  VoidID m_join;       ///< the APhysicalJoin
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

/// The physical tables a source reads, and the joins between them.
class JoinGraph {
public:
  const std::vector<GraphNode>& GetNodes() const { return m_nodes; }
  const std::vector<GraphEdge>& GetEdges() const { return m_edges; }
  void AddNode(VoidID table) { m_nodes.emplace_back(table); }
  void AddEdge(GraphEdge edge) { m_edges.push_back(edge); }
  void Clear() {
    m_nodes.clear();
    m_edges.clear();
  }
  friend bool operator==(const JoinGraph&, const JoinGraph&) = default;

private:
  std::vector<GraphNode> m_nodes;
  std::vector<GraphEdge> m_edges;
};

/// A column mapping: the first expression names the logical column, the second
/// is the mapping expression over physical columns.
using ColumnMapping = std::pair<Expr, Expr>;

/// A logical table source's definition: column mappings, join graph, filter.
class SourceDefinition {
public:
  std::vector<ColumnMapping>& GetColumnMappings() { return m_mappings; }
  const std::vector<ColumnMapping>& GetColumnMappings() const { return m_mappings; }
  void SetColumnMappings(std::vector<ColumnMapping> mappings) { m_mappings = std::move(mappings); }
  JoinGraph& GetJoinGraph() { return m_graph; }
  const JoinGraph& GetJoinGraph() const { return m_graph; }
  Expr& GetFilter() { return m_filter; }
  const Expr& GetFilter() const { return m_filter; }
  void SetFilter(Expr filter) { m_filter = std::move(filter); }
  friend bool operator==(const SourceDefinition&, const SourceDefinition&) = default;

private:
  std::vector<ColumnMapping> m_mappings;
  JoinGraph m_graph;
  Expr m_filter;
};

#endif

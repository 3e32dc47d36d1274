#ifndef HOST_LOGIC_ADMINAPPLLOGIC_H
#define HOST_LOGIC_ADMINAPPLLOGIC_H

#include "host/model/ARpGateway.h"
#include "host/model/ErrorMessage.h"
#include "host/model/SourceDefinition.h"

#include <span>

/// Join-graph logic over the physical joins of a repository.
class AdminApplLogic {
public:
  /// Copies the source's join graph into `graph`.
  static void GetJoinGraph(const Ref<ARpObject>& source, JoinGraph& graph);
  /// True when the tables form one connected component using only the
  /// physical joins between two of them; one table or none is connected.
  /// Linear in the tables and their joins.
  static bool AreTablesConnectedInJoinsChain(const ObjectVector& tables);
  /// The same over plain pointers, for readers on many threads that take no
  /// handles (a handle's count is shared by every thread that holds it).
  static bool AreTablesConnected(std::span<const ARpObject* const> tables);
  /// Rebuilds `graph`: one node per distinct ID of `tableIds`, in order, and
  /// every physical join between two of them as an edge. An ID that names no
  /// table is reported to `collector` (when given) and left out.
  static void GenerateJoinGraph(const ARpGateway& gateway, const std::vector<VoidID>& tableIds,
                                JoinGraph& graph, ErrorMessage* collector);
};

#endif

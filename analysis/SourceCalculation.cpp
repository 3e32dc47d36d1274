// Which sources contain the object to be replaced, which of them can take
// the replacement and which would break their chain of joins.

#include "host/logic/AdminApplLogic.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Parallel.h"
#include "host/model/UniqueObjectVector.h"
#include "platform/CWaitCursor.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// What the replacement means for one source. Broken is given only when the source's tables form a
// chain now and would not afterwards.
enum class Outcome { NotContaining, Usable, Broken };

// Compares ids, so the objects behind them need not be resolved.
bool References(const Expr& expr, VoidID id) {
  VoidIDCollector collector;
  expr.Accept(collector);
  const std::vector<VoidID>& ids = collector.GetVoidIDs();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<VoidID> IdsOf(const ObjectVector& objects) {
  std::vector<VoidID> ids;
  ids.reserve(objects.size());
  for (const Ref<ARpObject>& object : objects)
    if (object)
      ids.push_back(object->GetID());
  return ids;
}

// Whether the tables `ids` are one chain of joins.
bool Connected(const ARpGateway& gateway, const std::vector<VoidID>& ids) {
  ObjectVector tables;
  gateway.GetObjects(ids, tables);
  return AdminApplLogic::AreTablesConnectedInJoinsChain(tables);
}

Outcome TestTableMode(const CReplaceWizard& wizard, const ARpGateway& gateway,
                      const Ref<ARpObject>& source, VoidID oldId) {
  JoinGraph graph;
  AdminApplLogic::GetJoinGraph(source, graph);
  const auto& nodes = graph.GetNodes();
  if (std::none_of(nodes.begin(), nodes.end(),
                   [&](const GraphNode& node) { return node.GetNodeID() == oldId; }))
    return Outcome::NotContaining;

  std::vector<VoidID> otherIds;
  for (const GraphNode& node : nodes) {
    VoidID id;
    node.GetNodeID(id);
    if (id != oldId)
      otherIds.push_back(id);
  }
  ObjectVector resolved;
  gateway.GetObjects(otherIds, resolved);
  UniqueObjectVector before;
  before.load(resolved);
  before.push_back(gateway.GetObject(oldId));
  // Tables that were not one chain before cannot be broken by the change.
  if (!AdminApplLogic::AreTablesConnectedInJoinsChain(before.items()))
    return Outcome::Usable;

  const std::vector<VoidID> after = wizard.GetTablesAfterReplacement(
      gateway, Ref<ALogicalTableSource>(source)->PeekSourceDefinition(), IdsOf(before.items()));
  return Connected(gateway, after) ? Outcome::Usable : Outcome::Broken;
}

// Whether the source references a column of `oldTable` other than the one
// with `oldId`, so that the table stays after the replacement.
bool StillNeedsOldTable(const ARpGateway& gateway, const SourceDefinition& definition, VoidID oldId,
                        const Ref<ATable>& oldTable) {
  std::vector<VoidID> ids;
  // Gathers ids from the mappings and the filter, each once. The old column's id is left out
  // because that reference goes away with the replacement.
  auto collect = [&](const Expr& expr) {
    VoidIDCollector collector;
    expr.Accept(collector);
    for (VoidID id : collector.GetVoidIDs()) {
      if (id != oldId && std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
    }
  };
  for (const ColumnMapping& mapping : definition.GetColumnMappings())
    collect(mapping.second);
  collect(definition.GetFilter());
  // The old column was the only thing referenced, so nothing is left that could need its table.
  if (ids.empty())
    return false;

  ObjectVector referenced;
  gateway.GetObjects(ids, referenced);
  // The gathered ids may belong to columns of other tables or to other objects; only those found
  // in this list keep the old table in use.
  const ObjectVector columns(oldTable->GetColumns().begin(), oldTable->GetColumns().end());
  return std::any_of(referenced.begin(), referenced.end(),
                     [&](const Ref<ARpObject>& object) { return Contains(columns, object); });
}

Outcome TestColumnMode(const CReplaceWizard& wizard, const ARpGateway& gateway,
                       const Ref<ARpObject>& source, VoidID oldId, const Ref<ARpObject>& oldColumn,
                       const Ref<ARpObject>& newColumn) {
  SourceDefinition definition;
  Ref<ALogicalTableSource>(source)->GetSourceDefinition(definition);
  const auto& mappings = definition.GetColumnMappings();
  const bool containing = std::any_of(mappings.begin(), mappings.end(),
                                      [&](const ColumnMapping& mapping) {
                                        return References(mapping.second, oldId);
                                      }) ||
                          References(definition.GetFilter(), oldId);
  if (!containing)
    return Outcome::NotContaining;

  const Ref<ATable> oldTable = Ref<AColumn>(oldColumn)->GetTable();
  const Ref<ATable> newTable = Ref<AColumn>(newColumn)->GetTable();
  if (oldTable->GetID() == newTable->GetID())
    return Outcome::Usable;

  UniqueObjectVector tables;
  ObjectPropertyUtil::GetUsedPhysicalTables(source, tables);
  if (!AdminApplLogic::AreTablesConnectedInJoinsChain(tables.items()))
    return Outcome::Usable;
  if (tables.contains(newTable))
    return Outcome::Usable;

  const std::vector<VoidID> after =
      wizard.GetTablesAfterReplacement(gateway, definition, IdsOf(tables.items()));
  return Connected(gateway, after) ? Outcome::Usable : Outcome::Broken;
}

// Sorts `sources` as SourceSortFunction orders them, each qualified name
// made once rather than at every comparison; sources of one name (none in a
// sound repository) follow ID order.
void SortByQualifiedName(ObjectVector& sources) {
  std::vector<std::pair<CString, Ref<ARpObject>>> keyed;
  keyed.reserve(sources.size());
  for (Ref<ARpObject>& source : sources)
    keyed.emplace_back(ObjectPropertyUtil::GetQualifiedName(source), std::move(source));
  std::sort(keyed.begin(), keyed.end());
  for (size_t i = 0; i < keyed.size(); ++i)
    sources[i] = std::move(keyed[i].second);
}

} // namespace

void CReplaceWizard::CalculateAvailableSources() {
  CWaitCursor wait;
  m_availableSources.clear();
  m_sourcesWithBrokenChain.clear();
  m_sourcesContaining.clear();

  const Ref<ARpObject> replaced = GetReplaceObject();
  const Ref<ARpObject> replacement = GetReplaceWithObject();
  VoidID oldId;
  replaced->GetID(oldId);
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    throw ErrorMessage(u"The sources cannot be calculated: no repository is open.");
  const ARpGateway& gateway = *repository->GetGateway();

  auto test = [&](const Ref<ARpObject>& source) {
    return m_mode == TableMode
               ? TestTableMode(*this, gateway, source, oldId)
               : TestColumnMode(*this, gateway, source, oldId, replaced, replacement);
  };
  auto take = [&](const Ref<ARpObject>& source, Outcome outcome) {
    if (outcome == Outcome::NotContaining)
      return;
    m_sourcesContaining.push_back(source);
    if (outcome == Outcome::Usable)
      m_availableSources.push_back(source);
    else
      m_sourcesWithBrokenChain.push_back(source);
  };
  // Each source's outcome depends on that source alone (the sources are
  // only read), so a large repository's are found over every core, in runs
  // taken by whichever thread is free, and then taken in source order. A
  // failure leaves the lists as the sources before it in order made them,
  // as when they are tested one by one. A test takes 50 to 300 ns, so
  // threads pay only from four runs on (docs/performance.md).
  constexpr size_t kSourcesPerRun = 8192, kFewestRuns = 4;
  const size_t count = m_allSources.size();
  const size_t runs = (count + kSourcesPerRun - 1) / kSourcesPerRun;
  if (runs < kFewestRuns) {
    for (const Ref<ARpObject>& source : m_allSources)
      take(source, test(source));
  } else {
    std::vector<Outcome> outcomes(count, Outcome::NotContaining);
    std::vector<size_t> failedAt(runs, count);
    std::exception_ptr failure;
    try {
      Parallel::ForEach(runs, Parallel::Cores(), [&](size_t r) {
        const size_t end = std::min(count, (r + 1) * kSourcesPerRun);
        for (size_t i = r * kSourcesPerRun; i < end; ++i) {
          try {
            outcomes[i] = test(m_allSources[i]);
          } catch (...) {
            failedAt[r] = i;
            throw;
          }
        }
      });
    } catch (...) {
      failure = std::current_exception();
    }
    const size_t taken = *std::min_element(failedAt.begin(), failedAt.end());
    for (size_t i = 0; i < taken; ++i)
      take(m_allSources[i], outcomes[i]);
    if (failure)
      std::rethrow_exception(failure);
  }

  // A single usable source needs no choice: it is the selection.
  if (m_availableSources.size() == 1) {
    m_sourcesToBeUsed = m_availableSources;
    return;
  }
  SortByQualifiedName(m_availableSources);
  // The selection keeps the sources still available; looked up in a sorted
  // copy, so that a large selection is not compared with every source.
  ObjectVector available = m_availableSources;
  std::sort(available.begin(), available.end());
  std::erase_if(m_sourcesToBeUsed, [&](const Ref<ARpObject>& source) {
    const auto it = std::lower_bound(available.begin(), available.end(), source);
    return it == available.end() || *it != source;
  });
}

std::vector<VoidID>
CReplaceWizard::GetTablesAfterReplacement(const ARpGateway& gateway,
                                          const SourceDefinition& definition,
                                          const std::vector<VoidID>& tables) const {
  Ref<ARpObject> oldTable = m_replaceObject;
  Ref<ARpObject> newTable = m_replaceWithObject;
  bool oldTableLeaves = true;
  if (m_mode == ColumnMode) {
    const Ref<ATable> oldOfColumn = Ref<AColumn>(m_replaceObject)->GetTable();
    oldTable = oldOfColumn;
    newTable = Ref<AColumn>(m_replaceWithObject)->GetTable();
    oldTableLeaves =
        oldTable->GetID() != newTable->GetID() &&
        !StillNeedsOldTable(gateway, definition, m_replaceObject->GetID(), oldOfColumn);
  }
  const VoidID oldId = oldTable->GetID();
  const VoidID newId = newTable->GetID();
  std::vector<VoidID> after;
  after.reserve(tables.size() + 1);
  for (VoidID id : tables)
    if (!(oldTableLeaves && id == oldId))
      after.push_back(id);
  if (std::find(after.begin(), after.end(), newId) == after.end())
    after.push_back(newId);
  return after;
}

// Compares with a strict less-than, as std::sort requires: two equal names must give false in both
// directions.
bool CReplaceWizard::SourceSortFunction(const Ref<ARpObject>& a, const Ref<ARpObject>& b) {
  return ObjectPropertyUtil::GetQualifiedName(a) < ObjectPropertyUtil::GetQualifiedName(b);
}

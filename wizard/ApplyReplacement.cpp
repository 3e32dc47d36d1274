// Applying the wizard's choices: every chosen source is rewritten through the
// column replacement map and stored, then the data types of the logical
// columns of every logical table those sources feed are derived again.
// Results are written as they are computed; a failure leaves what was
// written before it.

#include "host/expr/ExpressionUtil.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/logic/AdminApplLogic.h"
#include "host/logic/RpCompilerUtil.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<VoidID>& ids, VoidID id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The IDs the mapping expressions and then the filter reference, each once,
// leaving out `skipped`.
std::vector<VoidID> ReferencedIdsExcept(const SourceDefinition& definition, VoidID skipped) {
  std::vector<VoidID> ids;
  auto collect = [&](const Expr& expr) {
    VoidIDCollector collector;
    expr.Accept(collector);
    for (VoidID id : collector.GetVoidIDs()) {
      if (id != skipped && !Contains(ids, id))
        ids.push_back(id);
    }
  };
  for (const ColumnMapping& mapping : definition.GetColumnMappings())
    collect(mapping.second);
  collect(definition.GetFilter());
  return ids;
}

// In column mode the old table leaves a source unless the source still
// references another of its columns.
bool OldTableLeaves(const ARpGateway& gateway, const SourceDefinition& definition,
                    const Ref<ARpObject>& oldTable, VoidID replacedId) {
  const std::vector<VoidID> ids = ReferencedIdsExcept(definition, replacedId);
  if (ids.empty())
    return true;
  ObjectVector referenced;
  gateway.GetObjects(ids, referenced);
  const Ref<ATable> table = oldTable;
  const ObjectVector columns(table->GetColumns().begin(), table->GetColumns().end());
  for (const Ref<ARpObject>& object : referenced) {
    if (std::find(columns.begin(), columns.end(), object) != columns.end())
      return false;
  }
  return true;
}

} // namespace

void CReplaceWizard::ApplyReplacement(ACRepository* repository) {
  if (!repository)
    throw ErrorMessage(u"The replacement cannot be applied: no repository was given.");
  if (!m_replaceObject || !m_replaceWithObject)
    throw ErrorMessage(u"The replacement cannot be applied: an object to replace and its "
                       u"replacement must both be chosen.");
  const ARpGateway& gateway = *repository->GetGateway();

  // Preparation.
  const ObjectVector sources = m_sourcesToBeUsed;
  const bool tableMode = GetMode() == TableMode;
  Ref<ARpObject> oldTable;
  Ref<ARpObject> newTable;
  if (tableMode) {
    oldTable = m_replaceObject;
    newTable = m_replaceWithObject;
  } else {
    PrepareColumnReplacementMap();
    oldTable = Ref<AColumn>(m_replaceObject)->GetTable();
    newTable = Ref<AColumn>(m_replaceWithObject)->GetTable();
  }
  VoidID replacedId;
  VoidID oldTableId;
  VoidID newTableId;
  m_replaceObject->GetID(replacedId);
  oldTable->GetID(oldTableId);
  newTable->GetID(newTableId);
  std::set<Ref<ARpObject>> changedTables;

  // Each source is rewritten and stored before the next is read.
  for (const Ref<ARpObject>& source : sources) {
    const Ref<ALogicalTableSource> lts = source;
    SourceDefinition definition;
    lts->GetSourceDefinition(definition);

    bool oldTableLeaves = true;
    if (!tableMode)
      oldTableLeaves =
          oldTable != newTable && OldTableLeaves(gateway, definition, oldTable, replacedId);

    std::vector<VoidID> tableIds;
    JoinGraph current;
    AdminApplLogic::GetJoinGraph(source, current);
    for (const GraphNode& node : current.GetNodes()) {
      VoidID id;
      node.GetNodeID(id);
      if (!(oldTableLeaves && id == oldTableId))
        tableIds.push_back(id);
    }
    if (!Contains(tableIds, newTableId))
      tableIds.push_back(newTableId);

    std::vector<ColumnMapping> mappings;
    mappings.reserve(definition.GetColumnMappings().size());
    for (const ColumnMapping& mapping : definition.GetColumnMappings()) {
      Expr rewritten;
      ExpressionUtil::CreateSimilarExpression(gateway, mapping.second, rewritten,
                                              m_columnReplacementMap);
      mappings.emplace_back(mapping.first, std::move(rewritten));
    }
    definition.SetColumnMappings(std::move(mappings));

    Expr filter;
    ExpressionUtil::CreateSimilarExpression(gateway, definition.GetFilter(), filter,
                                            m_columnReplacementMap);
    definition.SetFilter(std::move(filter));

    AdminApplLogic::GenerateJoinGraph(gateway, tableIds, definition.GetJoinGraph(), nullptr);
    lts->SetSourceDefinition(definition);
    changedTables.insert(Ref<ARpObject>(lts->GetLogicalTable()));
  }

  DeriveDataTypes(*repository, changedTables);
}

void CReplaceWizard::DeriveDataTypes(ACRepository& repository,
                                     const std::set<Ref<ARpObject>>& logicalTables) {
  const ARpGateway& gateway = *repository.GetGateway();
  ErrorMessage errors;
  ErrorMessage warnings;
  for (const Ref<ARpObject>& object : logicalTables) {
    const Ref<ALogicalTable> table = object;
    const std::vector<Ref<AAttribute>> columns(table->GetAttributes().begin(),
                                               table->GetAttributes().end());
    for (const Ref<AAttribute>& column : columns) {
      Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column);
      if (!definition) {
        definition = repository.CreateObject(TypeCode::AttributeDefn);
        definition->SetAttribute(column);
      }
      // The collectors keep what earlier columns left, so a column takes its
      // derived type only when its own derivation added nothing to them.
      const size_t errorsBefore = errors.GetMessages().size();
      const size_t warningsBefore = warnings.GetMessages().size();
      Expr type;
      RpCompilerUtil::GetDataTypeExpr(gateway, column, type, errors, warnings);
      const bool clean = errors.GetMessages().size() == errorsBefore &&
                         warnings.GetMessages().size() == warningsBefore;
      if (clean && type.Size() > 0)
        definition->SetDataTypeExpr(type);
    }
    if (!errors.Empty())
      DisplayMessageUtil::DisplayMessage(errors, true);
  }
}

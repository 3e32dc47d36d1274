// Applying the wizard's choices: every chosen source is rewritten through the
// column replacement map and stored, then the data types of the logical
// columns of every logical table those sources feed are derived again.
// Results are written as they are computed; a failure leaves what was
// written before it.

#include "host/expr/ExpressionUtil.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/logic/AdminApplLogic.h"
#include "host/logic/RpCompilerUtil.h"
#include "host/model/ACRepository.h"
#include "platform/PhaseMarks.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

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
  if (!tableMode) {
    PrepareColumnReplacementMap();
    // Both objects must be physical columns: the conversions throw before
    // anything is written.
    [[maybe_unused]] const Ref<AColumn> oldColumn = m_replaceObject;
    [[maybe_unused]] const Ref<AColumn> newColumn = m_replaceWithObject;
  }
  std::set<Ref<ARpObject>> changedTables;

  // Each source is rewritten and stored before the next is read.
  for (const Ref<ARpObject>& source : sources) {
    const Ref<ALogicalTableSource> lts = source;
    SourceDefinition definition;
    lts->GetSourceDefinition(definition);

    std::vector<VoidID> graphIds;
    JoinGraph current;
    AdminApplLogic::GetJoinGraph(source, current);
    for (const GraphNode& node : current.GetNodes()) {
      VoidID id;
      node.GetNodeID(id);
      graphIds.push_back(id);
    }
    const std::vector<VoidID> tableIds = GetTablesAfterReplacement(gateway, definition, graphIds);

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

  PhaseMarks::Mark("wizard: applied");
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

/*
 * Answers questions about repository objects: which physical tables a source reads, what an object
 * is called and whether it may be edited. The table list and the edit check look objects up
 * through the current repository's gateway; with no repository open, the first throws for a
 * non-null source and the second answers false. The names need only the object.
 */
#include "host/logic/ObjectPropertyUtil.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/ObjectPath.h"

namespace {

void AddTablesOfColumns(const ARpGateway& gateway, const Expr& expr, UniqueObjectVector& tables) {
  for (const Token& token : expr.GetTokens()) {
    if (token.GetKind() != TokenKind::Object ||
        !TypeCode::IsColumn(token.GetObjectID().GetTypeID()))
      continue;
    // An ID the gateway cannot find is skipped, so a dangling reference adds no table.
    if (ARpObject* column = gateway.Find(token.GetObjectID()))
      tables.push_back(Ref<ARpObject>(column->GetParent()));
  }
}

} // namespace

void ObjectPropertyUtil::GetUsedPhysicalTables(const Ref<ARpObject>& source,
                                               UniqueObjectVector& tables) {
  // Cleared before the checks, so a null source or the throw below leaves an empty list, not the
  // caller's old one.
  tables.clear();
  if (!source)
    return;
  Ref<ALogicalTableSource> lts = source;
  const ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    throw ErrorMessage(u"No repository is open to read the source's tables from.");
  const ARpGateway& gateway = *repository->GetGateway();
  const SourceDefinition& definition = lts->PeekSourceDefinition();
  for (const GraphNode& node : definition.GetJoinGraph().GetNodes()) {
    ARpObject* table = gateway.Find(node.GetNodeID());
    if (table && TypeCode::IsTable(node.GetNodeID().GetTypeID()))
      tables.push_back(Ref<ARpObject>(table));
  }
  for (const ColumnMapping& mapping : definition.GetColumnMappings())
    AddTablesOfColumns(gateway, mapping.second, tables);
  AddTablesOfColumns(gateway, definition.GetFilter(), tables);
}

CString ObjectPropertyUtil::GetQualifiedName(const Ref<ARpObject>& object) {
  return object ? QuotedPathOf(*object) : CString();
}

CString ObjectPropertyUtil::GetUnqualifiedName(const Ref<ARpObject>& object) {
  return object ? object->GetName() : CString();
}

bool ObjectPropertyUtil::CanEditObject(const Ref<ARpObject>& object) {
  if (!object)
    return false;
  const ACRepository* repository = ACRepository::GetCurrentRepository();
  // Compares identity, not just the ID: an object the repository no longer holds, or holds as
  // another instance, is not editable.
  if (!repository || repository->GetGateway()->Find(object->GetID()) != object.Get())
    return false;
  // The physical layer is edited in place; business-model objects need to be
  // checked out first.
  switch (object->GetID().GetTypeID()) {
  case TypeCode::Database:
  case TypeCode::Schema:
  case TypeCode::PhysicalJoin:
    return true;
  default:
    break;
  }
  const uint32_t code = object->GetID().GetTypeID();
  if (TypeCode::IsTable(code) || TypeCode::IsColumn(code))
    return true;
  return repository->IsCheckedOut(object);
}

/*
 * Derives what the desktop shows for a repository object: its children in a tree, its names, a
 * short detail and an icon. The type code from the object's id decides both the wording and the
 * class the object is cast to, so a branch may only use a cast that fits its code. TreeChildrenOf
 * and HasTreeChildren walk the same relations and have to change together. Expressions are printed
 * through ExprToText, which turns a printing failure into readable text.
 */
#include "desktop/ObjectText.h"

#include "host/expr/ExprText.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"

#include <QApplication>
#include <QStringList>
#include <QStyle>

namespace {

// Adds no quotes, unlike QualifiedName: table T1 and column C1 give T1.C1. A column without a
// parent reads as its bare name.
QString TableDotColumn(const AColumn& column) {
  const ARpObject* table = column.GetParent();
  const QString name = ToQString(column.GetNameView());
  return table ? ToQString(table->GetNameView()) + "." + name : name;
}

// The kind word of a table or column as the file spells it.
QString KindWord(uint32_t typeCode) {
  // Plain tables and columns give an empty word, as does a code not listed; DetailText relies on
  // that to leave out the parentheses.
  switch (typeCode) {
  case TypeCode::Table:
  case TypeCode::Column:
    return {};
  case TypeCode::AliasTable:
  case TypeCode::AliasColumn:
    return "alias";
  case TypeCode::ViewTable:
    return "view";
  case TypeCode::SelectTable:
    return "select";
  case TypeCode::DerivedColumn:
    return "derived";
  default:
    return {};
  }
}

// Adds behind what `out` already holds, so the order of calls is the order in the tree. The
// pointers stored hold no reference to the objects.
template <class T> void Append(std::vector<ARpObject*>& out, const BinaryRelIter<T>& items) {
  out.reserve(out.size() + items.Size());
  for (const Ref<T>& item : items)
    out.push_back(item.Get());
}

} // namespace

std::vector<ARpObject*> TreeChildrenOf(const ACRepository& repository, const ARpObject* object,
                                       bool physical) {
  std::vector<ARpObject*> children;
  if (!object) {
    // `top` gives up its references on return, so the pointers handed out stay valid only while
    // something else holds the objects.
    ObjectVector top;
    repository.GetTopLevelObjects(
        physical ? ACRepository::PhysicalLayer : ACRepository::BusinessLayer, top, false);
    for (const Ref<ARpObject>& item : top)
      children.push_back(item.Get());
    return children;
  }
  const uint32_t type = object->GetID().GetTypeID();
  if (type == TypeCode::Database) {
    Append(children, static_cast<const ADatabase*>(object)->GetSchemas());
  } else if (type == TypeCode::Schema) {
    Append(children, static_cast<const ASchema*>(object)->GetTables());
  } else if (TypeCode::IsTable(type)) {
    const auto* table = static_cast<const ATable*>(object);
    // Columns come first, then joins. The joins are a plain container rather than a BinaryRelIter,
    // hence the loop instead of a second Append.
    Append(children, table->GetColumns());
    for (const Ref<APhysicalJoin>& join : table->GetJoins())
      children.push_back(join.Get());
  } else if (type == TypeCode::BusinessModel) {
    Append(children, static_cast<const ABusinessModel*>(object)->GetLogicalTables());
  } else if (type == TypeCode::LogicalTable) {
    const auto* table = static_cast<const ALogicalTable*>(object);
    Append(children, table->GetAttributes());
    Append(children, table->GetSources());
  }
  // A type without a branch above, such as a column, a join or a logical table source, comes out
  // empty and is a leaf.
  return children;
}

// Repeats the type tests of TreeChildrenOf with counts instead of lists. A child relation added
// there has to be added here, or the two would disagree.
bool HasTreeChildren(const ARpObject& object) {
  const uint32_t type = object.GetID().GetTypeID();
  if (type == TypeCode::Database)
    return static_cast<const ADatabase&>(object).GetSchemas().Size() > 0;
  if (type == TypeCode::Schema)
    return static_cast<const ASchema&>(object).GetTables().Size() > 0;
  if (TypeCode::IsTable(type)) {
    const auto& table = static_cast<const ATable&>(object);
    return table.GetColumns().Size() > 0 || !table.GetJoins().empty();
  }
  if (type == TypeCode::BusinessModel)
    return static_cast<const ABusinessModel&>(object).GetLogicalTables().Size() > 0;
  if (type == TypeCode::LogicalTable) {
    const auto& table = static_cast<const ALogicalTable&>(object);
    return table.GetAttributes().Size() > 0 || table.GetSources().Size() > 0;
  }
  return false;
}

QString DisplayName(const ARpObject& object) {
  if (object.GetID().GetTypeID() != TypeCode::PhysicalJoin)
    return ToQString(object.GetNameView());
  // A join is shown by its ends, not by its own name; both columns have to be set, as they are
  // dereferenced.
  const auto& join = static_cast<const APhysicalJoin&>(object);
  return TableDotColumn(*join.GetFromColumn()) + " = " + TableDotColumn(*join.GetToColumn());
}

QString KindName(const ARpObject& object) {
  return ToQString(object.GetObjectType()->GetDisplayName());
}

QString QualifiedName(const ARpObject& object) {
  // The recursion goes one level deep: the ends are columns, so the inner calls take the path
  // below.
  if (object.GetID().GetTypeID() == TypeCode::PhysicalJoin) {
    const auto& join = static_cast<const APhysicalJoin&>(object);
    return QualifiedName(*join.GetFromColumn()) + " = " + QualifiedName(*join.GetToColumn());
  }
  std::string text;
  AppendQualifiedName(object, text);
  return ToQString(text);
}

QString ExprToText(const ACRepository& repository, const Expr& expr) {
  // A failure while printing becomes the text itself, so one bad expression doesn't keep the rest
  // of a page from being shown. Exceptions not derived from std::exception still pass through.
  try {
    return ToQString(PrintExpr(expr, *repository.GetGateway()));
  } catch (const std::exception& e) {
    return QString("(cannot be shown: %1)").arg(e.what());
  }
}

QString DetailText(const ACRepository& repository, const ARpObject& object) {
  const uint32_t type = object.GetID().GetTypeID();
  if (TypeCode::IsColumn(type)) {
    const QString kind = KindWord(type);
    const QString dataType = ToQString(static_cast<const AColumn&>(object).GetDataType());
    // For a data type INT, an alias column reads "INT (alias)" and a plain column "INT".
    return kind.isEmpty() ? dataType : dataType + " (" + kind + ")";
  }
  if (TypeCode::IsTable(type))
    return KindWord(type);
  if (type == TypeCode::Attribute) {
    // The definition lookup takes a Ref to a non-const attribute, so the const is cast away for
    // it. An attribute without a definition gives empty text, which PropertiesHtml shows as
    // "(none)".
    Ref<AAttribute> column(static_cast<AAttribute*>(const_cast<ARpObject*>(&object)));
    if (Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column))
      return ExprToText(repository, definition->GetDataTypeExpr());
    return {};
  }
  if (type == TypeCode::LogicalTableSource) {
    const auto& source = static_cast<const ALogicalTableSource&>(object);
    QStringList tables;
    // Follows the order of the graph's nodes. A node whose id finds no object is skipped, so the
    // list can be shorter than the graph.
    for (const GraphNode& node : source.PeekSourceDefinition().GetJoinGraph().GetNodes())
      if (const ARpObject* table = repository.GetGateway()->Find(node.GetNodeID()))
        tables << ToQString(table->GetNameView());
    return tables.join(", ");
  }
  return {};
}

QIcon ObjectIcon(const ARpObject& object, bool changed) {
  const uint32_t type = object.GetID().GetTypeID();
  QStyle* style = QApplication::style();
  if (TypeCode::IsColumn(type) || type == TypeCode::Attribute)
    return style->standardIcon(QStyle::SP_FileIcon);
  if (type == TypeCode::PhysicalJoin)
    return style->standardIcon(QStyle::SP_FileLinkIcon);
  // `changed` has an effect on logical table sources only; other kinds keep their icon.
  if (type == TypeCode::LogicalTableSource)
    return style->standardIcon(changed ? QStyle::SP_MessageBoxWarning
                                       : QStyle::SP_FileDialogDetailedView);
  if (type == TypeCode::Database || type == TypeCode::BusinessModel)
    return style->standardIcon(QStyle::SP_DriveHDIcon);
  // The folder icon is the fallback, which schemas, physical tables and logical tables reach.
  return style->standardIcon(QStyle::SP_DirIcon);
}

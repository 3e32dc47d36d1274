#ifndef DESKTOP_OBJECTTEXT_H
#define DESKTOP_OBJECTTEXT_H

// How repository objects read on screen: their names, kinds and details as
// Qt strings, shared by the trees, the properties and the report panel.

#include "host/model/ARpObject.h"
#include "host/model/Expr.h"
#include "platform/CString.h"

#include <QIcon>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString ToQString(const CString& text) {
  return ToQString(text.View());
}
inline QString ToQString(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

/// The objects shown below `object` in a tree of `physical` or business
/// layer, in order; the top-level objects for a null `object`.
std::vector<ARpObject*> TreeChildrenOf(const ACRepository& repository, const ARpObject* object,
                                       bool physical);
/// Whether TreeChildrenOf would list anything, without listing.
bool HasTreeChildren(const ARpObject& object);

/// The name shown for an object; a join reads "T1.C1 = T2.C2".
QString DisplayName(const ARpObject& object);
/// The icon of an object's kind in the trees and lists; a changed source
/// shows the warning icon.
QIcon ObjectIcon(const ARpObject& object, bool changed = false);
/// The kind of an object ("Physical Table").
QString KindName(const ARpObject& object);
/// The qualified name ("Sales"."dbo"."ORDERS"); a join's two ends.
QString QualifiedName(const ARpObject& object);
/// A short detail: a column's data type, a table's kind, the tables a source
/// reads, a logical column's data type; empty when there is none.
QString DetailText(const ACRepository& repository, const ARpObject& object);
/// The canonical text of an expression, naming objects by qualified name.
QString ExprToText(const ACRepository& repository, const Expr& expr);

#endif

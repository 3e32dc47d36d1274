#ifndef HOST_LOGIC_OBJECTPROPERTYUTIL_H
#define HOST_LOGIC_OBJECTPROPERTYUTIL_H

#include "host/model/ARpObject.h"
#include "host/model/UniqueObjectVector.h"

/// Names and properties of repository objects.
class ObjectPropertyUtil {
public:
  /// The physical tables a source reads: its join graph's tables, then the
  /// tables of every column its mappings and filter reference.
  static void GetUsedPhysicalTables(const Ref<ARpObject>& source, UniqueObjectVector& tables);
  /// The path from the top-level object down, each part double-quoted (a
  /// quote inside a part doubled) and joined by dots:
  /// "Sales"."dbo"."ORDERS"."AMOUNT".
  static CString GetQualifiedName(const Ref<ARpObject>& object);
  /// The object's own name.
  static CString GetUnqualifiedName(const Ref<ARpObject>& object);
  /// Whether the object may be edited: it exists and is checked out in the
  /// current repository, or is of a kind that needs no check-out (physical
  /// objects).
  static bool CanEditObject(const Ref<ARpObject>& object);
};

#endif

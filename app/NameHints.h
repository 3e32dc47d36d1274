#ifndef APP_NAMEHINTS_H
#define APP_NAMEHINTS_H

#include "platform/CString.h"

#include <string>
#include <vector>

class ACRepository;
class ARpObject;

/// Which objects a name may name, for the hints.
enum class NameScope {
  AnyObject,    ///< the objects of either layer
  PhysicalOnly, ///< databases, schemas, tables and columns
};

/// The objects under `parent` in repository order (the top-level objects of
/// `scope` under none).
std::vector<const ARpObject*> ChildObjects(const ACRepository& repository, const ARpObject* parent,
                                           NameScope scope = NameScope::AnyObject);

/// For a qualified name that names nothing: "did you mean ...?" with the
/// nearest names (SuggestNames) at the first part that names nothing, among
/// the objects of `scope` at that place, as qualified names; empty when none
/// is near. With `wholeName`, a suggestion goes on with the rest of the given
/// name when that is under it; otherwise it stops at the place.
std::string NearestNamesHint(const ACRepository& repository, const std::vector<CString>& parts,
                             NameScope scope = NameScope::AnyObject, bool wholeName = true);

#endif

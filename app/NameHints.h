#ifndef APP_NAMEHINTS_H
#define APP_NAMEHINTS_H

#include "host/model/ARpObject.h"
#include "platform/CString.h"

#include <string>
#include <vector>

class ACRepository;
class NamePattern;

/// Which objects a name may name, for the hints.
enum class NameScope {
  AnyObject,    ///< the objects of either layer
  PhysicalOnly, ///< databases, schemas, tables and columns
  BusinessOnly, ///< business models, logical tables, their columns and sources
};

/// The objects under `parent` in repository order (the top-level objects of
/// `scope` under none).
std::vector<const ARpObject*> ChildObjects(const ACRepository& repository, const ARpObject* parent,
                                           NameScope scope = NameScope::AnyObject);

/// For a qualified name that names nothing: "did you mean ...?" with the
/// objects of `scope` it could mean, as qualified names; empty when none is
/// near. A name wrong only in case, in any number of its parts, gets that
/// object alone (sales.dbo.orders.amount: "Sales"."dbo"."ORDERS"."AMOUNT").
/// Otherwise: the objects whose names end with it, wherever they are (a
/// bare or partial name: ORDERS, ORDERS.AMOUNT), then the nearest names
/// (SuggestNames) at the first part that names nothing. With `wholeName`, a
/// nearest name goes on with the rest of the given name when that is under
/// it (up to case); otherwise it stops at the place.
std::string NearestNamesHint(const ACRepository& repository, const std::vector<CString>& parts,
                             NameScope scope = NameScope::AnyObject, bool wholeName = true);

/// For a --source pattern that matches none of `sources`: the sources
/// nearest to it, those with the most parts it matches (one at least), as
/// qualified names; at most three, in the order of `sources`.
std::vector<std::string> NearestSources(const NamePattern& pattern, const ObjectVector& sources);

#endif

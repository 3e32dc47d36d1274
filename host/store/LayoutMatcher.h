#ifndef HOST_STORE_LAYOUTMATCHER_H
#define HOST_STORE_LAYOUTMATCHER_H

#include "host/model/Business.h"
#include "host/model/Physical.h"

#include <span>
#include <string_view>

/// Tells whether the text of a table, a join or a logical table, as it
/// stands in a file, is byte for byte what the repository writer writes for
/// the object read from it, so that a save may copy the text instead of
/// rendering the object. It follows the writer's layout rule by rule and
/// compares each byte with the object's own values (names, kinds, types,
/// expressions printed), so that a text it accepts cannot differ from a
/// render. Safe on any thread; it reads physical objects and the objects
/// given.
namespace LayoutMatcher {

/// A physical table and its columns, from its '{' to its '}'.
bool Table(std::string_view text, const ATable& table);
/// A join from its '{' to its '}', given its two ends.
bool Join(std::string_view text, const ARpObject& from, const ARpObject& to);
/// A logical table, its logical columns and its sources, given the sources'
/// definitions in order (their join graphs holding the tables listed);
/// `objects` is the repository's object table, for the tables and columns
/// the sources name. Only physical objects are named; anything else makes the
/// text one to render.
bool LogicalTable(std::string_view text, const ALogicalTable& table,
                  std::span<const SourceDefinition* const> definitions,
                  const std::vector<Ref<ARpObject>>& objects);

} // namespace LayoutMatcher

#endif

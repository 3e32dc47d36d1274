#ifndef HOST_STORE_OBJECTLINES_H
#define HOST_STORE_OBJECTLINES_H

#include "host/model/ACRepository.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

/// The 1-based lines at which the business model objects `wanted` (logical
/// tables, logical columns, logical table sources) begin in `text`, the
/// repository file `repository` was loaded from: the line of each one's
/// '{'. The file's items are matched with the repository's objects by their
/// places (the n-th source of a table's "sources" is its n-th source), and
/// only the business models are read; what cannot be matched is left out.
std::map<VoidID, size_t> LocateObjectLines(std::string_view text, const ACRepository& repository,
                                           const std::set<VoidID>& wanted);

/// The same for the repository file at `path`, read again; empty when it
/// cannot be read.
std::map<VoidID, size_t> LocateObjectLinesInFile(const std::string& path,
                                                 const ACRepository& repository,
                                                 const std::set<VoidID>& wanted);

#endif

#ifndef APP_NAMEHINTS_H
#define APP_NAMEHINTS_H

#include "platform/CString.h"

#include <string>
#include <vector>

class ACRepository;

/// For a qualified name that names nothing: "did you mean ...?" with the
/// nearest names (SuggestNames) at the first part that names nothing, among
/// the objects of either layer at that place, as qualified names; empty when
/// none is near.
std::string NearestNamesHint(const ACRepository& repository, const std::vector<CString>& parts);

#endif

#ifndef APP_SHOWNNAME_H
#define APP_SHOWNNAME_H

#include <string>
#include <string_view>

/// `text` (a name or pattern as given) cut to a readable length for a
/// message: up to 120 bytes as it is; a longer one to its first 60 bytes (on
/// a character boundary), an ellipsis and its length, "AAAA... (1048576
/// bytes)". The message gives the place the whole text can be found.
std::string ShownName(std::string_view text);

#endif

#ifndef APP_NAMELIST_H
#define APP_NAMELIST_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// One name read from a list file, with the line it is on (from 1).
struct ListedName {
  std::string m_text;
  size_t m_line = 0;
};

/// The lines of a list file (`-` for standard input) that hold something,
/// each with the spaces, tabs and CR around it taken off, and its number:
/// blank lines and lines whose first other character is `#` are left out.
/// With `byteOrderMark`, a UTF-8 byte order mark at the start is read past.
/// An unreadable file throws InputError.
std::vector<ListedName> ReadListLines(const std::string& path, bool byteOrderMark);

/// Reads the names of a list file (`--sources-from FILE`, `-` for standard
/// input): one qualified
/// name a line, spaces around it and a CR before the line's end ignored,
/// blank lines and lines whose first other character is `#` skipped. Each
/// name must be a well-formed qualified name or name pattern (NamePattern);
/// an unreadable file or a bad line throws InputError naming FILE, or
/// FILE:LINE.
std::vector<ListedName> ReadNameList(const std::string& path);

#endif

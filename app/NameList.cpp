#include "app/NameList.h"

#include "app/Command.h"
#include "app/NamePattern.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"

#include <sstream>

std::vector<ListedName> ReadListLines(const std::string& path, bool byteOrderMark) {
  // A FIFO, device or directory is refused at once, not waited on or read
  // as nothing.
  std::stringstream text;
  try {
    text.str(ReadInputText(path));
  } catch (const RepositoryFileError& e) {
    throw InputError(e.what());
  }
  if (byteOrderMark && text.str().rfind("\xEF\xBB\xBF", 0) == 0)
    text.seekg(3);
  std::vector<ListedName> lines;
  std::string line;
  for (size_t number = 1; std::getline(text, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    const size_t last = line.find_last_not_of(" \t\r");
    lines.push_back({line.substr(first, last - first + 1), number});
  }
  return lines;
}

std::vector<ListedName> ReadNameList(const std::string& path) {
  // A byte order mark some editors put at the start is read past, as the
  // script reader does: it is no part of the first name.
  std::vector<ListedName> names = ReadListLines(path, true);
  for (const ListedName& name : names) {
    try {
      NamePattern::Parse(name.m_text);
    } catch (const UsageError& e) {
      throw InputError(InputName(path) + ":" + std::to_string(name.m_line) + ": " + e.what());
    }
  }
  return names;
}

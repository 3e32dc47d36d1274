#include "app/NameList.h"

#include "app/Command.h"
#include "app/NamePattern.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"

#include <sstream>

std::vector<ListedName> ReadNameList(const std::string& path) {
  // A FIFO, device or directory is refused at once, not waited on or read
  // as nothing.
  std::stringstream text;
  try {
    text.str(ReadInputText(path));
  } catch (const RepositoryFileError& e) {
    throw InputError(e.what());
  }
  // A byte order mark some editors put at the start is read past, as the
  // script reader does: it is no part of the first name.
  if (text.str().rfind("\xEF\xBB\xBF", 0) == 0)
    text.seekg(3);
  std::vector<ListedName> names;
  std::string line;
  for (size_t number = 1; std::getline(text, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    const size_t last = line.find_last_not_of(" \t\r");
    std::string name = line.substr(first, last - first + 1);
    try {
      NamePattern::Parse(name);
    } catch (const UsageError& e) {
      throw InputError(InputName(path) + ":" + std::to_string(number) + ": " + e.what());
    }
    names.push_back({std::move(name), number});
  }
  return names;
}

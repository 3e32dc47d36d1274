#include "app/NameList.h"

#include "app/Command.h"
#include "app/NamePattern.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

std::vector<ListedName> ReadNameList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw InputError(path + ": cannot read: " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad())
    throw InputError(path + ": cannot read: " + std::strerror(errno));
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
      throw InputError(path + ":" + std::to_string(number) + ": " + e.what());
    }
    names.push_back({std::move(name), number});
  }
  return names;
}

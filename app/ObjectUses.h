#ifndef APP_OBJECTUSES_H
#define APP_OBJECTUSES_H

#include "host/model/Business.h"

#include <string>
#include <vector>

class ACRepository;

/// A logical table source that uses a physical table or column, and how:
/// "mappings (Amount, Net Amount)", "filter", "join graph".
struct SourceUse {
  const ALogicalTableSource* m_source = nullptr;
  std::vector<std::string> m_uses;
};

/// Whether `object` is a physical table or column, what uses can be asked of.
bool CanHaveUses(const ARpObject& object);

/// The sources whose mappings, filter or join graph use `object` (a table:
/// also any of its columns), in the repository's order of sources; what
/// `rpadmin show --uses` lists and the window's Uses panel shows. Names in
/// the texts are UTF-8 as they are (escape them to print them).
std::vector<SourceUse> FindUses(const ACRepository& repository, const ARpObject& object);

#endif

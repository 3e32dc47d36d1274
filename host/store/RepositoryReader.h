#ifndef HOST_STORE_REPOSITORYREADER_H
#define HOST_STORE_REPOSITORYREADER_H

#include "host/model/ACRepository.h"

#include <memory>
#include <string_view>

/// Builds a repository from the text of a repository file, or throws
/// RepositoryFileError naming the place of the first fault. The text must stay
/// alive during the call only.
std::unique_ptr<ACRepository> ReadRepository(std::string_view text, std::string_view fileName);

#endif

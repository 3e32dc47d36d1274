#ifndef HOST_STORE_REPOSITORYWRITER_H
#define HOST_STORE_REPOSITORYWRITER_H

#include "host/model/ACRepository.h"

#include <string>
#include <string_view>
#include <vector>

/// The canonical text of a repository file for `repository`, in pieces to be
/// written one after the other. A repository that
/// the format cannot express faithfully throws RepositoryFileError naming
/// `fileName` and the object's place in the document.
std::vector<std::string> WriteRepository(const ACRepository& repository, std::string_view fileName);

#endif

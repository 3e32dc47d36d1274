#ifndef HOST_STORE_REPOSITORYWRITER_H
#define HOST_STORE_REPOSITORYWRITER_H

#include "host/model/ACRepository.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// The canonical text of a repository file for `repository`, in pieces to be
/// written one after the other. A repository that
/// the format cannot express faithfully throws RepositoryFileError naming
/// `fileName` and the object's place in the document.
std::vector<std::string> WriteRepository(const ACRepository& repository, std::string_view fileName);

/// The same text handed to `write` piece by piece, in order, on the calling
/// thread, each as soon as it is rendered (the rest still being rendered on
/// the other cores), so that writing overlaps rendering. A piece may be
/// moved from; a fault throws as above, possibly after some pieces went out.
using PieceSink = std::function<void(std::string& piece)>;
void WriteRepository(const ACRepository& repository, std::string_view fileName,
                     const PieceSink& write);

#endif

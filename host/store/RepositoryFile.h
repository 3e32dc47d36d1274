#ifndef HOST_STORE_REPOSITORYFILE_H
#define HOST_STORE_REPOSITORYFILE_H

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFileError.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// Reads and writes repository files (JSON, UTF-8; the format is described in
/// docs/format.md). Loading builds a fresh repository and hands it over only
/// when the whole file is valid; any fault throws RepositoryFileError and
/// loads nothing. Saving is deterministic and atomic.
class RepositoryFile {
public:
  /// Loads the repository file at `path`; `progress`, when given, is told
  /// from time to time how many bytes have been read.
  static std::unique_ptr<ACRepository> Load(const std::string& path,
                                            const std::function<void(size_t)>& progress = {});
  /// Loads a repository from `text`; `fileName` names it in messages.
  static std::unique_ptr<ACRepository> Parse(std::string_view text, std::string_view fileName);

  /// Writes `repository` to `path` atomically: into a temporary file beside
  /// it, flushed and synced, then renamed over it and the directory synced.
  /// On any failure the temporary file is removed, the target is untouched and
  /// RepositoryFileError is thrown.
  static void Save(const ACRepository& repository, const std::string& path);
  /// The file's text for `repository`. Throws RepositoryFileError when the
  /// repository holds something the format cannot express faithfully.
  static std::string Serialize(const ACRepository& repository);
};

#endif

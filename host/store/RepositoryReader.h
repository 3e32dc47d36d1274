#ifndef HOST_STORE_REPOSITORYREADER_H
#define HOST_STORE_REPOSITORYREADER_H

#include "host/store/RepositoryFileError.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

class ACRepository;

/// Told the byte range [begin, end) of the text that the reader no longer
/// needs; the range must stay readable, but its memory may be given back.
using TextReleaser = std::function<void(size_t begin, size_t end)>;

/// Told how many bytes of the text the reader has gone through, from time to
/// time (every table and logical table), for progress displays.
using ReadProgress = std::function<void(size_t bytesRead)>;

/// Builds a repository from the text of a repository file, or throws
/// RepositoryFileError naming the place of the first fault. The text must stay
/// alive during the call only. Files in the order Save writes are read on
/// every core; any other, or one with a fault, is read again on one thread.
/// What loads but is not fully understood (an expression the grammar does not
/// know, kept as written) is added to `warnings`, when given. With
/// `keepLayout`, a file read on every core gets a SavedLayout as its origin
/// (with no file: the caller fills SavedLayout::m_fd and the file's identity).
std::unique_ptr<ACRepository> ReadRepository(std::string_view text, std::string_view fileName,
                                             const TextReleaser& release = {},
                                             const ReadProgress& progress = {},
                                             RepositoryFileWarnings* warnings = nullptr,
                                             bool keepLayout = false);

/// The same on every core, for a valid file whose physical layer comes before
/// its joins and its joins before its models (the order Save writes); null
/// for anything else, a fault included, which ReadRepositoryOnOneThread then
/// reads and reports. Objects get the same IDs either way.
std::unique_ptr<ACRepository>
ReadRepositoryInParallel(std::string_view text, std::string_view fileName,
                         const TextReleaser& release = {}, const ReadProgress& progress = {},
                         RepositoryFileWarnings* warnings = nullptr, bool keepLayout = false);
std::unique_ptr<ACRepository> ReadRepositoryOnOneThread(std::string_view text,
                                                        std::string_view fileName,
                                                        const TextReleaser& release = {},
                                                        const ReadProgress& progress = {},
                                                        RepositoryFileWarnings* warnings = nullptr);

#endif

#ifndef HOST_STORE_REPOSITORYWRITER_H
#define HOST_STORE_REPOSITORYWRITER_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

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

class SavedLayout;

/// Copies the bytes [offset, offset + length) of the file the repository was
/// read from (its SavedLayout origin) to where the next piece would go.
using SpanCopier = std::function<void(uint64_t offset, uint64_t length)>;

/// The same text, with the items whose text the file read holds as it would
/// be written (SavedLayout) handed to `copy` as spans of that file instead
/// of rendered: only when `copy` is given and the repository's origin is a
/// SavedLayout with a file, of the repository as it is (its edit count) and
/// with as many items as it has; else as above. Pieces and copies come in
/// document order, on the calling thread. With `written`, its spans are set
/// to where each item stands in the text written (all canonical and joined)
/// and its edit count to the repository's; its file is left alone.
void WriteRepository(const ACRepository& repository, std::string_view fileName,
                     const PieceSink& write, const SpanCopier& copy, SavedLayout* written);

#endif

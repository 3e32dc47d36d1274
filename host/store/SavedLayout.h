#ifndef HOST_STORE_SAVEDLAYOUT_H
#define HOST_STORE_SAVEDLAYOUT_H

#include "host/model/RepositoryOrigin.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct stat;

/// Where the items a save renders one by one (tables, joins, logical tables)
/// stand in the text a repository was read from, and which of them stand
/// there exactly as a save would write them again. A save copies those
/// items' text from the file instead of rendering them, as long as neither
/// the items nor the file changed since (docs/format.md, "Saving").
class SavedLayout final : public RepositoryOrigin {
public:
  /// One item of an array of the document, in document order.
  struct Span {
    uint64_t m_begin = 0; ///< its '{'
    uint64_t m_end = 0;   ///< just past its '}'
    /// The item's text is exactly what the writer writes for the object read
    /// from it.
    bool m_canonical = false;
    /// The text before the item is the writer's: after the previous item of
    /// its array, "," and a new line indented to the item's depth; for the
    /// first item, the new line and indentation alone, right after '['.
    bool m_joined = false;
  };

  /// Physical tables (databases, schemas, tables in document order), joins
  /// and logical tables (models, tables). Each holds one span per object of
  /// the repository read, or is empty when the reader kept no layout.
  std::vector<Span> m_tables;
  std::vector<Span> m_joins;
  std::vector<Span> m_logicalTables;

  /// The file the text came from, kept open so that its bytes can be copied;
  /// -1 when the text was not read from a file (then nothing is copied).
  int m_fd = -1;
  /// The file as it was read: a save copies from it only while it is so.
  uint64_t m_device = 0, m_inode = 0, m_size = 0;
  int64_t m_modifiedNs = 0, m_changedNs = 0;
  /// The repository's edit count once it was read (ACRepository::GetEditCount).
  uint64_t m_editCount = 0;

  /// Takes the file the text was read from: `fd` (duplicated, the duplicate
  /// closed with the layout) and `asRead`, its status taken before the read
  /// began at `readStartNs` (CLOCK_REALTIME). A file modified shortly before
  /// that is not taken, since a change in place right after it could leave
  /// its times as they were; nor is any file when one is already taken.
  /// Returns whether the file was taken.
  bool Attach(int fd, const struct stat& asRead, int64_t readStartNs);
  /// Whether Attach would take a file of status `asRead` read from
  /// `readStartNs` on: a regular file not modified shortly before.
  static bool CanTake(const struct stat& asRead, int64_t readStartNs);
  /// Whether m_fd is still the file as it was read: the same device and
  /// inode, size, modification and change times.
  bool IsAsRead() const;

  SavedLayout() = default;
  SavedLayout(const SavedLayout&) = delete;
  SavedLayout& operator=(const SavedLayout&) = delete;
  ~SavedLayout() override;

private:
  // Whether `st` is the file read, its change time aside.
  bool SameFile(const struct stat& st) const;
};

#endif

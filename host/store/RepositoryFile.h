#ifndef HOST_STORE_REPOSITORYFILE_H
#define HOST_STORE_REPOSITORYFILE_H

#include "host/store/RepositoryFileError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

/// How a save ended that put the new file in place.
struct SaveOutcome {
  /// Empty when the save is durable; else why it may not survive a power
  /// loss (the directory could not be synced after the rename).
  std::string m_warning;
  /// How many bytes of the new file were copied from the file the
  /// repository was read from rather than rendered (see Save).
  uint64_t m_copiedBytes = 0;
  /// How many bytes at the start of the new file an early save had put
  /// there before (see RepositoryFile::BeginSave).
  uint64_t m_earlyBytes = 0;
};

/// A save begun before the repository is final (RepositoryFile::BeginSave):
/// the file the repository was read from, copied from its start into a new
/// unnamed file beside the target on a thread of its own. Dropping it stops
/// the copy and removes the new file.
class EarlySave {
public:
  /// What it holds; known to the store alone.
  struct State;
  explicit EarlySave(std::unique_ptr<State> state);
  ~EarlySave();
  EarlySave(const EarlySave&) = delete;
  EarlySave& operator=(const EarlySave&) = delete;
  State& Get() const { return *m_state; }
  /// Waits until the beginning it copies is written, so that a save takes
  /// all of it (a save takes what is copied by then, and stops the rest).
  void WaitForCopy() const;

private:
  std::unique_ptr<State> m_state;
};

/// Where and how a save puts the new file, beyond the path it is given.
struct SaveSettings {
  /// With a directory (a descriptor, >= 0), the file replaced is `m_name`
  /// in it, taken as it stands: no link is followed and the path given is
  /// only for messages. For a caller that resolved the path once, so that
  /// the save goes to the file it loaded even when a link was switched since.
  int m_directory = -1;
  std::string m_name;
  /// Called with the new file once it is written and synced, before it is
  /// named; it may read the file (pread) but not change it.
  std::function<void(int fd)> m_written;
  /// Called at the last instant the old file is in place, just before the
  /// new one is renamed over it (a backup links the old file here). It may
  /// throw RepositoryFileError; the save then fails, leaving the old file.
  std::function<void()> m_beforeReplace;
  /// An early save of the same repository to the same file: the save takes
  /// its new file and keeps the beginning it already holds of the text, as
  /// far as that is the text the save writes. Any other is not used. Either
  /// way the early save has stopped once Save returns.
  EarlySave* m_early = nullptr;
};

/// Reads and writes repository files (JSON, UTF-8; the format is described in
/// docs/format.md). Loading builds a fresh repository and hands it over only
/// when the whole file is valid; any fault throws RepositoryFileError and
/// loads nothing. Saving is deterministic and atomic.
class RepositoryFile {
public:
  /// Loads the repository file at `path`; `progress`, when given, is told
  /// from time to time how many bytes have been read. Anything but a regular
  /// file is refused before it is opened for reading, and a file that
  /// shrinks while it is read is refused once the read ends. An expression
  /// the grammar does not know is kept as written (Expr::IsVerbatim) and,
  /// when `warnings` is given, added to it with its place. With
  /// `keepLayout` (for a repository that will be saved), the repository
  /// keeps where its items stand in the file, and the file open, so that
  /// Save can copy what did not change.
  static std::unique_ptr<ACRepository> Load(const std::string& path,
                                            const std::function<void(size_t)>& progress = {},
                                            RepositoryFileWarnings* warnings = nullptr,
                                            bool keepLayout = false);
  /// Loads a repository from `text`; `fileName` names it in messages.
  static std::unique_ptr<ACRepository> Parse(std::string_view text, std::string_view fileName,
                                             RepositoryFileWarnings* warnings = nullptr);

  /// Writes `repository` to `path` atomically: into a new file beside it
  /// (unnamed where the file system allows), synced, then renamed over it
  /// and the directory synced. The new file keeps the old one's mode and,
  /// where the process may, its owner and group. On any failure before the
  /// rename the new file is removed, the target is untouched and
  /// RepositoryFileError is thrown; a device or a directory at `path` is
  /// refused so. A failure after the rename is the outcome's warning.
  /// Items that did not change since the repository was loaded with its
  /// layout are copied from the file loaded, while it is still as it was
  /// read; the bytes are the same as a full render's either way.
  static SaveOutcome Save(const ACRepository& repository, const std::string& path,
                          const SaveSettings& settings = {});
  /// Begins a save of `repository` to `path` (with `settings`' directory
  /// and name) while the caller still works on the repository: for a caller
  /// that holds the target's lock and will save once its work is done. It
  /// copies the file the repository was loaded from with its layout, up to
  /// its first logical table, since what comes before (the physical layer,
  /// the joins) mostly stays as it is, so that the later Save has less to
  /// write and wait for. Null where it cannot help: no layout, a
  /// file changed since the read, no unnamed files in the target's
  /// directory.
  static std::unique_ptr<EarlySave> BeginSave(const ACRepository& repository,
                                              const std::string& path,
                                              const SaveSettings& settings = {});
  /// Writes `text` (a script, a report) to `path` the same way Save writes a
  /// repository, with the same failures and the same leftovers.
  static SaveOutcome SaveText(const std::string& path, std::string_view text,
                              const SaveSettings& settings = {});
  /// Removes the temporary files interrupted saves of `path` left beside it
  /// and returns their paths: regular files of this process's user named as
  /// a save names them (`.NAME.rpadmin-save-` and six letters or digits),
  /// nothing else. Files that only look alike (another suffix, another
  /// owner, a link, an older program's `.NAME.tmp-XXXXXX`) are left alone
  /// and, when `leftAlone` is given, added to it. Only for a caller that
  /// holds the file's exclusive lock, so that no save of it is under way.
  static std::vector<std::string> RemoveLeftovers(const std::string& path,
                                                  std::vector<std::string>* leftAlone = nullptr);
  /// The whole content of the regular file at `path` (a script, a small
  /// input); a FIFO, socket, device or directory is refused at once.
  static std::string ReadSmallFile(const std::string& path);
  /// The file's text for `repository`. Throws RepositoryFileError when the
  /// repository holds something the format cannot express faithfully.
  static std::string Serialize(const ACRepository& repository);
};

#endif

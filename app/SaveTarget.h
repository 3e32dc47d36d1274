#ifndef APP_SAVETARGET_H
#define APP_SAVETARGET_H

#include "host/store/RepositoryFile.h"

#include <string>
#include <sys/types.h>
#include <vector>

/// What a save may do to its target, checked before any work.
enum class SaveTargetState {
  Writable, ///< a regular file this process may write, or a new file
  NotAFile, ///< a device, FIFO, socket or directory: never written
  ReadOnly, ///< a read-only regular file: saved over only when the user insists
  /// cannot be written whatever the user says (a read-only file system, an
  /// immutable or append-only file): `error` says why
  CannotWrite,
};

/// Checks `target`, where the result of editing `input` goes. Another
/// spelling of the input (./FILE, an absolute path, a link to it), found by
/// device and inode, sets `target` to `input`. For NotAFile, `error` says
/// what the target is, naming it; for CannotWrite, why. An input this
/// process cannot read is left to the load to report (as `check` does).
SaveTargetState CheckSaveTarget(const std::string& input, std::string& target, std::string& error);

/// Why the result cannot go to `path`, which is no regular file (`mode`):
/// "PATH: not a regular file: it is a device; ...".
std::string NotAFileReason(const std::string& path, mode_t mode);

/// Why `path`, which exists and is no regular file (a directory, FIFO,
/// socket or device), cannot take an output; empty when it can.
std::string NotARegularOutput(const std::string& path);

/// Removes what interrupted saves left beside `target`, and only what this
/// program can tell is its own: regular files of this process's user named
/// exactly as a save names its temporary files (`.NAME.rpadmin-save-` and six
/// letters or digits) or a backup its copy (`.NAME.rpadmin-backup-` and six),
/// and a lock file of the time it did not exist, when nobody holds it.
/// Returns their paths; what looks alike but is not provably a leftover (an
/// older program's `.NAME.tmp-XXXXXX` or `NAME.bak.tmp-PID`, another user's
/// file, a link) is added to `leftAlone` when given. Only for the holder of
/// the target's exclusive lock, so that no save of it is under way.
std::vector<std::string> RemoveSaveLeftovers(const std::string& target,
                                             std::vector<std::string>* leftAlone = nullptr);

/// A fresh name for the copy a backup of `target` is made under, beside it,
/// before it is renamed to `target.bak`: `.NAME.rpadmin-backup-XXXXXX`.
std::string BackupTemporaryFor(const std::string& target);

/// A file named once for a whole run: the path given, resolved when the run
/// starts (links followed), and its directory kept open, so that the save
/// goes to the file that was loaded and locked even when a link on the way
/// is switched meanwhile. A file that does not exist yet is resolved through
/// its directory.
class ResolvedFile {
public:
  ResolvedFile() = default;
  /// Resolves `path`; when it cannot be (a link loop, a missing directory),
  /// Path() is `path` as given and Directory() is -1, and whoever opens it
  /// reports why.
  static ResolvedFile Resolve(const std::string& path);
  ~ResolvedFile();
  ResolvedFile(ResolvedFile&& other) noexcept;
  ResolvedFile& operator=(ResolvedFile&& other) noexcept;
  ResolvedFile(const ResolvedFile&) = delete;
  ResolvedFile& operator=(const ResolvedFile&) = delete;

  const std::string& Given() const { return m_given; }
  /// The absolute path with no link in it.
  const std::string& Path() const { return m_path; }
  /// Its directory, open; -1 when it could not be resolved.
  int Directory() const { return m_dir; }
  /// Its name in that directory.
  const std::string& Name() const { return m_name; }
  /// The store's settings of a save into this file and no other.
  SaveSettings Into() const;

private:
  std::string m_given, m_path, m_name;
  int m_dir = -1;
};

/// A file a command reads or writes, with the option that names it.
struct NamedFile {
  std::string m_option; ///< "FILE", "-o", "--record", ...
  std::string m_path;
};

/// Why the files of one command cannot go together, or empty when they can:
/// an output that is the same file as an input or as another output (by
/// device and inode, links followed; an output that does not exist yet by
/// its directory's and its name), since writing one would destroy the
/// other. `-o` naming the repository file itself (the first input) is
/// allowed: that is saving over the input.
std::string SharedFileRefusal(const std::vector<NamedFile>& inputs,
                              const std::vector<NamedFile>& outputs);

#endif

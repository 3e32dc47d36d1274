#ifndef APP_FILELOCK_H
#define APP_FILELOCK_H

#include <string>

/// An advisory lock (flock) on a file for as long as the object lives:
/// shared for readers, exclusive for a writer. Every rpadmin command that
/// writes a file holds it exclusively from before loading until after
/// saving, so two of them never interleave.
///
/// The lock is taken on the file's inode. A save replaces the file by
/// renaming a new one over it, so a waiter that gets the lock of the old
/// inode checks that the path still names it and otherwise locks anew. A
/// writer of a file that does not exist yet locks a lock file beside it
/// instead (`.NAME.rpadmin-lock`, removed on release), so that two writers
/// of a new output are kept apart too.
class FileLock {
public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Locks `path`, waiting up to `waitSeconds` for another holder to let go.
  /// A file that cannot be opened or is not a regular file gives an empty
  /// lock (nothing to protect; whoever opens it reports it), but for a
  /// writer of a missing file. Returns false with `error` set when the lock
  /// could not be had in time.
  /// `shownAs`, when given, names the file in messages (the path as the
  /// user gave it, when `path` is its resolved form).
  bool Acquire(const std::string& path, bool exclusive, double waitSeconds, std::string& error,
               const std::string& shownAs = {});
  bool Holds() const { return m_fd >= 0; }
  void Release();
  /// The lock file beside `path` that writers of a missing `path` lock.
  static std::string LockFileFor(const std::string& path);

private:
  int m_fd = -1;
  std::string m_lockFile; ///< the lock file this lock removes, if any
};

/// How long a command waits for a lock: RPADMIN_LOCK_WAIT seconds when set to
/// a number, else 5.
double LockWaitSeconds();

#endif

/*
 * Decides whether a path can take the result of an edit, and clears away what interrupted saves
 * left beside it. The checks only look at the file system and say why a target is unsuitable; the
 * cleanup deletes files and depends on the caller holding the target's lock.
 */
#include "app/SaveTarget.h"

#include "app/FileLock.h"
#include "host/store/RepositoryFile.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Removes the backup copies a killed save of `target` was making
// (`TARGET.bak.tmp-` and a process id) and adds their paths to `removed`.
void RemoveBackupTemporaries(const std::string& target, std::vector<std::string>& removed) {
  const fs::path prefixPath = BackupTemporaryFor(target);
  fs::path dir = prefixPath.parent_path();
  // A bare file name has an empty parent path, which cannot be listed.
  if (dir.empty())
    dir = ".";
  const std::string prefix = prefixPath.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Something must follow the prefix, and only digits. For a target "r" the entry
    // "r.bak.tmp-123" matches, while "r.bak.tmp-" and "r.bak.tmp-12x" stay.
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(entry.begin() + prefix.size(), entry.end(),
                     [](unsigned char c) { return std::isdigit(c); }))
      continue;
    std::error_code statError;
    // The status of the entry itself is taken, without following it, so a symbolic link with a
    // matching name is left alone.
    if (it->symlink_status(statError).type() == fs::file_type::regular &&
        ::unlink(it->path().c_str()) == 0)
      removed.push_back(it->path().string());
  }
}

} // namespace

std::string NotAFileReason(const std::string& path, mode_t mode) {
  return path + ": not a regular file: it is " +
         (S_ISDIR(mode)    ? "a directory"
          : S_ISFIFO(mode) ? "a named pipe (FIFO)"
          : S_ISSOCK(mode) ? "a socket"
                           : "a device") +
         "; the result is written only to a regular file";
}

std::string NotARegularOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return {};
  return NotAFileReason(path, st.st_mode);
}

SaveTargetState CheckSaveTarget(const std::string& input, std::string& target, std::string& error) {
  struct stat in {
  }, out{};
  if (::stat(target.c_str(), &out) != 0)
    return SaveTargetState::Writable; // a new file, or one the save reports
  // The same device and inode mean the same file under another spelling. Taking over the input's
  // spelling lets later steps compare the two as text.
  if (target != input && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    target = input;
  if (!S_ISREG(out.st_mode)) {
    error = NotAFileReason(target, out.st_mode);
    return SaveTargetState::NotAFile;
  }
  // Both tests are needed: a privileged user passes access() even on a file of mode 0444, and
  // write bits may be set only for other users.
  if ((out.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
    return SaveTargetState::ReadOnly;
  return SaveTargetState::Writable;
}

std::vector<std::string> RemoveSaveLeftovers(const std::string& target) {
  std::vector<std::string> removed = RepositoryFile::RemoveLeftovers(target);
  RemoveBackupTemporaries(target, removed);
  const std::string lockFile = FileLock::LockFileFor(target);
  // O_NONBLOCK keeps the open from waiting on a FIFO of that name, and O_NOFOLLOW refuses a
  // symbolic link.
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // The file is deleted while its lock is held, and closing the descriptor releases the lock. If
    // another process holds it, flock fails at once and the file stays.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(lockFile.c_str()) == 0)
      removed.push_back(lockFile);
    ::close(fd);
  }
  return removed;
}

std::string BackupTemporaryFor(const std::string& target) {
  return target + ".bak.tmp-";
}

/*
 * Decides where a save lands and whether it may land there, and tidies up what killed saves left
 * behind. Canonical and IdentityOf reduce different spellings of a path to one file, and the
 * target check, the shared-file check and ResolvedFile build on them. ResolvedFile keeps the
 * target's directory open, so a save can work from that descriptor and a bare name. Backup
 * temporaries are named in one function and recognised by that same pattern in another, so the two
 * must change together.
 */
#include "app/SaveTarget.h"

#include "app/FileLock.h"
#include "host/store/RepositoryFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;

// 26 + 26 + 10 = 62 characters; the `% 62` in BackupTemporaryFor depends on this count and so
// never picks the terminating null.
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// "a.rpd" gives ".", "/a.rpd" gives "/" and "/x/a.rpd" gives "/x", so the result can always be
// opened as a directory path.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `entry` is `prefix` and exactly six of the letters temporary names are
// made of.
bool IsOwnName(const std::string& entry, const std::string& prefix) {
  // The length is tested first, so the suffix checked is exactly six characters. The cast matters
  // because isalnum is undefined for negative char values.
  return entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Where a path leads once every link is followed: the real path of a file
// that exists; for one that does not, its directory's real path and its
// name. A dangling link is followed to where it points with
// `followDangling`, else it is taken as the name (a save replaces the link).
// Empty when it cannot be resolved.
std::string Canonical(const std::string& path, bool followDangling = true) {
  std::string current = path;
  // Each turn follows one dangling link. A cycle of links already fails in realpath with ELOOP;
  // the bound ends the loop even if links change meanwhile.
  for (int depth = 0; depth < 40; ++depth) {
    if (char* real = ::realpath(current.c_str(), nullptr)) {
      std::string result(real);
      std::free(real);
      return result;
    }
    // Only a missing file is worth a further look; a denied directory or a link cycle makes the
    // path unresolvable.
    if (errno != ENOENT)
      return {};
    struct stat st {};
    if (followDangling && ::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char buffer[PATH_MAX];
      // readlink adds no terminating null, so the string is built from the returned length.
      const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
      if (n <= 0)
        return {};
      const std::string link(buffer, static_cast<size_t>(n));
      // A relative link counts from the directory holding it: "/d/l" pointing to "../e/f" becomes
      // "/d/../e/f", which the next turn's realpath normalises.
      current = link[0] == '/' ? link : DirectoryOf(current) + "/" + link;
      continue;
    }
    // The file itself is missing, but its directory must exist; otherwise there is no place to
    // create it and the result is empty.
    char* dir = ::realpath(DirectoryOf(current).c_str(), nullptr);
    if (!dir)
      return {};
    std::string result(dir);
    std::free(dir);
    const std::string name = NameOf(current);
    if (name.empty() || name == "." || name == "..")
      return {};
    return (result == "/" ? "" : result) + "/" + name;
  }
  return {};
}

// The identity of a file by which two names are the same file: device and
// inode for one that exists, else its canonical path.
struct Identity {
  bool m_exists = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  std::string m_path;
  // An inode number is unique only within its device, so both are compared. Hard links to one file
  // are equal, and an existing file never equals a missing one.
  bool operator==(const Identity& other) const {
    return m_exists == other.m_exists &&
           (m_exists ? m_device == other.m_device && m_inode == other.m_inode
                     : m_path == other.m_path);
  }
};

std::optional<Identity> IdentityOf(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.m_exists = true;
    id.m_device = st.st_dev;
    id.m_inode = st.st_ino;
    return id;
  }
  id.m_path = Canonical(path);
  if (id.m_path.empty())
    return std::nullopt; // whoever opens it reports why
  return id;
}

// Whether `entry` in `dir` may be removed as a leftover: a regular file (not
// a link) of this process's user.
bool IsOwnFile(const fs::path& entry) {
  // lstat looks at the entry itself, so a link to a regular file does not pass as one.
  struct stat st {};
  return ::lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// Removes the backup copies a killed save of `target` was making and adds
// their paths to `removed`; an older program's `TARGET.bak.tmp-PID` is only
// named in `leftAlone`.
void RemoveBackupTemporaries(const std::string& target, std::vector<std::string>& removed,
                             std::vector<std::string>* leftAlone) {
  const std::string dir = DirectoryOf(target);
  const std::string name = NameOf(target);
  const std::string ours = "." + name + ".rpadmin-backup-";
  const std::string older = name + ".bak.tmp-";
  std::error_code ec;
  // The error code ends the loop quietly when the directory is missing or cannot be read, where
  // the throwing form would abort the caller.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (IsOwnName(entry, ours) && IsOwnFile(it->path())) {
      // A file that matches but cannot be unlinked appears in neither list.
      if (::unlink(it->path().c_str()) == 0)
        removed.push_back(it->path().string());
    } else if (leftAlone && (entry.rfind(ours, 0) == 0 || entry.rfind(older, 0) == 0)) {
      // Also reached by names with our prefix but a different suffix, and by entries that are
      // links or belong to another user.
      leftAlone->push_back(it->path().string());
    }
  }
}

} // namespace

// Expects the mode of something already known not to be a regular file, because whatever is not
// matched here is called a device.
std::string NotAFileReason(const std::string& path, mode_t mode) {
  return path + ": not a regular file: it is " +
         (S_ISDIR(mode)    ? "a directory"
          : S_ISFIFO(mode) ? "a named pipe (FIFO)"
          : S_ISSOCK(mode) ? "a socket"
                           : "a device") +
         "; the result is written only to a regular file";
}

// A path that stat cannot reach gives no reason, so a file yet to be created passes.
std::string NotARegularOutput(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return {};
  return NotAFileReason(path, st.st_mode);
}

// `error` is set only for NotAFile and CannotWrite. The order matters: obstacles that --force
// cannot overcome are tested before the permission bits, which yield ReadOnly.
SaveTargetState CheckSaveTarget(const std::string& input, std::string& target, std::string& error) {
  struct stat in {
  }, out{};
  const bool exists = ::stat(target.c_str(), &out) == 0;
  // Another name for the input, such as a link to it, is replaced by the input's own name, so
  // later comparisons of `target` with `input` see a save over the input.
  if (exists && target != input && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    target = input;
  if (exists && !S_ISREG(out.st_mode)) {
    error = NotAFileReason(target, out.st_mode);
    return SaveTargetState::NotAFile;
  }
  // An input this process may not read is not loaded: the load says why.
  if (exists && target == input && ::access(input.c_str(), R_OK) != 0)
    return SaveTargetState::Writable;
  // What no --force can get past: the file system, or the file's attributes.
  struct statvfs fsInfo {};
  // A dangling link is not followed, as the save replaces the link itself; the file system that
  // counts is the one holding the link.
  const std::string real = Canonical(target, false);
  if (!real.empty() && ::statvfs(DirectoryOf(real).c_str(), &fsInfo) == 0 &&
      (fsInfo.f_flag & ST_RDONLY)) {
    error = target + ": cannot be written: it is on a read-only file system";
    return SaveTargetState::CannotWrite;
  }
  if (!exists)
    return SaveTargetState::Writable; // a new file, or one the save reports
  // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat. A
  // file that cannot be opened skips this test and goes on to the permission check.
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    // A file system without these flags fails the ioctl, which counts as unmarked.
    const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
    ::close(fd);
    if (fixed) {
      error = target + ": cannot be replaced: it is marked " +
              ((flags & FS_IMMUTABLE_FL) ? "immutable" : "append-only") +
              " (chattr); remove the mark to save over it";
      return SaveTargetState::CannotWrite;
    }
  }
  // The bits are tested apart from access because root passes access even on a file of mode 0444,
  // where 0444 & 0222 is 0.
  if ((out.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
    return SaveTargetState::ReadOnly;
  return SaveTargetState::Writable;
}

std::vector<std::string> RemoveSaveLeftovers(const std::string& target,
                                             std::vector<std::string>* leftAlone) {
  std::vector<std::string> removed = RepositoryFile::RemoveLeftovers(target, leftAlone);
  RemoveBackupTemporaries(target, removed, leftAlone);
  const std::string lockFile = FileLock::LockFileFor(target);
  // O_NOFOLLOW makes the open fail on a link, so only a lock file itself is considered.
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    // The lock is taken without waiting: while another process holds it, the file stays. The
    // unlink happens with the lock held, and the close then releases it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(lockFile.c_str()) == 0)
      removed.push_back(lockFile);
    ::close(fd);
  }
  return removed;
}

std::string BackupTemporaryFor(const std::string& target) {
  // Seeded once per process; the process ID fills the upper 32 bits, so two processes drawing the
  // same random value still start from different seeds.
  static std::mt19937_64 random{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  const size_t slash = target.rfind('/');
  // "/d/a.rpd" gives "/d/.a.rpd.rpadmin-backup-" and six characters. This prefix must stay equal
  // to `ours` in RemoveBackupTemporaries, or leftovers are no longer found.
  std::string name = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." +
                     NameOf(target) + ".rpadmin-backup-";
  for (int i = 0; i < 6; ++i)
    name += kLetters[random() % 62];
  return name;
}

ResolvedFile ResolvedFile::Resolve(const std::string& path) {
  ResolvedFile file;
  file.m_given = path;
  file.m_path = path;
  const std::string canonical = Canonical(path, false);
  if (canonical.empty())
    return file;
  const std::string dir = DirectoryOf(canonical);
  // The descriptor keeps referring to this directory even if its path is renamed or relinked
  // later.
  file.m_dir = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.m_dir < 0)
    return file;
  // Set only once the directory is open, so the canonical path, the name and the descriptor go
  // together; on failure the path stays as given.
  file.m_path = canonical;
  file.m_name = NameOf(canonical);
  return file;
}

ResolvedFile::~ResolvedFile() {
  if (m_dir >= 0)
    ::close(m_dir);
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
ResolvedFile::ResolvedFile(ResolvedFile&& other) noexcept
    : m_given(std::move(other.m_given)), m_path(std::move(other.m_path)),
      m_name(std::move(other.m_name)), m_dir(std::exchange(other.m_dir, -1)) {}

ResolvedFile& ResolvedFile::operator=(ResolvedFile&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak without this close. The self-assignment test above
    // keeps it from closing the very one being kept.
    if (m_dir >= 0)
      ::close(m_dir);
    m_given = std::move(other.m_given);
    m_path = std::move(other.m_path);
    m_name = std::move(other.m_name);
    m_dir = std::exchange(other.m_dir, -1);
  }
  return *this;
}

// The descriptor is passed on without being duplicated, so this object must outlive the use of the
// settings. With no open directory the settings stay at their defaults.
SaveSettings ResolvedFile::Into() const {
  SaveSettings settings;
  if (m_dir >= 0) {
    settings.m_directory = m_dir;
    settings.m_name = m_name;
  }
  return settings;
}

// Each output is checked against the inputs and the outputs before it; inputs are not compared
// with each other. The first clash is returned, and an empty string means none.
std::string SharedFileRefusal(const std::vector<NamedFile>& inputs,
                              const std::vector<NamedFile>& outputs) {
  std::vector<std::pair<const NamedFile*, Identity>> seen;
  for (const NamedFile& input : inputs)
    if (std::optional<Identity> id = IdentityOf(input.m_path))
      seen.emplace_back(&input, *id);
  for (const NamedFile& output : outputs) {
    std::optional<Identity> id = IdentityOf(output.m_path);
    if (!id)
      continue;
    for (const auto& [other, otherId] : seen) {
      if (!(otherId == *id))
        continue;
      // Holds only for -o and the first input, so the order of `inputs` matters; the search goes
      // on, since -o may still clash with another entry.
      if (output.m_option == "-o" && other == &inputs.front())
        continue; // saving over the input
      // `seen` points into the caller's two vectors, so an address within the range of `inputs`
      // tells an input from an earlier output.
      const bool isInput = other >= inputs.data() && other < inputs.data() + inputs.size();
      return output.m_option + " " + output.m_path + " and " + other->m_option + " " +
             other->m_path + " are the same file: writing the " + output.m_option +
             " output would destroy the " + (isInput ? "input" : "other output") + "; give " +
             output.m_option + " a file of its own";
    }
    // Remembered so that a later output naming the same file is caught, even when neither exists
    // yet: "new.rpd" and "./new.rpd" share a canonical path.
    seen.emplace_back(&output, *id);
  }
  return {};
}

#include "app/FileLock.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

FileLock::~FileLock() {
  Release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lockFile(std::move(other.m_lockFile)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = std::exchange(other.m_fd, -1);
    m_lockFile = std::move(other.m_lockFile);
  }
  return *this;
}

void FileLock::Release() {
  // The lock file of a missing file goes while it is still locked, so that
  // a waiter finds it gone and looks again.
  if (!m_lockFile.empty()) {
    // Only while the name is still this lock's file.
    struct stat held {
    }, named{};
    if (::fstat(m_fd, &held) == 0 && ::lstat(m_lockFile.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      ::unlink(m_lockFile.c_str());
  }
  m_lockFile.clear();
  if (m_fd >= 0)
    ::close(m_fd); // closing the last descriptor drops the lock
  m_fd = -1;
}

std::string FileLock::LockFileFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + ".rpadmin-lock";
}

bool FileLock::Acquire(const std::string& path, bool exclusive, double waitSeconds,
                       std::string& error, const std::string& shownAs) {
  Release();
  const std::string& shown = shownAs.empty() ? path : shownAs;
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(waitSeconds < 0 ? 0 : waitSeconds));
  for (;;) {
    // Not blocking: opening a FIFO for reading would wait for a writer.
    std::string locked = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && exclusive) {
      // A file that does not exist yet: writers of it meet at a lock file
      // beside it, for as long as it is missing.
      // Never through a link: one planted there would have this process
      // (root included) create or open a file wherever it points.
      locked = LockFileFor(path);
      fd = ::open(locked.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno == ELOOP) {
        error = locked + ": cannot lock " + shown +
                ": its lock file is a symbolic link, not one of rpadmin's; nothing was written";
        return false;
      }
      struct stat made {};
      if (fd >= 0 && (::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode) || made.st_nlink != 1)) {
        ::close(fd);
        error = locked + ": cannot lock " + shown +
                ": its lock file is not a plain file of its own; nothing was written";
        return false;
      }
    }
    // A file that cannot be opened (missing, unreadable, a link loop) has
    // nothing to protect: whoever opens it reports it.
    if (fd < 0)
      return true;
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return true; // not a regular file: refused by whoever opens it
    }
    bool got = false;
    for (;;) {
      if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        got = true;
        break;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = shown + ": cannot lock: " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      if (Clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!got) {
      ::close(fd);
      error = shown + " is in use by another rpadmin command (waited " +
              std::to_string(static_cast<int>(waitSeconds + 0.5)) +
              " s); try again when it has finished";
      return false;
    }
    // The holder may have replaced the file (or removed its lock file) while
    // this one waited: then the lock is on a file nobody will read, and the
    // new one must be locked. A missing file may have been made meanwhile.
    struct stat named {};
    const bool same = ::stat(locked.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    const bool stillMissing = locked == path || ::access(path.c_str(), F_OK) != 0;
    if (same && stillMissing) {
      m_fd = fd;
      if (locked != path)
        m_lockFile = locked;
      return true;
    }
    if (same && locked != path)
      ::unlink(locked.c_str());
    ::close(fd);
    if (Clock::now() >= deadline) {
      error = shown + " kept changing while waiting for it";
      return false;
    }
  }
}

double LockWaitSeconds() {
  const char* text = std::getenv("RPADMIN_LOCK_WAIT");
  if (!text || !*text)
    return 5;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end && *end == '\0' && value >= 0 && value <= 3600 ? value : 5;
}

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

FileLock::FileLock(FileLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

void FileLock::Release() {
  if (m_fd >= 0)
    ::close(m_fd); // closing the last descriptor drops the lock
  m_fd = -1;
}

bool FileLock::Acquire(const std::string& path, bool exclusive, double waitSeconds,
                       std::string& error) {
  Release();
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(waitSeconds < 0 ? 0 : waitSeconds));
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT)
        return true;
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    bool locked = false;
    for (;;) {
      if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = path + ": cannot lock: " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      if (Clock::now() >= deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!locked) {
      ::close(fd);
      error = path + " is in use by another rpadmin command (waited " +
              std::to_string(static_cast<int>(waitSeconds + 0.5)) +
              " s); try again when it has finished";
      return false;
    }
    // The holder may have replaced the file while this one waited: then the
    // lock is on a file nobody will read, and the new one must be locked.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      m_fd = fd;
      return true;
    }
    ::close(fd);
    if (Clock::now() >= deadline) {
      error = path + " kept changing while waiting for it";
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

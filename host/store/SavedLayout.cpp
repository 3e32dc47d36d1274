#include "host/store/SavedLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File times have the granularity of the file system (up to two seconds),
// and are taken from a clock that lags a little: a file modified this
// shortly before it is read could be changed in place again afterwards
// without its times changing.
constexpr int64_t kSettledNs = 2'000'000'000;

int64_t Ns(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

SavedLayout::~SavedLayout() {
  if (m_fd >= 0)
    ::close(m_fd);
}

bool SavedLayout::CanTake(const struct stat& asRead, int64_t readStartNs) {
  return S_ISREG(asRead.st_mode) && Ns(asRead.st_mtim) <= readStartNs - kSettledNs;
}

bool SavedLayout::Attach(int fd, const struct stat& asRead, int64_t readStartNs) {
  if (m_fd >= 0 || !CanTake(asRead, readStartNs))
    return false;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return false;
  m_fd = copy;
  m_device = static_cast<uint64_t>(asRead.st_dev);
  m_inode = static_cast<uint64_t>(asRead.st_ino);
  m_size = static_cast<uint64_t>(asRead.st_size);
  m_modifiedNs = Ns(asRead.st_mtim);
  m_changedNs = Ns(asRead.st_ctim);
  return true;
}

bool SavedLayout::SameFile(const struct stat& st) const {
  return static_cast<uint64_t>(st.st_dev) == m_device &&
         static_cast<uint64_t>(st.st_ino) == m_inode &&
         static_cast<uint64_t>(st.st_size) == m_size && Ns(st.st_mtim) == m_modifiedNs;
}

bool SavedLayout::IsAsRead() const {
  struct stat st {};
  return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && SameFile(st) && Ns(st.st_ctim) == m_changedNs;
}

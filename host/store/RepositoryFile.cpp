#include "host/store/RepositoryFile.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "host/store/RangeCopy.h"
#include "host/store/RepositoryReader.h"
#include "host/store/RepositoryWriter.h"
#include "host/store/SavedLayout.h"
#include "platform/PhaseMarks.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void FailFile(const std::string& file, const std::string& reason) {
  throw RepositoryFileError(file, 0, 0, "", reason);
}

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    return *this;
  }
  int Get() const { return m_fd; }
  // Closes now, reporting the result.
  int Close() { return ::close(std::exchange(m_fd, -1)); }

private:
  int m_fd;
};

// What a path that is not a regular file is, for messages.
std::string NotRegular(mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a directory"
                     : S_ISFIFO(mode)                 ? "a named pipe (FIFO)"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "not a plain file";
  return std::string("not a regular file: it is ") + kind;
}

// Opens a regular file for reading. Anything else is refused before it is
// opened for good: a FIFO would block the open until a writer comes, a device
// may act on being opened. The descriptor is checked again after the open.
int OpenRegular(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    FailFile(path, Errno("cannot open"));
  if (!S_ISREG(st.st_mode))
    FailFile(path, NotRegular(st.st_mode));
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    FailFile(path, Errno("cannot open"));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    FailFile(path, S_ISREG(st.st_mode) ? Errno("cannot read") : NotRegular(st.st_mode));
  }
  return fd;
}

// Mappings whose pages may vanish under the reader: another program can
// truncate the file while it is read, and a read of a page past the new end
// raises SIGBUS. The handler puts zero pages in place of the rest of such a
// mapping and marks it, so the reader goes on to a fault of its own (or the
// end) and the load is refused afterwards. Faults outside the mappings go to
// the handler there was before, or end the process as they would have.
class SigbusGuard {
  struct Slot {
    std::atomic<uintptr_t> m_begin{0};
    std::atomic<uintptr_t> m_end{0};
    std::atomic<bool> m_hit{false};
  };

public:
  static constexpr size_t kSlots = 16;

  // Guards the mapping at `begin`, `length` bytes long; -1 when every slot
  // is taken, else the slot for Hit and Remove.
  static int Add(const char* begin, size_t length) {
    Install();
    const auto b = reinterpret_cast<uintptr_t>(begin);
    for (size_t i = 0; i < kSlots; ++i) {
      uintptr_t expected = 0;
      if (s_slots[i].m_begin.compare_exchange_strong(expected, b)) {
        s_slots[i].m_hit = false;
        s_slots[i].m_end = b + (length + s_page - 1) / s_page * s_page;
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  static bool Hit(int slot) { return slot >= 0 && s_slots[slot].m_hit; }
  static void Remove(int slot) {
    if (slot < 0)
      return;
    s_slots[slot].m_end = 0;
    s_slots[slot].m_begin = 0;
  }

private:
  static void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
      s_page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
      struct sigaction action {};
      action.sa_sigaction = &OnSigbus;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &s_previous);
    });
  }

  static void OnSigbus(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : s_slots) {
      const uintptr_t begin = slot.m_begin, end = slot.m_end;
      if (address < begin || address >= end)
        continue;
      // mmap is a plain system call here, safe in a handler.
      const uintptr_t page = address / s_page * s_page;
      if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        break;
      slot.m_hit = true;
      return;
    }
    if ((s_previous.sa_flags & SA_SIGINFO) && s_previous.sa_sigaction) {
      s_previous.sa_sigaction(signal, info, context);
      return;
    }
    if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
      s_previous.sa_handler(signal);
      return;
    }
    // Back to the default action: the faulting access comes again and ends
    // the process as if there were no handler.
    ::signal(SIGBUS, SIG_DFL);
  }

  static Slot s_slots[kSlots];
  static uintptr_t s_page;
  static struct sigaction s_previous;
};

SigbusGuard::Slot SigbusGuard::s_slots[SigbusGuard::kSlots];
uintptr_t SigbusGuard::s_page = 4096;
struct sigaction SigbusGuard::s_previous {};

// The file's content, mapped read-only for the duration of a load and
// guarded against the file shrinking meanwhile.
class MappedFile {
public:
  explicit MappedFile(const std::string& path) : m_path(path), m_fd(OpenRegular(path)) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_openedNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    struct stat& st = m_status;
    if (::fstat(m_fd.Get(), &st) != 0)
      FailFile(path, Errno("cannot read"));
    m_size = static_cast<size_t>(st.st_size);
    if (m_size == 0)
      return;
    void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, m_fd.Get(), 0);
    if (p == MAP_FAILED)
      FailFile(path, Errno("cannot read"));
    m_data = static_cast<const char*>(p);
    m_guard = SigbusGuard::Add(m_data, m_size);
    if (m_guard < 0) {
      Unmap();
      FailFile(path, "cannot read: too many files open at once");
    }
  }
  ~MappedFile() { Unmap(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view View() const { return m_data ? std::string_view(m_data, m_size) : ""; }
  // Drops the resident pages of [begin, end): they stay mapped and are read
  // from the file again if touched, so they count toward the process's
  // memory only while in use. Ranges are gathered and dropped a couple of
  // megabytes at a time: each drop interrupts every core the process runs on
  // (their address caches must forget the pages), and the reader releases
  // thousands of small runs from as many threads. Ranges at most a page apart
  // are dropped as one, the page between them included (what lies there
  // belongs to both, and is read again if still wanted).
  void Release(size_t begin, size_t end) const {
    end = std::min(end, m_size);
    if (!m_data || begin >= end)
      return;
    std::lock_guard lock(m_releaseMutex);
    m_released.emplace_back(begin, end);
    m_releasedBytes += end - begin;
    if (m_releasedBytes >= kReleaseBatch)
      DropReleased();
  }
  // Throws when the file became shorter than it was when opened: what was
  // read is then not the file.
  void CheckWhole() const {
    struct stat st {};
    if (SigbusGuard::Hit(m_guard) ||
        (::fstat(m_fd.Get(), &st) == 0 && static_cast<size_t>(st.st_size) < m_size))
      FailFile(m_path, "the file shrank while it was read (another program changed it); "
                       "nothing was loaded");
  }
  // Whether a layout of the file could take it to copy from (Attach).
  bool CanBeCopiedFrom() const { return SavedLayout::CanTake(m_status, m_openedNs); }
  // Gives `layout` the file, as it was when opened, to copy from.
  bool Attach(SavedLayout& layout) const { return layout.Attach(m_fd.Get(), m_status, m_openedNs); }

private:
  static constexpr size_t kReleaseBatch = size_t(2) << 20;

  void DropReleased() const {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::sort(m_released.begin(), m_released.end());
    for (size_t i = 0; i < m_released.size();) {
      size_t begin = m_released[i].first, end = m_released[i].second;
      for (++i; i < m_released.size() && m_released[i].first <= end + page; ++i)
        end = std::max(end, m_released[i].second);
      begin = (begin + page - 1) / page * page;
      end = end / page * page;
      if (begin < end)
        ::madvise(const_cast<char*>(m_data) + begin, end - begin, MADV_DONTNEED);
    }
    m_released.clear();
    m_releasedBytes = 0;
  }

  void Unmap() {
    SigbusGuard::Remove(std::exchange(m_guard, -1));
    if (m_data)
      ::munmap(const_cast<char*>(std::exchange(m_data, nullptr)), m_size);
  }

  std::string m_path;
  FileDescriptor m_fd;
  struct stat m_status {};
  int64_t m_openedNs = 0;
  const char* m_data = nullptr;
  size_t m_size = 0;
  int m_guard = -1;
  mutable std::mutex m_releaseMutex;
  mutable std::vector<std::pair<size_t, size_t>> m_released;
  mutable size_t m_releasedBytes = 0;
};

// Runs a fault hook of the save; an injected failure becomes a file error.
void SaveStep(const std::string& file, std::string_view step) {
  try {
    FaultInjection::Check(step);
  } catch (const ErrorMessage& e) {
    FailFile(file, e.GetText().ToUtf8());
  }
}

// The name every temporary file of a save of `name` starts with; what comes
// after it is six characters of mkstemp's kind.
std::string TemporaryPrefix(const std::string& name) {
  return "." + name + ".rpadmin-save-";
}

// The file a save of `file` replaces: the one a symbolic link names, not the
// link.
std::filesystem::path SaveTarget(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(file);
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::canonical(target, ec);
    if (!ec)
      target = real;
  }
  return target;
}

// Gives the unnamed file `fd` the name `name` in `dir`. Linking by
// descriptor needs a privilege; the /proc path of the descriptor does not.
bool LinkUnnamed(int fd, int dirFd, const std::string& name) {
  if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0)
    return true;
  if (errno == EEXIST)
    return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A name for a temporary file in `dir` that is not taken yet.
std::string FreshTemporaryName(const std::string& prefix) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t seed =
      (static_cast<uint64_t>(::getpid()) << 32) ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter++ * 0x9E3779B97F4A7C15ull);
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) {
    name += kLetters[seed % 62];
    seed = seed / 62 * 0x2545F4914F6CDD1Dull + 7;
  }
  return name;
}

// Thrown by a copy from the file read that cannot go on (the file shrank,
// its bytes cannot be read): the save renders everything instead.
struct SpliceAbandoned {};

// The copies from the file read: ranges of a few megabytes, each started
// on the disk once copied. Buffered writes to one file take its lock, so
// more threads than one beside the writer's gain nothing (docs/performance.md).
constexpr size_t kCopyThreads = 1;
constexpr uint64_t kCopyRangeBytes = uint64_t(8) << 20;
// How far an early save's copy may run ahead of the disk, in ranges.
constexpr size_t kEarlyRangesInFlight = 2;

// Renders the new file's text to `write`; with a copier, copies what it can
// from the file read instead.
using Producer = std::function<void(const PieceSink& write, const SpanCopier& copy)>;

// The directory and the name in it of the file a save of `file` replaces: as
// the caller resolved them, or the path's, a link followed to its target.
// Returns the directory; one it opened is kept in `own`, and -1 is returned
// when it cannot be opened.
int SaveDirectory(const std::string& file, const SaveSettings& settings, FileDescriptor& own,
                  std::string& name) {
  namespace fs = std::filesystem;
  name = settings.m_name;
  if (settings.m_directory >= 0)
    return settings.m_directory;
  const fs::path target = SaveTarget(file);
  fs::path parent = target.parent_path();
  if (parent.empty())
    parent = ".";
  name = target.filename().string();
  own = FileDescriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return own.Get();
}

// Whether `fd` holds `text` at `at`.
bool HoldsAt(int fd, std::string_view text, uint64_t at) {
  std::string bytes(text.size(), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return bytes == text;
}

} // namespace

struct EarlySave::State {
  ~State() {
    m_copy.reset(); // before the files it copies between close
    for (int fd : {m_fd, m_in, m_dir})
      if (fd >= 0)
        ::close(fd);
  }
  int m_dir = -1; // the target's directory
  uint64_t m_dirDevice = 0, m_dirInode = 0;
  std::string m_name; // the target's name in it
  int m_in = -1;      // the file read
  uint64_t m_inDevice = 0, m_inInode = 0;
  int m_fd = -1; // the new file, unnamed
  std::unique_ptr<RangeCopy> m_copy;
};

EarlySave::EarlySave(std::unique_ptr<State> state) : m_state(std::move(state)) {}

EarlySave::~EarlySave() = default;

void EarlySave::WaitForCopy() const {
  if (m_state->m_copy)
    m_state->m_copy->Finish();
}

namespace {

// The new file of `early` when it is an early save to `dir`/`name` from the
// file `from` was read from, with in `prefix` how many bytes at its start
// are the file read's; -1 otherwise. The early save's copy has stopped
// either way.
int TakeEarly(EarlySave* early, int dir, const std::string& name, const SavedLayout* from,
              uint64_t& prefix) {
  prefix = 0;
  if (!early)
    return -1;
  EarlySave::State& state = early->Get();
  const uint64_t copied = state.m_copy ? state.m_copy->Stop() : 0;
  struct stat st {};
  if (state.m_fd < 0 || !from || state.m_inDevice != from->m_device ||
      state.m_inInode != from->m_inode || name != state.m_name || ::fstat(dir, &st) != 0 ||
      static_cast<uint64_t>(st.st_dev) != state.m_dirDevice ||
      static_cast<uint64_t>(st.st_ino) != state.m_dirInode)
    return -1;
  prefix = copied;
  return std::exchange(state.m_fd, -1);
}

// Writes the pieces `produce` hands over to a new file beside `target`,
// syncs it and renames it over `target`; on failure removes the new file and
// leaves `target`. The new file is made unnamed (O_TMPFILE) where the file
// system allows it, so that a process killed while writing leaves nothing;
// it gets a name only to be renamed at once. Elsewhere it is a named
// temporary file, which RemoveLeftovers recognises. With `from`, the layout
// of the file the text was read from, `produce` may copy spans of that file.
SaveOutcome WriteAtomically(const std::string& file, const Producer& produce,
                            const SavedLayout* from, const SaveSettings& settings) {
  FileDescriptor ownDir(-1);
  std::string name;
  const int dir = SaveDirectory(file, settings, ownDir, name);
  if (dir < 0)
    FailFile(file, Errno("cannot open its directory"));
  const std::string prefix = TemporaryPrefix(name);

  // A device or a directory is never replaced by a file. A link found
  // under the name (one naming nothing, or put there since the caller
  // resolved the name) is replaced itself, never written through.
  struct stat st {};
  const bool exists = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    FailFile(file, NotRegular(st.st_mode));
  // Keep the permissions of the file replaced; a new file (or one in place
  // of a dangling link) gets the usual ones (0666 less the umask).
  mode_t mode;
  if (exists && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp; // the temporary file's name in `dir`, once it has one
  // The copies are made from the file read only while it is as it was read.
  const bool splice = from && from->IsAsRead();
  // An early save's new file, of which the first `early` bytes are the file
  // read's: the save keeps those as far as they are what it writes.
  uint64_t early = 0;
  FileDescriptor fd(TakeEarly(settings.m_early, dir, name, splice ? from : nullptr, early));
  const bool tookEarly = fd.Get() >= 0;
  // Readable too, for the caller's look at what was written.
  if (!tookEarly)
    fd = FileDescriptor(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (fd.Get() < 0) {
    for (int attempt = 0; fd.Get() < 0; ++attempt) {
      std::string fresh = FreshTemporaryName(prefix);
      FileDescriptor named(
          ::openat(dir, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (named.Get() >= 0) {
        temp = fresh;
        fd = std::move(named);
      } else if (errno != EEXIST || attempt == 100) {
        FailFile(file, Errno("cannot create a temporary file beside it"));
      }
    }
  }
  bool done = false;
  struct Cleanup {
    int dirFd;
    const std::string& name;
    const bool& done;
    ~Cleanup() {
      if (!done && !name.empty())
        ::unlinkat(dirFd, name.c_str(), 0);
    }
  } cleanup{dir, temp, done};

  if (::fchmod(fd.Get(), mode) != 0)
    FailFile(file, Errno("cannot set the permissions of the temporary file"));
  // The owner and group too, where this process may give them.
  if (exists && S_ISREG(st.st_mode) && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
    static_cast<void>(::fchown(fd.Get(), st.st_uid, st.st_gid));

  SaveStep(file, "SaveWrite");
  off_t written = 0;
  SaveOutcome outcome;
  // Whether everything so far is in the early save's beginning.
  bool keeping = early > 0;
  const PieceSink sink = [&](std::string& piece) {
    keeping = keeping && static_cast<uint64_t>(written) + piece.size() <= early &&
              HoldsAt(from->m_fd, piece, static_cast<uint64_t>(written));
    if (keeping) {
      written += static_cast<off_t>(piece.size());
      outcome.m_earlyBytes += piece.size();
      return;
    }
    const char* p = piece.data();
    size_t left = piece.size();
    off_t at = written;
    while (left > 0) {
      ssize_t n = ::pwrite(fd.Get(), p, left, at);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        FailFile(file, Errno("cannot write"));
      }
      p += n;
      at += n;
      left -= static_cast<size_t>(n);
    }
    // Start putting the piece on the disk while the rest is rendered, so
    // that the sync at the end has little left to wait for.
    ::sync_file_range(fd.Get(), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
    written += static_cast<off_t>(piece.size());
  };
  // Copies only from the file as it was read, and keeps what was copied
  // only if it still is so once the copies are done: a file changed in place
  // meanwhile would mix two versions. Else everything is rendered again.
  bool spliced = false;
  if (splice) {
    {
      // Each copy goes at its place in the new file while the writer goes
      // on; every copy has ended before this block does.
      RangeCopy ranges(from->m_fd, fd.Get(), kCopyThreads, kCopyRangeBytes);
      uint64_t kept = 0; // bytes of copies the early save had made
      const SpanCopier copy = [&](uint64_t offset, uint64_t length) {
        const uint64_t at = static_cast<uint64_t>(written);
        const uint64_t skip =
            keeping && offset == at && at < early ? std::min(length, early - at) : 0;
        keeping = keeping && skip == length;
        if (skip < length && !ranges.Add(offset + skip, at + skip, length - skip))
          throw SpliceAbandoned{};
        kept += skip;
        outcome.m_earlyBytes += skip;
        written += static_cast<off_t>(length);
      };
      bool abandoned = false;
      try {
        produce(sink, copy);
      } catch (const SpliceAbandoned&) {
        abandoned = true;
      }
      // A new file that cannot be written fails the save however the copy
      // learnt it; only a file read that changed calls for a full render.
      const RangeCopy::Result result = ranges.Finish();
      if (result == RangeCopy::Result::WriteFailed) {
        errno = ranges.Error();
        FailFile(file, Errno("cannot write"));
      }
      outcome.m_copiedBytes = ranges.Queued() + kept;
      spliced = !abandoned && result == RangeCopy::Result::Copied &&
                ((outcome.m_copiedBytes == 0 && outcome.m_earlyBytes == 0) || from->IsAsRead());
    }
    if (!spliced) {
      if (::ftruncate(fd.Get(), 0) != 0)
        FailFile(file, Errno("cannot write"));
      written = 0;
      outcome.m_copiedBytes = 0;
      outcome.m_earlyBytes = 0;
      keeping = false;
    }
  }
  if (!spliced)
    produce(sink, {});
  // An early save may have copied past where this text ends.
  if (tookEarly && ::ftruncate(fd.Get(), written) != 0)
    FailFile(file, Errno("cannot write"));
  PhaseMarks::Mark("save: written");
  SaveStep(file, "SaveSync");
  if (::fsync(fd.Get()) != 0)
    FailFile(file, Errno("cannot sync"));
  PhaseMarks::Mark("save: file synced");
  if (settings.m_written)
    settings.m_written(fd.Get());
  if (temp.empty()) {
    for (int attempt = 0; temp.empty(); ++attempt) {
      std::string fresh = FreshTemporaryName(prefix);
      if (LinkUnnamed(fd.Get(), dir, fresh))
        temp = fresh;
      else if (errno != EEXIST || attempt == 100)
        FailFile(file, Errno("cannot name the new file"));
    }
  }
  if (fd.Close() != 0)
    FailFile(file, Errno("cannot write"));
  if (settings.m_beforeReplace)
    settings.m_beforeReplace();
  SaveStep(file, "SaveRename");
  if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
    FailFile(file, Errno("cannot replace the file"));
  done = true;
  // Make the rename itself durable. The file is in place whatever happens
  // here, so a failure is a warning, not a failed save.
  try {
    SaveStep(file, "SaveSyncDirectory");
    if (::fsync(dir) != 0 && errno != EINVAL)
      FailFile(file, Errno("syncing its directory failed"));
  } catch (const RepositoryFileError& e) {
    outcome.m_warning =
        "the new file is in place, but it may not survive a power loss: " + e.GetReason();
  }
  return outcome;
}

} // namespace

std::unique_ptr<ACRepository> RepositoryFile::Load(const std::string& path,
                                                   const std::function<void(size_t)>& progress,
                                                   RepositoryFileWarnings* warnings,
                                                   bool keepLayout) {
  MappedFile file(path);
  // A layout of a file a save may not copy from would be kept for nothing.
  keepLayout = keepLayout && file.CanBeCopiedFrom();
  std::unique_ptr<ACRepository> repository;
  try {
    repository = ReadRepository(
        file.View(), path, [&file](size_t begin, size_t end) { file.Release(begin, end); },
        progress, warnings, keepLayout);
  } catch (...) {
    // A fault the reader found in a file that shrank is not the file's.
    file.CheckWhole();
    throw;
  }
  file.CheckWhole();
  if (auto* layout = dynamic_cast<SavedLayout*>(repository->GetOrigin());
      layout && !file.Attach(*layout))
    repository->SetOrigin(nullptr);
  return repository;
}

std::string RepositoryFile::ReadSmallFile(const std::string& path) {
  FileDescriptor fd(OpenRegular(path));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0)
      return text;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      FailFile(path, Errno("cannot read"));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
}

std::vector<std::string> RepositoryFile::RemoveLeftovers(const std::string& path,
                                                         std::vector<std::string>* leftAlone) {
  namespace fs = std::filesystem;
  const fs::path target = SaveTarget(path);
  fs::path dir = target.parent_path();
  if (dir.empty())
    dir = ".";
  const std::string name = target.filename().string();
  const std::string prefix = TemporaryPrefix(name);
  const std::string older = "." + name + ".tmp-";
  std::vector<std::string> removed;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const bool named =
        entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(entry.begin() + static_cast<long>(prefix.size()), entry.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    // Only a regular file of this user, not a link to one: what a save of
    // this program made.
    struct stat st {};
    const bool own = named && ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     st.st_uid == ::geteuid();
    if (own && ::unlink(it->path().c_str()) == 0)
      removed.push_back(it->path().string());
    else if (leftAlone && (entry.rfind(prefix, 0) == 0 || entry.rfind(older, 0) == 0))
      leftAlone->push_back(it->path().string());
  }
  std::sort(removed.begin(), removed.end());
  if (leftAlone)
    std::sort(leftAlone->begin(), leftAlone->end());
  return removed;
}

std::unique_ptr<ACRepository> RepositoryFile::Parse(std::string_view text,
                                                    std::string_view fileName,
                                                    RepositoryFileWarnings* warnings) {
  return ReadRepository(text, fileName, {}, {}, warnings);
}

SaveOutcome RepositoryFile::Save(const ACRepository& repository, const std::string& path,
                                 const SaveSettings& settings) {
  const auto* layout = dynamic_cast<const SavedLayout*>(repository.GetOrigin());
  return WriteAtomically(
      path,
      [&](const PieceSink& write, const SpanCopier& copy) {
        WriteRepository(repository, path, write, copy, nullptr);
      },
      layout, settings);
}

std::unique_ptr<EarlySave> RepositoryFile::BeginSave(const ACRepository& repository,
                                                     const std::string& path,
                                                     const SaveSettings& settings) {
  const auto* layout = dynamic_cast<const SavedLayout*>(repository.GetOrigin());
  if (!layout || layout->m_fd < 0 || layout->m_size == 0 || !layout->IsAsRead())
    return nullptr;
  auto state = std::make_unique<EarlySave::State>();
  FileDescriptor ownDir(-1);
  const int dir = SaveDirectory(path, settings, ownDir, state->m_name);
  struct stat st {};
  if (dir < 0 || ::fstat(dir, &st) != 0)
    return nullptr;
  state->m_dirDevice = static_cast<uint64_t>(st.st_dev);
  state->m_dirInode = static_cast<uint64_t>(st.st_ino);
  state->m_dir = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  state->m_in = ::fcntl(layout->m_fd, F_DUPFD_CLOEXEC, 0);
  state->m_inDevice = layout->m_device;
  state->m_inInode = layout->m_inode;
  // Unnamed only: a named file beside the target would be taken for an
  // interrupted save's leftover, and a killed process would leave it.
  state->m_fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (state->m_dir < 0 || state->m_in < 0 || state->m_fd < 0)
    return nullptr;
  // Paced by the disk: a run that saves nothing drops the file, and dropping
  // it waits for every write still under way.
  state->m_copy = std::make_unique<RangeCopy>(state->m_in, state->m_fd, kCopyThreads,
                                              kCopyRangeBytes, kEarlyRangesInFlight);
  // Copied on the caller, the early save would hold the wizard back until
  // the disk had the whole beginning: with no thread, none is begun.
  if (!state->m_copy->CopiesAside())
    return nullptr;
  // Up to the first logical table: a run changes sources and logical
  // columns, so the physical layer and the joins before them are what it
  // keeps. Copying further would put on the disk what the save, its offsets
  // moved by a change, writes again, and the disk is what a save waits for.
  const uint64_t length =
      layout->m_logicalTables.empty() ? layout->m_size : layout->m_logicalTables.front().m_begin;
  state->m_copy->Add(0, 0, length);
  return std::make_unique<EarlySave>(std::move(state));
}

SaveOutcome RepositoryFile::SaveText(const std::string& path, std::string_view text,
                                     const SaveSettings& settings) {
  return WriteAtomically(
      path,
      [&](const PieceSink& write, const SpanCopier&) {
        std::string piece(text);
        write(piece);
      },
      nullptr, settings);
}

std::string RepositoryFile::Serialize(const ACRepository& repository) {
  std::vector<std::string> pieces = WriteRepository(repository, "repository");
  size_t size = 0;
  for (const std::string& p : pieces)
    size += p.size();
  std::string text;
  text.reserve(size);
  for (const std::string& p : pieces)
    text += p;
  return text;
}

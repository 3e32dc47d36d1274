#include "host/store/RepositoryFile.h"

#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryReader.h"
#include "host/store/RepositoryWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  int Get() const { return m_fd; }
  // Closes now, reporting the result.
  int Close() { return ::close(std::exchange(m_fd, -1)); }

private:
  int m_fd;
};

// The file's content, mapped read-only for the duration of a load.
class MappedFile {
public:
  explicit MappedFile(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
      FailFile(path, Errno("cannot open"));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
      FailFile(path, Errno("cannot read"));
    if (!S_ISREG(st.st_mode))
      FailFile(path, "not a regular file");
    m_size = static_cast<size_t>(st.st_size);
    if (m_size == 0)
      return;
    void* p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.Get(), 0);
    if (p == MAP_FAILED)
      FailFile(path, Errno("cannot read"));
    m_data = static_cast<const char*>(p);
  }
  ~MappedFile() {
    if (m_data)
      ::munmap(const_cast<char*>(m_data), m_size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view View() const { return m_data ? std::string_view(m_data, m_size) : ""; }
  // Drops the resident pages wholly inside [begin, end): they stay mapped and
  // are read from the file again if touched, so they count toward the
  // process's memory only while in use.
  void Release(size_t begin, size_t end) const {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    begin = (begin + page - 1) / page * page;
    end = std::min(end, m_size) / page * page;
    if (m_data && begin < end)
      ::madvise(const_cast<char*>(m_data) + begin, end - begin, MADV_DONTNEED);
  }

private:
  const char* m_data = nullptr;
  size_t m_size = 0;
};

// Runs a fault hook of the save; an injected failure becomes a file error.
void SaveStep(const std::string& file, std::string_view step) {
  try {
    FaultInjection::Check(step);
  } catch (const ErrorMessage& e) {
    FailFile(file, e.GetText().ToUtf8());
  }
}

// Writes the pieces `produce` hands over to a temporary file beside `target`,
// syncs it and renames it over `target`; on failure removes the temporary
// file and leaves `target`.
void WriteAtomically(const std::string& file,
                     const std::function<void(const PieceSink&)>& produce) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(file);
  // Replace the file a symbolic link points at, not the link.
  if (fs::is_symlink(target, ec)) {
    fs::path real = fs::canonical(target, ec);
    if (!ec)
      target = real;
  }
  fs::path dir = target.parent_path();
  if (dir.empty())
    dir = ".";
  std::string temp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0)
    FailFile(file, Errno("cannot create a temporary file beside it"));
  FileDescriptor fd(raw);
  bool done = false;
  struct Cleanup {
    const std::string& path;
    const bool& done;
    ~Cleanup() {
      if (!done)
        ::unlink(path.c_str());
    }
  } cleanup{temp, done};

  // Keep the permissions of the file replaced; a new file gets the usual
  // ones (0666 less the umask).
  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd.Get(), mode) != 0)
    FailFile(file, Errno("cannot set the permissions of the temporary file"));

  SaveStep(file, "SaveWrite");
  off_t written = 0;
  produce([&](std::string& piece) {
    const char* p = piece.data();
    size_t left = piece.size();
    while (left > 0) {
      ssize_t n = ::write(fd.Get(), p, left);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        FailFile(file, Errno("cannot write"));
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    // Start putting the piece on the disk while the rest is rendered, so
    // that the sync at the end has little left to wait for.
    ::sync_file_range(fd.Get(), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
    written += static_cast<off_t>(piece.size());
  });
  SaveStep(file, "SaveSync");
  if (::fsync(fd.Get()) != 0)
    FailFile(file, Errno("cannot sync"));
  if (fd.Close() != 0)
    FailFile(file, Errno("cannot write"));
  SaveStep(file, "SaveRename");
  if (::rename(temp.c_str(), target.c_str()) != 0)
    FailFile(file, Errno("cannot replace the file"));
  done = true;
  // Make the rename itself durable.
  FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Get() >= 0 && ::fsync(dirFd.Get()) != 0 && errno != EINVAL)
    FailFile(file, Errno("the file was replaced, but syncing its directory failed"));
}

} // namespace

std::unique_ptr<ACRepository> RepositoryFile::Load(const std::string& path,
                                                   const std::function<void(size_t)>& progress) {
  MappedFile file(path);
  return ReadRepository(
      file.View(), path, [&file](size_t begin, size_t end) { file.Release(begin, end); }, progress);
}

std::unique_ptr<ACRepository> RepositoryFile::Parse(std::string_view text,
                                                    std::string_view fileName) {
  return ReadRepository(text, fileName);
}

void RepositoryFile::Save(const ACRepository& repository, const std::string& path) {
  WriteAtomically(path, [&](const PieceSink& write) { WriteRepository(repository, path, write); });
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

#include "desktop/RepositoryLoad.h"

#include "app/FileLock.h"
#include "host/store/RepositoryFile.h"

#include <sys/stat.h>

namespace {

// Thrown from the loader's progress report to stop a cancelled load; the
// reader unwinds and hands nothing over.
struct LoadCancelled {};

} // namespace

RepositoryLoad::RepositoryLoad(std::string path, Loader loader) : m_path(std::move(path)) {
  struct stat st {};
  if (::stat(m_path.c_str(), &st) == 0)
    m_fileBytes = static_cast<uint64_t>(st.st_size);
  if (!loader)
    loader = [](const std::string& file, const std::function<void(size_t)>& progress) {
      // Without the layout a save would copy from (docs/format.md,
      // "Saving"): keeping it costs the window's opening about 0.05 s on a
      // 200 MB file, a quarter of its budget over `rpadmin check`, and its
      // saves render the whole file as before (docs/performance.md).
      return RepositoryFile::Load(file, progress, nullptr, false);
    };
  m_thread = std::thread([this, loader = std::move(loader)] { Run(loader); });
}

RepositoryLoad::~RepositoryLoad() {
  Cancel();
  if (m_thread.joinable())
    m_thread.join();
}

void RepositoryLoad::Run(const Loader& loader) {
  try {
    FileLock lock;
    std::string error;
    if (!lock.Acquire(m_path, false, LockWaitSeconds(), error)) {
      m_error = error;
    } else {
      m_repository = loader(m_path, [this](size_t done) {
        m_done.store(done, std::memory_order_relaxed);
        if (m_cancel.load(std::memory_order_relaxed))
          throw LoadCancelled{};
      });
    }
  } catch (const LoadCancelled&) {
    m_repository.reset();
  } catch (const std::exception& e) {
    m_error = e.what();
  } catch (...) {
    m_error = "unknown failure";
  }
  m_finished.store(true, std::memory_order_release);
}

std::unique_ptr<ACRepository> RepositoryLoad::Take() {
  if (m_thread.joinable())
    m_thread.join();
  // A load that ran to its end after all is dropped just the same.
  if (m_cancel.load())
    return nullptr;
  return std::move(m_repository);
}

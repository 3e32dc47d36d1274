#ifndef DESKTOP_REPOSITORYLOAD_H
#define DESKTOP_REPOSITORYLOAD_H

#include "host/model/ACRepository.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

/// A repository file read on a thread of its own from the moment it is
/// made, under a shared lock (no rpadmin command saves over the file while
/// it is read), so that the window can show its progress, let it be
/// cancelled, or get on with its own start meanwhile. A cancelled or failed
/// load hands nothing over.
class RepositoryLoad {
public:
  /// Loads a repository file, telling `progress` how many bytes are read;
  /// `progress` may throw to stop it.
  using Loader = std::function<std::unique_ptr<ACRepository>(
      const std::string& path, const std::function<void(size_t)>& progress)>;

  /// Starts reading `path` with `loader` (null: RepositoryFile::Load).
  RepositoryLoad(std::string path, Loader loader = {});
  /// Cancels a load still under way and waits for its thread.
  ~RepositoryLoad();
  RepositoryLoad(const RepositoryLoad&) = delete;
  RepositoryLoad& operator=(const RepositoryLoad&) = delete;

  const std::string& Path() const { return m_path; }
  uint64_t FileBytes() const { return m_fileBytes; }
  size_t BytesDone() const { return m_done.load(std::memory_order_relaxed); }
  bool Finished() const { return m_finished.load(std::memory_order_acquire); }
  /// Asks the load to stop at its next progress report.
  void Cancel() { m_cancel.store(true); }
  bool CancelRequested() const { return m_cancel.load(); }

  /// Waits for the load; the repository, or null when it was cancelled or
  /// failed (Error() then says why, empty when cancelled).
  std::unique_ptr<ACRepository> Take();
  const std::string& Error() const { return m_error; }

private:
  void Run(const Loader& loader);

  std::string m_path;
  uint64_t m_fileBytes = 0;
  std::atomic<size_t> m_done{0};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_finished{false};
  std::unique_ptr<ACRepository> m_repository;
  std::string m_error;
  std::thread m_thread; // last: it uses everything above
};

#endif

#ifndef DESKTOP_JOBOPENING_H
#define DESKTOP_JOBOPENING_H

#include "app/EditingJob.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/// An editing job opened on a thread of its own from the moment this is
/// made (EditingJob::Open, with the job's lock held only while the file is
/// read), so that the window can show its progress, let it be cancelled, or
/// get on with its own start meanwhile. It tells what it has read and that
/// it is over through callbacks, on its own thread; a cancelled or failed
/// opening hands no job over.
class JobOpening {
public:
  /// Told the bytes read so far, on the opening's thread.
  using ProgressCallback = std::function<void(uint64_t done)>;
  /// Told once the opening is over, on the opening's thread (or at once,
  /// on the caller's, when it is over already).
  using DoneCallback = std::function<void()>;

  /// Starts opening `path` for a window: no layout kept (the window's saves
  /// render the whole file), the lock held only while reading.
  explicit JobOpening(std::string path, EditingJob::Reader reader = {});
  /// Cancels an opening still under way and waits for its thread.
  ~JobOpening();
  JobOpening(const JobOpening&) = delete;
  JobOpening& operator=(const JobOpening&) = delete;

  const std::string& Path() const { return m_path; }
  uint64_t FileBytes() const { return m_fileBytes; }
  /// Sets what is told of the progress and of the end; call before Take.
  void Observe(ProgressCallback progress, DoneCallback done);
  bool Finished() const;
  /// Asks the opening to stop at its next progress report.
  void Cancel() { m_cancel.store(true); }

  /// Waits for the opening; the job, or null with `error` set (Cancelled
  /// when it was cancelled, even if it ran to its end).
  std::unique_ptr<EditingJob> Take(OpenError& error);

private:
  void Run(EditingJob::Reader reader);
  void Progressed(uint64_t done);

  std::string m_path;
  uint64_t m_fileBytes = 0;
  std::atomic<bool> m_cancel{false};
  mutable std::mutex m_mutex; // guards the callbacks and the outcome
  ProgressCallback m_progress;
  DoneCallback m_done;
  bool m_finished = false;
  std::unique_ptr<EditingJob> m_job;
  OpenError m_error;
  std::thread m_thread; // last: it uses everything above
};

#endif

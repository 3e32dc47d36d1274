#ifndef HOST_STORE_WORKQUEUE_H
#define HOST_STORE_WORKQUEUE_H

#include "host/model/Parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/// A fixed set of threads taking jobs in the order they were posted. A job
/// is told the number of the thread that runs it (0 to Threads() - 1), so
/// that it can use that thread's own tools. When the system starts fewer
/// threads than asked, the queue runs on those; when it starts none, each
/// job runs at once on the thread that posts it, as number 0.
class WorkQueue {
public:
  using Job = std::function<void(size_t thread)>;

  explicit WorkQueue(size_t threads);
  /// Lets the running jobs finish and drops those not begun.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  /// The threads running jobs; at least 1 (the posting thread when none
  /// could be started).
  size_t Threads() const { return std::max<size_t>(m_threads->Size(), 1); }
  void Post(Job job);
  /// Returns once every job posted so far has run.
  void Wait();

private:
  void Work(size_t thread);

  std::mutex m_mutex;
  std::condition_variable m_ready; // a job is waiting, or the queue ends
  std::condition_variable m_idle;  // the last job has run
  std::deque<Job> m_jobs;
  size_t m_running = 0;
  bool m_ending = false;
  std::unique_ptr<Parallel::ThreadGroup> m_threads; // last: started once all else is ready
};

#endif

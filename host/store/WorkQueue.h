#ifndef HOST_STORE_WORKQUEUE_H
#define HOST_STORE_WORKQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// A fixed set of threads taking jobs in the order they were posted. A job
/// is told the number of the thread that runs it (0 to Threads() - 1), so
/// that it can use that thread's own tools.
class WorkQueue {
public:
  using Job = std::function<void(size_t thread)>;

  explicit WorkQueue(size_t threads);
  /// Lets the running jobs finish and drops those not begun.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  size_t Threads() const { return m_threads.size(); }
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
  std::vector<std::thread> m_threads;
};

#endif

#ifndef HOST_MODEL_PARALLEL_H
#define HOST_MODEL_PARALLEL_H

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

/// Work spread over several threads. A thread the system refuses to start
/// (or that a test refuses through FaultInjection, operation "StartThread")
/// is done without: the work runs on the threads that did start, at worst
/// on the calling thread alone, with the same result.
namespace Parallel {

/// The threads worth running at once: the cores this process may run on, at
/// least 1.
size_t Cores();

/// Threads running one body side by side, each told its number (0 to
/// Size() - 1); joined when the group ends.
class ThreadGroup {
public:
  using Body = std::function<void(size_t number)>;

  /// Starts up to `count` threads running `body`; fewer when the system
  /// refuses more (Size() says how many run, possibly none).
  ThreadGroup(size_t count, Body body);
  ~ThreadGroup() { Join(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  size_t Size() const { return m_threads.size(); }
  /// Waits for every thread of the group to end.
  void Join();

private:
  Body m_body;
  std::vector<std::thread> m_threads;
};

/// Runs task(i) for every i in [0, n) on up to `threads` threads, the
/// calling one among them, each taking the next task when done. Every task
/// runs; the exception of the first failed task in index order is then
/// rethrown.
void ForEach(size_t n, size_t threads, const std::function<void(size_t)>& task);

} // namespace Parallel

#endif

/*
 * Starts posted jobs in the order they came on a group of threads, with one mutex guarding the
 * list, the running count and the ending flag.
 */
#include "host/store/WorkQueue.h"

WorkQueue::WorkQueue(size_t threads)
    : m_threads(std::make_unique<Parallel::ThreadGroup>(threads, [this](size_t t) { Work(t); })) {}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
    // Jobs not yet started are dropped; call Wait first if they must run.
    m_jobs.clear();
  }
  m_ready.notify_all();
  m_threads->Join();
}

void WorkQueue::Post(Job job) {
  // Without threads nobody would take the job from the list, so the caller runs it as thread 0
  // before Post returns.
  if (m_threads->Size() == 0) {
    job(0);
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_ready.notify_one();
}

void WorkQueue::Wait() {
  std::unique_lock lock(m_mutex);
  // An empty list is not enough, since the last job taken may still be running.
  m_idle.wait(lock, [this] { return m_jobs.empty() && m_running == 0; });
}

void WorkQueue::Work(size_t thread) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_ready.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
    if (m_ending)
      return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    ++m_running;
    // Unlocked while the job runs, so other threads can take jobs and the job itself may call
    // Post.
    lock.unlock();
    job(thread); // jobs catch their own faults
    lock.lock();
    if (--m_running == 0 && m_jobs.empty())
      m_idle.notify_all();
  }
}

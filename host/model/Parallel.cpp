/*
 * Spreads indexed tasks over the calling thread and whatever helpers the system grants, all
 * drawing from one counter, so a missing helper only leaves more tasks for the rest.
 */
#include "host/model/Parallel.h"

#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <sched.h>
#include <system_error>

namespace Parallel {

size_t Cores() {
  // A process held to some of the machine's cores (taskset, a container's
  // set of processors) runs on those alone.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    if (const int allowed = CPU_COUNT(&set); allowed > 0)
      return static_cast<size_t>(allowed);
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

ThreadGroup::ThreadGroup(size_t count, Body body) : m_body(std::move(body)) {
  m_threads.reserve(count);
  for (size_t t = 0; t < count; ++t) {
    try {
      FaultInjection::Check("StartThread");
      m_threads.emplace_back([this, t] { m_body(t); });
    } catch (const std::system_error&) {
      break; // no more threads: those started do the work
    } catch (const ErrorMessage&) {
      break;
    }
  }
}

void ThreadGroup::Join() {
  for (std::thread& thread : m_threads)
    if (thread.joinable())
      thread.join();
}

void ForEach(size_t n, size_t threads, const std::function<void(size_t)>& task) {
  // Eight threads for three tasks become 3, two helpers and the caller; n = 0 gives 1, so threads
  // - 1 never wraps.
  threads = std::clamp<size_t>(threads, 1, std::max<size_t>(n, 1));
  std::vector<std::exception_ptr> errors(n);
  std::atomic<size_t> next = 0;
  auto run = [&](size_t) {
    // Relaxed order is enough: the counter only has to give each index out once, and the joins
    // make the results visible.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  {
    // The end of this block joins the helpers before errors is read.
    ThreadGroup group(threads - 1, run);
    run(0);
  }
  for (const std::exception_ptr& error : errors)
    if (error)
      std::rethrow_exception(error);
}

} // namespace Parallel

/*
 * Writes a timing line to standard error for each mark while an environment variable is set. One
 * shared state, built as the library loads, holds the switch, the start time and the readings of
 * the mark before. Each mark takes new readings, prints their differences from the stored ones and
 * stores the new ones for the next mark.
 */
#include "platform/PhaseMarks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace PhaseMarks {
namespace {

using Clock = std::chrono::steady_clock;

double CpuMs(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct State {
  bool m_on = std::getenv("RPADMIN_PHASES") != nullptr;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_last = m_start;
  double m_thread = 0, m_process = 0; // the processor times at the mark before
  std::mutex m_mutex;
};

State& Get() {
  static State state;
  return state;
}

// The clock starts as the library loads, before the program's main.
const bool kStarted = (Get(), true);

} // namespace

bool On() {
  return Get().m_on;
}

void Mark(const char* name) {
  State& state = Get();
  if (!state.m_on)
    return;
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(state.m_mutex);
  const double at = std::chrono::duration<double, std::milli>(now - state.m_start).count();
  const double since = std::chrono::duration<double, std::milli>(now - state.m_last).count();
  state.m_last = now;
  const double thread = CpuMs(CLOCK_THREAD_CPUTIME_ID), process = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  char line[200];
  const int n = std::snprintf(line, sizeof line,
                              "rpadmin phase: %s at %.1f ms (+%.1f ms; processor: this thread "
                              "+%.1f ms, all +%.1f ms)\n",
                              name, at, since, thread - state.m_thread, process - state.m_process);
  state.m_thread = thread;
  state.m_process = process;
  // snprintf returns the length the whole line would need, so a long name can give n = 250 for the
  // 200-byte buffer; then 199 bytes are written, without the terminating null.
  if (n > 0)
    (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

} // namespace PhaseMarks

/*
 * Shows a step's progress on standard error. The constructor settles once whether anything is
 * shown and whether the line is redrawn; if redrawn, a thread repeats Draw until Finish stops and
 * joins it. Advance only stores an atomic count, which the next redraw reads, so the working
 * thread never waits for output.
 */
#include "app/Progress.h"

#include "app/TerminalText.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Files below this size load and save in well under a second.
constexpr uint64_t kShownFrom = 16u << 20;

// Counted in units of 2^20 bytes, and so named.
std::string Mebibytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
  return text;
}

} // namespace

bool Progress::Shows(uint64_t bytes) {
  switch (CurrentOutputStyle().m_verbosity) {
  case Verbosity::Quiet:
    return false;
  case Verbosity::Verbose:
    return true;
  case Verbosity::Normal:
    break;
  }
  return bytes >= kShownFrom && ::isatty(STDERR_FILENO);
}

Progress::Progress(std::string step, uint64_t bytes, uint64_t total)
    : m_step(std::move(step)), m_bytes(bytes), m_total(total),
      m_start(std::chrono::steady_clock::now()), m_active(Shows(bytes)),
      m_redraw(m_active && ::isatty(STDERR_FILENO)) {
  // Not on a terminal (--verbose), only the closing line is written.
  if (!m_redraw)
    return;
  // Drawn before the thread starts, so two draws never overlap.
  Draw(false);
  m_thread = std::thread([this] { Loop(); });
}

Progress::~Progress() {
  Finish();
}

// Clearing m_active makes a second call, such as the destructor's, return at once.
void Progress::Finish() {
  if (!m_active)
    return;
  if (m_redraw) {
    {
      // Set under the mutex, or the wake could fall between Loop's test of m_stop and its wait.
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    // Joined first, so no redraw can follow the closing line.
    m_thread.join();
  }
  Draw(true);
  m_active = false;
}

void Progress::Loop() {
  std::unique_lock lock(m_mutex);
  while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; }))
    Draw(false);
}

void Progress::Draw(bool last) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  const uint64_t done = m_done.load(std::memory_order_relaxed);
  char share[16] = "";
  // 50 of 200 units gives " 25%"; a total of 0 shows no share.
  if (!last && done > 0 && m_total > 0)
    std::snprintf(share, sizeof share, " %3d%%",
                  static_cast<int>(std::min(done, m_total) * 100 / m_total));
  std::fprintf(stderr, "%s%s (%s)%s %s %.1f s%s", m_redraw ? "\r" : "", m_step.c_str(),
               Mebibytes(m_bytes).c_str(), share, last ? "done in" : "...", seconds,
               last ? "\n" : "\033[K");
  std::fflush(stderr);
}

ProgressFactory TerminalProgress() {
  return [](const std::string& step, uint64_t total, uint64_t fileBytes) {
    return std::make_unique<Progress>(step, fileBytes, total);
  };
}

#ifndef APP_PROGRESS_H
#define APP_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

/// Shows on the terminal (standard error, when it is one) that a long step
/// is under way: its name, the size of the file and the time spent, redrawn
/// on one line every few tenths of a second; and, at the end, how long it
/// took. Steps on small files, and output that is not a terminal, show
/// nothing. Byte counts, when the step reports them through Advance, are
/// shown as a share of the whole.
class Progress {
public:
  /// Starts showing `step` ("loading sales.json") for a file of `bytes`.
  Progress(std::string step, uint64_t bytes);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// The step has done `done` of its bytes.
  void Advance(uint64_t done) { m_done.store(done, std::memory_order_relaxed); }
  /// Ends the step: prints its time and stops.
  void Finish();

  /// Whether a step on `bytes` shows progress here.
  static bool Shows(uint64_t bytes);

private:
  void Draw(bool last);
  void Loop();

  std::string m_step;
  uint64_t m_bytes;
  std::atomic<uint64_t> m_done{0};
  std::chrono::steady_clock::time_point m_start;
  bool m_active = false;
  bool m_stop = false;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};

#endif

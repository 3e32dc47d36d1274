#ifndef APP_PROGRESS_H
#define APP_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/// One step's progress, shown however the front end likes.
class StepProgress {
public:
  virtual ~StepProgress() = default;
  /// The step has done `done` of its `total` units (bytes, sources).
  virtual void Advance(uint64_t done) = 0;
};
/// Makes the progress of a step ("loading sales.json") of `total` units on
/// a file of `fileBytes`.
using ProgressFactory = std::function<std::unique_ptr<StepProgress>(
    const std::string& step, uint64_t total, uint64_t fileBytes)>;

/// Shows on the terminal (standard error, when it is one) that a long step
/// is under way: its name, the size of the file (MiB) and the time spent,
/// redrawn on one line every few tenths of a second; and, at the end, how
/// long it took. Steps on small files, and output that is not a terminal,
/// show nothing, but under --verbose every step tells its closing line (on
/// a terminal, redrawn as well); under --quiet none shows anything. What the
/// step reports done through Advance is shown as a share of its total.
class Progress : public StepProgress {
public:
  /// Starts showing `step` ("loading sales.json") on a file of `bytes`,
  /// which has `total` units to do (bytes, sources; 0: not counted).
  Progress(std::string step, uint64_t bytes, uint64_t total);
  Progress(std::string step, uint64_t bytes) : Progress(std::move(step), bytes, bytes) {}
  ~Progress() override;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// The step has done `done` of its units.
  void Advance(uint64_t done) override { m_done.store(done, std::memory_order_relaxed); }
  /// Ends the step: prints its time and stops.
  void Finish();

  /// Whether a step on `bytes` shows progress here.
  static bool Shows(uint64_t bytes);

private:
  void Draw(bool last);
  void Loop();

  std::string m_step;
  uint64_t m_bytes;
  uint64_t m_total;
  std::atomic<uint64_t> m_done{0};
  std::chrono::steady_clock::time_point m_start;
  bool m_active = false;
  bool m_redraw = false; ///< on a terminal: redrawn while the step works
  bool m_stop = false;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};

/// The progress of an editing job's steps on the terminal.
ProgressFactory TerminalProgress();

#endif

#ifndef HOST_STORE_RANGECOPY_H
#define HOST_STORE_RANGECOPY_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace Parallel {
class ThreadGroup;
}

/// Copies byte ranges of one file into another at given offsets, on threads
/// of its own while the caller goes on writing the rest of the new file.
/// Each range is copied in the kernel where it can be (once refused, for
/// every later range, by read and write) and its writeback to the disk is
/// started as soon as it is copied, so that a sync of the new file at the
/// end has little left to wait for.
class RangeCopy {
public:
  /// How a copy ended.
  enum class Result {
    Copied,
    /// The file copied from ended early or could not be read (it shrank,
    /// or was changed): what was copied cannot be used.
    Abandoned,
    /// The new file could not be written; Error() says why.
    WriteFailed,
  };

  /// Copies from `in` to `out` on up to `threads` threads (none: on the
  /// caller, in Add), in ranges of at most `rangeBytes`. With `paced`, a
  /// range is begun only once the one queued `paced` ranges before it is on
  /// the disk: the copy goes no faster than the disk, and dropping what it
  /// wrote waits for little.
  RangeCopy(int in, int out, size_t threads, uint64_t rangeBytes, size_t paced = 0);
  /// Waits for the copies under way; what was queued but not begun is
  /// dropped.
  ~RangeCopy();
  RangeCopy(const RangeCopy&) = delete;
  RangeCopy& operator=(const RangeCopy&) = delete;

  /// Queues bytes [from, from + length) of `in` to be written at `to` in
  /// `out`. Returns false, queuing nothing, once the copy is known to have
  /// failed (Finish then says how) or was stopped.
  bool Add(uint64_t from, uint64_t to, uint64_t length);
  /// Waits until every range queued is copied, or the copy failed.
  Result Finish();
  /// Drops what is queued and not begun, waits for the copies under way and
  /// returns how many bytes from the beginning of what was queued are
  /// copied with no gap (none once the copy failed). Nothing is copied after.
  uint64_t Stop();
  /// Why the new file could not be written (an errno value), after
  /// Finish returned WriteFailed.
  int Error() const { return m_error; }
  /// Bytes queued so far.
  uint64_t Queued() const { return m_queued; }
  /// Whether ranges are copied on threads of the copy's own; otherwise Add
  /// copies on the caller.
  bool CopiesAside() const;

private:
  struct Range {
    uint64_t m_from = 0, m_to = 0, m_length = 0;
    size_t m_index = 0; // in the order queued
  };
  void Work();
  void CopyRange(Range range);
  bool CopyInKernel(Range& range);
  void CopyByReadAndWrite(Range range);
  void Fail(Result result, int error);

  int m_in, m_out;
  uint64_t m_rangeBytes;
  size_t m_paced;
  uint64_t m_queued = 0;
  std::mutex m_mutex;
  std::condition_variable m_wake; // a range queued, or the end
  std::condition_variable m_idle; // a range done
  std::deque<Range> m_ranges;
  std::vector<uint64_t> m_lengths; // of every range queued, in order
  std::vector<uint64_t> m_targets; // and where each goes
  std::vector<char> m_copied;      // whether each is copied
  size_t m_busy = 0;
  bool m_stopping = false;
  std::atomic<bool> m_stopped{false}; // by Stop: nothing more is queued
  // Once refused, every range is copied by read and write.
  std::atomic<bool> m_plain{false};
  std::atomic<Result> m_result{Result::Copied};
  int m_error = 0;
  std::unique_ptr<Parallel::ThreadGroup> m_threads;
};

#endif

/*
 * Splits each requested span into ranges that either worker threads take from a shared queue or
 * the caller copies at once. A range goes through copy_file_range first, then pread and pwrite for
 * what is left, and its writeback is started afterwards. The mutex guards the queue, the busy
 * count and the per-range vectors, which grow together and are indexed by queue order. The first
 * failure fixes the result, after which Add refuses and ranges not yet begun are skipped.
 */
#include "host/store/RangeCopy.h"

#include "host/model/FaultInjection.h"
#include "host/model/Parallel.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

// A range size of 0 is raised to 1, as an empty range would keep Add's loop from ever advancing.
RangeCopy::RangeCopy(int in, int out, size_t threads, uint64_t rangeBytes, size_t paced)
    : m_in(in), m_out(out), m_rangeBytes(std::max<uint64_t>(rangeBytes, 1)), m_paced(paced) {
  if (threads > 0)
    m_threads = std::make_unique<Parallel::ThreadGroup>(threads, [this](size_t) { Work(); });
}

RangeCopy::~RangeCopy() {
  {
    // Work leaves only on an empty queue, so the queue is cleared along with setting the flag.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_ranges.clear();
  }
  m_wake.notify_all();
  m_threads.reset();
}

bool RangeCopy::CopiesAside() const {
  return m_threads && m_threads->Size() > 0;
}

bool RangeCopy::Add(uint64_t from, uint64_t to, uint64_t length) {
  if (m_result.load() != Result::Copied || m_stopped.load())
    return false;
  m_queued += length;
  // Without a thread of its own (none asked for, or none could start), the
  // caller copies.
  const bool here = !CopiesAside();
  for (uint64_t done = 0; done < length;) {
    // With ranges of 4 bytes, a length of 10 gives 4, 4 and 2 at offsets 0, 4 and 8.
    Range range{from + done, to + done, std::min(m_rangeBytes, length - done)};
    done += range.m_length;
    {
      std::lock_guard lock(m_mutex);
      range.m_index = m_lengths.size();
      m_lengths.push_back(range.m_length);
      m_targets.push_back(range.m_to);
      m_copied.push_back(0);
      if (!here)
        m_ranges.push_back(range);
    }
    if (here) {
      // Runs with the mutex released, since CopyRange locks it. A failure here shows in the next
      // Add or in Finish, not in this return value.
      CopyRange(range);
      continue;
    }
    m_wake.notify_one();
  }
  return true;
}

uint64_t RangeCopy::Stop() {
  m_stopped = true;
  std::unique_lock lock(m_mutex);
  m_ranges.clear();
  m_idle.wait(lock, [&] { return m_busy == 0; });
  if (m_result.load() != Result::Copied)
    return 0;
  uint64_t prefix = 0;
  // Ranges can finish out of order: lengths 4, 4, 2 with flags 1, 0, 1 give 4.
  for (size_t i = 0; i < m_copied.size() && m_copied[i]; ++i)
    prefix += m_lengths[i];
  return prefix;
}

RangeCopy::Result RangeCopy::Finish() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [&] {
    if (m_result.load() != Result::Copied)
      m_ranges.clear();
    return m_ranges.empty() && m_busy == 0;
  });
  return m_result.load();
}

void RangeCopy::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_ranges.empty(); });
    if (m_ranges.empty())
      return;
    const Range range = m_ranges.front();
    m_ranges.pop_front();
    // Counted under the same lock as the pop, so Finish can't see an empty queue and nobody busy
    // while a range is in hand.
    ++m_busy;
    lock.unlock();
    CopyRange(range);
    lock.lock();
    --m_busy;
    m_idle.notify_all();
  }
}

void RangeCopy::CopyRange(Range range) {
  if (m_result.load() != Result::Copied)
    return;
  // With m_paced at 2, range 5 waits for the writeback of range 3; ranges 0 and 1 wait for none.
  if (m_paced > 0 && range.m_index >= m_paced) {
    uint64_t to = 0, length = 0;
    {
      // Add may be growing these vectors, so the values are copied out under the lock.
      std::lock_guard lock(m_mutex);
      to = m_targets[range.m_index - m_paced];
      length = m_lengths[range.m_index - m_paced];
    }
    ::sync_file_range(m_out, static_cast<off_t>(to), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                          SYNC_FILE_RANGE_WAIT_AFTER);
  }
  // CopyInKernel advances `range`, so the original bounds are kept for the writeback.
  const Range whole = range;
  if (!CopyInKernel(range))
    return;
  if (range.m_length > 0)
    CopyByReadAndWrite(range);
  if (m_result.load() != Result::Copied)
    return;
  // Start putting the range on the disk now rather than at the sync.
  ::sync_file_range(m_out, static_cast<off_t>(whole.m_to), static_cast<off_t>(whole.m_length),
                    SYNC_FILE_RANGE_WRITE);
  std::lock_guard lock(m_mutex);
  m_copied[whole.m_index] = 1;
}

// Copies what it can of `range` in the kernel and leaves the rest in it;
// false when the file copied from ended.
bool RangeCopy::CopyInKernel(Range& range) {
  while (range.m_length > 0 && !m_plain.load(std::memory_order_relaxed)) {
    try {
      FaultInjection::Check("CopyFileRange");
    } catch (...) {
      m_plain = true;
      break;
    }
    // Explicit offsets leave the descriptors' own file positions alone, so threads can share them.
    loff_t from = static_cast<loff_t>(range.m_from);
    loff_t to = static_cast<loff_t>(range.m_to);
    const ssize_t n = ::copy_file_range(m_in, &from, m_out, &to, range.m_length, 0);
    if (n > 0) {
      range.m_from += static_cast<uint64_t>(n);
      range.m_to += static_cast<uint64_t>(n);
      range.m_length -= static_cast<uint64_t>(n);
    } else if (n == 0) {
      Fail(Result::Abandoned, 0);
      return false;
    } else if (errno != EINTR) {
      // Not across these file systems, not by this kernel, or a fault: read
      // and write tell which side failed.
      m_plain = true;
    }
  }
  return true;
}

void RangeCopy::CopyByReadAndWrite(Range range) {
  std::vector<char> buffer(std::min<uint64_t>(range.m_length, uint64_t(1) << 20));
  while (range.m_length > 0) {
    if (m_result.load() != Result::Copied)
      return;
    const ssize_t n =
        ::pread(m_in, buffer.data(), std::min<uint64_t>(range.m_length, buffer.size()),
                static_cast<off_t>(range.m_from));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      Fail(Result::Abandoned, 0);
      return;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(m_out, buffer.data() + done, static_cast<size_t>(n - done),
                                 static_cast<off_t>(range.m_to) + done);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        // A write of zero bytes sets no errno, so EIO stands in.
        Fail(Result::WriteFailed, w < 0 ? errno : EIO);
        return;
      }
      done += w;
    }
    range.m_from += static_cast<uint64_t>(n);
    range.m_to += static_cast<uint64_t>(n);
    range.m_length -= static_cast<uint64_t>(n);
  }
}

void RangeCopy::Fail(Result result, int error) {
  std::lock_guard lock(m_mutex);
  // The first failure is the one told.
  if (m_result.load() != Result::Copied)
    return;
  // Stored before the result, so whoever reads WriteFailed also finds its error.
  m_error = error;
  m_result = result;
  m_idle.notify_all();
}

/*
 * Checks that parallel work still completes when some threads are refused a start. The fixture
 * arms the refusals of its parameter case and counts them in m_refused, so the ForEach tests can
 * confirm that a refusal really happened; its destructor disarms them.
 */
#include "host/model/Parallel.h"

#include "host/model/FaultInjection.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

class ParallelWithThreadsRefused : public testing::TestWithParam<ThreadRefusal> {
protected:
  ParallelWithThreadsRefused() {
    RefuseThreadStarts(GetParam().first, GetParam().count, m_refused);
  }
  ~ParallelWithThreadsRefused() override { FaultInjection::Reset(); }
  std::atomic<int> m_refused = 0;
};

} // namespace

TEST_P(ParallelWithThreadsRefused, ForEachRunsEveryTaskOnce) {
  constexpr size_t kTasks = 200;
  auto runs = std::make_unique<std::atomic<int>[]>(kTasks);
  Parallel::ForEach(kTasks, 8, [&](size_t i) {
    runs[i].fetch_add(1);
    std::this_thread::yield();
  });
  for (size_t i = 0; i < kTasks; ++i)
    EXPECT_EQ(runs[i].load(), 1) << "task " << i;
  EXPECT_GT(m_refused.load(), 0);
}

TEST_P(ParallelWithThreadsRefused, ForEachRethrowsTheFirstFailedTaskAfterRunningAll) {
  std::atomic<int> ran = 0;
  try {
    Parallel::ForEach(100, 8, [&](size_t i) {
      ++ran;
      // Tasks 30 and 70 both fail, in whatever order the threads reach them; the lowest index must
      // win, and all 100 tasks must still run.
      if (i == 70 || i == 30)
        throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 30");
  }
  EXPECT_EQ(ran.load(), 100);
  EXPECT_GT(m_refused.load(), 0);
}

TEST_P(ParallelWithThreadsRefused, ThreadGroupRunsTheThreadsThatStarted) {
  std::atomic<int> ran = 0;
  std::atomic<size_t> numbers = 0; // one bit per number that ran
  size_t size;
  {
    // Leaving this block waits for the group's threads, so ran and numbers are final when read
    // below.
    Parallel::ThreadGroup group(5, [&](size_t number) {
      ++ran;
      numbers |= size_t(1) << number;
    });
    size = group.Size();
  }
  EXPECT_EQ(size, GetParam().first == 1 ? 0u : 1u);
  EXPECT_EQ(ran.load(), static_cast<int>(size));
  // For a size of 1 the mask is (1 << 1) - 1 = 1, so number 0 ran; for a size of 0 it is 0.
  EXPECT_EQ(numbers.load(), (size_t(1) << size) - 1);
}

INSTANTIATE_TEST_SUITE_P(, ParallelWithThreadsRefused, testing::ValuesIn(kThreadRefusals),
                         [](const testing::TestParamInfo<ThreadRefusal>& c) {
                           return std::string(c.param.name);
                         });

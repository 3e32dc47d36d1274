#ifndef TESTS_SUPPORT_THREADSTARTS_H
#define TESTS_SUPPORT_THREADSTARTS_H

#include "host/model/FaultInjection.h"

#include <atomic>

// Makes `count` thread starts in a row fail, from the `first`th from now on
// (1 = the next), as when the system has no more threads to give; `refused`
// counts those that did fail.
inline void RefuseThreadStarts(int first, int count, std::atomic<int>& refused) {
  for (int i = 0; i < count; ++i)
    FaultInjection::Arm("StartThread", first, [&refused] { ++refused; });
}

// A pattern of refused thread starts, named for test output.
struct ThreadRefusal {
  const char* name;
  int first;
  int count;
};

inline constexpr ThreadRefusal kThreadRefusals[] = {
    {"SecondRefused", 2, 1}, {"AllButOneRefused", 2, 10000}, {"NoneStart", 1, 10000}};

#endif

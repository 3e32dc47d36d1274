/*
 * Keeps a process-wide list of armed faults that Arm fills and Check counts down, one step per
 * matching call. The atomic flag lets Check return without the lock while nothing is armed; it is
 * written only under the mutex, together with the list.
 */
#include "host/model/FaultInjection.h"

#include "host/model/ErrorMessage.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Armed {
  std::string operation;
  int remaining; // calls still to pass before this one fires
  FaultInjection::Thrower thrower;
};

std::atomic<bool> g_armed{false};
std::mutex g_mutex;
std::vector<Armed> g_faults;

} // namespace

void FaultInjection::Arm(std::string_view operation, int nth, Thrower thrower) {
  if (nth < 1)
    throw std::invalid_argument("FaultInjection::Arm: nth must be 1 or more");
  std::lock_guard lock(g_mutex);
  // With nth 3, remaining starts at 2: two calls count down and the third fires.
  g_faults.push_back({std::string(operation), nth - 1, std::move(thrower)});
  g_armed.store(true, std::memory_order_release);
}

void FaultInjection::Reset() {
  std::lock_guard lock(g_mutex);
  g_faults.clear();
  g_armed.store(false, std::memory_order_release);
}

void FaultInjection::Check(std::string_view operation) {
  if (!g_armed.load(std::memory_order_relaxed))
    return;
  Thrower fire;
  bool fired = false;
  {
    std::lock_guard lock(g_mutex);
    for (auto it = g_faults.begin(); it != g_faults.end();) {
      if (it->operation != operation) {
        // At most one fault fires per call. Another that is also due stays at 0 and fires on the
        // next call.
        ++it;
      } else if (it->remaining > 0 || fired) {
        it->remaining = std::max(it->remaining - 1, 0);
        ++it;
      } else {
        fire = std::move(it->thrower);
        fired = true;
        it = g_faults.erase(it);
      }
    }
    if (g_faults.empty())
      g_armed.store(false, std::memory_order_release);
  }
  if (!fired)
    return;
  // Runs after the lock is released, so a thrower may itself call Arm or Reset. An empty thrower,
  // or one that returns, ends in the ErrorMessage below.
  if (fire)
    fire();
  throw ErrorMessage(CString::FromUtf8("Injected fault in " + std::string(operation) + "."));
}

// The wait cursor: nesting, the scoped form under exceptions, what the
// driver sees.

#include "platform/CWaitCursor.h"
#include "platform/CWnd.h"
#include "platform/TestUiDriver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

TEST(WaitCursor, NestsAndNeverGoesBelowZero) {
  TestUiDriver driver;
  // While this object lives, the driver receives the cursor changes and logs the depth after each
  // one.
  ScopedUiDriver use(driver);
  ASSERT_EQ(GetWaitCursorDepth(), 0);
  BeginWaitCursor();
  BeginWaitCursor();
  EXPECT_EQ(GetWaitCursorDepth(), 2);
  EndWaitCursor();
  EndWaitCursor();
  EndWaitCursor(); // one End too many stays at 0
  EXPECT_EQ(GetWaitCursorDepth(), 0);
  // Four entries for five calls: the surplus End changes nothing, so the driver is not told of it.
  EXPECT_EQ(driver.CursorDepths(), (std::vector<int>{1, 2, 1, 0}));
}

TEST(WaitCursor, TheScopedFormIsRestoredWhenAnExceptionPasses) {
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  auto longOperation = [] {
    CWaitCursor outer;
    {
      CWaitCursor inner;
      EXPECT_EQ(GetWaitCursorDepth(), 2);
    }
    EXPECT_EQ(GetWaitCursorDepth(), 1);
    // Thrown with `inner` already gone and `outer` still alive. Unwinding destroys `outer`, which
    // takes the depth from 1 to 0 and gives the driver its last entry.
    throw std::runtime_error("failed part-way");
  };
  EXPECT_THROW(longOperation(), std::runtime_error);
  EXPECT_EQ(GetWaitCursorDepth(), 0);
  EXPECT_EQ(driver.CursorDepths(), (std::vector<int>{1, 2, 1, 0}));
}

TEST(WaitCursor, WindowMembersUseTheApplicationsCursor) {
  CWnd window;
  // The window's members and the free functions work on one shared count, so either side sees what
  // the other did.
  window.BeginWaitCursor();
  EXPECT_EQ(GetWaitCursorDepth(), 1); // no driver installed: still counted
  window.EndWaitCursor();
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

} // namespace

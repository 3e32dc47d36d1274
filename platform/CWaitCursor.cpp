/*
 * Counts nested wait-cursor requests in one shared depth and passes that depth to the current
 * driver whenever it changes or is restored.
 */
#include "platform/CWaitCursor.h"

#include "platform/UiDriver.h"

namespace {
int g_depth = 0;
}

void BeginWaitCursor() {
  ++g_depth;
  UiDriver::Current().WaitCursorChanged(g_depth);
}

void EndWaitCursor() {
  if (g_depth == 0)
    return;
  --g_depth;
  UiDriver::Current().WaitCursorChanged(g_depth);
}

void RestoreWaitCursor() {
  UiDriver::Current().WaitCursorChanged(g_depth);
}

int GetWaitCursorDepth() {
  return g_depth;
}

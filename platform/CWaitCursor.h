#ifndef PLATFORM_CWAITCURSOR_H
#define PLATFORM_CWAITCURSOR_H

// The application's wait cursor: a nesting depth. Begin raises it, End
// lowers it (never below 0); the cursor shows "busy" while the depth is
// above 0. Every change reaches the current UiDriver (WaitCursorChanged).

/// Raises the depth by one.
void BeginWaitCursor();
/// Lowers the depth by one; at 0 it stays 0.
void EndWaitCursor();
/// Shows the cursor again for the current depth (after a message box, say);
/// the depth does not change.
void RestoreWaitCursor();
/// The current depth (0: normal cursor).
int GetWaitCursorDepth();

/// A wait cursor for the lifetime of the object: Begin on construction,
/// End on destruction, so the depth is restored also when an exception
/// passes.
class CWaitCursor {
public:
  CWaitCursor() { BeginWaitCursor(); }
  ~CWaitCursor() { EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() { RestoreWaitCursor(); }
};

#endif

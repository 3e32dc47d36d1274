#ifndef PLATFORM_UIDRIVER_H
#define PLATFORM_UIDRIVER_H

// The UI driver: the single point through which whatever runs the program
// (a test, the command line's script, a desktop front end) meets the
// toolkit's modal parts: modal dialog runs, message boxes, beeps, the wait
// cursor and opened editors. Install one with UiDriver::Install or the
// scoped ScopedUiDriver.
//
// With no driver installed, the default driver refuses to run anything
// modal: DoModal and message boxes throw NoUiDriverError (a logic_error
// naming the dialog or text); beeps, cursor changes and editors are
// ignored. See docs/toolkit.md.

#include "platform/CString.h"
#include "platform/WinDefs.h"

#include <stdexcept>

class CDialog;
class CWnd;

/// Counts a driver's nested modal runs: `depth` is one more while it lives
/// (one in a driver's RunModal: 1 for the outermost dialog).
class ScopedModalDepth {
public:
  explicit ScopedModalDepth(int& depth) : m_depth(++depth) {}
  ~ScopedModalDepth() { --m_depth; }
  ScopedModalDepth(const ScopedModalDepth&) = delete;
  ScopedModalDepth& operator=(const ScopedModalDepth&) = delete;

private:
  int& m_depth;
};

class UiDriver {
public:
  virtual ~UiDriver() = default;

  /// Runs the modal loop of `dialog`: its window and controls exist and
  /// OnInitDialog has run. Return once the dialog was ended (EndDialog); a
  /// driver that returns without ending it cancels it (IDCANCEL). Nested
  /// modal runs re-enter this function.
  virtual void RunModal(CDialog& dialog) = 0;
  /// Shows a message box (MB_ button and icon bits) and returns the button
  /// chosen (IDOK, IDCANCEL, IDYES, ...).
  virtual int MessageBox(const CString& text, const CString& caption, UINT type) = 0;
  /// MessageBeep(type): MB_ICONERROR, MB_ICONEXCLAMATION, MB_OK, ...
  virtual void Beep(UINT type) = 0;
  /// The wait cursor's depth changed (0: normal cursor again).
  virtual void WaitCursorChanged(int depth) = 0;
  /// The host opened an editor (a property dialog) for `what`.
  virtual void EditorOpened(const CString& what) = 0;
  /// EndDialog was called on `dialog` during its modal run: a driver with
  /// an event loop ends it there. The run returns after the current action
  /// either way.
  virtual void DialogEnded(CDialog& dialog);

  /// The current driver (the default one when none is installed).
  static UiDriver& Current();
  /// Installs `driver` (null: the default) and returns the previous one
  /// (null when that was the default). The caller keeps ownership.
  static UiDriver* Install(UiDriver* driver);
};

/// Thrown by the default driver for a modal run or a message box.
class NoUiDriverError : public std::logic_error {
public:
  using std::logic_error::logic_error;
};

/// Installs a driver for a scope and puts the previous one back.
class ScopedUiDriver {
public:
  explicit ScopedUiDriver(UiDriver& driver) : m_previous(UiDriver::Install(&driver)) {}
  ~ScopedUiDriver() { UiDriver::Install(m_previous); }
  ScopedUiDriver(const ScopedUiDriver&) = delete;
  ScopedUiDriver& operator=(const ScopedUiDriver&) = delete;

private:
  UiDriver* m_previous;
};

// ---- What reaches the driver ---------------------------------------------------

/// Sounds a beep of `type` through the driver; returns TRUE.
BOOL MessageBeep(UINT type);
/// Shows a message box through the driver; returns the button chosen.
int ShowMessageBox(const CString& text, UINT type = MB_OK);
/// The same with the text of string `stringId` of the resource module.
int ShowMessageBox(UINT stringId, UINT type = MB_OK);
/// Tells the driver that an editor was opened for `what`.
void NotifyEditorOpened(const CString& what);

/// The answer a driver gives a message box it does not ask anyone about:
/// its first button (IDOK, IDABORT, IDYES or IDRETRY).
int DefaultMessageBoxAnswer(UINT type);

// ---- Abstract wizard buttons ------------------------------------------------------

/// The buttons a driver can press without knowing a frame's control IDs.
enum class WizardButton { Next, Back, Finish, Cancel };

/// The wizard frame registers the control ID of each of its buttons here.
/// Cancel is IDCANCEL until registered otherwise; the others are 0 (none).
void RegisterWizardButton(WizardButton button, int controlId);
int GetWizardButtonId(WizardButton button);
/// Clicks the registered button of `button` in `dialog` (UserClick on the
/// first visible button with that ID). Throws std::logic_error when none is
/// registered or found, UserActionRefused when it is disabled.
void PressWizardButton(CWnd& dialog, WizardButton button);

#endif

/*
 * Forwards beeps, message boxes and editor notices to one process-wide driver pointer, with a
 * built-in driver standing in while that pointer is null. A second process-wide table maps
 * abstract wizard buttons to control IDs. Pressing a button looks its ID up there, then searches
 * the given dialog for the control to click, so registration has to come first for buttons whose
 * slot starts at 0.
 */
#include "platform/UiDriver.h"

#include "platform/CButton.h"
#include "platform/CDialog.h"

#include <string>

namespace {

/// The driver in place while none is installed: refuses what needs an
/// answer, ignores the rest.
class DefaultUiDriver : public UiDriver {
public:
  void RunModal(CDialog& dialog) override {
    throw NoUiDriverError("no UI driver installed: cannot run dialog " +
                          std::to_string(dialog.GetTemplateId()) + " \"" +
                          dialog.GetWindowText().ToUtf8() + "\" modally");
  }
  int MessageBox(const CString& text, const CString&, UINT) override {
    throw NoUiDriverError("no UI driver installed: cannot show the message \"" + text.ToUtf8() +
                          "\"");
  }
  void Beep(UINT) override {}
  void WaitCursorChanged(int) override {}
  void EditorOpened(const CString&) override {}
};

DefaultUiDriver& Default() {
  static DefaultUiDriver driver;
  return driver;
}

// Returns a reference so that Install can overwrite the pointer that Current reads.
UiDriver*& Installed() {
  static UiDriver* driver = nullptr;
  return driver;
}

int& WizardButtonSlot(WizardButton button) {
  // Indexed by the enum's value, so the order here must follow WizardButton: Cancel is 3 and finds
  // IDCANCEL.
  static int ids[4] = {0, 0, 0, IDCANCEL};
  return ids[static_cast<int>(button)];
}

const char* WizardButtonName(WizardButton button) {
  switch (button) {
  case WizardButton::Next:
    return "Next";
  case WizardButton::Back:
    return "Back";
  case WizardButton::Finish:
    return "Finish";
  case WizardButton::Cancel:
    return "Cancel";
  }
  return "?";
}

} // namespace

void UiDriver::DialogEnded(CDialog&) {}

UiDriver& UiDriver::Current() {
  UiDriver* driver = Installed();
  return driver ? *driver : Default();
}

UiDriver* UiDriver::Install(UiDriver* driver) {
  // Read before the overwrite, so nested ScopedUiDriver objects can each put back what they
  // replaced.
  UiDriver* previous = Installed();
  Installed() = driver;
  return previous;
}

BOOL MessageBeep(UINT type) {
  UiDriver::Current().Beep(type);
  return TRUE;
}

int ShowMessageBox(const CString& text, UINT type) {
  return UiDriver::Current().MessageBox(text, CString(), type);
}

int ShowMessageBox(UINT stringId, UINT type) {
  CString text;
  text.LoadString(stringId);
  return ShowMessageBox(text, type);
}

void NotifyEditorOpened(const CString& what) {
  UiDriver::Current().EditorOpened(what);
}

int DefaultMessageBoxAnswer(UINT type) {
  // The mask drops the icon bits: MB_YESNO with MB_ICONQUESTION is 0x24, which leaves 0x4 and
  // gives IDYES. MB_OK and MB_OKCANCEL reach the default.
  switch (type & MB_TYPEMASK) {
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  case MB_YESNOCANCEL:
  case MB_YESNO:
    return IDYES;
  case MB_RETRYCANCEL:
    return IDRETRY;
  default:
    return IDOK;
  }
}

void RegisterWizardButton(WizardButton button, int controlId) {
  WizardButtonSlot(button) = controlId;
}

int GetWizardButtonId(WizardButton button) {
  return WizardButtonSlot(button);
}

void PressWizardButton(CWnd& dialog, WizardButton button) {
  const int id = GetWizardButtonId(button);
  if (id == 0)
    throw std::logic_error(std::string("no control ID is registered for the wizard button ") +
                           WizardButtonName(button));
  // The cast also gives null when the control found is not a CButton, so that case ends in the
  // same error as no control.
  auto* target = dynamic_cast<CButton*>(dialog.FindVisibleDescendant(id));
  if (!target)
    throw std::logic_error(std::string("no visible ") + WizardButtonName(button) + " button (" +
                           std::to_string(id) + ")");
  target->UserClick();
}

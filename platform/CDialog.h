#ifndef PLATFORM_CDIALOG_H
#define PLATFORM_CDIALOG_H

#include "platform/CWnd.h"

class CDialog;

/// Passed to DoDataExchange: the dialog and the direction (FALSE: fill the
/// controls, as OnInitDialog does; TRUE: read them back, as OnOK does).
class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

/// Binds the member control object `control` to the dialog's control `id`:
/// the member becomes that control (ID, text, rectangle, style, flags and
/// place among the dialog's children); the window the template created is
/// dropped. Throws std::logic_error when the dialog has no control `id`,
/// the template control is of a kind the member's class cannot be, or the
/// member is already bound elsewhere. Binding again to the same control
/// does nothing; on save it does nothing.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

/// A dialog built from a template of the resource module (its rectangle,
/// caption and controls; each control a window of its kind's class with
/// its ID, rectangle and caption).
///
/// Modal: DoModal creates the window (owned by the parent given at
/// construction, not its child), calls OnInitDialog, hands the dialog to the
/// current UiDriver (UiDriver.h), which runs the modal loop until EndDialog,
/// destroys the window and returns the EndDialog result (IDOK, IDCANCEL,
/// ...). If the driver returns without EndDialog the result is IDCANCEL.
/// Modeless or child: Create(templateId, parent) creates the window as a
/// child of `parent` (a wizard page inside the wizard frame), visible, at
/// the template's rectangle, and calls OnInitDialog.
class CDialog : public CWnd {
public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_templateId(templateId), m_pParentWnd(parent) {}
  ~CDialog() override;

  UINT GetTemplateId() const { return m_templateId; }
  void SetTemplateId(UINT templateId) { m_templateId = templateId; }

  /// Runs the dialog modally; see above. Throws std::runtime_error when the
  /// template is missing; exceptions from OnInitDialog, handlers or the
  /// driver pass through after the window was destroyed.
  virtual INT_PTR DoModal();
  /// Creates the dialog as a child of `parent` (top-level when null) and
  /// calls OnInitDialog. Throws std::runtime_error when the template is
  /// missing, std::logic_error when the window exists already.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);

  /// Called once the window and its controls exist; the base calls
  /// UpdateData(FALSE) (so DoDataExchange binds the controls) and returns
  /// TRUE.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  /// Ends the modal run with `result` (the run returns after the current
  /// action); for a modeless dialog it only records the result.
  void EndDialog(int result);
  bool IsEndRequested() const { return m_endRequested; }
  int GetEndResult() const { return m_result; }
  /// True between the start and the end of DoModal's run.
  bool IsModal() const { return m_modal; }

  /// IDOK (BN_CLICKED): UpdateData(TRUE), then EndDialog(IDOK).
  virtual void OnOK();
  /// IDCANCEL (BN_CLICKED): EndDialog(IDCANCEL).
  virtual void OnCancel();

  const MessageMap* GetMessageMap() const override;
  bool AcceptsKind(ControlKind kind) const override;

protected:
  /// Creates the window and the template's controls under `parent`.
  void BuildFromTemplate(const DialogTemplate& tmpl, CWnd* parent, bool child);

  UINT m_templateId = 0;
  CWnd* m_pParentWnd = nullptr;

private:
  const DialogTemplate& FindTemplate(UINT templateId) const;

  bool m_modal = false;
  bool m_endRequested = false;
  int m_result = 0;
};

#endif

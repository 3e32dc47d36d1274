#ifndef PLATFORM_CBUTTON_H
#define PLATFORM_CBUTTON_H

#include "platform/CWnd.h"

/// A push button or a check box (style BS_AUTOCHECKBOX / BS_CHECKBOX).
/// A click sends BN_CLICKED to the parent; SetCheck sends nothing, a user's
/// click on an auto check box toggles the check, then sends BN_CLICKED.
class CButton : public CWnd {
public:
  CButton() = default;
  ~CButton() override;

  /// Creates the button as a child of `parent`. `style` holds the button
  /// type (BS_PUSHBUTTON, BS_AUTOCHECKBOX, ...) and window styles.
  BOOL Create(LPCTSTR caption, DWORD style, const CRect& rect, CWnd* parent, UINT id);

  bool IsCheckBox() const;
  /// BST_CHECKED, BST_UNCHECKED (or BST_INDETERMINATE).
  int GetCheck() const { return m_check; }
  /// Sets the check state; no notification.
  void SetCheck(int check);

  /// A user's click: refused unless the button can take input; an auto
  /// check box toggles its check; then BN_CLICKED goes to the parent.
  void UserClick();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsKind(ControlKind kind) const override;

protected:
  void ClearModel() override;

private:
  int m_check = BST_UNCHECKED;
};

#endif

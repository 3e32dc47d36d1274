/*
 * Holds a check state in m_check and moves it through one path: direct calls, BM_SETCHECK and a
 * click on an auto check box all end in SetCheck, which reports only a real change. BM_CLICK runs
 * UserClick, so a click sent as a message meets the same input test as a direct call.
 */
#include "platform/CButton.h"

CButton::~CButton() {
  DestroyWindow();
}

BOOL CButton::Create(LPCTSTR caption, DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  // Button types are numbers within the mask, not separate bits, so they are compared whole:
  // BS_AUTOCHECKBOX (3) would also pass a bit test for BS_CHECKBOX (2).
  const DWORD type = style & BS_TYPEMASK;
  SetKind(type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ? ControlKind::CheckBox
                                                         : ControlKind::Button);
  return CreateEx(parent, static_cast<int>(id), CString(caption), rect, style | WS_CHILD);
}

bool CButton::IsCheckBox() const {
  const DWORD type = GetStyle() & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

void CButton::SetCheck(int check) {
  if (m_check == check)
    return;
  m_check = check;
  NotifyChange(WindowChange::Check);
}

void CButton::UserClick() {
  RequireUserInput("click");
  // The toggle comes before the command, so the parent's handler reads the new state. An
  // indeterminate box becomes checked.
  if ((GetStyle() & BS_TYPEMASK) == BS_AUTOCHECKBOX)
    SetCheck(m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  SendCommand(BN_CLICKED);
}

LRESULT CButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case BM_GETCHECK:
    return m_check;
  case BM_SETCHECK:
    SetCheck(static_cast<int>(wParam));
    return 0;
  case BM_CLICK:
    try {
      UserClick();
    } catch (const UserActionRefused&) {
      // A desktop toolkit ignores a click on a button that cannot take input.
    }
    return 0;
  default:
    return CWnd::WindowProc(message, wParam, lParam);
  }
}

bool CButton::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::Button || kind == ControlKind::CheckBox;
}

void CButton::ClearModel() {
  m_check = BST_UNCHECKED;
}

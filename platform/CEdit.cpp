/*
 * Keeps no state of its own: the text is the window text and read-only is a style bit. UserType
 * stores the text before sending EN_CHANGE, so the handler reads the new value.
 */
#include "platform/CEdit.h"

CEdit::~CEdit() {
  DestroyWindow();
}

BOOL CEdit::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  SetKind(ControlKind::Edit);
  return CreateEx(parent, static_cast<int>(id), CString(), rect, style | WS_CHILD);
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
  // ModifyStyle takes the bits to remove first, then those to add.
  return readOnly ? ModifyStyle(0, ES_READONLY) : ModifyStyle(ES_READONLY, 0);
}

bool CEdit::IsReadOnly() const {
  return (GetStyle() & ES_READONLY) != 0;
}

void CEdit::UserType(const CString& text) {
  RequireUserInput("type");
  if (IsReadOnly())
    throw UserActionRefused("type: edit " + std::to_string(GetDlgCtrlID()) + " is read-only");
  SetWindowText(text);
  SendCommand(EN_CHANGE);
}

bool CEdit::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::Edit;
}

#ifndef PLATFORM_CEDIT_H
#define PLATFORM_CEDIT_H

#include "platform/CWnd.h"

/// A text field; its text is the window text. Read-only (ES_READONLY) when
/// the template says so or SetReadOnly was called. SetWindowText sends no
/// notification; a user's typing (UserType) sends EN_CHANGE.
class CEdit : public CWnd {
public:
  CEdit() = default;
  ~CEdit() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  BOOL SetReadOnly(BOOL readOnly = TRUE);
  bool IsReadOnly() const;

  /// A user replaces the text: refused when read-only or without input;
  /// then EN_CHANGE goes to the parent.
  void UserType(const CString& text);

  bool AcceptsKind(ControlKind kind) const override;
};

#endif

/*
 * Implements a static control whose C++ object creates a Static window but can also stand for a
 * Frame one.
 */
#include "platform/CStatic.h"

CStatic::~CStatic() {
  DestroyWindow();
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  SetKind(ControlKind::Static);
  return CreateEx(parent, static_cast<int>(id), CString(text), rect, style | WS_CHILD);
}

bool CStatic::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::Static || kind == ControlKind::Frame;
}

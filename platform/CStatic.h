#ifndef PLATFORM_CSTATIC_H
#define PLATFORM_CSTATIC_H

#include "platform/CWnd.h"

/// A static text (a caption), or a frame placeholder: text only, no input.
class CStatic : public CWnd {
public:
  CStatic() = default;
  ~CStatic() override;
  BOOL Create(LPCTSTR text, DWORD style, const CRect& rect, CWnd* parent, UINT id = 0xFFFF);
  bool AcceptsKind(ControlKind kind) const override;
};

#endif

#ifndef HOST_FRAME_CDLGMESSAGE_H
#define HOST_FRAME_CDLGMESSAGE_H

#include "host/frame/CDlgHelper.h"

/// A message dialog with a scrollable read-only text, a caption and an icon.
class CDlgMessage : public CDlgHelper {
public:
  CDlgMessage(bool resizable, CWnd* parent);
  ~CDlgMessage() override;

  /// Sets the caption to string `captionId` and the text.
  void SetEditText(unsigned captionId, const CString& text);
  void SetHorizontalScroll();
  void SetDisplayIcon(unsigned iconId);

  const CString& GetText() const { return m_text; }
  unsigned GetIcon() const { return m_icon; }
  bool HasHorizontalScroll() const { return m_hscroll; }

  BOOL OnInitDialog() override;

private:
  CString m_text;
  unsigned m_captionId = 0;
  unsigned m_icon = 0;
  bool m_hscroll = false;
};

#endif

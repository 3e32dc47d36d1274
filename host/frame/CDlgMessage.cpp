/*
 * Shows a message text in a read-only, optionally resizable dialog. The setters only store values,
 * which OnInitDialog applies to the controls, so they must be called before the dialog is
 * initialized.
 */
#include "host/frame/CDlgMessage.h"

#include "resources/ResourceIds.h"

namespace {
constexpr const char16_t* kSizeKey = u"MessageDialog";
}

CDlgMessage::CDlgMessage(bool resizable, CWnd* parent) : CDlgHelper(IDD_MESSAGE, parent) {
  if (resizable)
    EnableResizing(true, kSizeKey, 480, 260);
}

CDlgMessage::~CDlgMessage() = default;

void CDlgMessage::SetEditText(unsigned captionId, const CString& text) {
  m_captionId = captionId;
  m_text = text;
}

void CDlgMessage::SetHorizontalScroll() {
  m_hscroll = true;
}

void CDlgMessage::SetDisplayIcon(unsigned iconId) {
  m_icon = iconId;
}

BOOL CDlgMessage::OnInitDialog() {
  const BOOL result = CDlgHelper::OnInitDialog();
  // With ID 0, or a string that fails to load, the dialog keeps the caption it already has.
  if (m_captionId != 0) {
    CString caption;
    if (caption.LoadString(m_captionId))
      SetWindowText(caption);
  }
  if (CWnd* edit = GetDlgItem(IDC_MESSAGE_TEXT)) {
    edit->ModifyStyle(0, ES_MULTILINE | ES_READONLY | WS_VSCROLL |
                             (m_hscroll ? WS_HSCROLL | ES_AUTOHSCROLL : 0u));
    edit->SetWindowText(m_text);
  }
  if (CWnd* icon = GetDlgItem(IDC_MESSAGE_ICON))
    icon->ShowWindow(m_icon != 0 ? SW_SHOW : SW_HIDE);
  // Done last, once the controls have their text and visibility.
  if (IsResizingEnabled())
    Resize(GetInitialWidth(), GetInitialHeight());
  return result;
}

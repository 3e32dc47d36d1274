/*
 * Fills a single text control with the wizard's finish text: its style is set when the page window
 * is initialized, and the text is fetched from the frame whenever the frame loads the page's data.
 */
#include "host/frame/CFinishWizPage.h"

#include "host/frame/CWizDialog.h"
#include "platform/CEdit.h"
#include "platform/Layout.h"
#include "resources/ResourceIds.h"

CFinishWizPage::CFinishWizPage(CWizDialog* wizard) : CWizPage(IDD_FINISH_PAGE, wizard) {}

CFinishWizPage::~CFinishWizPage() = default;

BOOL CFinishWizPage::OnInitDialog() {
  const BOOL result = CWizPage::OnInitDialog();
  if (CWnd* text = GetTextWindow()) {
    text->ModifyStyle(ES_AUTOHSCROLL, ES_MULTILINE | ES_READONLY | WS_VSCROLL);
    // A Windows edit control changes its read-only state through its own message, not the style
    // bit.
    if (auto* edit = dynamic_cast<CEdit*>(text))
      edit->SetReadOnly(TRUE);
  }
  return result;
}

bool CFinishWizPage::InitializeData() {
  // Without a wizard the text is set to empty.
  if (CWnd* text = GetTextWindow())
    text->SetWindowText(GetWizardDialog() ? GetWizardDialog()->GetFinishText() : CString());
  return true;
}

void CFinishWizPage::InitLayoutInternal(SECLNRelative* layout) {
  layout->Node(IDC_FINISH_TEXT)
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Bottom, layout->Bottom());
}

CWnd* CFinishWizPage::GetTextWindow() const {
  return GetDlgItem(IDC_FINISH_TEXT);
}

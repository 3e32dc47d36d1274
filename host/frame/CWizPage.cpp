/*
 * Supplies the default behaviour of a wizard page: it can be left in both directions, is not
 * skipped, accepts its data and does nothing at the notifications. A derived page overrides what
 * it needs, while the frame decides when each operation runs. The layout is built by InitLayout
 * once the window exists, and OnSize then reapplies it.
 */
#include "host/frame/CWizPage.h"

#include "host/frame/AppSingleton.h"
#include "host/frame/CWizDialog.h"
#include "platform/CListCtrl.h"
#include "platform/Layout.h"

CWizPage::CWizPage(UINT templateId, CWizDialog* wizard)
    : CDialog(templateId, wizard), m_wizard(wizard) {}

CWizPage::~CWizPage() {
  // The layout refers to the page's controls: drop it before they go.
  m_layout.reset();
  DestroyWindow();
}

void CWizPage::RefreshButtonsState() {
  if (m_wizard)
    m_wizard->RefreshButtons();
}

bool CWizPage::CanGoBack() const {
  return true;
}
bool CWizPage::CanGoForward() const {
  return true;
}
bool CWizPage::CanFinishPrematurely() const {
  return false;
}
bool CWizPage::CanSkip() {
  return false;
}
bool CWizPage::ShouldJump() {
  return false;
}
bool CWizPage::ValidateData() {
  return true;
}
bool CWizPage::InitializeData() {
  return true;
}

void CWizPage::InitLayout() {
  // Moving the page can trigger OnSize, which would otherwise run the old layout.
  m_layout.reset();
  // The page takes its place first, so the constraints added below start from its real size.
  if (m_wizard && m_wizard->GetSafeHwnd())
    MoveWindow(m_wizard->GetPageRect());
  auto layout = std::make_unique<SECLNRelative>(this);
  InitLayoutInternal(layout.get());
  layout->RecalcLayout();
  m_layout = std::move(layout);
}

void CWizPage::SetModifiedFlag(bool modified) {
  m_modified = modified;
  // Clearing the flag does not notify the frame.
  if (modified && m_wizard)
    m_wizard->OnPageModified(this);
}

void CWizPage::OnSetActive() {}
void CWizPage::OnKillActive() {}
void CWizPage::OnCreatePage() {}
void CWizPage::OnDestroyPage() {}
void CWizPage::OnMovingBack() {}
void CWizPage::InitializeNoData() {}
void CWizPage::InitLayoutInternal(SECLNRelative*) {}
bool CWizPage::ProcessingEnter() {
  return false;
}

bool CWizPage::InitializeListControl(int id, bool checkable) {
  // The cast gives null both for a missing control and for one of another type.
  auto* list = dynamic_cast<CListCtrl*>(GetDlgItem(id));
  if (!list)
    return false;
  list->ModifyStyle(0, LVS_REPORT | LVS_SHOWSELALWAYS);
  // Check boxes are removed first, so a repeated call with `checkable` false takes them away
  // again.
  DWORD style = (list->GetExtendedStyle() | LVS_EX_FULLROWSELECT) & ~LVS_EX_CHECKBOXES;
  if (checkable)
    style |= LVS_EX_CHECKBOXES;
  list->SetExtendedStyle(style);
  list->SetImageList(AppSingleton::m_ctlImageList, LVSIL_SMALL);
  // Columns set up earlier are kept.
  if (list->GetColumnCount() == 0)
    list->InsertColumn(0, u"", LVCFMT_LEFT, list->GetClientRect().Width(), 0);
  return true;
}

void CWizPage::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (m_layout)
    m_layout->RecalcLayout();
}

const MessageMap* CWizPage::GetMessageMap() const {
  // Chained past CDialog's map: a page is no dialog of its own that OK or
  // Cancel could end; the frame's buttons do that.
  static const MessageMap map(CWnd::GetMessageMap());
  return &map;
}

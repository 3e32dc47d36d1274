/*
 * Runs a wizard by moving an index, m_current, over a list of page descriptors whose pages are
 * created only when a move reaches them. Next and Back check the button state, let the current
 * page react, then look for a target with FindShownPage, which creates and loads pages through
 * PrepareData and EnsurePage. ShowPage makes the switch and is called only with a page already
 * prepared. Modified pages just mark their dependents, which reload on the next visit.
 * OnInitDialog resets all of this before InitDialogInternal registers pages, so descriptors from
 * an earlier run must not be kept.
 */
#include "host/frame/CWizDialog.h"

#include "host/frame/CWizPage.h"
#include "platform/Layout.h"
#include "platform/UiDriver.h"
#include "resources/ResourceIds.h"

#include <stdexcept>
#include <string>

namespace {

// RefreshButtons pairs these IDs by position with its array of states, so both must keep the same
// order.
constexpr int kButtons[] = {IDC_WIZ_BACK, IDC_WIZ_NEXT, IDC_WIZ_FINISH, IDC_WIZ_CANCEL};

} // namespace

CWizDialog::CWizDialog(UINT templateId, CWnd* parent) : CDlgHelper(templateId, parent) {}

CWizDialog::~CWizDialog() {
  m_layout.reset();
  m_pages.clear();
}

// Each descriptor is allocated separately, so the returned pointer stays valid while more pages
// are added. It ends when OnInitDialog clears the list for a new run.
CWizPageHelper* CWizDialog::AddPage(unsigned number, unsigned pageId, int, int, int) {
  auto helper = std::make_unique<CWizPageHelper>();
  helper->m_number = number;
  helper->m_pageId = pageId;
  m_pages.push_back(std::move(helper));
  return m_pages.back().get();
}

void CWizDialog::AddDependency(CWizPageHelper* page, CWizPageHelper* dependent) {
  if (!page || !dependent)
    throw std::invalid_argument("CWizDialog::AddDependency: a page descriptor is null");
  // A repeated dependency is ignored.
  for (CWizPageHelper* known : page->m_dependents)
    if (known == dependent)
      return;
  page->m_dependents.push_back(dependent);
}

void CWizDialog::SetTitle(unsigned stringId) {
  // The ID is kept even when there is no window yet; InitDialogInternal applies it later.
  m_titleId = stringId;
  CString title;
  if (GetSafeHwnd() && title.LoadString(stringId))
    SetWindowText(title);
}

void CWizDialog::NeedsStatusBar(bool needs) {
  m_statusBar = needs;
  if (CWnd* bar = GetSafeHwnd() ? GetDlgItem(IDC_WIZ_STATUS) : nullptr)
    bar->ShowWindow(needs ? SW_SHOW : SW_HIDE);
}

void CWizDialog::GetCheckoutObjects(UniqueObjectVector& objects) {
  objects.clear();
}

CString CWizDialog::GetFinishText() const {
  return CString();
}

// ---- Navigation ------------------------------------------------------------

bool CWizDialog::Next() {
  if (!IsNextEnabled())
    return false;
  // IsNextEnabled has already established that there is a current page, so no null check is
  // needed.
  CWizPage* page = GetCurrentPage();
  if (!page->ValidateData())
    return false;
  const int last = static_cast<int>(m_pages.size()) - 1;
  int target = -1;
  // A jump goes to the last page without asking its CanSkip, and the pages between are neither
  // created nor loaded. If the last page fails to load its data, the move is dropped.
  if (page->ShouldJump())
    target = PrepareData(*m_pages[static_cast<size_t>(last)]) ? last : -1;
  else
    target = FindShownPage(m_current + 1, +1);
  if (target < 0) {
    // The page stays, but validation or loading may have changed what the buttons depend on.
    RefreshButtons();
    return false;
  }
  ShowPage(target);
  return true;
}

bool CWizDialog::Back() {
  if (!IsBackEnabled())
    return false;
  // The page is told before a target is known, so it may still be the current page afterwards. Its
  // data is not validated on the way back.
  GetCurrentPage()->OnMovingBack();
  const int target = FindShownPage(m_current - 1, -1);
  if (target < 0) {
    RefreshButtons();
    return false;
  }
  ShowPage(target);
  return true;
}

bool CWizDialog::Finish() {
  if (!IsFinishEnabled())
    return false;
  if (!GetCurrentPage()->ValidateData())
    return false;
  EndDialog(IDOK);
  return true;
}

void CWizDialog::Cancel() {
  EndDialog(IDCANCEL);
}

bool CWizDialog::IsBackEnabled() const {
  const CWizPage* page = GetCurrentPage();
  // Pages before m_firstShown were passed by at the start. If page 0 was skipped and page 1 shown
  // first, Back is disabled on page 1.
  return page && m_current > m_firstShown && page->CanGoBack();
}

bool CWizDialog::IsNextEnabled() const {
  const CWizPage* page = GetCurrentPage();
  // With three pages this allows indexes 0 and 1. Whether a later page will really be shown is
  // only found out in Next.
  return page && m_current + 1 < static_cast<int>(m_pages.size()) && page->CanGoForward();
}

bool CWizDialog::IsFinishEnabled() const {
  const CWizPage* page = GetCurrentPage();
  if (!page)
    return false;
  const bool last = m_current + 1 == static_cast<int>(m_pages.size());
  return (last || page->CanFinishPrematurely()) && page->CanGoForward();
}

CWizPage* CWizDialog::GetCurrentPage() const {
  if (m_current < 0 || m_current >= static_cast<int>(m_pages.size()))
    return nullptr;
  return m_pages[static_cast<size_t>(m_current)]->GetPage();
}

CWizPage* CWizDialog::FindPage(unsigned pageId) const {
  for (const auto& helper : m_pages)
    if (helper->m_pageId == pageId)
      return helper->GetPage();
  return nullptr;
}

void CWizDialog::OnPageModified(CWizPage* page) {
  for (const auto& helper : m_pages) {
    if (helper->GetPage() != page)
      continue;
    // Only direct dependents are marked. They reload when PrepareData next reaches them, not here.
    for (CWizPageHelper* dependent : helper->m_dependents)
      dependent->m_needsData = true;
  }
}

void CWizDialog::RefreshButtons() {
  if (!GetSafeHwnd())
    return;
  const bool states[] = {IsBackEnabled(), IsNextEnabled(), IsFinishEnabled(), true};
  for (size_t i = 0; i < std::size(kButtons); ++i)
    if (CWnd* button = GetDlgItem(kButtons[i]))
      button->EnableWindow(states[i] ? TRUE : FALSE);
}

CRect CWizDialog::GetPageRect() const {
  if (const CWnd* area = GetDlgItem(IDC_WIZ_PAGE_AREA))
    return area->GetWindowRect();
  return GetClientRect();
}

// ---- Pages -------------------------------------------------------------------

CWizPage* CWizDialog::EnsurePage(CWizPageHelper& helper) {
  if (CWizPage* page = helper.GetPage())
    return page;
  CWizPage* created = CreatePage(helper.m_pageId);
  if (!created)
    throw std::runtime_error("the wizard has no page " + std::to_string(helper.m_pageId));
  // The descriptor takes ownership before the window is created, so the page is released if a
  // later step throws.
  helper.m_page.reset(created);
  helper.m_needsData = true;
  try {
    created->m_wizard = this;
    // A page that names no template uses its page ID as the template ID.
    const UINT templateId = created->GetTemplateId() ? created->GetTemplateId() : helper.m_pageId;
    created->Create(templateId, this);
    created->ShowWindow(SW_HIDE);
    // The layout and the control set-up need the page's window and controls, so Create has to come
    // first.
    created->InitLayout();
    created->InitializeNoData();
    created->OnCreatePage();
  } catch (...) {
    // A half-built page must not stay, or the next call would return it as finished.
    helper.m_page.reset();
    throw;
  }
  return created;
}

bool CWizDialog::PrepareData(CWizPageHelper& helper) {
  CWizPage* page = EnsurePage(helper);
  if (!helper.m_needsData)
    return true;
  // Cleared before the call so that a page modified during InitializeData can mark this one again
  // without the mark being lost. On failure it is set again, and the next attempt reloads.
  helper.m_needsData = false;
  if (page->InitializeData())
    return true;
  helper.m_needsData = true;
  return false;
}

// Each page tried is created and loaded before CanSkip is asked, including those passed by. From 1
// with step +1, if page 1 can be skipped and page 2 cannot, the result is 2; if page 1 fails to
// load, the result is -1 and page 2 is not tried.
int CWizDialog::FindShownPage(int from, int step) {
  for (int i = from; i >= 0 && i < static_cast<int>(m_pages.size()); i += step) {
    CWizPageHelper& helper = *m_pages[static_cast<size_t>(i)];
    if (!PrepareData(helper))
      return -1;
    if (!helper.GetPage()->CanSkip())
      return i;
  }
  return -1;
}

void CWizDialog::ShowPage(int index) {
  CWizPage* page = m_pages[static_cast<size_t>(index)]->GetPage();
  if (CWizPage* old = GetCurrentPage(); old && old != page) {
    old->OnKillActive();
    old->ShowWindow(SW_HIDE);
  }
  // Set before OnSetActive, so that code called from there already sees the new page as current.
  m_current = index;
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  RefreshButtons();
}

// ---- Window --------------------------------------------------------------------

BOOL CWizDialog::OnInitDialog() {
  const BOOL result = CDlgHelper::OnInitDialog();
  m_pages.clear();
  m_current = -1;
  m_firstShown = -1;
  m_statusBar = false;
  RegisterWizardButton(WizardButton::Back, IDC_WIZ_BACK);
  RegisterWizardButton(WizardButton::Next, IDC_WIZ_NEXT);
  RegisterWizardButton(WizardButton::Finish, IDC_WIZ_FINISH);
  RegisterWizardButton(WizardButton::Cancel, IDC_WIZ_CANCEL);
  // The layout measures distances from the controls' present places, so it is built before the
  // stored size is applied below.
  BuildFrameLayout();
  if (IsResizingEnabled()) {
    const CRect rect = GetWindowRect();
    // Keeps OnSize from storing the size that is just being restored.
    m_restoringSize = true;
    MoveWindow(rect.left, rect.top, GetInitialWidth(), GetInitialHeight());
    m_restoringSize = false;
  }
  NeedsStatusBar(false);
  RefreshButtons();
  // Comes last so that an override can register pages and turn on the status bar without the
  // resets above undoing it.
  InitDialogInternal();
  return result;
}

// An override has to add its pages before calling this base version, since the search for the
// first page runs here. With no pages, m_firstShown stays -1 and nothing is shown.
void CWizDialog::InitDialogInternal() {
  if (m_titleId != 0)
    SetTitle(m_titleId);
  m_firstShown = FindShownPage(0, +1);
  if (m_firstShown >= 0)
    ShowPage(m_firstShown);
  RefreshButtons();
}

CWizPage* CWizDialog::CreatePage(unsigned) {
  return nullptr;
}

void CWizDialog::BuildFrameLayout() {
  auto layout = std::make_unique<SECLNRelative>(this);
  const CRect client = GetClientRect();
  // Every control keeps its distance to the frame's right and bottom edges:
  // the page area stretches, the buttons and the status bar move with them.
  auto anchor = [&](int id, bool stretchWidth, bool stretchHeight) {
    const CWnd* window = GetDlgItem(id);
    if (!window)
      return;
    const CRect rect = window->GetWindowRect();
    SECLayoutNodeWnd& node = layout->Node(id);
    // A button whose right edge is at 390 in a client area ending at 400 gets the offset -10.
    const auto right = layout->Right(rect.right - client.right);
    const auto bottom = layout->Bottom(rect.bottom - client.bottom);
    // SetEdge moves one edge and so stretches the control; MoveEdge shifts it with its size
    // unchanged.
    if (stretchWidth)
      node.SetEdge(LayoutEdge::Right, right);
    else
      node.MoveEdge(LayoutEdge::Right, right);
    if (stretchHeight)
      node.SetEdge(LayoutEdge::Bottom, bottom);
    else
      node.MoveEdge(LayoutEdge::Bottom, bottom);
  };
  anchor(IDC_WIZ_PAGE_AREA, true, true);
  for (int id : kButtons)
    anchor(id, false, false);
  anchor(IDC_WIZ_STATUS, true, false);
  m_layout = std::move(layout);
}

void CWizDialog::OnSize(UINT type, int cx, int cy) {
  CDlgHelper::OnSize(type, cx, cy);
  if (m_layout)
    m_layout->RecalcLayout();
  // Read after the frame's layout has run, because the page area has just been given its new size.
  // Hidden pages are moved too, so they fit when shown.
  const CRect pageRect = GetPageRect();
  for (const auto& helper : m_pages)
    if (CWizPage* page = helper->GetPage(); page && page->GetSafeHwnd())
      page->MoveWindow(pageRect);
  if (!m_restoringSize)
    StoreSize(cx, cy);
}

void CWizDialog::OnDestroy() {
  // Pages are told while their windows still exist. The page objects themselves stay in m_pages
  // until the next run or the destructor.
  for (const auto& helper : m_pages)
    if (CWizPage* page = helper->GetPage(); page && page->GetSafeHwnd())
      page->OnDestroyPage();
  m_layout.reset();
  m_current = -1;
  CDlgHelper::OnDestroy();
}

void CWizDialog::OnNextButton() {
  Next();
}
void CWizDialog::OnBackButton() {
  Back();
}
void CWizDialog::OnFinishButton() {
  Finish();
}
void CWizDialog::OnCancelButton() {
  Cancel();
}

const MessageMap* CWizDialog::GetMessageMap() const {
  static const MessageMapEntry<CWizDialog> entries[] = {
      msg::Clicked(IDC_WIZ_BACK, &CWizDialog::OnBackButton),
      msg::Clicked(IDC_WIZ_NEXT, &CWizDialog::OnNextButton),
      msg::Clicked(IDC_WIZ_FINISH, &CWizDialog::OnFinishButton),
      msg::Clicked(IDC_WIZ_CANCEL, &CWizDialog::OnCancelButton),
  };
  static const MessageMap map(CDlgHelper::GetMessageMap(), entries);
  return &map;
}

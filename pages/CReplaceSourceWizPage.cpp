/*
 * Lets the user tick, in a list, the sources in which an object is to be replaced. The ticked
 * sources are kept in the CReplaceWizard, not in the page: InitializeData fills the list and sets
 * the boxes from them, and OnListChange writes changed boxes back. The user's clicks, All, None
 * and the initial ticking all end in OnListChange, the one place where the page alters the
 * selection and turns down a source with a broken join chain. Button states and the answers of
 * CanGoForward and CanSkip are worked out from the wizard's vectors. DoDataExchange has to bind
 * the controls before the other methods use them.
 */
#include "pages/CReplaceSourceWizPage.h"

#include "host/frame/CDlgMessage.h"
#include "host/logic/ApplicationUtil.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/UniqueObjectVector.h"
#include "platform/Layout.h"
#include "platform/Profile.h"
#include "platform/UiDriver.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

/// The check state of a list item state: its state image index minus 1,
/// where no state image counts as unchecked.
int CheckState(UINT state) {
  // The index sits in bits 12 to 15: 0x2000 gives image 2 and so 1 (checked), 0x1000 gives image 1
  // and so 0 (unchecked).
  UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
  return image == 0 ? 0 : static_cast<int>(image) - 1;
}

// Gives an empty string for a null object, so that OnInfo can build its message even when one of
// the two objects is not set.
CString TypeName(const Ref<ARpObject>& object) {
  if (object.IsNull())
    return CString();
  return ApplicationUtil::GetTypeName(object->GetObjectType()->GetTypeCode(), false);
}

CString QualifiedName(const Ref<ARpObject>& object) {
  if (object.IsNull())
    return CString();
  return ObjectPropertyUtil::GetQualifiedName(object);
}

} // namespace

CReplaceSourceWizPage::CReplaceSourceWizPage(CWizDialog* dialog)
    : CReplaceWizPage(IDD_REPLACE_SOURCE_PAGE, dialog) {}

CReplaceSourceWizPage::~CReplaceSourceWizPage() = default;

const MessageMap* CReplaceSourceWizPage::GetMessageMap() const {
  using Page = CReplaceSourceWizPage;
  static const MessageMapEntry<Page> entries[] = {
      msg::Clicked(IDC_QUALIFIED_NAMES, &Page::OnCheckboxChange),
      msg::Clicked(IDC_ALL, &Page::OnAll),
      msg::Clicked(IDC_NONE, &Page::OnNone),
      msg::Clicked(IDC_INFO, &Page::OnInfo),
      msg::ItemChanged(IDC_SOURCE_LIST, &Page::OnListChange),
      msg::DoubleClick(IDC_SOURCE_LIST, &Page::OnListDoubleClick),
  };
  // Built on the first call and shared by all pages of this class; it is chained to the CWizPage
  // map, through which the base class's handlers stay reachable.
  static const MessageMap map(CWizPage::GetMessageMap(), entries);
  return &map;
}

void CReplaceSourceWizPage::DoDataExchange(CDataExchange* dx) {
  CReplaceWizPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_SOURCE_LIST, m_sourceList);
  DDX_Control(dx, IDC_QUALIFIED_NAMES, m_qualifiedNamesCheck);
}

// Positions follow from the All button at the bottom left: None and Info stand to its right with
// gaps of 22, the check box ends 6 above it, and the list ends 6 above the check box. All
// therefore has to be placed first.
void CReplaceSourceWizPage::InitLayoutInternal(SECLNRelative* layout) {
  auto& all = layout->Node(IDC_ALL);
  all.MoveEdge(LayoutEdge::Left, layout->Left()).MoveEdge(LayoutEdge::Bottom, layout->Bottom());

  auto& none = layout->Node(IDC_NONE);
  none.MoveEdge(LayoutEdge::Bottom, all.Bottom()).MoveEdge(LayoutEdge::Left, all.Right(22));

  layout->Node(IDC_INFO)
      .MoveEdge(LayoutEdge::Bottom, all.Bottom())
      .MoveEdge(LayoutEdge::Left, none.Right(22));

  auto& check = layout->Node(IDC_QUALIFIED_NAMES);
  check.SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Left, all.Left())
      .MoveEdge(LayoutEdge::Bottom, all.Top(-6));

  layout->Node(IDC_SOURCE_LIST)
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Left, all.Left())
      .SetEdge(LayoutEdge::Bottom, check.Top(-6));

  layout->Node(IDC_SOURCE_HINT)
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Left, all.Left());
}

void CReplaceSourceWizPage::InitializeNoData() {
  bool qualified = GetProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 0) != 0;
  m_qualifiedNamesCheck.SetCheck(qualified ? BST_CHECKED : BST_UNCHECKED);
  // SetCheck sends no notification, so the handler is called directly to pass the stored setting
  // on to the list.
  OnCheckboxChange();
  InitializeListControl(IDC_SOURCE_LIST, true);
}

bool CReplaceSourceWizPage::InitializeData() {
  CReplaceWizard* wizard = GetWizard();
  m_sourceList.DeleteAllItems();
  // When unusable sources are not hidden, the list also holds those that cannot be chosen;
  // OnListChange then has to turn them down.
  m_sourceList.AddFromVector(wizard->HideUnusableLTSs()
                                 ? wizard->GetAvailableSources()
                                 : wizard->GetSourcesContainingToBeReplacedObjects());

  // Checking goes through OnListChange, which may change the selection:
  // walk a copy.
  const ObjectVector selected = wizard->GetSourcesToBeUsed();
  for (const Ref<ARpObject>& source : selected) {
    int item = m_sourceList.Find(source);
    if (item >= 0)
      m_sourceList.SetCheck(item, TRUE);
  }

  // Needed although OnListChange refreshes too: with nothing selected no box changes, and the
  // handler would not run.
  RefreshAllButtonsState();
  // The frame keeps the page's window between visits, so a later visit with
  // broken sources must bring Info back.
  GetDlgItem(IDC_INFO)->ShowWindow(wizard->GetSourcesWithBrokenChain().empty() ? SW_HIDE : SW_SHOW);
  return true;
}

void CReplaceSourceWizPage::RefreshAllButtonsState() {
  CReplaceWizard* wizard = GetWizard();
  const ObjectVector& selected = wizard->GetSourcesToBeUsed();
  // With 3 sources available, 2 selected leave both buttons enabled, 3 disable All, and 0 disable
  // None.
  GetDlgItem(IDC_ALL)->EnableWindow(selected.size() < wizard->GetAvailableSources().size());
  GetDlgItem(IDC_NONE)->EnableWindow(!selected.empty());
}

bool CReplaceSourceWizPage::CanGoForward() const {
  return !GetWizard()->GetSourcesToBeUsed().empty();
}

bool CReplaceSourceWizPage::CanSkip() {
  CReplaceWizard* wizard = GetWizard();
  // The page is skipped only when there is nothing to decide or to tell: the single available
  // source is already selected, and no broken source is listed that the user should see.
  return wizard->GetAvailableSources().size() == 1 && wizard->GetSourcesToBeUsed().size() == 1 &&
         (wizard->HideUnusableLTSs() || wizard->GetSourcesWithBrokenChain().empty());
}

void CReplaceSourceWizPage::OnListChange(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (!(change->uChanged & LVIF_STATE))
    return;
  int newCheck = CheckState(change->uNewState);
  // Moving the selection or the focus also arrives as a state change; only a different check state
  // matters here.
  if (CheckState(change->uOldState) == newCheck)
    return;

  CReplaceWizard* wizard = GetWizard();
  Ref<ARpObject> object = m_sourceList.GetItemObject(change->iItem);
  // A reference to the wizard's own vector, so the changes below take effect there at once.
  ObjectVector& selected = wizard->GetSourcesToBeUsed();
  auto found = std::find(selected.begin(), selected.end(), object);

  if (newCheck == 1) {
    // With unusable sources hidden the list was filled from the available ones alone, so the
    // lookup is needed only in the other case.
    if (!wizard->HideUnusableLTSs() && !Contains(wizard->GetAvailableSources(), object)) {
      // A source whose join chain would break cannot be chosen.
      m_sourceList.SetCheck(change->iItem, FALSE);
      // The box is cleared before the modal message opens. Clearing it enters this handler again
      // with state 0, which finds no such source selected and just refreshes the buttons.
      MessageBeep(MB_ICONEXCLAMATION);
      OnInfo();
      return;
    }
    // InitializeData ticks sources that are already selected; they must neither be added twice nor
    // mark the page as modified.
    if (found == selected.end()) {
      selected.push_back(object);
      SetModifiedFlag(true);
    }
  } else if (found != selected.end()) {
    selected.erase(found);
    SetModifiedFlag(true);
  }

  RefreshAllButtonsState();
  RefreshButtonsState();
}

void CReplaceSourceWizPage::OnAll() {
  CReplaceWizard* wizard = GetWizard();
  // Here every listed source can be chosen. Otherwise only the available ones are ticked below,
  // since ticking a broken one would beep and open the Info message each time.
  if (wizard->HideUnusableLTSs()) {
    SetAllCheck(1);
    return;
  }
  const ObjectVector available = wizard->GetAvailableSources();
  for (const Ref<ARpObject>& source : available) {
    int item = m_sourceList.Find(source);
    if (item >= 0)
      m_sourceList.SetCheck(item, TRUE);
  }
}

void CReplaceSourceWizPage::OnNone() {
  SetAllCheck(0);
}

void CReplaceSourceWizPage::SetAllCheck(int check) {
  // Only the boxes are set here; the wizard's selection follows through OnListChange, item by
  // item.
  for (int item = 0; item < m_sourceList.GetItemCount(); ++item)
    m_sourceList.SetCheck(item, check);
}

void CReplaceSourceWizPage::OnCheckboxChange() {
  bool qualified = m_qualifiedNamesCheck.GetCheck() == BST_CHECKED;
  m_sourceList.SetQualified(qualified);
  // Stored at each change, and read back by InitializeNoData.
  WriteProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, qualified ? 1 : 0);
}

void CReplaceSourceWizPage::OnListDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  ObjectVector objects;
  // Goes on only when exactly one item is selected; otherwise the result stays 0.
  if (m_sourceList.GetSelectedObjects(objects) != 1 || objects.empty())
    return;
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    return;
  repository->EditObject(objects.front(), 0, 0, 1, 0);
  *result = 1;
}

void CReplaceSourceWizPage::OnInfo() {
  CReplaceWizard* wizard = GetWizard();
  CString sources;
  for (const Ref<ARpObject>& source : wizard->GetSourcesWithBrokenChain()) {
    sources += ObjectPropertyUtil::GetQualifiedName(source);
    sources += u'\n';
  }

  Ref<ARpObject> replaceObject = wizard->GetReplaceObject();
  Ref<ARpObject> replaceWithObject = wizard->GetReplaceWithObject();
  CString text;
  // The arguments fill the resource text's numbered inserts by position, so their order has to
  // match that text: type and name of the old object, type and name of the new one, then the
  // source names, one per line.
  text.FormatMessage(IDS_BROKEN_CHAIN, TypeName(replaceObject), QualifiedName(replaceObject),
                     TypeName(replaceWithObject), QualifiedName(replaceWithObject), sources);

  CDlgMessage dialog(false, nullptr);
  dialog.SetEditText(IDS_REPLACE_WIZARD_TITLE, text);
  dialog.SetHorizontalScroll();
  dialog.SetDisplayIcon(IDI_INFORMATION);
  dialog.DoModal();
}

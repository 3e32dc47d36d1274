/*
 * Collects the replacement mode and the two objects, and hands them to the wizard as soon as the
 * user picks them. Four trees cover the two modes; the pair for the current mode is visible and
 * the other pair is hidden in the same place. A change of selection or mode goes through
 * StoreSelection into the wizard, and GetBlocker then judges the wizard's objects, not the trees.
 * The trees are filled once in OnInitDialog, while InitializeData brings the combo box and the
 * visible pair in line with the wizard's mode. ValidateData has the wizard work out the sources
 * for the following pages.
 */
#include "pages/CReplaceObjectWizPage.h"

#include "host/frame/AppSingleton.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "platform/CWaitCursor.h"
#include "platform/Layout.h"
#include "resources/ResourceIds.h"
#include "wizard/CReplaceWizard.h"

namespace {

/// Display filter of the trees of objects to be replaced; `context` is the
/// wizard.
bool ReplaceTreeFilter(void* context, const Ref<ARpObject>& object) {
  return static_cast<const CReplaceWizard*>(context)->CanBeShownInReplaceTree(object);
}

} // namespace

CReplaceObjectWizPage::CReplaceObjectWizPage(CWizDialog* wizard)
    : CReplaceWizPage(IDD_REPLACE_OBJECT_PAGE, wizard) {
  // Table trees stop at the tables; every tree offers objects only.
  m_table1Tree.SetLevel(4);
  m_table2Tree.SetLevel(4);
  m_column1Tree.SetFlag(1);
  m_column2Tree.SetFlag(1);
  m_table1Tree.SetFlag(1);
  m_table2Tree.SetFlag(1);
}

CReplaceObjectWizPage::~CReplaceObjectWizPage() = default;

const MessageMap* CReplaceObjectWizPage::GetMessageMap() const {
  using Page = CReplaceObjectWizPage;
  static const MessageMapEntry<Page> entries[] = {
      msg::Command(CBN_SELCHANGE, IDC_MODE_COMBO, &Page::OnModeChange),
      msg::Notify(TVN_SELCHANGED, IDC_COLUMN1_TREE, &Page::OnColumn1TreeSelChanged),
      msg::Notify(TVN_SELCHANGED, IDC_COLUMN2_TREE, &Page::OnColumn2TreeSelChanged),
      msg::Notify(TVN_SELCHANGED, IDC_TABLE1_TREE, &Page::OnTable1TreeSelChanged),
      msg::Notify(TVN_SELCHANGED, IDC_TABLE2_TREE, &Page::OnTable2TreeSelChanged),
      msg::DoubleClick(IDC_COLUMN1_TREE, &Page::OnColumn1TreeDoubleClick),
      msg::DoubleClick(IDC_COLUMN2_TREE, &Page::OnColumn2TreeDoubleClick),
      msg::DoubleClick(IDC_TABLE1_TREE, &Page::OnTable1TreeDoubleClick),
      msg::DoubleClick(IDC_TABLE2_TREE, &Page::OnTable2TreeDoubleClick),
  };
  // Static, as the caller gets a pointer that must outlive this call; the tables are built on the
  // first call and shared by the page's instances.
  static const MessageMap map(CWizPage::GetMessageMap(), entries);
  return &map;
}

void CReplaceObjectWizPage::DoDataExchange(CDataExchange* dx) {
  CReplaceWizPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_MODE_COMBO, m_modeCombo);
  DDX_Control(dx, IDC_COLUMN1_TREE, m_column1Tree);
  DDX_Control(dx, IDC_COLUMN2_TREE, m_column2Tree);
  DDX_Control(dx, IDC_TABLE1_TREE, m_table1Tree);
  DDX_Control(dx, IDC_TABLE2_TREE, m_table2Tree);
}

BOOL CReplaceObjectWizPage::OnInitDialog() {
  BOOL result = CWizPage::OnInitDialog();

  // The filters must be in place before the first item is filled.
  m_column1Tree.m_filterFunction = &ReplaceTreeFilter;
  // ReplaceTreeFilter casts this pointer back to CReplaceWizard, so no other type may be stored
  // here. The two replacement trees get no such filter.
  m_column1Tree.m_filterContext = GetWizard();
  m_table1Tree.m_filterFunction = &ReplaceTreeFilter;
  m_table1Tree.m_filterContext = GetWizard();

  // Without a current repository the trees stay empty, yet the combo box below is still filled.
  if (ACRepository* repository = ACRepository::GetCurrentRepository()) {
    ObjectVector roots;
    repository->GetTopLevelObjects(ACRepository::PhysicalLayer, roots, true);
    InitializeTree(m_column1Tree, repository, roots);
    InitializeTree(m_column2Tree, repository, roots);
    InitializeTree(m_table1Tree, repository, roots);
    InitializeTree(m_table2Tree, repository, roots);
  }

  CString text;
  // The order of these two strings fixes the indexes: 0 is column mode and 1 table mode, as
  // InitializeData and OnModeChange assume.
  text.LoadString(IDS_MODE_COLUMN);
  m_modeCombo.AddString(text);
  text.LoadString(IDS_MODE_TABLE);
  m_modeCombo.AddString(text);
  return result;
}

void CReplaceObjectWizPage::InitializeTree(CAdminTree& tree, ACRepository* repository,
                                           std::vector<Ref<ARpObject>>& roots) {
  tree.SetRepository(repository);
  tree.SetImageList(AppSingleton::m_ctlImageList, 0);
  for (const Ref<ARpObject>& root : roots)
    tree.FillItem(root, TVI_ROOT, TVI_LAST);
  tree.ClearSelection();
}

void CReplaceObjectWizPage::InitLayoutInternal(SECLNRelative* layout) {
  auto& combo = layout->Node(IDC_MODE_COMBO);
  combo.SetEdge(LayoutEdge::Left, layout->Left())
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Top, layout->Top());

  // The two halves share a gap of 5: with a combo box 400 wide, the left tree gets 200 - 5 = 195
  // and the right tree starts at 195 + 5 = 200, reaching to the combo box's right edge.
  auto& left = layout->Node(IDC_COLUMN1_TREE);
  left.SetEdge(LayoutEdge::Left, combo.Left())
      .SetSize(LayoutExtent::Width, combo.Width(0.5, -5))
      .SetEdge(LayoutEdge::Bottom, layout->Bottom());

  auto& right = layout->Node(IDC_COLUMN2_TREE);
  right.SetEdge(LayoutEdge::Right, combo.Right())
      .SetEdge(LayoutEdge::Left, left.Right(5))
      .SetEdge(LayoutEdge::Bottom, left.Bottom());

  layout->Node(IDC_LEFT_CAPTION)
      .SetEdge(LayoutEdge::Left, left.Left())
      .SetEdge(LayoutEdge::Right, left.Right());
  layout->Node(IDC_RIGHT_CAPTION)
      .SetEdge(LayoutEdge::Left, right.Left())
      .SetEdge(LayoutEdge::Right, right.Right());

  // The table trees borrow the edges of the column trees, since ShowProperControls shows one pair
  // at a time in the same place.
  layout->Node(IDC_TABLE1_TREE)
      .SetEdge(LayoutEdge::Left, left.Left())
      .SetEdge(LayoutEdge::Right, left.Right())
      .SetEdge(LayoutEdge::Bottom, left.Bottom());
  layout->Node(IDC_TABLE2_TREE)
      .SetEdge(LayoutEdge::Left, right.Left())
      .SetEdge(LayoutEdge::Right, right.Right())
      .SetEdge(LayoutEdge::Bottom, right.Bottom());
}

bool CReplaceObjectWizPage::InitializeData() {
  // SetCurSel sends no change notification.
  m_modeCombo.SetCurSel(GetWizard()->GetMode() == ColumnMode ? 0 : 1);
  // The combo box now agrees with the wizard's mode, so this call stores the selections of that
  // mode's trees and returns before reaching its own ShowProperControls. That is why the call
  // below is needed.
  OnModeChange();
  ShowProperControls();
  return true;
}

void CReplaceObjectWizPage::OnModeChange() {
  CReplaceWizard* wizard = GetWizard();
  ReplaceWizardDataMode mode = ColumnMode;
  // Index 0 is column mode; any other value, including -1 for no selection, counts as table mode.
  // The selections are stored even when the mode stays the same, so the wizard holds the objects
  // from the trees of the mode chosen here.
  if (m_modeCombo.GetCurSel() == 0) {
    StoreColumn1();
    StoreColumn2();
  } else {
    StoreTable1();
    StoreTable2();
    mode = TableMode;
  }
  if (mode == wizard->GetMode())
    return;
  wizard->SetMode(mode);
  SetModifiedFlag(true);
  ShowProperControls();
  RefreshButtonsState();
}

void CReplaceObjectWizPage::ShowProperControls() {
  // The outgoing pair is hidden before the other is shown, because the two overlap.
  if (GetWizard()->GetMode() == ColumnMode) {
    m_table1Tree.ShowWindow(SW_HIDE);
    m_table2Tree.ShowWindow(SW_HIDE);
    m_column1Tree.ShowWindow(SW_SHOW);
    m_column2Tree.ShowWindow(SW_SHOW);
    return;
  }
  m_column1Tree.ShowWindow(SW_HIDE);
  m_column2Tree.ShowWindow(SW_HIDE);
  m_table1Tree.ShowWindow(SW_SHOW);
  m_table2Tree.ShowWindow(SW_SHOW);
}

void CReplaceObjectWizPage::StoreSelection(const CAdminTree& tree, bool replaceWith) {
  SetModifiedFlag(true);
  std::vector<HTREEITEM> items;
  ObjectVector objects;
  tree.GetSelection(items, objects, true);
  CReplaceWizard* wizard = GetWizard();
  wizard->SetStatusText(objects);
  // An empty selection becomes a null object, which overwrites the earlier choice and makes
  // GetBlocker report that side as missing.
  Ref<ARpObject> object = objects.empty() ? Ref<ARpObject>() : objects.front();
  if (replaceWith)
    wizard->SetReplaceWithObject(object);
  else
    wizard->SetReplaceObject(object);
}

void CReplaceObjectWizPage::StoreColumn1() {
  StoreSelection(m_column1Tree, false);
}
void CReplaceObjectWizPage::StoreColumn2() {
  StoreSelection(m_column2Tree, true);
}
void CReplaceObjectWizPage::StoreTable1() {
  StoreSelection(m_table1Tree, false);
}
void CReplaceObjectWizPage::StoreTable2() {
  StoreSelection(m_table2Tree, true);
}

// The result goes back to the tree view through the notification: nonzero stops its default
// expanding or collapsing of the item, 0 lets that happen.
LRESULT CReplaceObjectWizPage::OnTreeDoubleClick(CAdminTree& tree) {
  std::vector<HTREEITEM> items;
  ObjectVector objects;
  if (tree.GetSelection(items, objects, true) != 1 || objects.empty())
    return 0;
  const Ref<ARpObject>& object = objects.front();
  if (!GetWizard()->CanBeUsed(object) || !ObjectPropertyUtil::CanEditObject(object))
    return 0;
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    return 0;
  repository->EditObject(object, 0, 0, 1, 0);
  return 1;
}

CReplaceObjectWizPage::Blocker CReplaceObjectWizPage::GetBlocker() const {
  const CReplaceWizard* wizard = GetWizard();
  Ref<ARpObject> replaceObject = wizard->GetReplaceObject();
  Ref<ARpObject> replaceWithObject = wizard->GetReplaceWithObject();
  // The order of the tests matters. Two null objects would also compare equal, so the null tests
  // come first and the user is told of a missing choice, not of the same object chosen twice.
  // CanReplace is asked last, when two different objects are known to exist.
  if (replaceObject.IsNull())
    return Blocker::NoReplaceObject;
  if (replaceWithObject.IsNull())
    return Blocker::NoReplaceWithObject;
  if (replaceObject == replaceWithObject)
    return Blocker::SameObject;
  return wizard->CanReplace() ? Blocker::None : Blocker::WrongKind;
}

bool CReplaceObjectWizPage::CanGoForward() const {
  CWaitCursor wait;
  return GetBlocker() == Blocker::None;
}

bool CReplaceObjectWizPage::ValidateData() {
  CReplaceWizard* wizard = GetWizard();
  // These are copies on purpose: the calculation below updates the wizard's own vectors, and
  // references to them would compare equal to themselves afterwards. The comparison also notices a
  // changed order.
  const ObjectVector containing = wizard->GetSourcesContainingToBeReplacedObjects();
  const ObjectVector available = wizard->GetAvailableSources();
  const ObjectVector selected = wizard->GetSourcesToBeUsed();
  wizard->CalculateAvailableSources();
  // The calculation may choose the sources anew (a single usable source is
  // the selection) with the objects unchanged; the pages that show the
  // sources must then load them again, or they would show a selection other
  // than the one Finish uses.
  if (wizard->GetSourcesContainingToBeReplacedObjects() != containing ||
      wizard->GetAvailableSources() != available || wizard->GetSourcesToBeUsed() != selected)
    SetModifiedFlag(true);
  return true;
}

// The store comes before the refresh because GetBlocker reads the objects from the wizard; the
// other way round, the buttons would reflect the previous selection. The other three selection
// handlers keep the same order.
void CReplaceObjectWizPage::OnColumn1TreeSelChanged(NMHDR*, LRESULT*) {
  StoreColumn1();
  RefreshButtonsState();
}

void CReplaceObjectWizPage::OnColumn2TreeSelChanged(NMHDR*, LRESULT*) {
  StoreColumn2();
  RefreshButtonsState();
}

void CReplaceObjectWizPage::OnTable1TreeSelChanged(NMHDR*, LRESULT*) {
  StoreTable1();
  RefreshButtonsState();
}

void CReplaceObjectWizPage::OnTable2TreeSelChanged(NMHDR*, LRESULT*) {
  StoreTable2();
  RefreshButtonsState();
}

void CReplaceObjectWizPage::OnColumn1TreeDoubleClick(NMHDR*, LRESULT* result) {
  *result = OnTreeDoubleClick(m_column1Tree);
}

void CReplaceObjectWizPage::OnColumn2TreeDoubleClick(NMHDR*, LRESULT* result) {
  *result = OnTreeDoubleClick(m_column2Tree);
}

void CReplaceObjectWizPage::OnTable1TreeDoubleClick(NMHDR*, LRESULT* result) {
  *result = OnTreeDoubleClick(m_table1Tree);
}

void CReplaceObjectWizPage::OnTable2TreeDoubleClick(NMHDR*, LRESULT* result) {
  *result = OnTreeDoubleClick(m_table2Tree);
}

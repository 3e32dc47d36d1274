/*
 * Lets the user pair old columns with new ones and keeps the pairs in the wizard's
 * ColumnReplacementMap, not in the page. The left list shows the old columns without a pair, the
 * right list the replacement candidates, and the map list the old columns already paired. Add and
 * Remove change the map and then call ReflectMapChange, which rebuilds the left and map lists from
 * it. Selection changes update the status text and the state of the two buttons. Going forward
 * needs as many pairs as there are old columns.
 */
#include "pages/CReplaceColumnsWizPage.h"

#include "host/frame/AppSingleton.h"
#include "platform/Layout.h"
#include "platform/UiDriver.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "wizard/CReplaceWizard.h"

namespace {

bool StateChanged(const NMHDR* header) {
  // NMLISTVIEW begins with the NMHDR, so the cast holds for item-changed notifications. Without
  // LVIF_STATE the selection cannot have changed.
  return (reinterpret_cast<const NMLISTVIEW*>(header)->uChanged & LVIF_STATE) != 0;
}

/// The first selected object of `list`, or null.
Ref<ARpObject> FirstSelected(const CRpListCtrl& list) {
  ObjectVector objects;
  list.GetSelectedObjects(objects);
  return objects.empty() ? Ref<ARpObject>() : objects.front();
}

} // namespace

CReplaceColumnsWizPage::CReplaceColumnsWizPage(CWizDialog* wizard)
    : CReplaceWizPage(IDD_REPLACE_COLUMNS_PAGE, wizard) {}

CReplaceColumnsWizPage::~CReplaceColumnsWizPage() = default;

const MessageMap* CReplaceColumnsWizPage::GetMessageMap() const {
  using Page = CReplaceColumnsWizPage;
  static const MessageMapEntry<Page> entries[] = {
      msg::Clicked(IDC_ADD, &Page::OnAdd),
      msg::Clicked(IDC_REMOVE, &Page::OnRemove),
      msg::ItemChanged(IDC_LEFT_LIST, &Page::OnLeftListChange),
      msg::ItemChanged(IDC_RIGHT_LIST, &Page::OnRightListChange),
      msg::ItemChanged(IDC_MAP_LIST, &Page::OnMapChange),
      msg::DoubleClick(IDC_LEFT_LIST, &Page::OnListDblclk),
      msg::DoubleClick(IDC_RIGHT_LIST, &Page::OnListDblclk),
      msg::DoubleClick(IDC_MAP_LIST, &Page::OnMapDblclk),
  };
  static const MessageMap map(CWizPage::GetMessageMap(), entries);
  return &map;
}

void CReplaceColumnsWizPage::DoDataExchange(CDataExchange* dx) {
  CReplaceWizPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_LEFT_LIST, m_leftList);
  DDX_Control(dx, IDC_RIGHT_LIST, m_rightList);
  DDX_Control(dx, IDC_MAP_LIST, m_mapList);
}

void CReplaceColumnsWizPage::InitLayoutInternal(SECLNRelative* layout) {
  // The order follows the dependences: the left list ends at the top of the map list, the buttons
  // are placed from the left list, and the right list starts from Remove. A node must be placed
  // before others refer to its edges.
  auto& map = layout->Node(IDC_MAP_LIST);
  map.SetEdge(LayoutEdge::Left, layout->Left())
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetSize(LayoutExtent::Height, layout->Height(0.5, -20))
      .MoveEdge(LayoutEdge::Bottom, layout->Bottom());

  auto& left = layout->Node(IDC_LEFT_LIST);
  left.SetEdge(LayoutEdge::Bottom, map.Top())
      .SetSize(LayoutExtent::Width, layout->Width(0.5, -50))
      .MoveEdge(LayoutEdge::Left, map.Left());

  auto& add = layout->Node(IDC_ADD);
  add.MoveEdge(LayoutEdge::Left, left.Right(8));

  auto& remove = layout->Node(IDC_REMOVE);
  remove.MoveEdge(LayoutEdge::Left, add.Left()).MoveEdge(LayoutEdge::Bottom, left.Bottom());

  auto& right = layout->Node(IDC_RIGHT_LIST);
  right.SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Left, remove.Right(8))
      .SetEdge(LayoutEdge::Bottom, left.Bottom());

  layout->Node(IDC_LEFT_CAPTION)
      .SetEdge(LayoutEdge::Left, left.Left())
      .SetEdge(LayoutEdge::Right, left.Right());
  layout->Node(IDC_RIGHT_CAPTION)
      .SetEdge(LayoutEdge::Left, right.Left())
      .SetEdge(LayoutEdge::Right, right.Right());
}

void CReplaceColumnsWizPage::InitializeNoData() {
  InitializeListControl(IDC_LEFT_LIST, false);
  InitializeListControl(IDC_RIGHT_LIST, false);

  m_mapList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  m_mapList.SetImageList(AppSingleton::m_ctlImageList, LVSIL_SMALL);

  CString heading;
  heading.LoadString(IDS_PAIR_OLD_HEADING);
  m_mapList.InsertColumn(0, heading, LVCFMT_LEFT, 300, 1);
  heading.LoadString(IDS_PAIR_NEW_HEADING);
  m_mapList.InsertColumn(1, heading, LVCFMT_LEFT, 300, 11);
}

bool CReplaceColumnsWizPage::InitializeData() {
  CReplaceWizard* wizard = GetWizard();
  wizard->PrepareForColumnsPage();

  m_rightList.DeleteAllItems();
  // Filled here and not in ReflectMapChange: a new column stays on offer after it is paired, so
  // several old columns may share one replacement.
  m_rightList.AddFromVector(wizard->GetColumnsToReplaceWith());

  // The context must be the CReplaceWizard itself, since MapStringFunction casts the void pointer
  // back to that type.
  m_mapList.SetExternalStringFunction(&CReplaceColumnsWizPage::MapStringFunction, wizard);
  m_mapList.SetStorage(S_REPLACE_WIZARD, S_SORT_COLUMN, S_SORT_ORDER);

  ReflectMapChange();
  EvaluateAddButtonState();
  EvaluateRemoveButtonState();
  return true;
}

void CReplaceColumnsWizPage::ReflectMapChange() {
  m_leftList.DeleteAllItems();
  m_mapList.DeleteAllItems();

  CReplaceWizard* wizard = GetWizard();
  const ColumnReplacementMap& map = wizard->GetColumnReplacementMap();
  // Splits the old columns by whether they are keys of the map. With old columns A, B and C and
  // the one pair B to X, the left list gets A and C and the map list gets B; X is no item there
  // but the text that MapStringFunction supplies.
  ObjectVector paired;
  ObjectVector unpaired;
  for (const Ref<ARpObject>& column : wizard->GetColumnsToReplace())
    (map.contains(column) ? paired : unpaired).push_back(column);

  m_leftList.AddFromVector(unpaired);
  m_mapList.AddFromVector(paired);
  m_mapList.ApplyLastSort();
}

bool CReplaceColumnsWizPage::CanAdd() {
  ObjectVector objects;
  // A pair takes one key and one value, so several selected rows on either side rule it out.
  return m_leftList.GetSelectedObjects(objects) == 1 &&
         m_rightList.GetSelectedObjects(objects) == 1;
}

bool CReplaceColumnsWizPage::CanRemove() {
  ObjectVector objects;
  return m_mapList.GetSelectedObjects(objects) > 0;
}

void CReplaceColumnsWizPage::EvaluateAddButtonState() {
  GetDlgItem(IDC_ADD)->EnableWindow(CanAdd());
}

void CReplaceColumnsWizPage::EvaluateRemoveButtonState() {
  GetDlgItem(IDC_REMOVE)->EnableWindow(CanRemove());
}

void CReplaceColumnsWizPage::OnAdd() {
  SetModifiedFlag(true);
  // Both selections are read before ReflectMapChange empties the left list and loses the old
  // column's row.
  Ref<ARpObject> oldColumn = FirstSelected(m_leftList);
  Ref<ARpObject> newColumn = FirstSelected(m_rightList);
  // An existing key would keep its value under emplace, but the left list holds just the columns
  // that have no entry yet.
  if (!oldColumn.IsNull() && !newColumn.IsNull())
    GetWizard()->GetColumnReplacementMap().emplace(oldColumn, newColumn);

  ReflectMapChange();
  if (!oldColumn.IsNull())
    m_mapList.SelectObject(oldColumn, nullptr);
  m_rightList.ClearSelection();

  EvaluateAddButtonState();
  EvaluateRemoveButtonState();
  RefreshButtonsState();
}

void CReplaceColumnsWizPage::OnRemove() {
  SetModifiedFlag(true);
  Ref<ARpObject> oldColumn = FirstSelected(m_mapList);
  Ref<ARpObject> newColumn;
  ColumnReplacementMap& map = GetWizard()->GetColumnReplacementMap();
  if (auto pair = map.find(oldColumn); !oldColumn.IsNull() && pair != map.end()) {
    // Copied before the erase, which destroys the entry and invalidates the iterator; the new
    // column is needed below to select it again.
    newColumn = pair->second;
    map.erase(pair);
  }

  ReflectMapChange();
  // Select what Add needs to restore the pair.
  if (!oldColumn.IsNull())
    m_leftList.SelectObject(oldColumn, nullptr);
  if (!newColumn.IsNull())
    m_rightList.SelectObject(newColumn, nullptr);

  EvaluateAddButtonState();
  EvaluateRemoveButtonState();
  RefreshButtonsState();
}

void CReplaceColumnsWizPage::OnListChange(NMHDR* header, LRESULT* result) {
  if (StateChanged(header))
    EvaluateAddButtonState();
  *result = 0;
}

void CReplaceColumnsWizPage::OnLeftListChange(NMHDR* header, LRESULT* result) {
  ObjectVector objects;
  m_leftList.GetSelectedObjects(objects);
  GetWizard()->SetStatusText(objects);
  OnListChange(header, result);
}

void CReplaceColumnsWizPage::OnRightListChange(NMHDR* header, LRESULT* result) {
  ObjectVector objects;
  m_rightList.GetSelectedObjects(objects);
  GetWizard()->SetStatusText(objects);
  OnListChange(header, result);
}

void CReplaceColumnsWizPage::OnMapChange(NMHDR* header, LRESULT* result) {
  if (StateChanged(header))
    EvaluateRemoveButtonState();
  ObjectVector objects;
  m_mapList.GetSelectedObjects(objects);
  GetWizard()->SetStatusText(objects);
  *result = 0;
}

// Passes the same test as the Add button, so a double click completes a pair when the other list
// already has one column selected.
void CReplaceColumnsWizPage::OnListDblclk(NMHDR*, LRESULT*) {
  if (CanAdd())
    OnAdd();
  else
    MessageBeep(MB_ICONERROR);
}

void CReplaceColumnsWizPage::OnMapDblclk(NMHDR*, LRESULT*) {
  if (CanRemove())
    OnRemove();
  else
    MessageBeep(MB_ICONERROR);
}

bool CReplaceColumnsWizPage::CanGoForward() const {
  CReplaceWizard* wizard = GetWizard();
  // Counts suffice because map keys are unique and OnAdd takes them from the old columns: with 3
  // columns, 2 pairs block the page and 3 open it. With no old columns an empty map passes too, as
  // 0 equals 0.
  return wizard->GetColumnReplacementMap().size() == wizard->GetColumnsToReplace().size();
}

bool CReplaceColumnsWizPage::CanSkip() {
  CReplaceWizard* wizard = GetWizard();
  if (wizard->GetMode() == ColumnMode)
    return true;
  // In table mode there is nothing to choose when one old column faces one new one, but their pair
  // must already be in the map; without it the user still has to make it here.
  return wizard->GetColumnsToReplace().size() == 1 &&
         wizard->GetColumnsToReplaceWith().size() == 1 &&
         wizard->GetColumnReplacementMap().size() == 1;
}

CString CReplaceColumnsWizPage::MapStringFunction(const Ref<ARpObject>& object, void* context) {
  return static_cast<CReplaceWizard*>(context)->MapStringFunction(object);
}

/*
 * Models a report list: columns, and items that carry their own texts, data, image and state bits,
 * so selection and check marks move with an item when others are inserted, deleted or sorted.
 * State changes pass through ChangeState, which stores the bits, reports the change and sends
 * LVN_ITEMCHANGED to the parent. Such a handler can edit the list while a method is still running,
 * which is why some methods test an index twice. The user actions first check that input is
 * possible, then use the same setters as code does.
 */
#include "platform/CListCtrl.h"

#include <algorithm>
#include <string>

namespace {

// A null POSITION means the end of a walk, so the index is stored one higher: item 0 becomes 1,
// and null reads back as -1.
POSITION ToPosition(int item) {
  return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(item + 1));
}
int FromPosition(POSITION position) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(position)) - 1;
}

} // namespace

CListCtrl::~CListCtrl() {
  DestroyWindow();
}

BOOL CListCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  SetKind(ControlKind::ListView);
  return CreateEx(parent, static_cast<int>(id), CString(), rect, style | WS_CHILD);
}

// ---- Columns ------------------------------------------------------------------------

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int subItem) {
  if (column < 0)
    return -1;
  // A column number past the end appends: with two columns, 9 becomes 2.
  column = std::min(column, GetColumnCount());
  m_columns.insert(m_columns.begin() + column,
                   ListColumn{CString(heading), format, width, subItem});
  NotifyChange(WindowChange::Columns, column);
  return column;
}

BOOL CListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= GetColumnCount())
    return FALSE;
  // Only the column goes. The items keep their texts, which are looked up by sub-item number and
  // not by column position.
  m_columns.erase(m_columns.begin() + column);
  NotifyChange(WindowChange::Columns, column);
  return TRUE;
}

// Throws for a bad index, where GetColumnWidth returns 0. The reference points into m_columns, so
// don't keep it across an insertion or deletion of columns.
const ListColumn& CListCtrl::GetColumnInfo(int column) const {
  if (column < 0 || column >= GetColumnCount())
    throw std::out_of_range("list " + std::to_string(GetDlgCtrlID()) + " has no column " +
                            std::to_string(column));
  return m_columns[static_cast<size_t>(column)];
}

int CListCtrl::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? m_columns[static_cast<size_t>(column)].width
                                                  : 0;
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount())
    return FALSE;
  m_columns[static_cast<size_t>(column)].width = width;
  NotifyChange(WindowChange::Columns, column);
  return TRUE;
}

// ---- Items ----------------------------------------------------------------------------

int CListCtrl::InsertItem(int item, LPCTSTR text) {
  return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int item, LPCTSTR text, int image) {
  return InsertItem(LVIF_TEXT | LVIF_IMAGE, item, text, 0, 0, image, 0);
}

int CListCtrl::InsertItem(const LVITEMW* item) {
  if (!item)
    return -1;
  return InsertItem(item->mask, item->iItem, item->pszText, item->state, item->stateMask,
                    item->iImage, item->lParam);
}

// The other overloads end here. The mask says which arguments count: without its flag, the text is
// empty, the data 0 and the image 0, whatever was passed. The state is applied after the item is
// in the list, so it sends the usual change notices.
int CListCtrl::InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image,
                          LPARAM data) {
  if (item < 0)
    return -1;
  const int index = std::min(item, GetItemCount());
  Item entry;
  entry.texts.push_back(CString((mask & LVIF_TEXT) && text ? text : u""));
  entry.data = (mask & LVIF_PARAM) ? static_cast<DWORD_PTR>(data) : 0;
  entry.image = (mask & LVIF_IMAGE) ? image : 0;
  m_items.insert(m_items.begin() + index, std::move(entry));
  NotifyItems(ItemsEdit::Inserted, index);
  // A new item of a list with check boxes first receives its unchecked
  // state image, as a desktop list control gives it: a change from image 0 to image 1.
  if (HasCheckBoxes())
    ChangeState(index, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
  // A handler of the notices above may have deleted items, so the index is tested again. The
  // requested state comes after the unchecked image and can replace it: a stateMask with
  // LVIS_STATEIMAGEMASK can insert an item already checked, while one with only LVIS_SELECTED
  // leaves it unchecked.
  if ((mask & LVIF_STATE) && stateMask && Valid(index))
    SetItemState(index, state, stateMask);
  return index;
}

BOOL CListCtrl::DeleteItem(int item) {
  if (!Valid(item))
    return FALSE;
  // Sent while the item is still in place, so its data can be read one last time; the second
  // notice follows once the later items have moved down.
  NotifyChange(WindowChange::ItemsRemoving, item);
  m_items.erase(m_items.begin() + item);
  NotifyItems(ItemsEdit::Removed, item);
  return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
  // An empty list sends no notices but still counts as success.
  if (!m_items.empty()) {
    NotifyChange(WindowChange::ItemsRemoving);
    m_items.clear();
    NotifyItems(ItemsEdit::Reset);
  }
  return TRUE;
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
  if (!Valid(item) || subItem < 0)
    return FALSE;
  auto& texts = m_items[static_cast<size_t>(item)].texts;
  // Rows grow on demand: writing sub-item 3 of a row with one text makes four, with 1 and 2 empty.
  // GetItemText returns an empty string for a text not yet there, so short rows need no filling.
  if (texts.size() <= static_cast<size_t>(subItem))
    texts.resize(static_cast<size_t>(subItem) + 1);
  const CString value(text ? text : u"");
  // Writing the same text again sends nothing, so a handler that writes back an equal value does
  // not start another round of notices.
  if (texts[static_cast<size_t>(subItem)] == value)
    return TRUE;
  texts[static_cast<size_t>(subItem)] = value;
  NotifyChange(WindowChange::ItemText, item);
  // The parent hears only of a changed label; the other sub-items are reported through
  // NotifyChange alone.
  if (subItem == 0)
    NotifyFieldChanged(item, LVIF_TEXT);
  return TRUE;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  if (!Valid(item) || subItem < 0)
    return CString();
  const auto& texts = m_items[static_cast<size_t>(item)].texts;
  return static_cast<size_t>(subItem) < texts.size() ? texts[static_cast<size_t>(subItem)]
                                                     : CString();
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  if (!Valid(item))
    return FALSE;
  if (m_items[static_cast<size_t>(item)].data == data)
    return TRUE;
  m_items[static_cast<size_t>(item)].data = data;
  NotifyChange(WindowChange::ItemText, item);
  NotifyFieldChanged(item, LVIF_PARAM);
  return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  return Valid(item) ? m_items[static_cast<size_t>(item)].data : 0;
}

BOOL CListCtrl::SetItemImage(int item, int image) {
  if (!Valid(item))
    return FALSE;
  if (m_items[static_cast<size_t>(item)].image == image)
    return TRUE;
  m_items[static_cast<size_t>(item)].image = image;
  NotifyChange(WindowChange::ItemText, item);
  NotifyFieldChanged(item, LVIF_IMAGE);
  return TRUE;
}

int CListCtrl::GetItemImage(int item) const {
  return Valid(item) ? m_items[static_cast<size_t>(item)].image : 0;
}

// ---- State ------------------------------------------------------------------------------

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  return Valid(item) ? m_items[static_cast<size_t>(item)].state & mask : 0;
}

// Replaces the bits in `mask` and keeps the rest: state 0x1002 (unchecked, selected) with 0x2000
// under mask 0xF000 becomes 0x2002 (checked, selected). The index is not tested here, so callers
// must pass a valid one.
void CListCtrl::ChangeState(int item, UINT state, UINT mask) {
  const UINT oldState = m_items[static_cast<size_t>(item)].state;
  const UINT newState = (oldState & ~mask) | (state & mask);
  if (newState == oldState)
    return;
  // Stored before the notices go out, so a handler that asks for the state gets the new one.
  m_items[static_cast<size_t>(item)].state = newState;
  NotifyChange(WindowChange::ItemState, item);
  NMLISTVIEW change;
  change.iItem = item;
  change.uChanged = LVIF_STATE;
  change.uOldState = oldState;
  change.uNewState = newState;
  change.lParam = static_cast<LPARAM>(m_items[static_cast<size_t>(item)].data);
  SendNotify(change.hdr, LVN_ITEMCHANGED);
}

void CListCtrl::NotifyFieldChanged(int item, UINT field) {
  NMLISTVIEW change;
  change.iItem = item;
  change.uChanged = field;
  change.lParam = static_cast<LPARAM>(m_items[static_cast<size_t>(item)].data);
  SendNotify(change.hdr, LVN_ITEMCHANGED);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  // Item -1 means all items. In a single-selection list each step clears the one before, so
  // selecting all of three items ends with only item 2 selected.
  if (item == -1) {
    for (int i = 0; i < GetItemCount(); ++i)
      SetItemState(i, state, mask);
    return TRUE;
  }
  if (!Valid(item))
    return FALSE;
  // Runs only when the selected bit is being set; clearing it, or changing other bits, leaves the
  // other items alone. The old selection goes first, so the notice for the new item never finds
  // two selected.
  if ((mask & state & LVIS_SELECTED) && IsSingleSelection()) {
    for (int i = 0; i < GetItemCount(); ++i)
      if (i != item && (m_items[static_cast<size_t>(i)].state & LVIS_SELECTED))
        ChangeState(i, 0, LVIS_SELECTED);
    // The notices just sent may have led a handler to shorten the list.
    if (!Valid(item))
      return FALSE;
  }
  ChangeState(item, state, mask);
  return TRUE;
}

BOOL CListCtrl::SetItemState(int item, const LVITEMW* record) {
  return record ? SetItemState(item, record->state, record->stateMask) : FALSE;
}

BOOL CListCtrl::GetCheck(int item) const {
  // State image 1 gives 0 and image 2 gives 1. An item without a state image, or an invalid index,
  // gives -1, which counts as true in a plain condition, so compare with TRUE.
  return static_cast<BOOL>(STATEIMAGEMASKTOINDEX(GetItemState(item, LVIS_STATEIMAGEMASK))) - 1;
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
  // Works through SetItemState, so -1 sets every item. It does not ask whether the list shows
  // check boxes; UserCheck does.
  return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// ---- Selection ------------------------------------------------------------------------------

UINT CListCtrl::GetSelectedCount() const {
  return static_cast<UINT>(std::count_if(m_items.begin(), m_items.end(), [](const Item& i) {
    return (i.state & LVIS_SELECTED) != 0;
  }));
}

int CListCtrl::GetNextItem(int start, int flags) const {
  // The search starts after `start`, so -1 includes item 0. With items 1 and 4 selected,
  // LVNI_SELECTED gives 4 from 1 and -1 from 4.
  for (int i = std::max(start + 1, 0); i < GetItemCount(); ++i) {
    const UINT state = m_items[static_cast<size_t>(i)].state;
    // Flags add up: with both given, an item must be selected and focused. With neither, the next
    // item is returned.
    if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED))
      continue;
    if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED))
      continue;
    return i;
  }
  return -1;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  const int first = GetNextItem(-1, LVNI_SELECTED);
  return first < 0 ? nullptr : ToPosition(first);
}

// Returns the item that `position` names and moves `position` on to the next selected one. With
// items 0 and 3 selected, it starts at 1, returns 0 and becomes 4, then returns 3 and becomes
// null. The caller may deselect the returned item, since the next is already found, but deleting
// it shifts the index held in `position`.
int CListCtrl::GetNextSelectedItem(POSITION& position) const {
  const int item = FromPosition(position);
  const int next = GetNextItem(item, LVNI_SELECTED);
  position = next < 0 ? nullptr : ToPosition(next);
  return item;
}

// Returns a copy of the indices, so the selection may change while the caller walks it. When
// deleting, go from the last to the first, or the remaining indices no longer match.
std::vector<int> CListCtrl::GetSelectedItems() const {
  std::vector<int> items;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED))
    items.push_back(i);
  return items;
}

// ---- Styles, images, order ----------------------------------------------------------------------

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
  const DWORD old = m_exStyle;
  if (old == exStyle)
    return old;
  // Stored before the state images change, because HasCheckBoxes is asked below about the new
  // style and `old` about the previous one.
  m_exStyle = exStyle;
  NotifyChange(WindowChange::Style);
  const bool hadBoxes = (old & LVS_EX_CHECKBOXES) != 0;
  // Only items without a state image get the unchecked one, so an image set beforehand survives.
  if (HasCheckBoxes() && !hadBoxes) {
    for (int i = 0; i < GetItemCount(); ++i)
      if (GetItemState(i, LVIS_STATEIMAGEMASK) == 0)
        ChangeState(i, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
  } else if (!HasCheckBoxes() && hadBoxes) {
    // Removing the boxes also removes the checks: switching them off and on again leaves all items
    // unchecked.
    for (int i = 0; i < GetItemCount(); ++i)
      ChangeState(i, 0, LVIS_STATEIMAGEMASK);
  }
  return old;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int type) {
  // There are three slots, 0 to 2. A null result means either a bad type or an empty slot.
  if (type < 0 || type > 2)
    return nullptr;
  CImageList* old = m_images[type];
  m_images[type] = list;
  if (old != list)
    NotifyChange(WindowChange::ImageList, type);
  return old;
}

CImageList* CListCtrl::GetImageList(int type) const {
  return type >= 0 && type <= 2 ? m_images[type] : nullptr;
}

BOOL CListCtrl::SortItems(PFNLVCOMPARE compare, DWORD_PTR context) {
  if (!compare)
    return FALSE;
  // The callback receives the two items' data values, not their indices or texts, so the data must
  // be enough to order them. Items that compare equal keep their order, which lets a sort by one
  // column follow a sort by another. The callback must be consistent, or the result of the sort is
  // undefined.
  std::stable_sort(m_items.begin(), m_items.end(), [&](const Item& a, const Item& b) {
    return compare(static_cast<LPARAM>(a.data), static_cast<LPARAM>(b.data),
                   static_cast<LPARAM>(context)) < 0;
  });
  NotifyItems(ItemsEdit::Reset);
  return TRUE;
}

BOOL CListCtrl::EnsureVisible(int item, BOOL) {
  // Nothing is scrolled; the answer only says whether the item exists.
  return Valid(item) ? TRUE : FALSE;
}

// ---- User actions
// ---------------------------------------------------------------------------------

void CListCtrl::RequireItem(int item, const char* action) const {
  if (!Valid(item))
    throw UserActionRefused(std::string(action) + ": list " + std::to_string(GetDlgCtrlID()) +
                            " has no item " + std::to_string(item));
}

void CListCtrl::UserSelect(int item, UserSelectMode mode) {
  RequireUserInput("select");
  // In Replace mode -1 stands for a click beside the items and clears the selection. The other
  // modes need a real item.
  if (item != -1 || mode != UserSelectMode::Replace)
    RequireItem(item, "select");
  switch (mode) {
  case UserSelectMode::Replace:
    // The clicked item is skipped here; if it is already selected, it stays so and sends no
    // notice.
    for (int i = 0; i < GetItemCount(); ++i)
      if (i != item && (m_items[static_cast<size_t>(i)].state & LVIS_SELECTED))
        ChangeState(i, 0, LVIS_SELECTED);
    // Skips -1, and also an item that vanished while the others were being deselected.
    if (Valid(item))
      SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    break;
  case UserSelectMode::Toggle:
    // The XOR flips the selected bit alone: selected gives 0, unselected gives LVIS_SELECTED. In a
    // single-selection list, SetItemState then clears the others.
    SetItemState(item, GetItemState(item, LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
    break;
  case UserSelectMode::Add:
    SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    break;
  }
}

void CListCtrl::UserCheck(int item, bool checked) {
  RequireUserInput("check");
  RequireItem(item, "check");
  if (!HasCheckBoxes())
    throw UserActionRefused("check: list " + std::to_string(GetDlgCtrlID()) +
                            " has no check boxes");
  SetCheck(item, checked ? TRUE : FALSE);
}

// Sends the double click only and leaves the selection as it is. Item -1 is a double click beside
// the items, for which the record keeps its default state and data. The handler's result is passed
// back.
LRESULT CListCtrl::UserDoubleClick(int item) {
  RequireUserInput("double-click");
  if (item != -1)
    RequireItem(item, "double-click");
  NMITEMACTIVATE activate;
  activate.iItem = item;
  if (Valid(item)) {
    activate.uNewState = activate.uOldState = m_items[static_cast<size_t>(item)].state;
    activate.lParam = static_cast<LPARAM>(m_items[static_cast<size_t>(item)].data);
  }
  return SendNotify(activate.hdr, NM_DBLCLK);
}

void CListCtrl::UserClickColumn(int column) {
  RequireUserInput("click column");
  if (column < 0 || column >= GetColumnCount())
    throw UserActionRefused("click column: list " + std::to_string(GetDlgCtrlID()) +
                            " has no column " + std::to_string(column));
  NMLISTVIEW click;
  // A heading belongs to no item. The list does not sort itself; the parent can call SortItems in
  // its handler.
  click.iItem = -1;
  click.iSubItem = column;
  SendNotify(click.hdr, LVN_COLUMNCLICK);
}

// ---- Messages
// ---------------------------------------------------------------------------------------

LRESULT CListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Conversion through a signed type keeps -1, which stands for all items in LVM_SETITEMSTATE and
  // for the start in LVM_GETNEXTITEM.
  const int item = static_cast<int>(static_cast<std::intptr_t>(wParam));
  switch (message) {
  case LVM_GETITEMCOUNT:
    return GetItemCount();
  case LVM_DELETEITEM:
    return DeleteItem(item);
  case LVM_DELETEALLITEMS:
    return DeleteAllItems();
  case LVM_GETNEXTITEM:
    return GetNextItem(item, static_cast<int>(LOWORD(static_cast<std::uintptr_t>(lParam))));
  case LVM_ENSUREVISIBLE:
    return EnsureVisible(item, static_cast<BOOL>(lParam));
  case LVM_SETITEMSTATE:
    return SetItemState(item, reinterpret_cast<const LVITEMW*>(lParam));
  case LVM_GETITEMSTATE:
    return static_cast<LRESULT>(GetItemState(item, static_cast<UINT>(lParam)));
  case LVM_GETSELECTEDCOUNT:
    return static_cast<LRESULT>(GetSelectedCount());
  case LVM_SETEXTENDEDLISTVIEWSTYLE: {
    const DWORD mask = static_cast<DWORD>(wParam);
    const DWORD style = static_cast<DWORD>(lParam);
    // A zero mask replaces the whole style; otherwise only the masked bits change: 0x21 with mask
    // 0x4 and style 0x4 becomes 0x25.
    return static_cast<LRESULT>(
        SetExtendedStyle(mask ? (m_exStyle & ~mask) | (style & mask) : style));
  }
  case LVM_GETEXTENDEDLISTVIEWSTYLE:
    return static_cast<LRESULT>(m_exStyle);
  default:
    return CWnd::WindowProc(message, wParam, lParam);
  }
}

bool CListCtrl::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::ListView;
}

void CListCtrl::ClearModel() {
  // The notice must come before the items go. The rest is reset without one, and the image lists
  // are only forgotten, not deleted.
  if (m_hWnd && !m_items.empty())
    NotifyChange(WindowChange::ItemsRemoving);
  m_columns.clear();
  m_items.clear();
  m_exStyle = 0;
  m_images[0] = m_images[1] = m_images[2] = nullptr;
}

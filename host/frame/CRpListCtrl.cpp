/*
 * Keeps each row tied to its object through the row data, which holds a position in m_objects plus
 * one, so sorting can move rows while lookups still reach the right object. AddFromVector appends
 * objects and rows together, and the name and external text functions supply the cell texts.
 * Header clicks go through SetSort, which records the choice and has ApplyLastSort reorder the
 * rows. Adding rows or loading a stored sort does not reorder anything, so ApplyLastSort must
 * follow for the sort to show.
 */
#include "host/frame/CRpListCtrl.h"

#include "host/logic/ObjectPropertyUtil.h"
#include "platform/Profile.h"

#include <algorithm>
#include <unordered_map>

CRpListCtrl::CRpListCtrl() = default;

CRpListCtrl::~CRpListCtrl() {
  DestroyWindow();
}

// The current sort serves as the default for entries the profile lacks. A null or empty key turns
// storage off and leaves the sort as it is.
void CRpListCtrl::SetStorage(const char16_t* key, const char16_t* columnEntry,
                             const char16_t* orderEntry) {
  m_storageKey = key ? CString(key) : CString();
  m_columnEntry = columnEntry ? CString(columnEntry) : CString();
  m_orderEntry = orderEntry ? CString(orderEntry) : CString();
  if (m_storageKey.IsEmpty())
    return;
  const int column = GetProfileInt(m_storageKey, m_columnEntry, m_sortColumn);
  const int order = GetProfileInt(m_storageKey, m_orderEntry, m_sortAscending ? 1 : 0);
  // A damaged value gives way to the current sort.
  if (column >= 0)
    m_sortColumn = column;
  if (order == 0 || order == 1)
    m_sortAscending = order == 1;
}

void CRpListCtrl::SetQualified(bool qualified) {
  if (m_qualified == qualified)
    return;
  m_qualified = qualified;
  RetextRows(0);
}

void CRpListCtrl::SetExternalStringFunction(StringFunction function, void* context) {
  m_stringFunction = function;
  m_stringContext = context;
  RetextRows(1);
}

CString CRpListCtrl::ObjectText(const Ref<ARpObject>& object) const {
  if (!object)
    return CString();
  return m_qualified ? ObjectPropertyUtil::GetQualifiedName(object)
                     : ObjectPropertyUtil::GetUnqualifiedName(object);
}

// Rows without an object keep their text, as does column 1 while no string function is set.
void CRpListCtrl::RetextRows(int subItem) {
  for (int item = 0; item < GetItemCount(); ++item) {
    const Ref<ARpObject> object = GetItemObject(item);
    if (!object)
      continue;
    if (subItem == 0)
      SetItemText(item, 0, ObjectText(object));
    else if (m_stringFunction)
      SetItemText(item, 1, m_stringFunction(object, m_stringContext));
  }
}

void CRpListCtrl::AddFromVector(const ObjectVector& objects) {
  m_sorted = false;
  // With no rows left no row refers to the objects kept so far.
  if (GetItemCount() == 0)
    m_objects.clear();
  for (const auto& object : objects) {
    m_objects.push_back(object);
    // The size is read after the push, so the first object gets 1 and 0 stays free to mean no
    // object. A null object still gets a row, with empty text.
    const int item = InsertItem(LVIF_TEXT | LVIF_PARAM, GetItemCount(), ObjectText(object), 0, 0, 0,
                                static_cast<LPARAM>(m_objects.size()));
    if (item >= 0 && m_stringFunction && object)
      SetItemText(item, 1, m_stringFunction(object, m_stringContext));
  }
}

void CRpListCtrl::ApplyLastSort() {
  m_sorted = true;
  const int count = GetItemCount();
  if (count < 2)
    return;
  // A stored column can exceed the columns present: with 2 columns, a stored 5 sorts by column 0
  // while m_sortColumn stays 5.
  const int column = m_sortColumn < std::max(GetColumnCount(), 1) ? m_sortColumn : 0;
  std::unordered_map<DWORD_PTR, CString> texts;
  texts.reserve(static_cast<size_t>(count));
  // The sort callback receives row data, not row numbers, so the texts are collected by row data
  // before any row moves.
  for (int item = 0; item < count; ++item)
    texts.emplace(GetItemData(item), GetItemText(item, column));
  struct Context {
    const std::unordered_map<DWORD_PTR, CString>* texts;
    bool ascending;
  } context{&texts, m_sortAscending};
  auto compare = [](LPARAM a, LPARAM b, LPARAM data) -> int {
    const auto* c = reinterpret_cast<const Context*>(data);
    const CString& ta = c->texts->at(static_cast<DWORD_PTR>(a));
    const CString& tb = c->texts->at(static_cast<DWORD_PTR>(b));
    const int order = ta < tb ? -1 : (tb < ta ? 1 : 0);
    return c->ascending ? order : -order;
  };
  SortItems(compare, reinterpret_cast<DWORD_PTR>(&context));
}

void CRpListCtrl::SetSort(int column, bool ascending) {
  m_sortColumn = column < 0 ? 0 : column;
  m_sortAscending = ascending;
  if (!m_storageKey.IsEmpty()) {
    WriteProfileInt(m_storageKey, m_columnEntry, m_sortColumn);
    WriteProfileInt(m_storageKey, m_orderEntry, m_sortAscending ? 1 : 0);
  }
  ApplyLastSort();
}

bool CRpListCtrl::OnNotifyReflect(NMHDR* header, LRESULT* result) {
  if (header && header->code == LVN_COLUMNCLICK) {
    const auto* record = reinterpret_cast<const NMLISTVIEW*>(header);
    const int column = record->iSubItem;
    // With column 0 ascending, a click on column 0 gives descending, and a click on column 2 gives
    // column 2 ascending.
    SetSort(column, column == m_sortColumn ? !m_sortAscending : true);
  }
  return CListCtrl::OnNotifyReflect(header, result);
}

// The count includes selected rows without an object, so it can exceed the size of `objects`:
// three selected rows, one without an object, give 3 and two objects.
int CRpListCtrl::GetSelectedObjects(ObjectVector& objects) const {
  objects.clear();
  int count = 0;
  for (int item : GetSelectedItems()) {
    ++count;
    if (Ref<ARpObject> object = GetItemObject(item))
      objects.push_back(std::move(object));
  }
  return count;
}

Ref<ARpObject> CRpListCtrl::GetItemObject(int item) const {
  if (item < 0 || item >= GetItemCount())
    return nullptr;
  const DWORD_PTR data = GetItemData(item);
  if (data == 0 || data > m_objects.size())
    return nullptr;
  return m_objects[data - 1];
}

int CRpListCtrl::Find(const Ref<ARpObject>& object) const {
  if (!object)
    return -1;
  // When an object was added more than once, the topmost row wins, which depends on the current
  // sort.
  for (int item = 0; item < GetItemCount(); ++item)
    if (GetItemObject(item) == object)
      return item;
  return -1;
}

void CRpListCtrl::SelectObject(const Ref<ARpObject>& object, void*) {
  const int item = Find(object);
  if (item >= 0)
    SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
}

void CRpListCtrl::ClearSelection() {
  // Item -1 applies the state change to every row at once.
  if (GetItemCount() > 0)
    SetItemState(-1, 0, LVIS_SELECTED);
}

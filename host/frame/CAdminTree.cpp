/*
 * Shows model objects in a tree whose branches are filled when they are first needed. An item's
 * data is the position, counted from 1, of its object in m_objects, and m_filled holds at the same
 * position whether its children have been inserted. FillItem adds one item and marks it
 * expandable; OnItemExpanding and FindObject call FillChildren, which inserts the children through
 * FillItem again, so level limit and filter hold at every depth.
 */
#include "host/frame/CAdminTree.h"

#include "host/model/Business.h"
#include "host/model/Physical.h"

CMultiTreeCtrl::CMultiTreeCtrl() {
  SetMultipleSelection(true);
}

CMultiTreeCtrl::~CMultiTreeCtrl() {
  DestroyWindow();
}

CAdminTree::CAdminTree() {
  SetMultipleSelection(false);
}

CAdminTree::~CAdminTree() {
  // Destroyed here, while this class's members and overrides still exist; in the base destructor
  // they would already be gone when the window's last messages arrive.
  DestroyWindow();
}

void CAdminTree::SetRepository(ACRepository* repository) {
  m_repository = repository;
}

void CAdminTree::SetImageList(CImageList* list, int type) {
  m_imageList = list;
  CTreeCtrl::SetImageList(list, type);
}

void CAdminTree::SetFlag(int flag) {
  m_flag = flag;
  // Bit 0 switches multiple selection, so 3 turns it on and 2 turns it off.
  SetMultipleSelection((flag & 1) != 0);
}

int CAdminTree::GetObjectLevel(const Ref<ARpObject>& object) {
  if (!object)
    return 0;
  // An object without a parent is at level 2 and each ancestor adds one, so a column under table,
  // schema and database is at 5. Null gives 0.
  int level = 2;
  for (const ARpObject* parent = object->GetParent(); parent; parent = parent->GetParent())
    ++level;
  return level;
}

bool CAdminTree::WithinLevel(const Ref<ARpObject>& object) const {
  // A limit of zero or less means no limit. With 3, top-level objects and their direct children
  // pass.
  return m_level <= 0 || GetObjectLevel(object) <= m_level;
}

// Must cover the same types as HasChildren: a type known only here would get no expand button from
// FillItem and would be marked as filled. A null object gives an empty list.
ObjectVector CAdminTree::ChildrenOf(const Ref<ARpObject>& object) {
  ObjectVector children;
  const ARpObject* o = object.Get();
  auto append = [&children](const auto& relation) {
    children.reserve(children.size() + relation.Size());
    for (const auto& child : relation)
      children.emplace_back(child);
  };
  if (const auto* database = dynamic_cast<const ADatabase*>(o))
    append(database->GetSchemas());
  else if (const auto* schema = dynamic_cast<const ASchema*>(o))
    append(schema->GetTables());
  else if (const auto* table = dynamic_cast<const ATable*>(o))
    append(table->GetColumns());
  else if (const auto* model = dynamic_cast<const ABusinessModel*>(o))
    append(model->GetLogicalTables());
  else if (const auto* logical = dynamic_cast<const ALogicalTable*>(o)) {
    append(logical->GetAttributes());
    append(logical->GetSources());
  }
  return children;
}

bool CAdminTree::HasChildren(const Ref<ARpObject>& object) {
  const ARpObject* o = object.Get();
  if (const auto* database = dynamic_cast<const ADatabase*>(o))
    return database->GetSchemas().Size() > 0;
  if (const auto* schema = dynamic_cast<const ASchema*>(o))
    return schema->GetTables().Size() > 0;
  if (const auto* table = dynamic_cast<const ATable*>(o))
    return table->GetColumns().Size() > 0;
  if (const auto* model = dynamic_cast<const ABusinessModel*>(o))
    return model->GetLogicalTables().Size() > 0;
  if (const auto* logical = dynamic_cast<const ALogicalTable*>(o))
    return logical->GetAttributes().Size() + logical->GetSources().Size() > 0;
  return false;
}

HTREEITEM CAdminTree::FillItem(const Ref<ARpObject>& object, HTREEITEM parent, HTREEITEM after) {
  if (!object || !WithinLevel(object))
    return nullptr;
  if (m_filterFunction && !m_filterFunction(m_filterContext, object))
    return nullptr;
  // With no item left no item refers to the objects kept so far.
  if (GetCount() == 0) {
    m_objects.clear();
    m_filled.clear();
  }
  // The item's data (its object's place in m_objects, from 1) is set as it
  // is inserted, so that the one notification finds the item complete.
  m_objects.push_back(object);
  m_filled.push_back(false);
  HTREEITEM item = InsertItem(TVIF_TEXT | TVIF_PARAM, object->GetName(), 0, 0, 0, 0,
                              static_cast<LPARAM>(m_objects.size()), parent, after);
  if (!item) {
    // Both vectors are rolled back together, or later positions in them would no longer match.
    m_objects.pop_back();
    m_filled.pop_back();
    return nullptr;
  }
  // Children are filled when the item expands; until then the item only
  // says that it may have some.
  const bool childrenWithinLevel = m_level <= 0 || GetObjectLevel(object) < m_level;
  // HasChildren does not ask the filter, so the button may promise children that are all rejected;
  // FillChildren then takes it away.
  if (childrenWithinLevel && HasChildren(object))
    SetItemHasChildren(item, true);
  else
    m_filled.back() = true;
  return item;
}

void CAdminTree::FillChildren(HTREEITEM item) {
  const DWORD_PTR data = GetItemData(item);
  if (data == 0 || data > m_objects.size() || m_filled[data - 1])
    return;
  // Set before inserting, so that expanding the item again in the meantime does not add the
  // children twice.
  m_filled[data - 1] = true;
  // A copy, not a reference: FillItem appends to m_objects, which may move its elements.
  const Ref<ARpObject> object = m_objects[data - 1];
  bool any = false;
  for (const auto& child : ChildrenOf(object))
    if (FillItem(child, item, TVI_LAST))
      any = true;
  if (!any)
    SetItemHasChildren(item, false);
}

bool CAdminTree::OnItemExpanding(HTREEITEM item, UINT action) {
  if (action == TVE_EXPAND)
    FillChildren(item);
  return CMultiTreeCtrl::OnItemExpanding(item, action);
}

// With flag set, items without an object are left out and both lists match by index. Otherwise
// such items appear in `items` alone and the lists can differ in length; the result counts items.
int CAdminTree::GetSelection(std::vector<HTREEITEM>& items, ObjectVector& objects,
                             bool flag) const {
  items.clear();
  objects.clear();
  std::vector<HTREEITEM> selected = GetSelectedItems();
  if (selected.empty() && GetSelectedItem())
    selected.push_back(GetSelectedItem());
  for (HTREEITEM item : selected) {
    Ref<ARpObject> object = GetItemObject(item);
    if (flag && !object)
      continue;
    items.push_back(item);
    if (object)
      objects.push_back(std::move(object));
  }
  return static_cast<int>(items.size());
}

void CAdminTree::ClearSelection() {
  SelectItem(nullptr);
}

Ref<ARpObject> CAdminTree::GetItemObject(HTREEITEM item) const {
  if (!item || !IsItem(item))
    return nullptr;
  const DWORD_PTR data = GetItemData(item);
  if (data == 0 || data > m_objects.size())
    return nullptr;
  return m_objects[data - 1];
}

HTREEITEM CAdminTree::FindChildWithObject(HTREEITEM parent, const Ref<ARpObject>& object) const {
  HTREEITEM child = parent == TVI_ROOT ? GetRootItem() : GetChildItem(parent);
  for (; child; child = GetNextSiblingItem(child))
    if (GetItemObject(child) == object)
      return child;
  return nullptr;
}

// Collects the object and its ancestors, then descends from the root items, filling each branch on
// the way so that unexpanded ones are searched too. Gives null when the object or an ancestor has
// no item, for instance because the filter or level limit excludes it.
HTREEITEM CAdminTree::FindObject(const Ref<ARpObject>& object) {
  if (!object)
    return nullptr;
  std::vector<Ref<ARpObject>> path;
  for (ARpObject* o = object.Get(); o; o = o->GetParent())
    path.emplace_back(o);
  HTREEITEM item = TVI_ROOT;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (item != TVI_ROOT)
      FillChildren(item);
    item = FindChildWithObject(item, *it);
    if (!item)
      return nullptr;
  }
  return item;
}

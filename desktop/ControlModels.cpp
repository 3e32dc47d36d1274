/*
 * Serves a list control and a tree control to Qt's views, asking the control for each text, icon
 * and check state at the moment a view wants it. The models keep counts, item handles and row
 * numbers of their own, because Qt needs those to change inside begin/end pairs while the control
 * changes at its own pace. OnEvent does this translation: a removal is told before the control
 * drops the item, an insertion once the item is there. When everything is to go, a reset is opened
 * and m_resetting stays set until a later event closes it; rowCount answers 0 meanwhile. The tree
 * model also indexes children on demand and gathers appended items until Flush.
 */
#include "desktop/ControlModels.h"

#include "desktop/ObjectText.h"
#include "host/frame/CAdminTree.h"
#include "host/frame/CRpListCtrl.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <algorithm>

// ---- List ------------------------------------------------------------------------

ListControlModel::ListControlModel(CListCtrl& list, QObject* parent)
    : QAbstractItemModel(parent), m_list(list), m_rows(list.GetItemCount()),
      m_columns(std::max(1, list.GetColumnCount())) {}

void ListControlModel::OnEvent(const WindowEvent& event) {
  switch (event.change) {
  case WindowChange::ItemsRemoving:
    if (event.index >= 0 && event.index < m_rows) {
      // This event comes before the list drops the item, so m_rows runs one ahead: of 5 rows it
      // becomes 4, which the later Removed event compares with the list's own count.
      beginRemoveRows({}, event.index, event.index);
      --m_rows;
      endRemoveRows();
    } else if (event.index < 0 && !m_resetting) {
      // A negative index means all rows go. The reset is left open, so that no view reads rows
      // while the list empties; m_resetting keeps a second event from opening it twice.
      beginResetModel();
      m_resetting = true;
    }
    return;
  case WindowChange::Items:
    // An index equal to m_rows is an append. An index outside the range falls through to a full
    // reset.
    if (event.edit == ItemsEdit::Inserted && event.index >= 0 && event.index <= m_rows) {
      beginInsertRows({}, event.index, event.index);
      ++m_rows;
      endInsertRows();
      return;
    }
    if (event.edit == ItemsEdit::Removed && m_rows == m_list.GetItemCount())
      return; // told before the removal
    // Reuses a reset opened by ItemsRemoving, or opens one now; either way it begins before m_rows
    // changes.
    if (!m_resetting)
      beginResetModel();
    m_resetting = false;
    m_rows = m_list.GetItemCount();
    endResetModel();
    return;
  case WindowChange::Columns:
  case WindowChange::Destroyed:
    if (!m_resetting)
      beginResetModel();
    m_resetting = false;
    // A list whose window is gone is taken as empty. The columns stay at 1 or more, so a list
    // without columns still has a column 0 to show its items in.
    m_rows = m_list.GetSafeHwnd() ? m_list.GetItemCount() : 0;
    m_columns = std::max(1, m_list.GetColumnCount());
    endResetModel();
    return;
  case WindowChange::ItemText:
  case WindowChange::ItemState:
    if (event.index >= 0 && event.index < m_rows)
      emit dataChanged(index(event.index, 0), index(event.index, m_columns - 1));
    return;
  case WindowChange::Style:
  case WindowChange::ImageList:
    // With no rows, index(0, 0) would be invalid and there is nothing to repaint.
    if (m_rows > 0)
      emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
    return;
  default:
    return;
  }
}

QModelIndex ListControlModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= m_rows || column < 0 || column >= m_columns)
    return {};
  return createIndex(row, column);
}

QModelIndex ListControlModel::parent(const QModelIndex&) const {
  return {};
}

int ListControlModel::rowCount(const QModelIndex& parent) const {
  // m_rows still holds the old count during a reset, hence the test of m_resetting.
  return parent.isValid() || m_resetting ? 0 : m_rows;
}

int ListControlModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_columns;
}

const ARpObject* ListControlModel::ObjectAt(int row) const {
  const auto* objects = dynamic_cast<const CRpListCtrl*>(&m_list);
  return objects ? objects->GetItemObject(row).Get() : nullptr;
}

QVariant ListControlModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // Checked against the list itself, not m_rows, since the two can differ between an event and the
  // change it announces.
  if (!index.isValid() || row >= m_list.GetItemCount())
    return {};
  if (role == Qt::DisplayRole)
    return ToQString(m_list.GetItemText(row, index.column()));
  if (role == Qt::DecorationRole || role == Qt::ToolTipRole || role == Qt::ForegroundRole) {
    const ARpObject* object = ObjectAt(row);
    if (!object)
      return {};
    const bool unusable = m_unusable && m_unusable(*object);
    if (role == Qt::ToolTipRole) {
      // Plain names can be alike; the qualified one tells the rows apart.
      const QString name = KindName(*object) + ": " + QualifiedName(*object);
      return unusable ? name + "\n" +
                            QObject::tr("Cannot take the replacement: its chain of joins "
                                        "would break.")
                      : name;
    }
    if (role == Qt::ForegroundRole)
      return unusable ? QVariant(QApplication::palette().brush(QPalette::Disabled, QPalette::Text))
                      : QVariant();
    if (index.column() != 0)
      return {};
    return unusable ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)
                    : ObjectIcon(*object);
  }
  if (role == Qt::CheckStateRole && index.column() == 0 && m_list.HasCheckBoxes()) {
    // A value below 0 means that the row has no check box; without a check state the view draws
    // none.
    const BOOL check = m_list.GetCheck(row);
    if (check < 0)
      return {};
    return check ? Qt::Checked : Qt::Unchecked;
  }
  return {};
}

QVariant ListControlModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Uses the list's own column count, because m_columns is 1 even when the list has no column to
  // ask for a heading.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= m_list.GetColumnCount())
    return {};
  return ToQString(m_list.GetColumnInfo(section).heading);
}

Qt::ItemFlags ListControlModel::flags(const QModelIndex& index) const {
  // Not Qt::ItemIsUserCheckable: the view hands a click on a check box to
  // the list (UserCheck), which changes the state and notifies the page.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- Tree ------------------------------------------------------------------------

TreeControlModel::TreeControlModel(CTreeCtrl& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree) {}

TreeControlModel::Children& TreeControlModel::ChildrenOf(HTREEITEM parent) const {
  auto found = m_children.find(parent);
  if (found != m_children.end())
    return found->second;
  // The entry is made even for a parent without children: from then on it counts as known, and
  // later insertions under it are told to the views.
  Children& children = m_children[parent];
  for (HTREEITEM c = parent ? m_tree.GetChildItem(parent) : m_tree.GetRootItem(); c;
       c = m_tree.GetNextSiblingItem(c)) {
    children.rows.emplace(c, static_cast<int>(children.items.size()));
    children.items.push_back(c);
  }
  return children;
}

size_t TreeControlModel::IndexedItems() const {
  size_t count = 0;
  for (const auto& [parent, children] : m_children)
    count += children.items.size();
  return count;
}

int TreeControlModel::RowOf(HTREEITEM item) const {
  // Indexes the siblings if they were not yet. An appended item that still waits in m_pending has
  // no row and gives -1.
  const Children& siblings = ChildrenOf(m_tree.GetParentItem(item));
  auto found = siblings.rows.find(item);
  return found == siblings.rows.end() ? -1 : found->second;
}

// Looks up without indexing anything, unlike RowOf. The invalid index it returns for null is Qt's
// root, which the insert and remove calls rely on for top-level items.
QModelIndex TreeControlModel::KnownIndex(HTREEITEM item) const {
  if (!item)
    return {};
  auto siblings = m_children.find(m_tree.GetParentItem(item));
  if (siblings == m_children.end())
    return {};
  auto row = siblings->second.rows.find(item);
  if (row == siblings->second.rows.end())
    return {};
  return createIndex(row->second, 0, item);
}

QModelIndex TreeControlModel::IndexOf(HTREEITEM item) {
  // Gives waiting appended items their rows first, otherwise one of them would not be found.
  Flush();
  if (!item || !m_tree.IsItem(item) || m_resetting)
    return {};
  const int row = RowOf(item);
  return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

void TreeControlModel::Forget(HTREEITEM item) {
  auto found = m_children.find(item);
  if (found == m_children.end())
    return;
  // Only the children of indexed parents can have indexed children.
  const std::vector<HTREEITEM> items = std::move(found->second.items);
  m_children.erase(found);
  for (HTREEITEM child : items)
    Forget(child);
}

void TreeControlModel::Inserted(HTREEITEM item) {
  const HTREEITEM parent = m_tree.GetParentItem(item);
  // m_pending serves one parent at a time, so an insertion under another parent tells the waiting
  // ones first.
  if (!m_pending.items.empty() && m_pending.parent != parent)
    Flush();
  auto found = m_children.find(parent);
  if (found == m_children.end())
    return; // no view knows this parent's children yet
  // The last sibling is an append and only waits here; rowCount keeps the old count until Flush.
  // An item placed before others is told at once.
  if (!m_tree.GetNextSiblingItem(item)) {
    m_pending.parent = parent;
    m_pending.items.push_back(item);
    return;
  }
  // Rows are counted in the control, which already has the waiting items, so the index must have
  // them too before a row is inserted.
  Flush();
  Children& children = found->second;
  int row = 0;
  for (HTREEITEM c = m_tree.GetPrevSiblingItem(item); c; c = m_tree.GetPrevSiblingItem(c))
    ++row;
  beginInsertRows(KnownIndex(parent), row, row);
  children.items.insert(children.items.begin() + row, item);
  // Numbers the new item and moves those behind it: inserting at row 1 of 3 writes rows 1, 2 and
  // 3.
  for (size_t i = static_cast<size_t>(row); i < children.items.size(); ++i)
    children.rows[children.items[i]] = static_cast<int>(i);
  endInsertRows();
}

void TreeControlModel::Flush() {
  if (m_pending.items.empty())
    return;
  // Emptied before the views are told, so that a Flush reached from their reaction finds nothing
  // to tell twice.
  std::vector<HTREEITEM> items = std::move(m_pending.items);
  m_pending.items.clear();
  auto found = m_children.find(m_pending.parent);
  // The parent is no longer indexed, so the items can be dropped; ChildrenOf will read them from
  // the control when a view asks.
  if (found == m_children.end())
    return;
  Children& children = found->second;
  // Appended rows follow the known ones: with 3 known and 2 waiting, rows 3 to 4 are inserted.
  const int first = static_cast<int>(children.items.size());
  beginInsertRows(KnownIndex(m_pending.parent), first, first + static_cast<int>(items.size()) - 1);
  for (HTREEITEM item : items) {
    children.rows.emplace(item, static_cast<int>(children.items.size()));
    children.items.push_back(item);
  }
  endInsertRows();
}

void TreeControlModel::Removing(HTREEITEM item) {
  const HTREEITEM parent = m_tree.GetParentItem(item);
  auto found = m_children.find(parent);
  if (found == m_children.end())
    return;
  auto row = found->second.rows.find(item);
  if (row == found->second.rows.end())
    return;
  const int r = row->second;
  // Comes before the index is touched, since the views may still look up the item and what lies
  // beneath it.
  beginRemoveRows(KnownIndex(parent), r, r);
  Forget(item);
  // Looked up again, because views reacting to beginRemoveRows may index more parents, and a map
  // that grows can invalidate `found`.
  Children& children = m_children[parent];
  children.rows.erase(item);
  children.items.erase(children.items.begin() + r);
  for (size_t i = static_cast<size_t>(r); i < children.items.size(); ++i)
    children.rows[children.items[i]] = static_cast<int>(i);
  endRemoveRows();
}

void TreeControlModel::Reordered(HTREEITEM parent) {
  if (!m_children.count(parent))
    return;
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  // Dropping the entry and making it again reads the new order from the control.
  m_children.erase(parent);
  ChildrenOf(parent);
  QModelIndexList after;
  // Handles survive the reordering, so each persistent index finds its item's new row through its
  // handle. An item that has gone maps to an invalid index.
  for (const QModelIndex& index : before)
    after.push_back(IndexOf(ItemOf(index)).siblingAtColumn(index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

void TreeControlModel::OnEvent(const WindowEvent& event) {
  // Skips the Flush below, which is what lets a run of appends gather into one insertion.
  if (event.change == WindowChange::Items && event.edit == ItemsEdit::Inserted && event.treeItem) {
    Inserted(event.treeItem);
    return;
  }
  Flush();
  switch (event.change) {
  case WindowChange::ItemsRemoving:
    if (event.treeItem) {
      Removing(event.treeItem);
    } else if (!m_resetting) {
      beginResetModel();
      m_resetting = true;
    }
    return;
  case WindowChange::Items:
    if (event.edit == ItemsEdit::Removed)
      return; // told before the removal
    // A reset that names an item concerns the order of its children and keeps the rest of the
    // tree; without an item the whole model is reset.
    if (event.edit == ItemsEdit::Reset && event.treeItem && !m_resetting) {
      Reordered(event.treeItem);
      return;
    }
    [[fallthrough]];
  case WindowChange::Destroyed:
    if (!m_resetting)
      beginResetModel();
    m_resetting = false;
    m_children.clear();
    endResetModel();
    return;
  case WindowChange::ItemText:
    // An item that no view has indexed needs no repaint, and KnownIndex avoids indexing it for
    // that.
    if (QModelIndex index = KnownIndex(event.treeItem); index.isValid())
      emit dataChanged(index, index);
    return;
  default:
    return;
  }
}

QModelIndex TreeControlModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || m_resetting)
    return {};
  // Asking for a child or a row count is what indexes a parent's children.
  const Children& children = ChildrenOf(ItemOf(parent));
  if (row >= static_cast<int>(children.items.size()))
    return {};
  return createIndex(row, 0, children.items[static_cast<size_t>(row)]);
}

QModelIndex TreeControlModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || m_resetting)
    return {};
  const HTREEITEM parent = m_tree.GetParentItem(ItemOf(child));
  if (!parent)
    return {};
  const int row = RowOf(parent);
  return row < 0 ? QModelIndex() : createIndex(row, 0, parent);
}

int TreeControlModel::rowCount(const QModelIndex& parent) const {
  if (m_resetting || parent.column() > 0)
    return 0;
  return static_cast<int>(ChildrenOf(ItemOf(parent)).items.size());
}

int TreeControlModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool TreeControlModel::hasChildren(const QModelIndex& parent) const {
  if (m_resetting)
    return false;
  // Answered by the control, so that drawing the expand sign does not index children, as rowCount
  // would.
  if (!parent.isValid())
    return m_tree.GetRootItem() != nullptr;
  return m_tree.ItemHasChildren(ItemOf(parent)) != FALSE;
}

QVariant TreeControlModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid())
    return {};
  if (role == Qt::DisplayRole)
    return ToQString(m_tree.GetItemText(ItemOf(index)));
  if (role != Qt::DecorationRole && role != Qt::ToolTipRole)
    return {};
  const auto* objects = dynamic_cast<const CAdminTree*>(&m_tree);
  const Ref<ARpObject> object = objects ? objects->GetItemObject(ItemOf(index)) : nullptr;
  if (!object)
    return {};
  if (role == Qt::ToolTipRole)
    return KindName(*object) + ": " + QualifiedName(*object);
  return ObjectIcon(*object);
}

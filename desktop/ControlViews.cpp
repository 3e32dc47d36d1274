/*
 * Shows the list and tree controls as Qt tree views, with the controls deciding what is selected,
 * checked and expanded. Clicks and keys go through the owner's Act to the control's User methods,
 * while selectionCommand keeps Qt from selecting on its own. The result comes back as a
 * WindowEvent: OnEvent updates the model first, since the Sync methods need its rows, and then
 * copies the control's state into the view. The tree view sets m_fromModel around its own
 * expanding and scrolling, so that these are not sent to the control as if the user had done them.
 */
#include "desktop/ControlViews.h"

#include "desktop/DialogView.h"
#include "host/frame/CRpListCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// A single-selection control ignores the modifiers. Control is tested before Shift, so both
// together toggle; Shift alone asks to add the clicked item.
UserSelectMode ModeOf(Qt::KeyboardModifiers modifiers, bool multiple) {
  if (!multiple)
    return UserSelectMode::Replace;
  if (modifiers & Qt::ControlModifier)
    return UserSelectMode::Toggle;
  if (modifiers & Qt::ShiftModifier)
    return UserSelectMode::Add;
  return UserSelectMode::Replace;
}

/// Space on a view's focused item that is not selected selects it (with
/// Control, toggles it in a list of several choices): a list whose rows
/// were made again has no selection, and the arrow keys alone cannot
/// select the only row left.
bool SpaceSelects(const QKeyEvent* event) {
  // Shift or Alt with Space is refused and left to the caller's other handling; the keypad flag
  // does not matter.
  return event->key() == Qt::Key_Space &&
         !(event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier));
}

} // namespace

void FocusFrameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // The style's own focus mark is taken out of a copy of the option, and a dashed frame is drawn
  // over the finished cell instead.
  QStyleOptionViewItem plain = option;
  plain.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, plain, index);
  if (!(option.state & QStyle::State_HasFocus))
    return;
  // On a selected row the frame takes the text colour, because the highlight colour would vanish
  // against the selected background.
  const QPalette::ColorRole role =
      option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Highlight;
  painter->save();
  painter->setPen(QPen(option.palette.color(QPalette::Active, role), 1, Qt::DashLine));
  painter->setBrush(Qt::NoBrush);
  // A one-pixel outline reaches one pixel past the rectangle's width and height: 100 by 20 would
  // cover 101 by 21, so both are reduced by 1 to stay inside the cell.
  painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

// ---- List ------------------------------------------------------------------------

ListControlView::ListControlView(CListCtrl& list, DialogView& owner, QWidget* parent)
    : QTreeView(parent), m_list(list), m_owner(owner), m_model(list, this) {
  // Must come first: the selection model that the Sync calls below use is made for this model.
  setModel(&m_model);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  header()->setStretchLastSection(true);
  header()->setSectionsClickable(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    m_owner.Act([&] { m_list.UserClickColumn(column); });
    SyncSortIndicator();
  });
  setItemDelegate(new FocusFrameDelegate(this));
  // Before SyncSortIndicator, which shows no mark while SyncColumns has the header hidden.
  SyncColumns();
  SyncAllSelection();
  SyncSortIndicator();
}

void ListControlView::SyncSortIndicator() {
  const auto* sorted = dynamic_cast<const CRpListCtrl*>(&m_list);
  // Only a CRpListCtrl can tell its sorting. The column is checked against the count, as the
  // sorted column may no longer exist.
  const bool shown = sorted && sorted->IsSorted() && !header()->isHidden() &&
                     sorted->GetSortColumn() < m_list.GetColumnCount();
  header()->setSortIndicatorShown(shown);
  if (shown)
    header()->setSortIndicator(sorted->GetSortColumn(), sorted->IsSortAscending()
                                                            ? Qt::AscendingOrder
                                                            : Qt::DescendingOrder);
}

// Asks the style where it puts the box, with an option filled as for painting, so that the
// clickable area matches what is drawn. The check feature is set by hand because the view's base
// option does not carry it.
QRect ListControlView::CheckBoxRect(int row) const {
  const QModelIndex index = m_model.index(row, 0);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.index = index;
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void ListControlView::OnEvent(const WindowEvent& event) {
  m_model.OnEvent(event);
  switch (event.change) {
  case WindowChange::ItemState:
    // A negative index stands for many rows, so the whole selection is read again.
    if (event.index >= 0)
      SyncSelection(event.index);
    else
      SyncAllSelection();
    return;
  case WindowChange::Columns:
    SyncColumns();
    SyncAllSelection();
    SyncSortIndicator();
    return;
  case WindowChange::Items:
    // A model reset makes Qt forget the selection, so it is copied again. Single insertions and
    // removals need no copy, as Qt moves the selection along with the rows.
    if (event.edit == ItemsEdit::Reset || event.edit == ItemsEdit::None)
      SyncAllSelection();
    SyncSortIndicator();
    return;
  default:
    return;
  }
}

void ListControlView::SyncColumns() {
  // A list whose columns have no headings shows no header, as a report
  // list without headings shows only its rows.
  bool headings = false;
  // One column with a heading is enough to show the header.
  for (int column = 0; column < m_list.GetColumnCount(); ++column)
    headings = headings || !m_list.GetColumnInfo(column).heading.IsEmpty();
  header()->setVisible(headings);
  // The last column takes the rest of the width (widths made as wide as
  // the list would otherwise scroll by the frame's few pixels).
  for (int column = 0; column + 1 < m_list.GetColumnCount(); ++column)
    if (const int width = m_list.GetColumnWidth(column); width > 0)
      header()->resizeSection(column, m_owner.ToScreen(CRect{0, 0, width, 1}).width());
}

void ListControlView::SyncSelection(int row) {
  const QModelIndex index = m_model.index(row, 0);
  if (!index.isValid())
    return;
  const bool selected = (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  // Leaves a row alone that already agrees with the list, which spares needless selection signals.
  if (selectionModel()->isRowSelected(row, {}) == selected)
    return;
  selectionModel()->select(
      index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                 QItemSelectionModel::Rows);
}

// Replaces the selection in one step, so rows that the list no longer names are deselected too; an
// empty list of rows clears it.
void ListControlView::SyncAllSelection() {
  QItemSelection selection;
  for (int row : m_list.GetSelectedItems())
    selection.select(m_model.index(row, 0), m_model.index(row, m_model.columnCount() - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// Qt asks this what a click or key should select. NoUpdate leaves the selection to the Sync
// methods.
QItemSelectionModel::SelectionFlags ListControlView::selectionCommand(const QModelIndex&,
                                                                      const QEvent*) const {
  return QItemSelectionModel::NoUpdate;
}

void ListControlView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  // Tested before selecting, so that a click on the box changes the check and leaves the selection
  // alone. A row with a check value below 0 has no box.
  if (index.isValid() && m_list.HasCheckBoxes() && m_list.GetCheck(index.row()) >= 0 &&
      CheckBoxRect(index.row()).contains(point)) {
    const int row = index.row();
    m_owner.Act([&] { m_list.UserCheck(row, m_list.GetCheck(row) != TRUE); });
    return;
  }
  // A click below the rows is passed on as row -1, and the list decides what it means.
  const int row = index.isValid() ? index.row() : -1;
  // Moves the focus without selecting, so that the arrow keys continue from the clicked row.
  if (index.isValid())
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  m_owner.Act(
      [&] { m_list.UserSelect(row, ModeOf(event->modifiers(), !m_list.IsSingleSelection())); });
}

// The press has already done the work; Qt's drag selection is kept out by doing nothing here or on
// release.
void ListControlView::mouseMoveEvent(QMouseEvent*) {}

void ListControlView::mouseReleaseEvent(QMouseEvent*) {}

void ListControlView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (index.isValid() && m_list.HasCheckBoxes() && CheckBoxRect(index.row()).contains(point)) {
    // A second click on the check box, as a desktop list takes it.
    mousePressEvent(event);
    return;
  }
  const int row = index.isValid() ? index.row() : -1;
  m_owner.Act([&] { m_list.UserDoubleClick(row); });
}

void ListControlView::keyPressEvent(QKeyEvent* event) {
  QModelIndex current = currentIndex();
  // In a list with check boxes Space changes the box and never reaches the selecting below.
  if (event->key() == Qt::Key_Space && current.isValid() && m_list.HasCheckBoxes()) {
    const int row = current.row();
    m_owner.Act([&] { m_list.UserCheck(row, m_list.GetCheck(row) != TRUE); });
    return;
  }
  if (SpaceSelects(event) && m_model.rowCount() > 0) {
    // The focused row, or the first when the rows were made again.
    const int row = current.isValid() ? current.row() : 0;
    const bool toggle = (event->modifiers() & Qt::ControlModifier) && !m_list.IsSingleSelection();
    const bool selected = (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    if (!current.isValid())
      selectionModel()->setCurrentIndex(m_model.index(row, 0), QItemSelectionModel::NoUpdate);
    // Space without Control on a selected row sends nothing, so it cannot deselect.
    if (toggle || !selected)
      m_owner.Act([&] {
        m_list.UserSelect(row, toggle ? UserSelectMode::Toggle : UserSelectMode::Replace);
      });
    return;
  }
  // Qt moves the current row but not the selection, so the new row is then sent to the list. With
  // no current row before, current.row() is -1, and arriving at row 0 counts as a move.
  QTreeView::keyPressEvent(event);
  const QModelIndex now = currentIndex();
  if (now.isValid() && now.row() != current.row()) {
    const int row = now.row();
    m_owner.Act([&] { m_list.UserSelect(row); });
  }
}

// ---- Tree ------------------------------------------------------------------------

TreeControlView::TreeControlView(CTreeCtrl& tree, DialogView& owner, QWidget* parent)
    : QTreeView(parent), m_tree(tree), m_owner(owner), m_model(tree, this) {
  setModel(&m_model);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  // Double clicks go to the tree control, which decides what they do.
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setItemDelegate(new FocusFrameDelegate(this));
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    // Set while the view is following the control, whose state needs no request back.
    if (m_fromModel)
      return;
    HTREEITEM item = TreeControlModel::ItemOf(index);
    // The control is already expanded, so there is nothing to ask of it.
    if (m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED)
      return;
    m_owner.Act([&] { m_tree.UserExpand(item); });
    // A tree that refused (or filled nothing) stays collapsed.
    SyncItem(item);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (m_fromModel)
      return;
    HTREEITEM item = TreeControlModel::ItemOf(index);
    if (!(m_tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED))
      return;
    m_owner.Act([&] { m_tree.UserCollapse(item); });
    // Puts the branch back open if the control did not collapse.
    SyncItem(item);
  });
  SyncSelection();
}

void TreeControlView::OnEvent(const WindowEvent& event) {
  m_model.OnEvent(event);
  switch (event.change) {
  case WindowChange::ItemState:
    if (event.treeItem)
      SyncItem(event.treeItem);
    return;
  case WindowChange::Selection:
    SyncSelection();
    return;
  case WindowChange::Items:
    if (event.edit == ItemsEdit::Reset)
      SyncSelection();
    return;
  default:
    return;
  }
}

void TreeControlView::SyncItem(HTREEITEM item) {
  // The action just run may have deleted the item, so the handle is checked before its state is
  // read.
  if (!m_tree.IsItem(item))
    return;
  const UINT state = m_tree.GetItemState(item, TVIS_EXPANDED | TVIS_SELECTED);
  const bool expanded = (state & TVIS_EXPANDED) != 0;
  const bool selected = (state & TVIS_SELECTED) != 0;
  // Indexing an item indexes the path to it: do it only when the view
  // must show something of it.
  QModelIndex index = expanded || selected ? m_model.IndexOf(item) : m_model.KnownIndexOf(item);
  if (!index.isValid())
    return;
  // setExpanded emits expanded or collapsed before it returns, and the handlers in the constructor
  // must ignore that.
  m_fromModel = true;
  if (isExpanded(index) != expanded)
    setExpanded(index, expanded);
  m_fromModel = false;
  if (selectionModel()->isSelected(index) != selected)
    selectionModel()->select(index, selected ? QItemSelectionModel::Select
                                             : QItemSelectionModel::Deselect);
}

void TreeControlView::SyncSelection() {
  QItemSelection selection;
  for (HTREEITEM item : m_tree.GetSelectedItems())
    if (QModelIndex index = m_model.IndexOf(item); index.isValid())
      selection.select(index, index);
  const HTREEITEM caret = m_tree.GetSelectedItem();
  // In a single-selection tree the caret is the selection. With multiple selection it may rest on
  // an unselected item, so there it becomes just the current index.
  if (caret && !m_tree.IsMultipleSelection())
    if (QModelIndex index = m_model.IndexOf(caret); index.isValid())
      selection.select(index, index);
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (QModelIndex index = m_model.IndexOf(caret); index.isValid()) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // scrollTo opens collapsed parents to reach the item, which would otherwise go to the control
    // as the user's expanding.
    m_fromModel = true;
    scrollTo(index);
    m_fromModel = false;
  }
}

bool TreeControlView::OnBranch(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  // The indentation and expand sign lie left of the item's rectangle: if that starts at x = 40, a
  // click at 25 is on the branch.
  return index.isValid() && point.x() < visualRect(index).left();
}

QItemSelectionModel::SelectionFlags TreeControlView::selectionCommand(const QModelIndex&,
                                                                      const QEvent*) const {
  return QItemSelectionModel::NoUpdate;
}

void TreeControlView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint point = event->position().toPoint();
  // Qt handles the branch itself; its expanded and collapsed signals then carry the request to the
  // control.
  if (OnBranch(point)) {
    QTreeView::mousePressEvent(event); // expands or collapses
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  const QModelIndex index = indexAt(point);
  // Unlike the list, the tree is not told of clicks on empty space.
  if (!index.isValid())
    return;
  HTREEITEM item = TreeControlModel::ItemOf(index);
  m_owner.Act(
      [&] { m_tree.UserSelect(item, ModeOf(event->modifiers(), m_tree.IsMultipleSelection())); });
}

void TreeControlView::mouseMoveEvent(QMouseEvent*) {}

void TreeControlView::mouseReleaseEvent(QMouseEvent* event) {
  // Depending on the style Qt expands on press or on release, so the branch needs both; elsewhere
  // the press has done everything.
  if (OnBranch(event->position().toPoint()))
    QTreeView::mouseReleaseEvent(event);
}

void TreeControlView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (OnBranch(event->position().toPoint()) || !indexAt(event->position().toPoint()).isValid())
    return;
  // Names no item: the left press that came before has already sent UserSelect for the one under
  // the pointer.
  m_owner.Act([&] { m_tree.UserDoubleClick(); });
}

void TreeControlView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (SpaceSelects(event) && m_model.rowCount() > 0) {
    // With no current item, for instance after a reset, Space takes the first top-level one.
    const QModelIndex index = current.isValid() ? current : m_model.index(0, 0);
    HTREEITEM item = TreeControlModel::ItemOf(index);
    const bool toggle = (event->modifiers() & Qt::ControlModifier) && m_tree.IsMultipleSelection();
    // Uses the same notion of selected as SyncSelection: the state bit with multiple selection,
    // the caret otherwise.
    const bool selected = m_tree.IsMultipleSelection()
                              ? (m_tree.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0
                              : m_tree.GetSelectedItem() == item;
    if (toggle || !selected)
      m_owner.Act([&] {
        m_tree.UserSelect(item, toggle ? UserSelectMode::Toggle : UserSelectMode::Replace);
      });
    return;
  }
  QTreeView::keyPressEvent(event);
  const QModelIndex now = currentIndex();
  // Compares whole indexes rather than rows, since the same row number occurs under different
  // parents. A key that just expands or collapses leaves the index unchanged and selects nothing.
  if (now.isValid() && now != current) {
    HTREEITEM item = TreeControlModel::ItemOf(now);
    m_owner.Act([&] { m_tree.UserSelect(item); });
  }
}

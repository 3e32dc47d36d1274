#ifndef DESKTOP_CONTROLVIEWS_H
#define DESKTOP_CONTROLVIEWS_H

// The widgets of lists and trees. Qt does not select or check anything on
// its own here: a click becomes the control's UserSelect, UserCheck,
// UserExpand or UserDoubleClick, and the widget shows what the control
// then holds (its selection, checks and expansion).

#include "desktop/ControlModels.h"

#include <QStyledItemDelegate>
#include <QTreeView>

class DialogView;

/// Draws the item that has the keyboard focus in a focused view with a
/// frame of the highlight colour, plainly visible in any style.
class FocusFrameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

/// A CListCtrl in report mode: columns as a header, check boxes drawn from
/// the items' state images.
class ListControlView : public QTreeView {
public:
  ListControlView(CListCtrl& list, DialogView& owner, QWidget* parent);

  CListCtrl& List() const { return m_list; }
  ListControlModel& Model() { return m_model; }
  /// Where row `row`'s check box is drawn, in viewport coordinates.
  QRect CheckBoxRect(int row) const;
  void OnEvent(const WindowEvent& event);

protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void SyncSelection(int row);
  void SyncAllSelection();
  void SyncColumns();
  /// The header's sort arrow shows the list's sort while its rows are in
  /// that order.
  void SyncSortIndicator();

  CListCtrl& m_list;
  DialogView& m_owner;
  ListControlModel m_model;
};

/// A CTreeCtrl: children shown as the tree has them, filled when expanded.
class TreeControlView : public QTreeView {
public:
  TreeControlView(CTreeCtrl& tree, DialogView& owner, QWidget* parent);

  CTreeCtrl& Tree() const { return m_tree; }
  TreeControlModel& Model() { return m_model; }
  void OnEvent(const WindowEvent& event);

protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  /// Whether `point` lies left of its row's text: the expansion button.
  bool OnBranch(const QPoint& point) const;
  void SyncItem(HTREEITEM item);
  void SyncSelection();

  CTreeCtrl& m_tree;
  DialogView& m_owner;
  TreeControlModel m_model;
  bool m_fromModel = false; ///< the view follows the model (no user action)
};

#endif

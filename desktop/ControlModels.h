#ifndef DESKTOP_CONTROLMODELS_H
#define DESKTOP_CONTROLMODELS_H

// Item models over the toolkit's list and tree controls, for Qt's views.
// They read the controls in place: a list's rows are its items, a tree's
// indexes carry its item handles, and of a tree only the children of the
// parents a view asked about are indexed (pointers, no copies of texts).
// The control stays the truth; the models follow its WindowEvents.

#include "host/model/ARpObject.h"
#include "platform/CListCtrl.h"
#include "platform/CTreeCtrl.h"

#include <QAbstractItemModel>
#include <functional>
#include <unordered_map>
#include <vector>

/// The rows and report columns of a CListCtrl; check boxes as check states.
class ListControlModel : public QAbstractItemModel {
public:
  explicit ListControlModel(CListCtrl& list, QObject* parent = nullptr);

  CListCtrl& List() const { return m_list; }
  /// Tells which rows' objects cannot be chosen (a source that cannot take
  /// the replacement), to show them apart.
  void SetUnusable(std::function<bool(const ARpObject&)> unusable) {
    m_unusable = std::move(unusable);
  }
  /// Follows a change of the list (its Items, ItemsRemoving, ItemText,
  /// ItemState, Columns and Style events).
  void OnEvent(const WindowEvent& event);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
  /// The object of a row of a list of objects, or null.
  const ARpObject* ObjectAt(int row) const;

  CListCtrl& m_list;
  std::function<bool(const ARpObject&)> m_unusable;
  int m_rows = 0;    ///< the row count as the views know it
  int m_columns = 1; ///< the column count as the views know it
  bool m_resetting = false;
};

/// The items of a CTreeCtrl. An index's internal pointer is its HTREEITEM.
class TreeControlModel : public QAbstractItemModel {
public:
  explicit TreeControlModel(CTreeCtrl& tree, QObject* parent = nullptr);

  CTreeCtrl& Tree() const { return m_tree; }
  /// The index of `item`, indexing the path to it; invalid for null.
  QModelIndex IndexOf(HTREEITEM item);
  /// The index of `item` if a view knows it already, else invalid.
  QModelIndex KnownIndexOf(HTREEITEM item) const { return KnownIndex(item); }
  static HTREEITEM ItemOf(const QModelIndex& index) {
    return static_cast<HTREEITEM>(index.internalPointer());
  }
  void OnEvent(const WindowEvent& event);
  /// Tells the views of the items appended since the last change of
  /// another kind (appends are told in one go: a lazily filled parent of
  /// many children costs one insertion).
  void Flush();
  /// How many items the model has indexed (those of parents a view asked
  /// about).
  size_t IndexedItems() const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

private:
  /// The children of one parent as the views know them.
  struct Children {
    std::vector<HTREEITEM> items;
    std::unordered_map<HTREEITEM, int> rows;
  };
  /// The indexed children of `parent` (null: top level), made on demand.
  Children& ChildrenOf(HTREEITEM parent) const;
  /// The row of `item` among its parent's children, or -1.
  int RowOf(HTREEITEM item) const;
  /// The index of `item` when its parent's children are indexed.
  QModelIndex KnownIndex(HTREEITEM item) const;
  void Forget(HTREEITEM item);
  void Inserted(HTREEITEM item);
  void Removing(HTREEITEM item);
  void Reordered(HTREEITEM parent);

  CTreeCtrl& m_tree;
  mutable std::unordered_map<HTREEITEM, Children> m_children;
  /// Items appended to one indexed parent, not yet told to the views.
  struct Pending {
    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> items;
  } m_pending;
  bool m_resetting = false;
};

#endif

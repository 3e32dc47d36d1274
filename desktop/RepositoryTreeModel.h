#ifndef DESKTOP_REPOSITORYTREEMODEL_H
#define DESKTOP_REPOSITORYTREEMODEL_H

// The code generator for Qt's signals cannot read the standard library's
// newer headers; it needs none of the project's.
#ifndef Q_MOC_RUN
#include "host/model/ARpObject.h"
#endif

#include <QAbstractItemModel>
#include <QString>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class ACRepository;

/// One layer of a repository as a Qt item model, read in place: the model
/// makes an entry for the children of an item only when a view first asks
/// for them (on expansion), so a repository of millions of objects opens
/// with a handful of entries. Business layer: models, logical tables, their
/// logical columns then their sources. Physical layer: databases, schemas,
/// tables, their columns then their joins. Two columns: the name and a
/// detail (data type, table kind, the tables a source reads).
class RepositoryTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum class Layer { Business, Physical };

  explicit RepositoryTreeModel(Layer layer, QObject* parent = nullptr);
  ~RepositoryTreeModel() override;

  /// Shows `repository` (null: nothing); it must outlive its use here.
  void SetRepository(ACRepository* repository);
  ACRepository* GetRepository() const { return m_repository; }
  Layer GetLayer() const { return m_layer; }

  /// The object of an item; null for an invalid index.
  ARpObject* ObjectAt(const QModelIndex& index) const;
  /// The item of `object` in this layer, listing the items on its way;
  /// invalid when the object does not appear in this layer.
  QModelIndex IndexOf(const ARpObject* object);
  /// Marks the objects with these IDs as changed (shown in bold with a
  /// mark), and refreshes what is shown of the listed items.
  void SetChanged(std::set<VoidID> changed);
  const std::set<VoidID>& GetChanged() const { return m_changed; }
  /// How many items have been made so far (the root's children included).
  size_t ListedCount() const { return m_listed; }

  /// Shows only the objects whose name contains `text` (case folded), with
  /// the objects above them and everything below them; empty: every
  /// object. The whole layer is searched at once; the items are then made
  /// on demand as before. Returns how many objects matched.
  size_t SetFilter(const QString& text);
  const QString& Filter() const { return m_filter; }
  /// The objects that matched, in the tree's order.
  const std::vector<const ARpObject*>& Matches() const { return m_matches; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  struct Node {
    ARpObject* m_object = nullptr;
    Node* m_parent = nullptr;
    int m_row = 0;
    bool m_listed = false;
    bool m_all = true;            // no filter, or under a match: every child is shown
    std::vector<Node> m_children; // sized once when listed, so addresses hold
  };

  Node* NodeAt(const QModelIndex& index) const;
  // Makes the children of `node` when not yet made.
  void List(Node& node) const;
  // Calls `visit` on each listed node below `node`.
  template <class Visit> void ForEachListed(Node& node, Visit&& visit);
  void Search(const ARpObject* object, const std::u16string& needle);

  Layer m_layer;
  ACRepository* m_repository = nullptr;
  std::unique_ptr<Node> m_root;
  std::set<VoidID> m_changed;
  mutable size_t m_listed = 0;
  QString m_filter;
  std::vector<const ARpObject*> m_matches;
  std::unordered_set<const ARpObject*> m_matchSet;
  std::unordered_set<const ARpObject*> m_shown; // the matches and what is above them
};

#endif

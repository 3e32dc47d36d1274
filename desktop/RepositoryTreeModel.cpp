/*
 * Presents one layer of a repository as a tree of nodes that are made on demand. Each valid index
 * carries the address of its Node, so nodes must stay where they are until the next model reset.
 * `index`, `rowCount`, `IndexOf` and, under a filter, `hasChildren` call `List` to make the
 * children of a node. `SetFilter` searches the objects themselves first and leaves two sets
 * behind, the matches and the objects to show, which `List` then reads to decide which children
 * appear.
 */
#include "desktop/RepositoryTreeModel.h"

#include "desktop/ObjectText.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace {

// Folds one UTF-16 unit to one unit, so a folded text keeps its length and positions. ASCII takes
// the short way, without a Qt call, since a search folds units of every name.
char16_t Fold(char16_t c) {
  if (c < 0x80)
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  return QChar(c).toCaseFolded().unicode();
}

// Whether `name` holds `needle` (already folded), comparing folded units.
bool HoldsFolded(std::u16string_view name, const std::u16string& needle) {
  // This test does not cover an empty needle, for which `front()` below would be undefined;
  // `SetFilter` starts no search with one.
  if (needle.size() > name.size())
    return false;
  const char16_t first = needle.front();
  // With "ORDERS_V2" and the needle "v2", i may reach 7, as 7 + 2 is the name's length of 9, and
  // the match is found there.
  for (size_t i = 0; i + needle.size() <= name.size(); ++i) {
    if (Fold(name[i]) != first)
      continue;
    size_t k = 1;
    while (k < needle.size() && Fold(name[i + k]) == needle[k])
      ++k;
    if (k == needle.size())
      return true;
  }
  return false;
}

} // namespace

RepositoryTreeModel::RepositoryTreeModel(Layer layer, QObject* parent)
    : QAbstractItemModel(parent), m_layer(layer), m_root(std::make_unique<Node>()) {}

RepositoryTreeModel::~RepositoryTreeModel() = default;

void RepositoryTreeModel::SetRepository(ACRepository* repository) {
  // Views hold indexes that point into the old nodes. The reset makes them drop these before the
  // nodes are freed.
  beginResetModel();
  m_repository = repository;
  m_root = std::make_unique<Node>();
  // The marks belong to the old repository's IDs, so they go too; `SetFilter` keeps them, as its
  // objects stay the same.
  m_changed.clear();
  m_listed = 0;
  m_filter.clear();
  m_matches.clear();
  m_matchSet.clear();
  m_shown.clear();
  endResetModel();
}

void RepositoryTreeModel::Search(const ARpObject* object, const std::u16string& needle) {
  for (ARpObject* child : TreeChildrenOf(*m_repository, object, m_layer == Layer::Physical)) {
    // A join is listed under both its tables: it counts once.
    if (HoldsFolded(child->GetNameView(), needle) && m_matchSet.insert(child).second) {
      m_matches.push_back(child);
      // Climbs from the match towards the top and stops at the first object already in the set,
      // because whatever put that one there added its ancestors as well. A second match in the
      // same table therefore costs just one or two insertions.
      for (const ARpObject* at = child; at && m_shown.insert(at).second; at = at->GetParent()) {
      }
    }
    // A match does not end the descent: objects below it can match as well, and they count in the
    // result.
    if (HasTreeChildren(*child))
      Search(child, needle);
  }
}

size_t RepositoryTreeModel::SetFilter(const QString& text) {
  beginResetModel();
  m_root = std::make_unique<Node>();
  m_listed = 0;
  m_filter = text;
  m_matches.clear();
  m_matchSet.clear();
  m_shown.clear();
  std::u16string needle;
  for (QChar c : text)
    needle.push_back(Fold(c.unicode()));
  // With no filter the root passes `m_all` down to the whole tree and `m_shown` is never
  // consulted.
  m_root->m_all = needle.empty();
  if (m_repository && !needle.empty())
    Search(nullptr, needle);
  endResetModel();
  return m_matches.size();
}

RepositoryTreeModel::Node* RepositoryTreeModel::NodeAt(const QModelIndex& index) const {
  // An invalid index stands for the root, as Qt's models have it, so callers need no case for the
  // top level.
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

ARpObject* RepositoryTreeModel::ObjectAt(const QModelIndex& index) const {
  return index.isValid() ? NodeAt(index)->m_object : nullptr;
}

void RepositoryTreeModel::List(Node& node) const {
  // Without a repository the node stays unlisted, with no children.
  if (node.m_listed || !m_repository)
    return;
  node.m_listed = true;
  std::vector<ARpObject*> objects =
      TreeChildrenOf(*m_repository, node.m_object, m_layer == Layer::Physical);
  if (!node.m_all)
    std::erase_if(objects, [this](const ARpObject* object) { return !m_shown.contains(object); });
  // Sized in one step and never again while the node lives: growing the vector later would move
  // the children and leave indexes and `m_parent` pointers dangling.
  node.m_children.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    Node& child = node.m_children[i];
    child.m_object = objects[i];
    child.m_parent = &node;
    child.m_row = static_cast<int>(i);
    // A match shows everything below it, so the flag passes from it to its descendants. Children
    // of a node that is merely above a match are still checked against `m_shown`.
    child.m_all = node.m_all || m_matchSet.contains(objects[i]);
  }
  m_listed += objects.size();
}

QModelIndex RepositoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
  Node* node = NodeAt(parent);
  List(*node);
  if (row < 0 || column < 0 || column >= 2 || static_cast<size_t>(row) >= node->m_children.size())
    return {};
  return createIndex(row, column, &node->m_children[static_cast<size_t>(row)]);
}

QModelIndex RepositoryTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid())
    return {};
  Node* parent = NodeAt(child)->m_parent;
  // The root has no index of its own, so top-level items report an invalid parent.
  if (!parent || parent == m_root.get())
    return {};
  return createIndex(parent->m_row, 0, parent);
}

int RepositoryTreeModel::rowCount(const QModelIndex& parent) const {
  // Children hang from column 0 alone, which is also the column `parent` returns.
  if (parent.column() > 0)
    return 0;
  Node* node = NodeAt(parent);
  List(*node);
  return static_cast<int>(node->m_children.size());
}

int RepositoryTreeModel::columnCount(const QModelIndex&) const {
  return 2;
}

bool RepositoryTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.column() > 0)
    return false;
  Node* node = NodeAt(parent);
  if (node->m_listed)
    return !node->m_children.empty();
  // Answers true for any repository without listing it, even one that turns out to have no
  // objects.
  if (!node->m_object)
    return m_repository != nullptr;
  // Under a filter an object may have children of which none is shown, so they must be listed to
  // know. Without one, the cheaper question below makes no nodes.
  if (!node->m_all) {
    List(*node);
    return !node->m_children.empty();
  }
  return HasTreeChildren(*node->m_object);
}

QVariant RepositoryTreeModel::data(const QModelIndex& index, int role) const {
  const ARpObject* object = ObjectAt(index);
  if (!object)
    return {};
  const bool changed = m_changed.count(object->GetID()) > 0;
  switch (role) {
  case Qt::DisplayRole:
    // The mark leads the detail column, which takes the rest of the
    // width: after a bold name in a column of fixed width it was cut.
    if (index.column() == 1) {
      const QString detail = DetailText(*m_repository, *object);
      return changed ? (detail.isEmpty() ? tr("changed") : tr("changed; %1").arg(detail)) : detail;
    }
    return DisplayName(*object);
  case Qt::ToolTipRole:
    return KindName(*object) + ": " + QualifiedName(*object);
  case Qt::FontRole:
    if (changed) {
      QFont font;
      font.setBold(true);
      return font;
    }
    return {};
  case Qt::ForegroundRole:
    // The palette's own colour for what stands out, light or dark.
    return changed ? QVariant(QApplication::palette().color(QPalette::Link)) : QVariant();
  case Qt::DecorationRole:
    return index.column() == 0 ? ObjectIcon(*object, changed) : QVariant();
  default:
    return {};
  }
}

QVariant RepositoryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  if (section == 1)
    return m_layer == Layer::Physical ? tr("Type") : tr("Type or tables");
  return m_layer == Layer::Physical ? tr("Physical layer") : tr("Business models");
}

QModelIndex RepositoryTreeModel::IndexOf(const ARpObject* object) {
  if (!object || !m_repository)
    return {};
  // The chain of objects from the top down, as this layer nests them.
  std::vector<const ARpObject*> chain;
  for (const ARpObject* at = object; at; at = at->GetParent())
    chain.insert(chain.begin(), at);
  Node* node = m_root.get();
  QModelIndex index;
  for (const ARpObject* step : chain) {
    // Makes the children on the way down even if no view has expanded them, so that the index has
    // a node to point to.
    List(*node);
    Node* found = nullptr;
    for (Node& child : node->m_children)
      if (child.m_object == step) {
        found = &child;
        break;
      }
    // The object is not in this layer, or the filter hides it or something above it.
    if (!found)
      return {};
    node = found;
    index = createIndex(found->m_row, 0, found);
  }
  return index;
}

template <class Visit> void RepositoryTreeModel::ForEachListed(Node& node, Visit&& visit) {
  // Nodes exist only below listed ones, so stopping here misses nothing. The check for children
  // also lets `visit` take the front and back of the list.
  if (!node.m_listed || node.m_children.empty())
    return;
  visit(node);
  for (Node& child : node.m_children)
    ForEachListed(child, visit);
}

void RepositoryTreeModel::SetChanged(std::set<VoidID> changed) {
  // Stored before the notices go out, since views answer them by calling `data`, which reads this
  // set.
  m_changed = std::move(changed);
  // Names, marks and data types of the items shown may all have changed:
  // one notice per listed parent, for all its children.
  ForEachListed(*m_root, [&](Node& parent) {
    Node& first = parent.m_children.front();
    Node& last = parent.m_children.back();
    // Three listed children, for example, give one notice from row 0, column 0 to row 2, column 1.
    emit dataChanged(createIndex(first.m_row, 0, &first), createIndex(last.m_row, 1, &last));
  });
}

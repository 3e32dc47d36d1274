#ifndef HOST_FRAME_CADMINTREE_H
#define HOST_FRAME_CADMINTREE_H

#include "host/model/ARpObject.h"
#include "platform/CTreeCtrl.h"

#include <vector>

class ACRepository;
class CImageList;

/// A tree control with multiple selection.
class CMultiTreeCtrl : public CTreeCtrl {
public:
  CMultiTreeCtrl();
  ~CMultiTreeCtrl() override;
};

/// A tree of repository objects. Each item carries its object; children are
/// filled lazily when an item is expanded, so a repository of a million
/// columns opens at once. Every object is offered to the filter before it is
/// shown; the level setting names the deepest level the tree fills.
class CAdminTree : public CMultiTreeCtrl {
public:
  /// Returns false to hide `object` (and its subtree).
  using FilterFunction = bool (*)(void* context, const Ref<ARpObject>& object);

  CAdminTree();
  ~CAdminTree() override;

  void SetRepository(ACRepository* repository);
  void SetImageList(CImageList* list, int type);
  /// Adds `object` as an item under `parent` (after `after`) with its
  /// subtree (filled as it is expanded). Returns the item, or null when the
  /// filter hides the object.
  HTREEITEM FillItem(const Ref<ARpObject>& object, HTREEITEM parent, HTREEITEM after);
  /// Fills `items` with the selected items and `objects` with their objects;
  /// returns the count. `flag` true lists only items that carry an object.
  int GetSelection(std::vector<HTREEITEM>& items, ObjectVector& objects, bool flag) const;
  void ClearSelection();
  /// The object of `item`, or null.
  Ref<ARpObject> GetItemObject(HTREEITEM item) const;
  /// The item showing `object` (filling the path to it), or null.
  HTREEITEM FindObject(const Ref<ARpObject>& object);

  /// The deepest level filled: 1 databases, 2 schemas, 3 tables, 4 columns
  /// below tables... (see the source for the numbering); 0 means no limit.
  void SetLevel(int level) { m_level = level; }
  int GetLevel() const { return m_level; }
  void SetFlag(int flag) { m_flag = flag; }
  int GetFlag() const { return m_flag; }

  FilterFunction m_filterFunction = nullptr;
  void* m_filterContext = nullptr;

protected:
  bool OnItemExpanding(HTREEITEM item, UINT action) override;

private:
  ACRepository* m_repository = nullptr;
  int m_level = 0;
  int m_flag = 0;
};

#endif

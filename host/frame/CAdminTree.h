#ifndef HOST_FRAME_CADMINTREE_H
#define HOST_FRAME_CADMINTREE_H

#include "host/model/ARpObject.h"
#include "platform/CTreeCtrl.h"

#include <vector>

class ACRepository;
class CImageList;

/// A tree control with multiple selection (on from construction).
class CMultiTreeCtrl : public CTreeCtrl {
public:
  CMultiTreeCtrl();
  ~CMultiTreeCtrl() override;
};

/// A tree of repository objects. Each item carries its object and shows its
/// name; children are filled lazily when an item is expanded, so a
/// repository of a million columns opens at once. Children: a database's
/// schemas, a schema's tables, a table's columns, a business model's logical
/// tables, a logical table's logical columns and then its sources, each in
/// their defined order. Every object is offered to the filter before it is
/// shown; an object the filter hides is not shown, nor anything below it.
///
/// Levels number the depth of an object in the repository, counting the
/// repository itself as level 1: databases and business models are level 2,
/// schemas and logical tables 3, physical tables, logical columns and
/// sources 4, physical columns 5. The level setting is the deepest level the
/// tree fills: 4 ends at tables, 0 (the default) fills everything.
///
/// The flag holds options as bits; bit 0 (flag 1) turns multiple selection
/// on. The default, 0, is single selection.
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

  /// The deepest level filled (see above); 0 means no limit.
  void SetLevel(int level) { m_level = level; }
  int GetLevel() const { return m_level; }
  /// Options as bits (see above).
  void SetFlag(int flag);
  int GetFlag() const { return m_flag; }
  /// The level of `object` (see above).
  static int GetObjectLevel(const Ref<ARpObject>& object);

  FilterFunction m_filterFunction = nullptr;
  void* m_filterContext = nullptr;

protected:
  bool OnItemExpanding(HTREEITEM item, UINT action) override;

private:
  bool WithinLevel(const Ref<ARpObject>& object) const;
  /// The children of `object` the tree may show, before the filter.
  static ObjectVector ChildrenOf(const Ref<ARpObject>& object);
  static bool HasChildren(const Ref<ARpObject>& object);
  void FillChildren(HTREEITEM item);
  HTREEITEM FindChildWithObject(HTREEITEM parent, const Ref<ARpObject>& object) const;

  ACRepository* m_repository = nullptr;
  CImageList* m_imageList = nullptr;
  // Item data is an index into these plus 1: the item's object, and whether
  // its children have been filled.
  ObjectVector m_objects;
  std::vector<bool> m_filled;
  int m_level = 0;
  int m_flag = 0;
};

#endif

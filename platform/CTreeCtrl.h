#ifndef PLATFORM_CTREECTRL_H
#define PLATFORM_CTREECTRL_H

#include "platform/CImageList.h"
#include "platform/CWnd.h"

#include <memory>
#include <unordered_set>
#include <vector>

/// A tree view: items (HTREEITEM) with text, data, images, state and
/// children; expansion; a caret selection, and optionally multiple
/// selection (SetMultipleSelection) held in the TVIS_SELECTED state bits.
///
/// Notifications (to the parent, synchronously):
/// - TVN_SELCHANGED (NMTREEVIEW: itemOld the previous caret item, itemNew
///   the new one, action TVC_UNKNOWN for SelectItem, TVC_BYMOUSE for
///   UserSelect) whenever the caret or the selected set changes.
/// - Before an item expands: first the control's own OnItemExpanding hook
///   (a subclass fills children lazily there), then TVN_ITEMEXPANDING to
///   the parent (a result of TRUE prevents the expansion); after it,
///   TVN_ITEMEXPANDED. Collapsing sends the same pair with TVE_COLLAPSE.
/// - NM_DBLCLK (a plain NMHDR) from UserDoubleClick, whose result the
///   handler sets.
/// An item expands only when it has children or was flagged with
/// SetItemHasChildren (children still to come).
class CTreeCtrl : public CWnd {
public:
  CTreeCtrl();
  ~CTreeCtrl() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  // ---- Items ----
  /// Inserts under `parent` (TVI_ROOT: top level) after `after` (TVI_FIRST,
  /// TVI_LAST, TVI_SORT or a child of `parent`); returns the item or null.
  HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  /// Inserts with the fields `mask` names set at once: TVIF_TEXT,
  /// TVIF_IMAGE (both images), TVIF_PARAM (the item data) and TVIF_STATE
  /// (the bits of `state` within `stateMask`, but TVIS_SELECTED: selection
  /// goes through SelectItem). One notification, none for the fields.
  HTREEITEM InsertItem(UINT mask, CString text, int image, int selectedImage, UINT state,
                       UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM after);
  /// Deletes the item with its subtree (TVI_ROOT: every item). When the
  /// caret item goes, the caret becomes null with a TVN_SELCHANGED.
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  UINT GetCount() const { return static_cast<UINT>(m_count); }
  /// Whether `item` is an item of this tree.
  bool IsItem(HTREEITEM item) const;

  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCTSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  /// State bits TVIS_SELECTED, TVIS_EXPANDED, TVIS_EXPANDEDONCE, state image.
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  /// Sets state bits directly (no notification; use Expand and SelectItem
  /// for expansion and the caret).
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  /// True when the item has children or was flagged as having some.
  BOOL ItemHasChildren(HTREEITEM item) const;
  /// Flags the item as having children still to be inserted (cChildren = 1
  /// in the item record), so that it can expand and fill them lazily.
  BOOL SetItemHasChildren(HTREEITEM item, bool hasChildren);

  // ---- Navigation ----
  HTREEITEM GetRootItem() const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  /// TVGN_ROOT, TVGN_NEXT, TVGN_PREVIOUS, TVGN_PARENT, TVGN_CHILD, TVGN_CARET.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  /// The child of `parent` (TVI_ROOT: top level) with text `text`, or null.
  HTREEITEM FindChild(HTREEITEM parent, const CString& text) const;

  // ---- Expansion ----
  /// TVE_EXPAND, TVE_COLLAPSE, TVE_TOGGLE; FALSE when nothing happened.
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item) const { return IsItem(item) ? TRUE : FALSE; }
  /// Sorts the children of `parent` by text (code unit order).
  BOOL SortChildren(HTREEITEM parent);

  // ---- Selection ----
  /// The caret item, or null.
  HTREEITEM GetSelectedItem() const { return m_caret; }
  /// Makes `item` (null: none) the caret and, alone, the selected item;
  /// TVN_SELCHANGED with TVC_UNKNOWN when anything changed.
  BOOL SelectItem(HTREEITEM item);
  void SetMultipleSelection(bool multiple) { m_multiple = multiple; }
  bool IsMultipleSelection() const { return m_multiple; }
  /// Items with TVIS_SELECTED, in tree order (depth first).
  std::vector<HTREEITEM> GetSelectedItems() const;

  CImageList* SetImageList(CImageList* list, int type);
  CImageList* GetImageList(int type) const;

  // ---- User actions (refused unless the tree can take input) ----
  /// A click on `item`. Replace: like SelectItem (TVC_BYMOUSE). Toggle and
  /// Add (multiple selection only): flip or add the item's TVIS_SELECTED,
  /// make it the caret, one TVN_SELCHANGED.
  void UserSelect(HTREEITEM item, UserSelectMode mode = UserSelectMode::Replace);
  /// A click on the item's button; FALSE (nothing happens) when it has no
  /// children and no children flag, or when it was already in that state.
  BOOL UserExpand(HTREEITEM item);
  BOOL UserCollapse(HTREEITEM item);
  /// A double click; returns the result the NM_DBLCLK handler set.
  LRESULT UserDoubleClick();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsKind(ControlKind kind) const override;

protected:
  /// Called before `item` expands or collapses (action TVE_EXPAND or
  /// TVE_COLLAPSE), before TVN_ITEMEXPANDING; fill children here. Return
  /// true to prevent it.
  virtual bool OnItemExpanding(HTREEITEM item, UINT action);
  void ClearModel() override;

private:
  /// The node of a real item of this tree, or null.
  TreeItemNode* Node(HTREEITEM item) const;
  /// The node under which to insert: the invisible root for TVI_ROOT/null.
  TreeItemNode* ParentNode(HTREEITEM parent) const;
  void RequireItem(HTREEITEM item, const char* action) const;
  void FillTvItem(TVITEMW& out, HTREEITEM item) const;
  void SendSelChanged(HTREEITEM oldCaret, HTREEITEM item, UINT action);
  /// Makes `item` the caret and the only selected item; notifies.
  void SelectAlone(HTREEITEM item, UINT action);
  void SetSelectedBit(TreeItemNode* node, bool selected);
  void Unlink(TreeItemNode* node);
  void FreeSubtree(TreeItemNode* node);
  /// A fresh item from the tree's blocks, and back to them.
  TreeItemNode* NewNode();
  void FreeNode(TreeItemNode* node);

  TreeItemNode* m_root = nullptr; ///< invisible root; its children are the top level
  // Items live in blocks the tree owns (each as large as all before it, up
  // to a limit), kept in address order: an item costs no allocation of its
  // own, a handle is checked against its block, found by halves, and
  // ClearModel frees every block at once.
  struct NodeBlockDeleter {
    void operator()(TreeItemNode* nodes) const;
  };
  struct NodeBlock {
    std::unique_ptr<TreeItemNode, NodeBlockDeleter> nodes;
    size_t size = 0;
  };
  std::vector<NodeBlock> m_blocks;
  TreeItemNode* m_freeNodes = nullptr; ///< items of the blocks not in use, linked by `next`
  size_t m_count = 0;                  ///< items in use
  std::unordered_set<TreeItemNode*> m_selected; ///< items with TVIS_SELECTED
  HTREEITEM m_caret = nullptr;
  bool m_multiple = false;
  CImageList* m_images[3] = {nullptr, nullptr, nullptr};
};

#endif

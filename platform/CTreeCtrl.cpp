#include "platform/CTreeCtrl.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

/// One tree item: its content and its place (doubly linked siblings).
struct TreeItemNode {
  CString text;
  DWORD_PTR data = 0;
  int image = 0;
  int selectedImage = 0;
  UINT state = 0;
  bool hasChildrenFlag = false;
  TreeItemNode* parent = nullptr;
  TreeItemNode* first = nullptr;
  TreeItemNode* last = nullptr;
  TreeItemNode* prev = nullptr;
  TreeItemNode* next = nullptr;
  bool live = false; ///< an item of its tree, not a free place of a block
};

void CTreeCtrl::NodeBlockDeleter::operator()(TreeItemNode* nodes) const {
  delete[] nodes;
}

namespace {

// Whether a block begins after the item at `p`: the order of the blocks.
constexpr auto BeginsAfter = [](const TreeItemNode* p, const auto& block) {
  return std::less<const TreeItemNode*>()(p, block.nodes.get());
};

} // namespace

TreeItemNode* CTreeCtrl::NewNode() {
  if (!m_freeNodes) {
    // As large as all before it, between the limits.
    constexpr size_t kFirstBlock = 64, kLargestBlock = 16384;
    size_t held = 0;
    for (const NodeBlock& block : m_blocks)
      held += block.size;
    const size_t size = std::clamp(held, kFirstBlock, kLargestBlock);
    std::unique_ptr<TreeItemNode, NodeBlockDeleter> owned(new TreeItemNode[size]);
    TreeItemNode* nodes = owned.get();
    // Kept in address order, so that Node finds a handle's block by halves.
    const auto at = std::upper_bound(m_blocks.begin(), m_blocks.end(), nodes, BeginsAfter);
    m_blocks.insert(at, {std::move(owned), size});
    for (size_t i = size; i-- > 0;) {
      nodes[i].next = m_freeNodes;
      m_freeNodes = &nodes[i];
    }
  }
  TreeItemNode* node = m_freeNodes;
  m_freeNodes = node->next;
  node->next = nullptr;
  node->live = true;
  ++m_count;
  return node;
}

void CTreeCtrl::FreeNode(TreeItemNode* node) {
  *node = TreeItemNode(); // lets go of the text; no longer live
  node->next = m_freeNodes;
  m_freeNodes = node;
  --m_count;
}

// The root is not entered in m_nodes, so it is no valid item handle. It gives top-level items a
// parent like any other, which spares linking and unlinking a special case.
CTreeCtrl::CTreeCtrl() : m_root(new TreeItemNode) {}

CTreeCtrl::~CTreeCtrl() {
  DestroyWindow();
  // ClearModel still reads m_root, so the root is deleted last.
  ClearModel();
  delete m_root;
}

BOOL CTreeCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  SetKind(ControlKind::TreeView);
  return CreateEx(parent, static_cast<int>(id), CString(), rect, style | WS_CHILD);
}

TreeItemNode* CTreeCtrl::Node(HTREEITEM item) const {
  if (!item)
    return nullptr;
  // The last block that begins at or before the handle is the only one that
  // can hold it.
  auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), item, BeginsAfter);
  if (block == m_blocks.begin())
    return nullptr;
  --block;
  const TreeItemNode* first = block->nodes.get();
  if (!std::less<const TreeItemNode*>()(item, first + block->size))
    return nullptr;
  const auto offset =
      reinterpret_cast<std::uintptr_t>(item) - reinterpret_cast<std::uintptr_t>(first);
  return offset % sizeof(TreeItemNode) == 0 && item->live ? item : nullptr;
}

TreeItemNode* CTreeCtrl::ParentNode(HTREEITEM parent) const {
  // Null and TVI_ROOT both mean the top level, while an unknown handle gives null and makes the
  // caller fail.
  return parent == TVI_ROOT || parent == nullptr ? m_root : Node(parent);
}

bool CTreeCtrl::IsItem(HTREEITEM item) const {
  return Node(item) != nullptr;
}

// ---- Items -------------------------------------------------------------------------------

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, HTREEITEM parent, HTREEITEM after) {
  return InsertItem(text, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
  return InsertItem(TVIF_TEXT | TVIF_IMAGE, CString(text ? text : u""), image, selectedImage, 0, 0,
                    0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, CString text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM after) {
  TreeItemNode* p = ParentNode(parent);
  if (!p)
    return nullptr;
  TreeItemNode* node = NewNode();
  if (mask & TVIF_TEXT)
    node->text = std::move(text);
  if (mask & TVIF_IMAGE) {
    node->image = image;
    node->selectedImage = selectedImage;
  }
  if (mask & TVIF_PARAM)
    node->data = static_cast<DWORD_PTR>(param);
  if (mask & TVIF_STATE)
    node->state = state & stateMask & ~TVIS_SELECTED;
  node->parent = p;
  // The sibling after which the node goes (null: at the front).
  TreeItemNode* before = p->last;
  if (after == TVI_FIRST) {
    before = nullptr;
  } else if (after == TVI_SORT) {
    before = nullptr;
    for (TreeItemNode* c = p->first; c && !(node->text < c->text); c = c->next)
      before = c;
  } else if (after != TVI_LAST && after) {
    if (TreeItemNode* a = Node(after); a && a->parent == p)
      before = a;
  }
  node->prev = before;
  node->next = before ? before->next : p->first;
  if (node->next)
    node->next->prev = node;
  else
    p->last = node;
  if (before)
    before->next = node;
  else
    p->first = node;
  NotifyItems(ItemsEdit::Inserted, -1, node);
  return node;
}

// Takes the node out of its sibling list but leaves its parent link and its children alone, so the
// subtree can still be freed as a whole.
void CTreeCtrl::Unlink(TreeItemNode* node) {
  TreeItemNode* p = node->parent;
  if (node->prev)
    node->prev->next = node->next;
  else
    p->first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    p->last = node->prev;
  node->prev = node->next = nullptr;
}

void CTreeCtrl::FreeSubtree(TreeItemNode* node) {
  for (TreeItemNode* c = node->first; c;) {
    TreeItemNode* next = c->next;
    FreeSubtree(c);
    c = next;
  }
  m_selected.erase(node);
  FreeNode(node);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  TreeItemNode* node = item == TVI_ROOT ? m_root : Node(item);
  if (!node)
    return FALSE;
  // The caret leaves first, while its item still exists.
  bool caretInside = false;
  // Climbs from the caret to the root, so deleting an ancestor of the caret counts too, and
  // deleting TVI_ROOT matches for any caret.
  for (TreeItemNode* c = m_caret; c; c = c->parent)
    if (c == node)
      caretInside = true;
  if (caretInside) {
    const HTREEITEM old = m_caret;
    if (old && Node(old))
      SetSelectedBit(old, false);
    m_caret = nullptr;
    NotifyChange(WindowChange::Selection);
    SendSelChanged(old, nullptr, TVC_UNKNOWN);
    if (item != TVI_ROOT && !Node(item))
      return TRUE; // a handler deleted it
  }
  // Sent while the nodes are still linked and readable; a null item stands for the whole tree.
  NotifyChange(WindowChange::ItemsRemoving, -1, node == m_root ? nullptr : node);
  if (node == m_root) {
    for (TreeItemNode* c = m_root->first; c;) {
      TreeItemNode* next = c->next;
      FreeSubtree(c);
      c = next;
    }
    // FreeSubtree leaves these two pointing at deleted nodes.
    m_root->first = m_root->last = nullptr;
    NotifyItems(ItemsEdit::Reset);
  } else {
    // Fetched before the node is freed; the hidden root is reported as null.
    TreeItemNode* parent = node->parent == m_root ? nullptr : node->parent;
    Unlink(node);
    FreeSubtree(node);
    NotifyItems(ItemsEdit::Removed, -1, parent);
  }
  return TRUE;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  return node ? node->text : CString();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  node->text = CString(text ? text : u"");
  NotifyChange(WindowChange::ItemText, -1, item);
  return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  return node ? node->data : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  node->data = data;
  // Data and image changes are reported as ItemText as well, so an observer can't tell from the
  // kind which of the three changed.
  NotifyChange(WindowChange::ItemText, -1, item);
  return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
  const TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  image = node->image;
  selectedImage = node->selectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  node->image = image;
  node->selectedImage = selectedImage;
  NotifyChange(WindowChange::ItemText, -1, item);
  return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  const TreeItemNode* node = Node(item);
  return node ? node->state & mask : 0;
}

void CTreeCtrl::SetSelectedBit(TreeItemNode* node, bool selected) {
  // Without a real change nothing is sent, so callers may set the bit repeatedly.
  if (((node->state & TVIS_SELECTED) != 0) == selected)
    return;
  if (selected) {
    node->state |= TVIS_SELECTED;
    m_selected.insert(node);
  } else {
    node->state &= ~TVIS_SELECTED;
    m_selected.erase(node);
  }
  NotifyChange(WindowChange::ItemState, -1, node);
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  // The selection bit takes its own path to keep m_selected in step, so a call that changes it
  // along with other bits notifies twice. The caret doesn't move and no TVN_SELCHANGED is sent.
  if (mask & TVIS_SELECTED)
    SetSelectedBit(node, (state & TVIS_SELECTED) != 0);
  const UINT rest = mask & ~TVIS_SELECTED;
  // Bits outside the mask survive: state 0x60 with rest 0x20 and a new state of 0 gives 0x40.
  const UINT now = (node->state & ~rest) | (state & rest);
  if (now != node->state) {
    node->state = now;
    NotifyChange(WindowChange::ItemState, -1, item);
  }
  return TRUE;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  return node && (node->first || node->hasChildrenFlag) ? TRUE : FALSE;
}

BOOL CTreeCtrl::SetItemHasChildren(HTREEITEM item, bool hasChildren) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  node->hasChildrenFlag = hasChildren;
  NotifyChange(WindowChange::ItemState, -1, item);
  return TRUE;
}

// ---- Navigation --------------------------------------------------------------------------------

HTREEITEM CTreeCtrl::GetRootItem() const {
  return m_root->first;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  // A top-level item reports no parent, which keeps the hidden root from leaking out as a handle.
  return node && node->parent != m_root ? node->parent : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  // Going through ParentNode lets null or TVI_ROOT yield the first top-level item.
  const TreeItemNode* node = ParentNode(item);
  return node ? node->first : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  return node ? node->next : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  return node ? node->prev : nullptr;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const {
  switch (code) {
  case TVGN_ROOT:
    return GetRootItem();
  case TVGN_NEXT:
    return GetNextSiblingItem(item);
  case TVGN_PREVIOUS:
    return GetPrevSiblingItem(item);
  case TVGN_PARENT:
    return GetParentItem(item);
  case TVGN_CHILD:
    return GetChildItem(item);
  case TVGN_CARET:
    return m_caret;
  default:
    return nullptr;
  }
}

// Searches direct children only and compares the exact text; among duplicates the first in sibling
// order wins.
HTREEITEM CTreeCtrl::FindChild(HTREEITEM parent, const CString& text) const {
  const TreeItemNode* p = ParentNode(parent);
  for (TreeItemNode* c = p ? p->first : nullptr; c; c = c->next)
    if (c->text == text)
      return c;
  return nullptr;
}

// ---- Expansion
// ---------------------------------------------------------------------------------------

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  TreeItemNode* node = Node(item);
  if (!node)
    return FALSE;
  const bool expanded = (node->state & TVIS_EXPANDED) != 0;
  // TVE_TOGGLE is the bits of TVE_COLLAPSE and TVE_EXPAND together, so the mask drops other flags.
  // A code with neither bit leaves 0 and is refused below.
  UINT action = code & TVE_TOGGLE;
  if (action == TVE_TOGGLE)
    action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (action == TVE_EXPAND && (expanded || !ItemHasChildren(item)))
    return FALSE;
  if (action == TVE_COLLAPSE && !expanded)
    return FALSE;
  if (action != TVE_EXPAND && action != TVE_COLLAPSE)
    return FALSE;

  // The virtual hook is asked first, then the notification, and either can veto. The item is
  // looked up after each, because node would dangle if a handler had deleted it.
  if (OnItemExpanding(item, action) || !Node(item))
    return FALSE;
  NMTREEVIEW expanding;
  expanding.action = action;
  FillTvItem(expanding.itemNew, item);
  if (SendNotify(expanding.hdr, TVN_ITEMEXPANDING) != 0 || !Node(item))
    return FALSE;

  // Children aren't checked again here, so an item whose handlers added none still becomes
  // expanded. TVIS_EXPANDEDONCE stays set after a collapse.
  if (action == TVE_EXPAND)
    node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  else
    node->state &= ~TVIS_EXPANDED;
  NotifyChange(WindowChange::ItemState, -1, item);
  NMTREEVIEW done;
  done.action = action;
  // Filled after the change, so the receiver sees the new state, unlike in TVN_ITEMEXPANDING.
  FillTvItem(done.itemNew, item);
  SendNotify(done.hdr, TVN_ITEMEXPANDED);
  return TRUE;
}

// The default lets the action go on; an override that returns true stops it before any
// notification is sent.
bool CTreeCtrl::OnItemExpanding(HTREEITEM, UINT) {
  return false;
}

// Sorts one level by relinking the existing nodes, so handles stay valid and deeper levels keep
// their order. Children with equal text keep their relative order.
BOOL CTreeCtrl::SortChildren(HTREEITEM parent) {
  TreeItemNode* p = ParentNode(parent);
  if (!p)
    return FALSE;
  std::vector<TreeItemNode*> children;
  for (TreeItemNode* c = p->first; c; c = c->next)
    children.push_back(c);
  std::stable_sort(children.begin(), children.end(),
                   [](const TreeItemNode* a, const TreeItemNode* b) { return a->text < b->text; });
  p->first = p->last = nullptr;
  for (TreeItemNode* c : children) {
    c->prev = p->last;
    c->next = nullptr;
    if (p->last)
      p->last->next = c;
    else
      p->first = c;
    p->last = c;
  }
  NotifyItems(ItemsEdit::Reset, -1, parent == TVI_ROOT ? nullptr : parent);
  return TRUE;
}

// ---- Selection
// ------------------------------------------------------------------------------------

void CTreeCtrl::FillTvItem(TVITEMW& out, HTREEITEM item) const {
  const TreeItemNode* node = Node(item);
  out.hItem = item;
  if (!node)
    return;
  out.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE |
             TVIF_CHILDREN;
  out.state = node->state;
  out.stateMask = 0xFFFFu;
  // Points into the node's own string: the receiver must not write through it or keep it beyond a
  // text change or deletion of the item.
  out.pszText = const_cast<char16_t*>(node->text.GetString());
  // Counts the terminating null, so abc gives 4.
  out.cchTextMax = node->text.GetLength() + 1;
  out.iImage = node->image;
  out.iSelectedImage = node->selectedImage;
  out.cChildren = (node->first || node->hasChildrenFlag) ? 1 : 0;
  out.lParam = static_cast<LPARAM>(node->data);
}

// Both items are read at the time of sending, so itemOld carries the old caret's state after the
// change, not before it.
void CTreeCtrl::SendSelChanged(HTREEITEM oldCaret, HTREEITEM item, UINT action) {
  NMTREEVIEW change;
  change.action = action;
  FillTvItem(change.itemOld, oldCaret);
  FillTvItem(change.itemNew, item);
  SendNotify(change.hdr, TVN_SELCHANGED);
}

void CTreeCtrl::SelectAlone(HTREEITEM item, UINT action) {
  const HTREEITEM old = m_caret;
  bool changed = old != item;
  // A copy, because SetSelectedBit erases from m_selected and would invalidate an iterator over
  // it.
  const std::vector<TreeItemNode*> selected(m_selected.begin(), m_selected.end());
  for (TreeItemNode* node : selected)
    if (node != item) {
      SetSelectedBit(node, false);
      changed = true;
    }
  if (TreeItemNode* node = Node(item); node && !(node->state & TVIS_SELECTED)) {
    SetSelectedBit(node, true);
    changed = true;
  }
  // Set after the ItemState notifications but before Selection and TVN_SELCHANGED, so receivers of
  // the last two find the new caret.
  m_caret = item;
  // Selecting the item that is already both the caret and the sole selection sends nothing.
  if (!changed)
    return;
  NotifyChange(WindowChange::Selection, -1, item);
  SendSelChanged(old, item, action);
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  // Null is allowed and clears both selection and caret.
  if (item && !Node(item))
    return FALSE;
  SelectAlone(item, TVC_UNKNOWN);
  return TRUE;
}

std::vector<HTREEITEM> CTreeCtrl::GetSelectedItems() const {
  std::vector<HTREEITEM> items;
  // A single selected item needs no walk through the tree.
  if (m_selected.size() == 1) {
    items.push_back(*m_selected.begin());
  } else if (!m_selected.empty()) {
    // Depth first, in tree order.
    std::vector<TreeItemNode*> stack;
    // Pushed from last to first, so that the first sibling is popped first. With A holding A1,
    // followed by B, the visits run A, A1, B.
    for (TreeItemNode* c = m_root->last; c; c = c->prev)
      stack.push_back(c);
    // Ends the walk as soon as all selected items are found.
    while (!stack.empty() && items.size() < m_selected.size()) {
      TreeItemNode* node = stack.back();
      stack.pop_back();
      if (node->state & TVIS_SELECTED)
        items.push_back(node);
      for (TreeItemNode* c = node->last; c; c = c->prev)
        stack.push_back(c);
    }
  }
  return items;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int type) {
  if (type < 0 || type > 2)
    return nullptr;
  CImageList* old = m_images[type];
  // Only the pointer is kept; the list is never deleted here, so it must outlive its use by the
  // tree.
  m_images[type] = list;
  if (old != list)
    NotifyChange(WindowChange::ImageList, type);
  return old;
}

CImageList* CTreeCtrl::GetImageList(int type) const {
  return type >= 0 && type <= 2 ? m_images[type] : nullptr;
}

// ---- User actions
// ------------------------------------------------------------------------------------

void CTreeCtrl::RequireItem(HTREEITEM item, const char* action) const {
  if (!Node(item))
    throw UserActionRefused(std::string(action) + ": tree " + std::to_string(GetDlgCtrlID()) +
                            " has no such item");
}

void CTreeCtrl::UserSelect(HTREEITEM item, UserSelectMode mode) {
  RequireUserInput("select");
  RequireItem(item, "select");
  // A tree without multiple selection treats Toggle and Add like Replace.
  if (mode == UserSelectMode::Replace || !m_multiple) {
    SelectAlone(item, TVC_BYMOUSE);
    return;
  }
  TreeItemNode* node = Node(item);
  const bool select = mode == UserSelectMode::Add || !(node->state & TVIS_SELECTED);
  // Adding an item that is already selected still counts as a change when the caret has to move to
  // it.
  const bool changed = ((node->state & TVIS_SELECTED) != 0) != select || m_caret != item;
  if (!changed)
    return;
  const HTREEITEM old = m_caret;
  SetSelectedBit(node, select);
  // The caret moves even when Toggle has just deselected the item, so the caret need not be
  // selected.
  m_caret = item;
  NotifyChange(WindowChange::Selection, -1, item);
  SendSelChanged(old, item, TVC_BYMOUSE);
}

BOOL CTreeCtrl::UserExpand(HTREEITEM item) {
  RequireUserInput("expand");
  RequireItem(item, "expand");
  // FALSE here can mean already expanded, childless or vetoed; only a missing item or refused
  // input throws.
  return Expand(item, TVE_EXPAND);
}

BOOL CTreeCtrl::UserCollapse(HTREEITEM item) {
  RequireUserInput("collapse");
  RequireItem(item, "collapse");
  return Expand(item, TVE_COLLAPSE);
}

LRESULT CTreeCtrl::UserDoubleClick() {
  RequireUserInput("double-click");
  NMHDR header;
  return SendNotify(header, NM_DBLCLK);
}

// ---- Messages
// -------------------------------------------------------------------------------------------

LRESULT CTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Most messages carry the handle in lParam; TVM_GETITEMSTATE has it in wParam and the mask in
  // lParam.
  const auto itemParam = reinterpret_cast<HTREEITEM>(lParam);
  switch (message) {
  case TVM_DELETEITEM:
    return DeleteItem(itemParam);
  case TVM_EXPAND:
    return Expand(itemParam, static_cast<UINT>(wParam));
  case TVM_GETCOUNT:
    return static_cast<LRESULT>(GetCount());
  case TVM_GETNEXTITEM:
    return reinterpret_cast<LRESULT>(GetNextItem(itemParam, static_cast<UINT>(wParam)));
  case TVM_SELECTITEM:
    // Only the caret can be set this way; other codes return FALSE and change nothing.
    return static_cast<UINT>(wParam) == TVGN_CARET ? SelectItem(itemParam) : FALSE;
  case TVM_ENSUREVISIBLE:
    return EnsureVisible(itemParam);
  case TVM_GETITEMSTATE:
    return static_cast<LRESULT>(
        GetItemState(reinterpret_cast<HTREEITEM>(wParam), static_cast<UINT>(lParam)));
  default:
    return CWnd::WindowProc(message, wParam, lParam);
  }
}

bool CTreeCtrl::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::TreeView;
}

void CTreeCtrl::ClearModel() {
  if (m_hWnd && m_root->first)
    NotifyChange(WindowChange::ItemsRemoving);
  // Every item goes with its block, at once.
  m_blocks.clear();
  m_freeNodes = nullptr;
  m_count = 0;
  m_root->first = m_root->last = nullptr;
  m_caret = nullptr;
  m_selected.clear();
  m_images[0] = m_images[1] = m_images[2] = nullptr;
}

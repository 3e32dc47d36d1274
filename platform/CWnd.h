#ifndef PLATFORM_CWND_H
#define PLATFORM_CWND_H

// CWnd: the headless window. A window is a model: it holds its control ID,
// parent and children, text, visibility, enabled state, style and
// rectangle, and tells every registered WindowObserver about each change.
// Controls (CButton, CListCtrl, ...) and dialogs derive from it. See
// docs/toolkit.md.

#include "platform/CString.h"
#include "platform/DialogTemplate.h"
#include "platform/Geometry.h"
#include "platform/MessageMap.h"
#include "platform/WinDefs.h"

#include <stdexcept>
#include <string>
#include <vector>

/// What changed in a window (WindowEvent::change).
enum class WindowChange {
  Created,       ///< the window exists (created, or bound to a member object)
  Destroyed,     ///< the window is gone (the object may be mid-destruction)
  Text,          ///< window text
  Visible,       ///< visibility flag
  Enabled,       ///< enabled flag
  Rect,          ///< rectangle
  Style,         ///< style or extended style
  Items,         ///< items added, removed, reordered (list, tree, combo); see ItemsEdit
  ItemsRemoving, ///< items are about to be removed (they still exist): index or
                 ///< treeItem the item, with its subtree; -1 and null: every item
  ItemText,      ///< an item's text or data (index / treeItem say which)
  ItemState,     ///< an item's state: selection, check image, expansion
  Selection,     ///< current selection of a combo, caret item of a tree
  Check,         ///< a button's check state
  Columns,       ///< list columns
  ImageList,     ///< an image list was set
};

/// What an Items change did, so that a view of the items can follow it
/// without reading them all again.
enum class ItemsEdit : uint8_t {
  None,     ///< not an Items change
  Inserted, ///< one item was inserted: index, or treeItem the new item
  Removed,  ///< one item was removed: index, or treeItem its parent (null: top level)
  Reset,    ///< all items were removed, or the order changed: treeItem the
            ///< parent whose children were sorted (null: the whole control)
};

/// One change of one window. `index` is the list or combo item, or the
/// column (-1: not an item change); `treeItem` the tree item, or null.
/// A control removes items only after an ItemsRemoving event naming them,
/// so an observer may hold item handles until then.
struct WindowEvent {
  CWnd* window = nullptr;
  WindowChange change = WindowChange::Created;
  int index = -1;
  HTREEITEM treeItem = nullptr;
  ItemsEdit edit = ItemsEdit::None;
};

/// Sees every change of every window (a renderer, a driver, a test).
class WindowObserver {
public:
  virtual ~WindowObserver() = default;
  virtual void OnWindowEvent(const WindowEvent& event) = 0;
};

/// How a user's selection click combines with the selection there is:
/// Replace (a plain click: only this item), Toggle (a control-click: flip
/// this item), Add (a shift-click style extension: also this item).
enum class UserSelectMode { Replace, Toggle, Add };

/// Thrown by a user action (UserClick, UserCheck, ...) that a user could
/// not perform: the window does not exist, or it or one of its parents is
/// hidden or disabled, or the item does not exist.
class UserActionRefused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class CWnd {
public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  /// The window handle: this object while its window exists, else null.
  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  /// Creates the window as a child of `parent` (or top-level when null)
  /// with this ID, text, rectangle (parent client coordinates) and style
  /// (WS_VISIBLE makes it visible, WS_DISABLED disabled).
  BOOL CreateEx(CWnd* parent, int id, const CString& text, const CRect& rect, DWORD style);
  /// Destroys the window and, first, those of its children. Children the
  /// window created itself (from a template) are deleted; member objects
  /// bound to it stay, without window, and lose their items.
  BOOL DestroyWindow();

  // ---- Identity and family ----
  int GetDlgCtrlID() const { return m_id; }
  void SetDlgCtrlID(int id) { m_id = id; }
  /// The parent window, or for a top-level window its owner; null if none.
  CWnd* GetParent() const { return m_parent; }
  /// Child windows in creation (template) order.
  const std::vector<CWnd*>& GetChildren() const { return m_children; }
  /// The direct child with control ID `id`, or null.
  CWnd* GetDlgItem(int id) const;
  /// The first window with ID `id` below this one, depth first in child
  /// order, not looking into hidden windows; null if none.
  CWnd* FindVisibleDescendant(int id) const;

  // ---- Text ----
  void SetWindowText(const CString& text);
  CString GetWindowText() const { return m_text; }
  void GetWindowText(CString& text) const { text = m_text; }
  int GetWindowTextLength() const { return m_text.GetLength(); }

  // ---- Visibility and enabled state ----
  /// SW_HIDE hides, anything else shows. Returns whether it was visible.
  BOOL ShowWindow(int cmdShow);
  /// This window's own visibility flag (WS_VISIBLE).
  bool IsVisibleFlag() const { return m_visible; }
  /// Visible with all its parents (IsWindowVisible).
  BOOL IsWindowVisible() const;
  /// Returns TRUE when the window was disabled before (as the classic API does).
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const { return m_enabled ? TRUE : FALSE; }

  // ---- Style ----
  /// Style bits, with WS_VISIBLE and WS_DISABLED reflecting the flags.
  DWORD GetStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add);

  // ---- Rectangle ----
  /// The rectangle in the parent's client coordinates.
  CRect GetWindowRect() const { return m_rect; }
  void GetWindowRect(CRect* rect) const { *rect = m_rect; }
  /// The client area: origin 0,0 and the window's size.
  CRect GetClientRect() const { return CRect{0, 0, m_rect.Width(), m_rect.Height()}; }
  void GetClientRect(CRect* rect) const { *rect = GetClientRect(); }
  /// Moves and sizes the window; calls OnSize when the size changed.
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);

  // ---- Messages ----
  /// Sends a message to this window (synchronously, as SendMessageW).
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  /// The window procedure. CWnd handles WM_COMMAND (OnCommand), WM_NOTIFY
  /// (OnNotify), WM_SETTEXT and WM_GETTEXTLENGTH; controls add theirs.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  /// Dispatches a command through the message map; TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  /// Dispatches a notification through the message map; TRUE when handled.
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  /// This class's message map; derived classes chain to their base's.
  virtual const MessageMap* GetMessageMap() const;

  // ---- Wait cursor (forwards to the application's, see CWaitCursor.h) ----
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

  // ---- Observers ----
  static void AddObserver(WindowObserver* observer);
  static void RemoveObserver(WindowObserver* observer);

  /// Whether a window created from a template control of `kind` can be
  /// bound to an object of this class (DDX_Control). CWnd takes any kind.
  virtual bool AcceptsKind(ControlKind kind) const;
  /// The template kind this window was created from (controls), if any.
  ControlKind GetControlKind() const { return m_kind; }

  /// Makes this object the window `from` stands for: takes over its ID,
  /// text, rectangle, style, flags and place among its parent's children;
  /// `from` is deleted when its parent created it. Used by DDX_Control.
  void SubclassFrom(CWnd& from);

protected:
  /// Called by MoveWindow after a change of size (client width, height).
  virtual void OnSize(UINT type, int cx, int cy);
  /// Called by DestroyWindow before the children are destroyed.
  virtual void OnDestroy();
  /// Clears what the window holds beyond CWnd (items, columns, ...) when
  /// the window is destroyed. Controls override it.
  virtual void ClearModel() {}

  /// Tells the observers about a change of this window.
  void NotifyChange(WindowChange change, int index = -1, HTREEITEM treeItem = nullptr);
  /// Tells the observers about an Items change of kind `edit`.
  void NotifyItems(ItemsEdit edit, int index = -1, HTREEITEM treeItem = nullptr);
  /// Sends a notification to the parent (WM_NOTIFY), filling the header.
  /// The control first offers it to itself (OnNotifyReflect); if that
  /// handles it, the parent does not see it. Returns the handler's result.
  LRESULT SendNotify(NMHDR& header, UINT code);
  /// Sends WM_COMMAND with `code` from this control to the parent.
  void SendCommand(UINT code);
  /// A control's chance to handle its own notification before its parent
  /// (reflection). Return true to keep it from the parent.
  virtual bool OnNotifyReflect(NMHDR* header, LRESULT* result);
  /// Throws UserActionRefused unless a user could act on this window now:
  /// it exists, and it and its parents are visible and enabled.
  void RequireUserInput(const char* action) const;

  /// Creation from a template control: a window of the kind's class. Used
  /// by CDialog; the parent owns (deletes) what it creates this way.
  static CWnd* CreateFromTemplate(CWnd* parent, const ControlTemplate& control);
  void AddChild(CWnd* child, bool owned);
  void SetKind(ControlKind kind) { m_kind = kind; }
  /// Makes the window a top-level one, owned by `owner` (not a child).
  void SetOwner(CWnd* owner) {
    m_parent = owner;
    m_isChild = false;
  }

private:
  void RemoveChild(CWnd* child);
  std::string Describe() const;

  int m_id = 0;
  CWnd* m_parent = nullptr;
  bool m_isChild = false; ///< in m_parent's children (else: owned top-level)
  bool m_ownedByParent = false;
  std::vector<CWnd*> m_children;
  CString m_text;
  bool m_visible = false;
  bool m_enabled = true;
  DWORD m_style = 0;
  CRect m_rect;
  ControlKind m_kind = ControlKind::Frame;
};

/// The direct child `id` of `parent` as a T; throws std::logic_error when
/// there is none or it is of another class.
template <class T> T& DlgItem(const CWnd& parent, int id) {
  CWnd* w = parent.GetDlgItem(id);
  T* t = dynamic_cast<T*>(w);
  if (!t)
    throw std::logic_error((w ? "control of another class: " : "no control with ID ") +
                           std::to_string(id));
  return *t;
}
/// The first visible window `id` below `root` (FindVisibleDescendant) as a
/// T; throws std::logic_error when there is none or it is of another class.
template <class T> T& FindControl(const CWnd& root, int id) {
  CWnd* w = root.FindVisibleDescendant(id);
  T* t = dynamic_cast<T*>(w);
  if (!t)
    throw std::logic_error((w ? "control of another class: " : "no visible control with ID ") +
                           std::to_string(id));
  return *t;
}

// ---- C-style free functions ----------------------------------------------

/// Sends a message to a window and returns its result (0 for a null window).
/// Lists answer LVM_GETITEMCOUNT, LVM_DELETEITEM, LVM_DELETEALLITEMS,
/// LVM_GETNEXTITEM, LVM_SETITEMSTATE (wParam item or -1 for all, lParam
/// LVITEMW* with state and stateMask), LVM_GETITEMSTATE (lParam mask),
/// LVM_GETSELECTEDCOUNT, LVM_SET/GETEXTENDEDLISTVIEWSTYLE, LVM_ENSUREVISIBLE;
/// trees TVM_DELETEITEM, TVM_EXPAND, TVM_GETCOUNT, TVM_GETNEXTITEM,
/// TVM_SELECTITEM, TVM_GETITEMSTATE, TVM_ENSUREVISIBLE; buttons BM_GETCHECK,
/// BM_SETCHECK, BM_CLICK (a user's click); combo boxes CB_ADDSTRING,
/// CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL, CB_RESETCONTENT; every window
/// WM_SETTEXT, WM_GETTEXTLENGTH, WM_COMMAND, WM_NOTIFY.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageW(window, message, wParam, lParam);
}
/// Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND GetParent(HWND window);
HWND GetDlgItem(HWND dialog, int id);

#endif

/*
 * Keeps windows as plain in-memory objects and reports their changes to a process-wide list of
 * observers. Setters compare with the stored value, write the new one and then notify, so
 * observers read the new state and an unchanged value causes no event. Commands and notifications
 * climb from a control to its parent through SendMessage, WindowProc and OnCommand or OnNotify,
 * ending in the receiver's message map. A non-null m_hWnd marks an existing window: CreateEx and
 * SubclassFrom set it, DestroyWindow clears it. m_isChild tells a real child from an owned
 * top-level window, and upward walks stop at the latter.
 */
#include "platform/CWnd.h"

#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CEdit.h"
#include "platform/CListCtrl.h"
#include "platform/CStatic.h"
#include "platform/CTreeCtrl.h"
#include "platform/CWaitCursor.h"

#include <algorithm>

namespace {

// A function-local static, built on first use, so windows and observers set up during static
// initialization find the list ready.
std::vector<WindowObserver*>& Observers() {
  static std::vector<WindowObserver*> observers;
  return observers;
}

// Tells every observer of `event`, those observing when it happened: an
// observer may add or remove observers meanwhile. A few are copied on the
// stack, as a list fills item by item with one event each.
void Tell(const WindowEvent& event) {
  // An observer removed while an event is being delivered still receives that event from the copy,
  // so it must stay alive until Tell returns. One added meanwhile first hears the next event.
  const std::vector<WindowObserver*>& list = Observers();
  constexpr size_t kOnStack = 8;
  if (list.size() > kOnStack) {
    const std::vector<WindowObserver*> observers = list;
    for (WindowObserver* observer : observers)
      observer->OnWindowEvent(event);
    return;
  }
  WindowObserver* observers[kOnStack];
  // The count is fixed before the calls because `list` is the live list and may change under them.
  // With 3 observers, slots 3 to 7 stay uninitialized and are not read.
  const size_t count = list.size();
  std::copy(list.begin(), list.end(), observers);
  for (size_t i = 0; i < count; ++i)
    observers[i]->OnWindowEvent(event);
}

} // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Controls destroy their window in their own destructors, so that this
  // runs only for plain CWnd objects and for what is left.
  DestroyWindow();
}

BOOL CWnd::CreateEx(CWnd* parent, int id, const CString& text, const CRect& rect, DWORD style) {
  if (m_hWnd)
    throw std::logic_error("CreateEx: " + Describe() + " exists already");
  // The handle is the object's own address, so handle and CWnd pointer are interchangeable.
  m_hWnd = this;
  m_id = id;
  m_text = text;
  m_rect = rect;
  m_visible = (style & WS_VISIBLE) != 0;
  m_enabled = (style & WS_DISABLED) == 0;
  // Visibility and enabled state live in their own flags; m_style stays free of both bits, and
  // GetStyle merges them back in.
  m_style = style & ~(WS_VISIBLE | WS_DISABLED);
  // Linked before the Created event, so observers can already find the parent. With a null parent,
  // an owner set earlier through SetOwner is kept.
  if (parent)
    parent->AddChild(this, false);
  NotifyChange(WindowChange::Created);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  // Makes a repeated call harmless, which lets derived destructors and ~CWnd both call this.
  if (!m_hWnd)
    return FALSE;
  OnDestroy();
  // Iterates over a copy because a child's DestroyWindow calls RemoveChild on this window and so
  // changes m_children.
  const std::vector<CWnd*> children = m_children;
  for (CWnd* child : children) {
    // Read first, as the child's DestroyWindow resets the flag to false.
    const bool owned = child->m_ownedByParent;
    child->DestroyWindow();
    if (owned)
      delete child;
  }
  // Drops children whose window was already gone: their DestroyWindow returned before unlinking
  // them.
  m_children.clear();
  ClearModel();
  if (m_parent && m_isChild)
    m_parent->RemoveChild(this);
  // Sent while ID, text, rectangle and parent pointer are still in place, so an observer can tell
  // which window went. The children's Destroyed events came earlier, from the loop above.
  NotifyChange(WindowChange::Destroyed);
  m_parent = nullptr;
  m_isChild = false;
  m_ownedByParent = false;
  m_text.Empty();
  m_visible = false;
  m_enabled = true;
  m_style = 0;
  m_rect = CRect{};
  m_hWnd = nullptr;
  return TRUE;
}

void CWnd::AddChild(CWnd* child, bool owned) {
  child->m_parent = this;
  child->m_isChild = true;
  child->m_ownedByParent = owned;
  m_children.push_back(child);
}

void CWnd::RemoveChild(CWnd* child) {
  // Does nothing when the child is not in the list.
  m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
}

CWnd* CWnd::GetDlgItem(int id) const {
  for (CWnd* child : m_children)
    if (child->m_id == id)
      return child;
  return nullptr;
}

// The start window's own visibility is not tested. If two sibling pages both hold control 1001 and
// the first page is hidden, its whole subtree is skipped and the second page's control is found.
CWnd* CWnd::FindVisibleDescendant(int id) const {
  for (CWnd* child : m_children) {
    if (!child->m_visible)
      continue;
    if (child->m_id == id)
      return child;
    if (CWnd* found = child->FindVisibleDescendant(id))
      return found;
  }
  return nullptr;
}

void CWnd::SetWindowText(const CString& text) {
  if (m_text == text)
    return;
  m_text = text;
  NotifyChange(WindowChange::Text);
}

BOOL CWnd::ShowWindow(int cmdShow) {
  const bool was = m_visible;
  const bool now = cmdShow != SW_HIDE;
  if (was != now) {
    m_visible = now;
    NotifyChange(WindowChange::Visible);
  }
  return was ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const {
  if (!m_hWnd)
    return FALSE;
  // The walk ends at the first window that is not a child, so a hidden owner does not make its
  // top-level window invisible.
  for (const CWnd* w = this; w; w = w->m_isChild ? w->m_parent : nullptr)
    if (!w->m_visible)
      return FALSE;
  return TRUE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  const bool wasDisabled = !m_enabled;
  const bool now = enable != FALSE;
  if (m_enabled != now) {
    m_enabled = now;
    NotifyChange(WindowChange::Enabled);
  }
  return wasDisabled ? TRUE : FALSE;
}

DWORD CWnd::GetStyle() const {
  return m_style | (m_visible ? WS_VISIBLE : 0u) | (m_enabled ? 0u : WS_DISABLED);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
  // Both flags go through their setters, which send their own events. Removal comes before adding,
  // so a bit named in both arguments ends up set. One call can therefore send Visible, Enabled and
  // Style events.
  if (remove & WS_VISIBLE)
    ShowWindow(SW_HIDE);
  if (add & WS_VISIBLE)
    ShowWindow(SW_SHOW);
  if (remove & WS_DISABLED)
    EnableWindow(TRUE);
  if (add & WS_DISABLED)
    EnableWindow(FALSE);
  const DWORD flags = WS_VISIBLE | WS_DISABLED;
  // Masks the two flag bits out of both arguments to keep them out of m_style.
  const DWORD style = (m_style & ~(remove & ~flags)) | (add & ~flags);
  if (style != m_style) {
    m_style = style;
    NotifyChange(WindowChange::Style);
  }
  return TRUE;
}

void CWnd::MoveWindow(const CRect& rect, BOOL /*repaint*/) {
  if (rect == m_rect)
    return;
  // Compared before m_rect is overwritten. Moving {10,10,110,60} to {20,10,120,60} keeps the size
  // at 100 by 50, so observers get a Rect event but OnSize is not called.
  const bool resized = rect.Width() != m_rect.Width() || rect.Height() != m_rect.Height();
  m_rect = rect;
  NotifyChange(WindowChange::Rect);
  if (resized)
    OnSize(SIZE_RESTORED, rect.Width(), rect.Height());
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  // Turns position and size into edges: 5, 7, 100, 20 becomes {5,7,105,27}.
  MoveWindow(CRect{x, y, x + width, y + height}, repaint);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_COMMAND:
    // The result is 0 whether or not a handler was found; callers who need to know use OnCommand
    // directly.
    OnCommand(wParam, lParam);
    return 0;
  case WM_NOTIFY: {
    // Stays 0 unless a handler writes to it.
    LRESULT result = 0;
    OnNotify(wParam, lParam, &result);
    return result;
  }
  case WM_SETTEXT:
    SetWindowText(CString(reinterpret_cast<const char16_t*>(lParam)));
    return TRUE;
  case WM_GETTEXTLENGTH:
    return GetWindowTextLength();
  default:
    return 0;
  }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
  // The high word carries the notification code and the low word the control ID, as SendCommand
  // packs them. Code 0 from control 1001 looks up {WM_COMMAND, 0, 1001}. The ID travels in 16
  // bits, so an ID of -1 arrives as 65535.
  const MessageMapKey key{WM_COMMAND, HIWORD(wParam), static_cast<int>(LOWORD(wParam))};
  return GetMessageMap()->Dispatch(*this, key, nullptr, nullptr) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM /*wParam*/, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header)
    return FALSE;
  // The key comes from the header, not from wParam, so a sender must fill in code and idFrom as
  // SendNotify does.
  const MessageMapKey key{WM_NOTIFY, header->code, static_cast<int>(header->idFrom)};
  return GetMessageMap()->Dispatch(*this, key, header, result) ? TRUE : FALSE;
}

const MessageMap* CWnd::GetMessageMap() const {
  // Shared by all windows whose class supplies no map of its own; being static, it outlives the
  // returned pointer's use.
  static const MessageMap root;
  return &root;
}

// The leading :: in these three forwarders is required: without it the member name hides the free
// function and the call would recurse endlessly.
void CWnd::BeginWaitCursor() {
  ::BeginWaitCursor();
}
void CWnd::EndWaitCursor() {
  ::EndWaitCursor();
}
void CWnd::RestoreWaitCursor() {
  ::RestoreWaitCursor();
}

void CWnd::AddObserver(WindowObserver* observer) {
  auto& list = Observers();
  // Registering twice has no effect, so an observer gets an event once and a single RemoveObserver
  // suffices.
  if (std::find(list.begin(), list.end(), observer) == list.end())
    list.push_back(observer);
}

void CWnd::RemoveObserver(WindowObserver* observer) {
  auto& list = Observers();
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void CWnd::NotifyChange(WindowChange change, int index, HTREEITEM treeItem) {
  // Skips building the event when nobody listens.
  if (Observers().empty())
    return;
  Tell(WindowEvent{this, change, index, treeItem, ItemsEdit::None});
}

void CWnd::NotifyItems(ItemsEdit edit, int index, HTREEITEM treeItem) {
  if (Observers().empty())
    return;
  Tell(WindowEvent{this, WindowChange::Items, index, treeItem, edit});
}

bool CWnd::AcceptsKind(ControlKind) const {
  return true;
}

void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnDestroy() {}

bool CWnd::OnNotifyReflect(NMHDR*, LRESULT*) {
  return false;
}

LRESULT CWnd::SendNotify(NMHDR& header, UINT code) {
  header.hwndFrom = this;
  header.idFrom = static_cast<UINT_PTR>(m_id);
  header.code = code;
  LRESULT result = 0;
  // A true return ends the matter here, and whatever the control wrote to result goes back to the
  // caller.
  if (OnNotifyReflect(&header, &result))
    return result;
  // An owned top-level window has a parent pointer too, but its owner must not receive its
  // notifications.
  if (m_parent && m_isChild)
    result = m_parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(m_id),
                                   reinterpret_cast<LPARAM>(&header));
  return result;
}

void CWnd::SendCommand(UINT code) {
  if (m_parent && m_isChild)
    m_parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(m_id), code),
                          reinterpret_cast<LPARAM>(this));
}

// Climbs like IsWindowVisible, so a disabled owner does not block its top-level window. The
// message names the window that blocks, which may be an ancestor, and reports hidden before
// disabled when both apply.
void CWnd::RequireUserInput(const char* action) const {
  if (!m_hWnd)
    throw UserActionRefused(std::string(action) + ": " + Describe() + " has no window");
  for (const CWnd* w = this; w; w = w->m_isChild ? w->m_parent : nullptr) {
    if (!w->m_visible)
      throw UserActionRefused(std::string(action) + ": " + w->Describe() + " is hidden");
    if (!w->m_enabled)
      throw UserActionRefused(std::string(action) + ": " + w->Describe() + " is disabled");
  }
}

std::string CWnd::Describe() const {
  std::string s = "window " + std::to_string(m_id);
  if (!m_text.IsEmpty())
    s += " \"" + m_text.ToUtf8() + "\"";
  return s;
}

CWnd* CWnd::CreateFromTemplate(CWnd* parent, const ControlTemplate& control) {
  CWnd* window = nullptr;
  DWORD style = WS_CHILD | WS_VISIBLE;
  // There is no default case and `window` is dereferenced right after the switch, so a new
  // ControlKind needs a case here.
  switch (control.kind) {
  case ControlKind::Static:
  case ControlKind::Frame:
    window = new CStatic;
    break;
  case ControlKind::Edit:
    window = new CEdit;
    style |= ES_AUTOHSCROLL | (control.readOnly ? ES_READONLY : 0u);
    break;
  case ControlKind::Button:
    window = new CButton;
    style |= BS_PUSHBUTTON;
    break;
  case ControlKind::CheckBox:
    window = new CButton;
    style |= BS_AUTOCHECKBOX;
    break;
  case ControlKind::ComboBox:
    window = new CComboBox;
    style |= CBS_DROPDOWNLIST;
    break;
  case ControlKind::ListView:
    window = new CListCtrl;
    style |= LVS_REPORT | LVS_SHOWSELALWAYS;
    break;
  case ControlKind::TreeView:
    window = new CTreeCtrl;
    style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    break;
  }
  // Set before CreateEx so that observers of the Created event see the right kind. It also tells
  // Frame from Static and CheckBox from Button, which share a class.
  window->m_kind = control.kind;
  window->CreateEx(parent, control.id, CString(control.caption), control.rect, style);
  // CreateEx links children as not owned; this flag makes the parent's DestroyWindow delete the
  // object.
  window->m_ownedByParent = true;
  return window;
}

// Checks everything before changing anything, so a refused binding leaves both objects as they
// were. Items held by a derived control are not carried over, just the CWnd state.
void CWnd::SubclassFrom(CWnd& from) {
  // Binding an object that already stands for this control is a no-op.
  if (&from == this)
    return;
  if (m_hWnd)
    throw std::logic_error("DDX_Control: the object for control " + std::to_string(from.m_id) +
                           " is bound to " + Describe() + " already");
  if (!from.m_hWnd)
    throw std::logic_error("DDX_Control: " + from.Describe() + " has no window");
  if (!AcceptsKind(from.m_kind))
    throw std::logic_error("DDX_Control: control " + std::to_string(from.m_id) +
                           " is of a kind this control class cannot be");
  // Saved in locals because the fields of `from` are cleared before the last use.
  CWnd* parent = from.m_parent;
  const bool owned = from.m_ownedByParent;
  const bool isChild = from.m_isChild;
  m_id = from.m_id;
  m_text = from.m_text;
  m_visible = from.m_visible;
  m_enabled = from.m_enabled;
  m_style = from.m_style;
  m_rect = from.m_rect;
  m_kind = from.m_kind;
  m_children = std::move(from.m_children);
  from.m_children.clear();
  // The moved children still point at `from`, which may be deleted below.
  for (CWnd* child : m_children)
    child->m_parent = this;
  // Replaces in place to keep the template order that GetChildren and the ID searches follow.
  if (parent && isChild)
    std::replace(parent->m_children.begin(), parent->m_children.end(), &from, this);
  m_parent = parent;
  m_isChild = isChild;
  // This object belongs to whoever declared it, so the parent must not delete it.
  m_ownedByParent = false;
  m_hWnd = this;

  from.m_parent = nullptr;
  from.m_isChild = false;
  from.m_ownedByParent = false;
  // Sent before this object's Created event, so observers drop the old pointer before they meet
  // the new one. By now `from` has no parent or children.
  from.NotifyChange(WindowChange::Destroyed);
  // With a null handle, the DestroyWindow calls made during deletion return at once and send no
  // second Destroyed event.
  from.m_hWnd = nullptr;
  if (owned)
    delete &from;
  NotifyChange(WindowChange::Created);
}

// ---- Free functions -------------------------------------------------------------

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // These wrappers accept a null handle and answer 0, FALSE or null, whereas the member functions
  // need a real object.
  return window ? window->SendMessage(message, wParam, lParam) : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  return window ? window->EnableWindow(enable) : FALSE;
}
BOOL IsWindowEnabled(HWND window) {
  return window ? window->IsWindowEnabled() : FALSE;
}
HWND GetParent(HWND window) {
  return window ? window->GetParent() : nullptr;
}
HWND GetDlgItem(HWND dialog, int id) {
  return dialog ? dialog->GetDlgItem(id) : nullptr;
}

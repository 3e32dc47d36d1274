/*
 * Remembers a dialog's size in the profile and builds its status text from objects. EnableResizing
 * must come first, since it sets the key and the flag without which StoreSize does nothing.
 */
#include "host/frame/Resizeable.h"

#include "host/logic/ObjectPropertyUtil.h"
#include "platform/CWnd.h"
#include "platform/Profile.h"
#include "resources/ResourceIds.h"

namespace {

// Profile entries of a dialog's size, in the section named by its key.
constexpr const char16_t* kWidthEntry = u"Width";
constexpr const char16_t* kHeightEntry = u"Height";

// A stored size outside this range is damaged and gives way to the default.
constexpr int kMinSize = 1;
constexpr int kMaxSize = 32767;

bool Plausible(int size) {
  return size >= kMinSize && size <= kMaxSize;
}

} // namespace

Resizeable::~Resizeable() = default;

void Resizeable::EnableResizing(bool enable, const char16_t* key, int width, int height) {
  m_enabled = enable;
  m_key = key ? CString(key) : CString();
  m_width = width;
  m_height = height;
  if (!enable || m_key.IsEmpty())
    return;
  const int storedWidth = GetProfileInt(m_key, kWidthEntry, width);
  const int storedHeight = GetProfileInt(m_key, kHeightEntry, height);
  // The pair is taken as a whole: a stored width of 800 with a height of 0 leaves both at the
  // defaults.
  if (Plausible(storedWidth) && Plausible(storedHeight)) {
    m_width = storedWidth;
    m_height = storedHeight;
  }
}

void Resizeable::Resize(int width, int height) {
  if (m_window && m_window->GetSafeHwnd()) {
    const CRect rect = m_window->GetWindowRect();
    m_window->MoveWindow(rect.left, rect.top, width, height);
  }
  // Storing does not depend on the window, so a size set before it exists is kept as well.
  StoreSize(width, height);
}

void Resizeable::StoreSize(int width, int height) {
  if (!m_enabled || m_key.IsEmpty() || !Plausible(width) || !Plausible(height))
    return;
  m_width = width;
  m_height = height;
  // Unchanged values are not written again. The default 0 is outside the plausible range, so a
  // missing entry cannot pass for a match.
  if (GetProfileInt(m_key, kWidthEntry, 0) == width &&
      GetProfileInt(m_key, kHeightEntry, 0) == height)
    return;
  WriteProfileInt(m_key, kWidthEntry, width);
  WriteProfileInt(m_key, kHeightEntry, height);
}

void Resizeable::SetStatusText(const ObjectVector& objects) {
  CString text;
  for (const auto& object : objects) {
    if (!object)
      continue;
    // The separator goes only between names: A, null and B give "A; B".
    if (!text.IsEmpty())
      text += u"; ";
    text += ObjectPropertyUtil::GetQualifiedName(object);
  }
  // Kept even when there is no window or status bar to show it.
  m_statusText = text;
  if (m_window && m_window->GetSafeHwnd())
    if (CWnd* bar = m_window->GetDlgItem(IDC_WIZ_STATUS))
      bar->SetWindowText(m_statusText);
  OnStatusTextChanged();
}

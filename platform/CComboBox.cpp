/*
 * Keeps a list of entries and the index of the selected one in step, so that inserting or deleting
 * elsewhere leaves the same entry selected. Edits update the model and then report it, except that
 * ItemsRemoving goes out first, while the entries can still be read. Calls from code send the
 * parent no command; UserSelectEntry does, after going through the same SetCurSel.
 */
#include "platform/CComboBox.h"

CComboBox::~CComboBox() {
  DestroyWindow();
}

BOOL CComboBox::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id) {
  SetKind(ControlKind::ComboBox);
  return CreateEx(parent, static_cast<int>(id), CString(), rect, style | WS_CHILD);
}

int CComboBox::AddString(LPCTSTR text) {
  return InsertString(-1, text);
}

int CComboBox::InsertString(int index, LPCTSTR text) {
  // With three entries, both -1 and 9 become 3, which appends.
  if (index < 0 || index > GetCount())
    index = GetCount();
  m_entries.insert(m_entries.begin() + index, Entry{CString(text), 0});
  // An entry inserted at or before the selected one pushes it down: with selection 2, inserting at
  // 2 makes it 3 and inserting at 3 leaves it. No selection (-1) is below every valid index and
  // stays.
  if (m_curSel >= index)
    ++m_curSel;
  NotifyItems(ItemsEdit::Inserted, index);
  return index;
}

int CComboBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount())
    return CB_ERR;
  NotifyChange(WindowChange::ItemsRemoving, index);
  m_entries.erase(m_entries.begin() + index);
  if (m_curSel == index) {
    m_curSel = -1;
    NotifyChange(WindowChange::Selection);
  } else if (m_curSel > index) {
    --m_curSel;
  }
  NotifyItems(ItemsEdit::Removed, index);
  return GetCount();
}

void CComboBox::ResetContent() {
  const bool hadSelection = m_curSel != -1;
  if (!m_entries.empty())
    NotifyChange(WindowChange::ItemsRemoving);
  m_entries.clear();
  m_curSel = -1;
  if (hadSelection)
    NotifyChange(WindowChange::Selection);
  NotifyItems(ItemsEdit::Reset);
}

int CComboBox::SetCurSel(int index) {
  // An index out of range also clears the selection. Since -1 returns CB_ERR as well, the result
  // does not tell a requested clear from a bad index.
  if (index < -1 || index >= GetCount()) {
    if (m_curSel != -1) {
      m_curSel = -1;
      NotifyChange(WindowChange::Selection);
    }
    return CB_ERR;
  }
  if (m_curSel != index) {
    m_curSel = index;
    NotifyChange(WindowChange::Selection, index);
  }
  return index == -1 ? CB_ERR : index;
}

void CComboBox::GetLBText(int index, CString& text) const {
  text = GetLBText(index);
}

CString CComboBox::GetLBText(int index) const {
  if (index < 0 || index >= GetCount())
    return CString();
  return m_entries[static_cast<size_t>(index)].text;
}

int CComboBox::GetLBTextLen(int index) const {
  if (index < 0 || index >= GetCount())
    return CB_ERR;
  return m_entries[static_cast<size_t>(index)].text.GetLength();
}

DWORD_PTR CComboBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount())
    return 0;
  return m_entries[static_cast<size_t>(index)].data;
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
  if (index < 0 || index >= GetCount())
    return CB_ERR;
  m_entries[static_cast<size_t>(index)].data = data;
  NotifyChange(WindowChange::ItemText, index);
  return 0;
}

int CComboBox::FindStringExact(int start, LPCTSTR text) const {
  const CString wanted(text);
  // The search ends at the last entry and does not wrap round to the start.
  for (int i = start + 1; i < GetCount(); ++i)
    if (m_entries[static_cast<size_t>(i)].text == wanted)
      return i;
  return CB_ERR;
}

void CComboBox::UserSelectEntry(int index) {
  RequireUserInput("choose");
  if (index < 0 || index >= GetCount())
    throw UserActionRefused("choose: combo box " + std::to_string(GetDlgCtrlID()) +
                            " has no entry " + std::to_string(index));
  // Selecting first lets the handler of CBN_SELCHANGE read the new choice through GetCurSel.
  SetCurSel(index);
  SendCommand(CBN_SELCHANGE);
}

LRESULT CComboBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case CB_ADDSTRING:
    return AddString(reinterpret_cast<LPCTSTR>(lParam));
  case CB_GETCOUNT:
    return GetCount();
  case CB_GETCURSEL:
    return GetCurSel();
  case CB_SETCURSEL:
    // The unsigned wParam is made signed again, so that a sent -1 arrives as -1 and clears the
    // selection.
    return SetCurSel(static_cast<int>(static_cast<std::intptr_t>(wParam)));
  case CB_RESETCONTENT:
    ResetContent();
    return 0;
  default:
    return CWnd::WindowProc(message, wParam, lParam);
  }
}

bool CComboBox::AcceptsKind(ControlKind kind) const {
  return kind == ControlKind::ComboBox;
}

void CComboBox::ClearModel() {
  // Unlike ResetContent, this reports only the coming removal, and only while a window exists; the
  // selection is dropped without a notice.
  if (m_hWnd && !m_entries.empty())
    NotifyChange(WindowChange::ItemsRemoving);
  m_entries.clear();
  m_curSel = -1;
}

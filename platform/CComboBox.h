#ifndef PLATFORM_CCOMBOBOX_H
#define PLATFORM_CCOMBOBOX_H

#include "platform/CWnd.h"

#include <vector>

/// A drop-down list: entries with text and a data value, and a current
/// selection (-1: none). SetCurSel sends no notification; a user's choice
/// (UserSelectEntry) sends CBN_SELCHANGE to the parent.
class CComboBox : public CWnd {
public:
  CComboBox() = default;
  ~CComboBox() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  /// Appends an entry (entries stay in the order they were added); returns
  /// its index.
  int AddString(LPCTSTR text);
  int InsertString(int index, LPCTSTR text);
  /// Returns the number of entries left, or CB_ERR.
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  /// The selected entry, or CB_ERR (-1).
  int GetCurSel() const { return m_curSel; }
  /// Selects entry `index` (-1 clears); returns it, or CB_ERR when out of
  /// range. Sends no notification.
  int SetCurSel(int index);
  void GetLBText(int index, CString& text) const;
  CString GetLBText(int index) const;
  int GetLBTextLen(int index) const;
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  /// The first entry at or after `start + 1` whose text equals `text`
  /// (start -1: from the beginning), or CB_ERR.
  int FindStringExact(int start, LPCTSTR text) const;

  /// A user chooses entry `index`: refused without input or out of range;
  /// selects it, then sends CBN_SELCHANGE (also when it was selected).
  void UserSelectEntry(int index);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsKind(ControlKind kind) const override;

protected:
  void ClearModel() override;

private:
  struct Entry {
    CString text;
    DWORD_PTR data = 0;
  };
  std::vector<Entry> m_entries;
  int m_curSel = -1;
};

#endif

#ifndef PLATFORM_CLISTCTRL_H
#define PLATFORM_CLISTCTRL_H

#include "platform/CImageList.h"
#include "platform/CWnd.h"

#include <vector>

/// A column of a list in report mode. `subItem` is kept as given to
/// InsertColumn (its meaning is the caller's); column i shows sub-item text
/// i of every item.
struct ListColumn {
  CString heading;
  int format = LVCFMT_LEFT;
  int width = -1;
  int subItem = -1;
};

/// A list view in report mode: columns; items with texts (sub-item 0 is
/// the item text), a data value (e.g. an object pointer), an image and a
/// state (LVIS_SELECTED, LVIS_FOCUSED, the state image in bits 12-15);
/// extended styles LVS_EX_FULLROWSELECT and LVS_EX_CHECKBOXES; image lists.
///
/// Notifications (to the parent, synchronously, as a desktop list control sends them):
/// - LVN_ITEMCHANGED with an NMLISTVIEW (uChanged = LVIF_STATE, iItem,
///   uOldState and uNewState the item's whole state before and after,
///   lParam the item data) after every change of an item's state, whatever
///   caused it. A handler that changes an item again gets the nested
///   notification inside its own call.
/// - LVN_ITEMCHANGED also after a change of an existing item's text
///   (sub-item 0), data or image, with uChanged LVIF_TEXT, LVIF_PARAM or
///   LVIF_IMAGE and old and new state 0. Sub-item texts send nothing.
/// - With LVS_EX_CHECKBOXES a new item first receives the unchecked state
///   image: a notification from state image 0 to 1. Turning the style on
///   does the same for every item without image; turning it off takes the
///   images away (each a notification).
/// - With LVS_SINGLESEL, selecting an item first deselects the others.
/// - NM_DBLCLK (NMITEMACTIVATE) from UserDoubleClick, whose result the
///   handler sets; LVN_COLUMNCLICK (NMLISTVIEW, iSubItem the column) from
///   UserClickColumn, the sorting hook.
/// Column, style and image-list changes send no notification.
class CListCtrl : public CWnd {
public:
  CListCtrl() = default;
  ~CListCtrl() override;
  BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);

  // ---- Columns ----
  /// Inserts a column at `column`; returns its index, or -1.
  int InsertColumn(int column, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1,
                   int subItem = -1);
  BOOL DeleteColumn(int column);
  int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
  /// Column `column` (must exist).
  const ListColumn& GetColumnInfo(int column) const;
  int GetColumnWidth(int column) const;
  BOOL SetColumnWidth(int column, int width);

  // ---- Items ----
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  /// Inserts an item before `item` (at the end when beyond it); returns its
  /// index, or -1.
  int InsertItem(int item, LPCTSTR text);
  int InsertItem(int item, LPCTSTR text, int image);
  /// Uses pszText (LVIF_TEXT), iImage (LVIF_IMAGE), lParam (LVIF_PARAM) and
  /// state/stateMask (LVIF_STATE, applied as a change after insertion).
  int InsertItem(const LVITEMW* item);
  int InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image,
                 LPARAM data);
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  BOOL SetItemText(int item, int subItem, LPCTSTR text);
  CString GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  BOOL SetItemImage(int item, int image);
  int GetItemImage(int item) const;

  // ---- State ----
  UINT GetItemState(int item, UINT mask) const;
  /// Sets the bits of `mask` to those of `state` (item -1: every item);
  /// notifies when the state changed.
  BOOL SetItemState(int item, UINT state, UINT mask);
  BOOL SetItemState(int item, const LVITEMW* record);
  /// State image index minus 1: TRUE checked (image 2), FALSE unchecked
  /// (image 1), -1 without a state image.
  BOOL GetCheck(int item) const;
  /// Sets the state image to 2 (checked) or 1 (unchecked).
  BOOL SetCheck(int item, BOOL check = TRUE);

  // ---- Selection ----
  UINT GetSelectedCount() const;
  /// The next item after `start` (-1: from the first) with the flags
  /// LVNI_SELECTED / LVNI_FOCUSED (LVNI_ALL: any), or -1.
  int GetNextItem(int start, int flags) const;
  POSITION GetFirstSelectedItemPosition() const;
  int GetNextSelectedItem(POSITION& position) const;
  /// The selected items, in list order.
  std::vector<int> GetSelectedItems() const;

  // ---- Styles, images, order ----
  DWORD GetExtendedStyle() const { return m_exStyle; }
  /// Returns the previous extended style.
  DWORD SetExtendedStyle(DWORD exStyle);
  bool HasCheckBoxes() const { return (m_exStyle & LVS_EX_CHECKBOXES) != 0; }
  bool IsSingleSelection() const { return (GetStyle() & LVS_SINGLESEL) != 0; }
  /// Returns the previous list of that type (LVSIL_NORMAL, LVSIL_SMALL,
  /// LVSIL_STATE).
  CImageList* SetImageList(CImageList* list, int type);
  CImageList* GetImageList(int type) const;
  /// Sorts the items (stably) by `compare(data1, data2, context)`.
  BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR context);
  BOOL EnsureVisible(int item, BOOL partialOk);

  // ---- User actions (refused unless the list can take input) ----
  /// A click on item `item` (-1 with Replace: on no item, clearing the
  /// selection). Replace selects only `item`; Toggle flips it; Add adds it.
  /// Each state change notifies.
  void UserSelect(int item, UserSelectMode mode = UserSelectMode::Replace);
  /// A click on the item's check box (the list must have check boxes):
  /// the same change and notification as SetCheck.
  void UserCheck(int item, bool checked = true);
  /// A double click on `item` (-1: on no item); returns the result the
  /// NM_DBLCLK handler set (0 when none).
  LRESULT UserDoubleClick(int item = -1);
  /// A click on a column header: LVN_COLUMNCLICK.
  void UserClickColumn(int column);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool AcceptsKind(ControlKind kind) const override;

protected:
  void ClearModel() override;

private:
  struct Item {
    std::vector<CString> texts;
    DWORD_PTR data = 0;
    int image = 0;
    UINT state = 0;
  };
  bool Valid(int item) const { return item >= 0 && item < GetItemCount(); }
  /// The one place an item state changes: sets, notifies observers, then
  /// sends LVN_ITEMCHANGED.
  void ChangeState(int item, UINT state, UINT mask);
  /// LVN_ITEMCHANGED for a change of the item's text, data or image
  /// (`field` LVIF_TEXT, LVIF_PARAM, LVIF_IMAGE; old and new state 0).
  void NotifyFieldChanged(int item, UINT field);
  void RequireItem(int item, const char* action) const;

  std::vector<ListColumn> m_columns;
  std::vector<Item> m_items;
  DWORD m_exStyle = 0;
  CImageList* m_images[3] = {nullptr, nullptr, nullptr};
};

#endif

#ifndef HOST_FRAME_CRPLISTCTRL_H
#define HOST_FRAME_CRPLISTCTRL_H

#include "host/model/ARpObject.h"
#include "platform/CListCtrl.h"

/// A list of repository objects: one row per object, its name (qualified or
/// plain) as the item text (column 0), optionally the text of column 1 from
/// an external string function; sortable by column, with the sort kept in
/// the profile.
///
/// Sorting compares the texts of the sort column by UTF-16 code unit, stably,
/// ascending or descending. A click on a column header (LVN_COLUMNCLICK)
/// sorts by that column, ascending, or, on the sort column, reverses the
/// order; the choice is stored when storage is set. In the profile the order
/// is 1 for ascending and 0 for descending.
class CRpListCtrl : public CListCtrl {
public:
  using StringFunction = CString (*)(const Ref<ARpObject>& object, void* context);

  CRpListCtrl();
  ~CRpListCtrl() override;

  /// Keeps the sort column and order in the profile under `key`.
  void SetStorage(const char16_t* key, const char16_t* columnEntry, const char16_t* orderEntry);
  /// Shows qualified names (true) or plain names.
  void SetQualified(bool qualified);
  bool IsQualified() const { return m_qualified; }
  /// Supplies the second column's text.
  void SetExternalStringFunction(StringFunction function, void* context);
  /// Adds one row per object, in order.
  void AddFromVector(const ObjectVector& objects);
  /// Sorts the rows again by the stored or last-used sort.
  void ApplyLastSort();
  /// Sorts by `column` in that order, stores the choice (when storage is
  /// set) and applies it.
  void SetSort(int column, bool ascending);
  int GetSortColumn() const { return m_sortColumn; }
  /// Whether the rows are in the order of the sort (sorted since rows were
  /// last added).
  bool IsSorted() const { return m_sorted; }
  bool IsSortAscending() const { return m_sortAscending; }
  /// Fills `objects` with the selected rows' objects; returns their count.
  int GetSelectedObjects(ObjectVector& objects) const;
  Ref<ARpObject> GetItemObject(int item) const;
  /// The row of `object`, or -1.
  int Find(const Ref<ARpObject>& object) const;
  /// Selects the row of `object` (keeping other selected rows).
  void SelectObject(const Ref<ARpObject>& object, void* reserved);
  void ClearSelection();

protected:
  bool OnNotifyReflect(NMHDR* header, LRESULT* result) override;

private:
  CString ObjectText(const Ref<ARpObject>& object) const;
  void RetextRows(int subItem);

  ObjectVector m_objects; // row data: index into here plus 1 (0: no object)
  bool m_qualified = false;
  StringFunction m_stringFunction = nullptr;
  void* m_stringContext = nullptr;
  CString m_storageKey, m_columnEntry, m_orderEntry;
  int m_sortColumn = 0;
  bool m_sortAscending = true;
  bool m_sorted = false;
};

#endif

#ifndef HOST_FRAME_CRPLISTCTRL_H
#define HOST_FRAME_CRPLISTCTRL_H

#include "host/model/ARpObject.h"
#include "platform/CListCtrl.h"

/// A list of repository objects: one row per object, its name (qualified or
/// plain) in the first column, optionally a second column from an external
/// string function; sortable by column, with the sort kept in the profile.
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
  /// Fills `objects` with the selected rows' objects; returns their count.
  int GetSelectedObjects(ObjectVector& objects) const;
  Ref<ARpObject> GetItemObject(int item) const;
  /// The row of `object`, or -1.
  int Find(const Ref<ARpObject>& object) const;
  /// Selects the row of `object` (keeping other selected rows).
  void SelectObject(const Ref<ARpObject>& object, void* reserved);
  void ClearSelection();

private:
  ObjectVector m_objects; // row data: index into here
  bool m_qualified = false;
  StringFunction m_stringFunction = nullptr;
  void* m_stringContext = nullptr;
  CString m_storageKey, m_columnEntry, m_orderEntry;
  int m_sortColumn = 0;
  bool m_sortAscending = true;
};

#endif

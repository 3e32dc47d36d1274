#ifndef PAGES_CREPLACECOLUMNSWIZPAGE_H
#define PAGES_CREPLACECOLUMNSWIZPAGE_H

#include "host/frame/CRpListCtrl.h"
#include "wizard/CReplaceWizPage.h"
#include "wizard/ReplaceWizExport.h"

/// The wizard's third page, for table mode: pairs every old column in use
/// with a column of the new table.
class REPLACEWIZ_API CReplaceColumnsWizPage : public CReplaceWizPage {
public:
  explicit CReplaceColumnsWizPage(CWizDialog* wizard);
  ~CReplaceColumnsWizPage() override;

  const MessageMap* GetMessageMap() const override;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool CanGoForward() const override;
  bool CanSkip() override;
  bool InitializeData() override;
  void InitializeNoData() override;
  void InitLayoutInternal(SECLNRelative* layout) override;

  /// One old and one new column selected.
  bool CanAdd();
  /// At least one pair selected.
  bool CanRemove();
  void EvaluateAddButtonState();
  void EvaluateRemoveButtonState();
  /// Rebuilds the unpaired and the paired lists from the wizard's map.
  void ReflectMapChange();
  void OnAdd();
  void OnRemove();
  void OnListChange(NMHDR* header, LRESULT* result);

  void OnLeftListChange(NMHDR* header, LRESULT* result);
  void OnRightListChange(NMHDR* header, LRESULT* result);
  void OnMapChange(NMHDR* header, LRESULT* result);
  void OnListDblclk(NMHDR* header, LRESULT* result);
  void OnMapDblclk(NMHDR* header, LRESULT* result);

  /// The pair list's second column: `context` is the CReplaceWizard.
  static CString MapStringFunction(const Ref<ARpObject>& object, void* context);

  CRpListCtrl m_leftList;
  CRpListCtrl m_rightList;
  CRpListCtrl m_mapList;
};

#endif

#ifndef PAGES_CREPLACESOURCEWIZPAGE_H
#define PAGES_CREPLACESOURCEWIZPAGE_H

#include "host/frame/CRpListCtrl.h"
#include "platform/CButton.h"
#include "wizard/CReplaceWizPage.h"
#include "wizard/ReplaceWizExport.h"

/// The wizard's second page: the sources that contain the object to be
/// replaced, checked to take part in the replacement.
class REPLACEWIZ_API CReplaceSourceWizPage : public CReplaceWizPage {
public:
  explicit CReplaceSourceWizPage(CWizDialog* dialog);
  ~CReplaceSourceWizPage() override;

  const MessageMap* GetMessageMap() const override;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool CanGoForward() const override;
  bool CanSkip() override;
  bool InitializeData() override;
  void InitializeNoData() override;
  void InitLayoutInternal(SECLNRelative* layout) override;

  /// Enables All and None from the current selection of sources.
  void RefreshAllButtonsState();
  /// Sets every item's check box to `check` (1 checked, 0 unchecked).
  void SetAllCheck(int check);

  void OnCheckboxChange();
  void OnAll();
  void OnNone();
  /// Explains which sources would break their join chain.
  void OnInfo();
  void OnListChange(NMHDR* header, LRESULT* result);
  void OnListDoubleClick(NMHDR* header, LRESULT* result);

  CRpListCtrl m_sourceList;
  CButton m_qualifiedNamesCheck;
};

#endif

#ifndef HOST_FRAME_CCHECKOUTWIZPAGE_H
#define HOST_FRAME_CCHECKOUTWIZPAGE_H

#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizPage.h"

/// The host's check-out page (template 1613): lists the objects the wizard's
/// GetCheckoutObjects names and checks them out in the current repository
/// when the page is left forward. The list shows qualified names.
class CCheckoutWizPage : public CWizPage {
public:
  explicit CCheckoutWizPage(CWizDialog* wizard);
  ~CCheckoutWizPage() override;

  bool InitializeData() override;
  bool ValidateData() override;
  void InitializeNoData() override;
  void InitLayoutInternal(SECLNRelative* layout) override;
  void DoDataExchange(CDataExchange* dx) override;

  /// The list of the objects to check out (IDC_CHECKOUT_LIST).
  CRpListCtrl& GetList() { return m_list; }

private:
  CRpListCtrl m_list;
};

#endif

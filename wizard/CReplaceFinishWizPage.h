#ifndef WIZARD_CREPLACEFINISHWIZPAGE_H
#define WIZARD_CREPLACEFINISHWIZPAGE_H

#include "host/frame/CFinishWizPage.h"

/// The replace wizard's finish page: shows the wizard's summary of what
/// Finish will do. Internal to the module.
class CReplaceFinishWizPage : public CFinishWizPage {
public:
  explicit CReplaceFinishWizPage(CWizDialog* wizard);
  ~CReplaceFinishWizPage() override;

  bool InitializeData() override;
};

#endif

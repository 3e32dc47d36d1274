#ifndef WIZARD_CREPLACEWIZPAGE_H
#define WIZARD_CREPLACEWIZPAGE_H

#include "host/frame/CWizPage.h"
#include "wizard/ReplaceWizExport.h"

class CReplaceWizard;

/// Base of the replace wizard's own pages.
class REPLACEWIZ_API CReplaceWizPage : public CWizPage {
public:
  CReplaceWizPage(unsigned templateId, CWizDialog* wizard);
  ~CReplaceWizPage() override;

  /// The page's wizard: its parent window as a CReplaceWizard, or null.
  CReplaceWizard* GetWizard() const;
};

#endif

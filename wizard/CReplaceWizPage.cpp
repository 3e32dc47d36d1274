/*
 * Hands template and wizard to the frame's page class, then recovers the wizard from the parent
 * window.
 */
#include "wizard/CReplaceWizPage.h"

#include "wizard/CReplaceWizard.h"

CReplaceWizPage::CReplaceWizPage(unsigned templateId, CWizDialog* wizard)
    : CWizPage(templateId, wizard) {}

CReplaceWizPage::~CReplaceWizPage() = default;

CReplaceWizard* CReplaceWizPage::GetWizard() const {
  return dynamic_cast<CReplaceWizard*>(GetParent());
}

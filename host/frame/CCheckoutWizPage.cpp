/*
 * Lists the objects the wizard wants checked out and checks them out on validation. InitializeData
 * and ValidateData each ask the wizard for the set, so the list is display only and changing its
 * rows does not alter what is checked out.
 */
#include "host/frame/CCheckoutWizPage.h"

#include "host/frame/CWizDialog.h"
#include "host/model/ACRepository.h"
#include "platform/Layout.h"
#include "resources/ResourceIds.h"

#include <stdexcept>

CCheckoutWizPage::CCheckoutWizPage(CWizDialog* wizard) : CWizPage(IDD_CHECKOUT_PAGE, wizard) {}

CCheckoutWizPage::~CCheckoutWizPage() = default;

void CCheckoutWizPage::DoDataExchange(CDataExchange* dx) {
  CWizPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_CHECKOUT_LIST, m_list);
}

void CCheckoutWizPage::InitializeNoData() {
  InitializeListControl(IDC_CHECKOUT_LIST, false);
  m_list.SetQualified(true);
}

bool CCheckoutWizPage::InitializeData() {
  UniqueObjectVector objects;
  if (CWizDialog* wizard = GetWizardDialog())
    wizard->GetCheckoutObjects(objects);
  // Cleared first so that initializing the page again does not repeat rows.
  m_list.DeleteAllItems();
  m_list.AddFromVector(objects.items());
  return true;
}

bool CCheckoutWizPage::ValidateData() {
  UniqueObjectVector objects;
  if (CWizDialog* wizard = GetWizardDialog())
    wizard->GetCheckoutObjects(objects);
  // Returning before the repository lookup lets a page with nothing to check out, or without a
  // wizard, pass even when no repository is open.
  if (objects.empty())
    return true;
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    throw std::logic_error("check-out page: no repository is open to check the objects out in");
  for (const auto& object : objects)
    repository->CheckOut(object);
  return true;
}

void CCheckoutWizPage::InitLayoutInternal(SECLNRelative* layout) {
  layout->Node(IDC_CHECKOUT_CAPTION).SetEdge(LayoutEdge::Right, layout->Right());
  layout->Node(IDC_CHECKOUT_LIST)
      .SetEdge(LayoutEdge::Right, layout->Right())
      .SetEdge(LayoutEdge::Bottom, layout->Bottom());
}

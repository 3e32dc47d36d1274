/*
 * Runs the check-out page and the finish page inside a small wizard, driven by a test driver
 * instead of a user. The wizard supplies the objects to check out and the finish text, and creates
 * each page by its resource ID. Each test registers a handler with OnModal and then calls DoModal;
 * the handler presses the wizard buttons and inspects the controls while the dialog is open.
 * Pressing Next on the first page is what checks the objects out.
 */
#include "host/frame/CCheckoutWizPage.h"
#include "host/frame/CFinishWizPage.h"
#include "host/frame/CWizDialog.h"
#include "host/model/ACRepository.h"
#include "platform/CListCtrl.h"
#include "platform/TestUiDriver.h"
#include "resources/ResourceIds.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

namespace {

// A wizard of the host's two generic pages: check-out, then finish.
class GenericWizard : public CWizDialog {
public:
  GenericWizard() : CWizDialog(IDD_REPLACE_WIZARD, nullptr) {}

  ObjectVector m_toCheckOut;
  CString m_finishText;

  void GetCheckoutObjects(UniqueObjectVector& objects) override { objects.load(m_toCheckOut); }
  CString GetFinishText() const override { return m_finishText; }

protected:
  void InitDialogInternal() override {
    // Both pages and the dependency between them are set up before the base class initialises the
    // dialog.
    CWizPageHelper* checkout = AddPage(1, IDD_CHECKOUT_PAGE, 0, 0, 0);
    CWizPageHelper* finish = AddPage(2, IDD_FINISH_PAGE, 0, 0, 0);
    AddDependency(checkout, finish);
    CWizDialog::InitDialogInternal();
  }
  // Maps the dialog IDs passed to AddPage to page objects; an ID not listed here gives null.
  CWizPage* CreatePage(unsigned pageId) override {
    if (pageId == IDD_CHECKOUT_PAGE)
      return new CCheckoutWizPage(this);
    if (pageId == IDD_FINISH_PAGE)
      return new CFinishWizPage(this);
    return nullptr;
  }
};

class GenericPagesTest : public testing::Test {
protected:
  GenericPagesTest() {
    m_t1 = b.Table("DB.S.T1", {"A INTEGER"});
    m_t2 = b.Table("DB.S.T2", {"A INTEGER"});
    // T2 comes before T1 on purpose: the list must keep the given order, not the order of creation
    // or of names.
    m_wizard.m_toCheckOut = {m_t2, m_t1};
    m_wizard.m_finishText = u"Two tables\r\nwill change.";
  }

  RepoBuilder b;
  Ref<ARpObject> m_t1, m_t2;
  TestUiDriver m_driver;
  // Members are built top to bottom and destroyed in reverse, so the driver is in place before the
  // wizard exists and until after it is gone.
  ScopedUiDriver m_use{m_driver};
  GenericWizard m_wizard;
};

TEST_F(GenericPagesTest, CheckOutPageListsAndChecksOutWhenLeftForward) {
  m_driver.OnModal([&](CDialog& d) {
    auto& list = FindControl<CListCtrl>(d, IDC_CHECKOUT_LIST);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), CString(u"\"DB\".\"S\".\"T2\""));
    EXPECT_EQ(list.GetItemText(1, 0), CString(u"\"DB\".\"S\".\"T1\""));
    // Showing the page must not check anything out yet; that happens when it is left with Next.
    EXPECT_FALSE(b.Repo().IsCheckedOut(m_t1));

    PressWizardButton(d, WizardButton::Next);
    EXPECT_TRUE(b.Repo().IsCheckedOut(m_t1));
    EXPECT_TRUE(b.Repo().IsCheckedOut(m_t2));

    auto& text = FindControl<CWnd>(d, IDC_FINISH_TEXT);
    EXPECT_EQ(text.GetWindowText(), CString(u"Two tables\r\nwill change."));
    EXPECT_NE(text.GetStyle() & ES_READONLY, 0u);
    EXPECT_NE(text.GetStyle() & ES_MULTILINE, 0u);
    PressWizardButton(d, WizardButton::Finish);
  });
  EXPECT_EQ(m_wizard.DoModal(), IDOK);
}

TEST_F(GenericPagesTest, CancelledCheckOutPageChecksOutNothing) {
  // The page is shown with both tables listed, then cancelled, so neither may end up checked out.
  m_driver.OnModal([&](CDialog& d) { PressWizardButton(d, WizardButton::Cancel); });
  EXPECT_EQ(m_wizard.DoModal(), IDCANCEL);
  EXPECT_TRUE(b.Repo().GetCheckedOut().empty());
}

TEST_F(GenericPagesTest, FinishTextFollowsAModifiedCheckOutPage) {
  m_driver.OnModal([&](CDialog& d) {
    PressWizardButton(d, WizardButton::Next);
    PressWizardButton(d, WizardButton::Back);
    m_wizard.m_finishText = u"Changed.";
    // Marks the check-out page as changed. The finish page depends on it, so the next step forward
    // must fetch the finish text again instead of showing the one from the first visit.
    m_wizard.GetCurrentPage()->SetModifiedFlag(true);
    PressWizardButton(d, WizardButton::Next);
    EXPECT_EQ(FindControl<CWnd>(d, IDC_FINISH_TEXT).GetWindowText(), CString(u"Changed."));
    // Closes the dialog so that DoModal returns.
    PressWizardButton(d, WizardButton::Cancel);
  });
  m_wizard.DoModal();
}

} // namespace

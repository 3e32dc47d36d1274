// Dialogs from templates: control creation, DDX binding, modal runs through
// the test driver, nested modals, child dialogs.

#include "TestResources.h"
#include "platform/TestUiDriver.h"
#include "platform/Toolkit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// A page-like dialog: binds its members, fills them in OnInitDialog and
/// opens a message dialog from a button.
class CTestPage : public CDialog {
public:
  CTestPage() : CDialog(testres::kPage) {}
  CListCtrl m_list;
  CButton m_check;
  CComboBox m_combo;
  int initCount = 0;
  int messageResult = -1;
  bool endInInit = false;
  std::vector<int> listChanges;

  BOOL OnInitDialog() override {
    // Must run first: it binds the members through DoDataExchange, and the lines below need the
    // list and the combo to have their windows.
    CDialog::OnInitDialog();
    ++initCount;
    // Set before the items go in, so each one gets its unchecked image on insertion. That image
    // counts as an item change, which is why listChanges starts with 0 and 1.
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    m_list.InsertItem(0, u"first");
    m_list.InsertItem(1, u"second");
    m_combo.AddString(u"Column");
    if (endInInit)
      EndDialog(IDOK);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, testres::kList, m_list);
    DDX_Control(dx, testres::kCheck, m_check);
    DDX_Control(dx, testres::kCombo, m_combo);
  }
  // The map is built once and shared by all instances. It is chained to the map of CDialog, which
  // is asked when no entry here matches.
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry<CTestPage> entries[] = {
        msg::Clicked(testres::kInfo, &CTestPage::OnInfo),
        msg::ItemChanged(testres::kList, &CTestPage::OnListChange),
    };
    static const MessageMap map(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void OnInfo() {
    CDialog message(testres::kMessage, this);
    // Blocks until the message dialog is closed, so the result is stored before the click that led
    // here returns.
    messageResult = static_cast<int>(message.DoModal());
  }
  void OnListChange(NMHDR* header, LRESULT* result) {
    // The cast relies on NMHDR being the first member of NMLISTVIEW, the structure that comes with
    // this notification.
    listChanges.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iItem);
    *result = 0;
  }
};

// Installs a test driver for each test. The driver is declared before the scope object that refers
// to it, so it is built first and destroyed last.
struct DialogFixture : ::testing::Test {
  TestUiDriver driver;
  ScopedUiDriver use{driver};
  void SetUp() override { testres::Install(); }
};

TEST_F(DialogFixture, ControlsComeFromTheTemplateAndMembersTakeTheirPlace) {
  CTestPage page;
  page.Create(testres::kPage);
  EXPECT_EQ(page.GetWindowText(), CString(u"Test page"));
  EXPECT_EQ(page.GetChildren().size(), 12u);
  EXPECT_EQ(page.GetDlgItem(testres::kList), &page.m_list);
  // Binding puts the member where the template's control stood among the children, so the order of
  // the children is unchanged.
  EXPECT_EQ(page.GetChildren()[1], &page.m_list); // the template's place
  EXPECT_EQ(page.m_list.GetWindowRect(), (CRect{5, 20, 300, 200}));
  EXPECT_EQ(page.m_list.GetParent(), &page);
  EXPECT_EQ(page.m_check.GetWindowText(), CString(u"Qualified names"));
  EXPECT_TRUE(page.m_check.IsCheckBox());
  EXPECT_NE(dynamic_cast<CStatic*>(page.GetDlgItem(testres::kCaption)), nullptr);
  EXPECT_NE(dynamic_cast<CEdit*>(page.GetDlgItem(testres::kEdit)), nullptr);
  EXPECT_NE(dynamic_cast<CTreeCtrl*>(page.GetDlgItem(testres::kTree)), nullptr);
  EXPECT_EQ(page.m_list.GetItemCount(), 2);
  EXPECT_EQ(page.listChanges, (std::vector<int>{0, 1})); // the first unchecked images
  page.UpdateData(FALSE);                                // binding again changes nothing
  EXPECT_EQ(page.GetDlgItem(testres::kList), &page.m_list);
}

class CWrongBinding : public CDialog {
public:
  CListCtrl m_list;
  // Names a combo box while the member is a list, so binding fails by kind. A test can set another
  // id to make it fail for want of a control.
  int id = testres::kCombo;
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, id, m_list); }
};

TEST_F(DialogFixture, BindingToAControlOfAnotherKindOrAMissingOneFails) {
  CWrongBinding wrongKind;
  EXPECT_THROW(wrongKind.Create(testres::kPage), std::logic_error);
  // A failed binding must not leave a half-built dialog behind, so no window may remain after the
  // throw.
  EXPECT_EQ(wrongKind.m_hWnd, nullptr);
  CWrongBinding missing;
  missing.id = 4242;
  EXPECT_THROW(missing.Create(testres::kPage), std::logic_error);
  CDialog noTemplate(31337);
  // A missing template is another kind of error from a wrong binding: runtime_error, not
  // logic_error.
  EXPECT_THROW(noTemplate.DoModal(), std::runtime_error);
}

TEST_F(DialogFixture, DoModalReturnsWhatTheTestEndedItWith) {
  CTestPage page;
  // Queues a handler for the next modal run. It acts as the user while DoModal is still waiting.
  driver.OnModal([](CDialog& d) {
    FindControl<CListCtrl>(d, testres::kList).UserCheck(1);
    FindControl<CButton>(d, IDOK).UserClick();
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  // 0 and 1 come from filling the list, the last 1 from the user's check of the second item.
  EXPECT_EQ(page.listChanges, (std::vector<int>{0, 1, 1}));
  // The window is gone; the members stay, empty and without window.
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_EQ(page.m_list.m_hWnd, nullptr);
  EXPECT_EQ(page.m_list.GetItemCount(), 0);
  ASSERT_EQ(driver.Records().size(), 1u);
  EXPECT_EQ(driver.Records()[0].kind, UiRecord::Kind::Modal);
  EXPECT_EQ(driver.Records()[0].templateId, testres::kPage);
  EXPECT_EQ(driver.Records()[0].result, IDOK);

  // The handler above was used up by the first run, so the second run needs one of its own.
  driver.OnModal([](CDialog& d) { FindControl<CButton>(d, IDCANCEL).UserClick(); });
  EXPECT_EQ(page.DoModal(), IDCANCEL); // a second run binds afresh
  // OnInitDialog ran again on the same object, filling the list that the first run had left empty.
  EXPECT_EQ(page.initCount, 2);
}

TEST_F(DialogFixture, ARunTheTestLeavesOpenOrHasNoHandlerForIsCancelled) {
  CTestPage page;
  // Returns without ending the dialog. The driver then closes it with its automatic result, which
  // is IDCANCEL unless a test sets another.
  driver.OnModal([](CDialog&) {});
  EXPECT_EQ(page.DoModal(), IDCANCEL);
  EXPECT_EQ(page.DoModal(), IDCANCEL); // no handler queued
  EXPECT_EQ(driver.Records(UiRecord::Kind::Modal).size(), 2u);
  driver.SetAutoCloseResult(IDOK);
  EXPECT_EQ(page.DoModal(), IDOK);
}

TEST_F(DialogFixture, ANestedModalTakesTheNextHandler) {
  CTestPage page;
  CString shownText;
  // Taken by the page. Its click opens the message dialog before this handler has returned, so the
  // second handler goes to the nested run.
  driver.OnModal([](CDialog& d) { FindControl<CButton>(d, testres::kInfo).UserClick(); });
  driver.OnModal([&](CDialog& message) {
    EXPECT_EQ(message.GetTemplateId(), testres::kMessage);
    // The message dialog reports the page as its parent, but a lookup among the page's controls
    // does not find it.
    EXPECT_EQ(message.GetParent(), &page); // its owner, not its parent's child
    EXPECT_EQ(page.GetDlgItem(0), nullptr);
    message.EndDialog(IDOK);
  });
  EXPECT_EQ(page.DoModal(), IDCANCEL); // the outer handler left it open
  EXPECT_EQ(page.messageResult, IDOK);
  const auto modals = driver.Records(UiRecord::Kind::Modal);
  ASSERT_EQ(modals.size(), 2u);
  // Records stand in the order in which the dialogs opened, so the outer page comes first although
  // it closes last.
  EXPECT_EQ(modals[0].depth, 1);
  EXPECT_EQ(modals[1].depth, 2);
  EXPECT_EQ(modals[1].templateId, testres::kMessage);
}

TEST_F(DialogFixture, ANestedModalWithoutHandlerIsRecordedAndClosed) {
  CTestPage page;
  driver.OnModal([](CDialog& d) {
    FindControl<CButton>(d, testres::kInfo).UserClick();
    // Runs only after the nested dialog has been closed for want of a handler, so the page can
    // still end with its own result.
    FindControl<CButton>(d, IDOK).UserClick();
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(page.messageResult, IDCANCEL);
  EXPECT_EQ(driver.Records(UiRecord::Kind::Modal).size(), 2u);
  EXPECT_EQ(driver.PendingHandlers(), 0u);
}

TEST_F(DialogFixture, EndingInOnInitDialogSkipsTheDriver) {
  CTestPage page;
  page.endInInit = true;
  EXPECT_EQ(page.DoModal(), IDOK);
  // The dialog ended before the driver was asked, so there is no record and no handler was needed.
  EXPECT_TRUE(driver.Records().empty());
}

TEST_F(DialogFixture, AnExceptionFromAHandlerPassesThroughAndDestroysTheWindow) {
  CTestPage page;
  driver.OnModal([](CDialog&) { throw std::runtime_error("handler failed"); });
  EXPECT_THROW(page.DoModal(), std::runtime_error);
  // The exception leaves DoModal, yet the window is gone and the modal state reset, so the page
  // object is not stuck in a run.
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_FALSE(page.IsModal());
}

// Uses no fixture, so no test driver is in place and the templates have to be installed by hand.
TEST(DefaultDriver, RefusesModalRunsClearly) {
  testres::Install();
  CTestPage page;
  EXPECT_THROW(page.DoModal(), NoUiDriverError);
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_THROW(ShowMessageBox(u"hello"), NoUiDriverError);
  EXPECT_EQ(MessageBeep(MB_ICONERROR), TRUE); // beeps are simply lost
}

/// A frame that hosts a child page, as the wizard frame will.
class CChildPage : public CDialog {
public:
  CListCtrl m_list;
  int clicks = 0;
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, testres::kList, m_list); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry<CChildPage> entries[] = {
        msg::Clicked(testres::kAll, &CChildPage::OnAll)};
    static const MessageMap map(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void OnAll() { ++clicks; }
};

// Built from the same template as the test page and creates a child dialog inside itself. Frame
// and child both handle a button with the id kAll, so separate counters show which of them was
// told.
class CFrame : public CDialog {
public:
  CFrame() : CDialog(testres::kPage) {}
  CChildPage page;
  int frameClicks = 0;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Created after the base call, when the frame's own window and controls exist to hold it.
    page.Create(testres::kChild, this);
    return TRUE;
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry<CFrame> entries[] = {msg::Clicked(testres::kAll, &CFrame::OnAll)};
    static const MessageMap map(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void OnAll() { ++frameClicks; }
};

TEST_F(DialogFixture, AChildDialogLivesInsideItsFrameAndGetsItsOwnNotifications) {
  CFrame frame;
  driver.OnModal([&](CDialog& d) {
    EXPECT_EQ(frame.page.GetParent(), &d);
    EXPECT_EQ(frame.page.GetWindowRect(), (CRect{10, 10, 210, 140}));
    // Each button is looked up in its own dialog, because the two share an id. Every click must
    // reach only the dialog that holds the button.
    frame.page.GetDlgItem(testres::kAll)->SendMessage(BM_CLICK);
    frame.GetDlgItem(testres::kAll)->SendMessage(BM_CLICK);
    // Lookups skip hidden windows; hiding the page takes its controls out
    // of a user's reach.
    d.GetDlgItem(testres::kList)->ShowWindow(SW_HIDE); // the frame's own list
    // The frame's own list with this id is hidden, so the search goes on into the child page and
    // finds the list there.
    EXPECT_EQ(d.FindVisibleDescendant(testres::kList), &frame.page.m_list);
    frame.page.ShowWindow(SW_HIDE);
    // The list's own visible flag was not touched; the hidden page is enough to refuse the action.
    EXPECT_THROW(frame.page.m_list.UserSelect(-1), UserActionRefused);
    EXPECT_EQ(d.FindVisibleDescendant(testres::kList), nullptr);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(frame.DoModal(), IDOK);
  EXPECT_EQ(frame.page.clicks, 1);
  EXPECT_EQ(frame.frameClicks, 1);
  EXPECT_EQ(frame.page.m_hWnd, nullptr); // destroyed with its frame
}

} // namespace

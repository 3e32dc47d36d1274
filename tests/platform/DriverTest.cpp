// The script driver performs actions given as data and records what was
// shown; the test driver answers message boxes and presses wizard buttons.

#include "TestResources.h"
#include "platform/ScriptUiDriver.h"
#include "platform/TestUiDriver.h"
#include "platform/Toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A dialog that shows a text in its read-only edit: a message dialog.
class CTextDialog : public CDialog {
public:
  CTextDialog(CString text, CWnd* parent)
      : CDialog(testres::kMessage, parent), m_text(std::move(text)) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // This text is also what the driver's Modal record carries, so the script test can compare it
    // as r[2].text.
    GetDlgItem(testres::kMessageText)->SetWindowText(m_text);
    return TRUE;
  }

private:
  CString m_text;
};

// The page the scripts act on. Its handlers store what they saw in public fields, so a test can
// run DoModal to its end and then check which notifications arrived and what the controls held at
// that moment.
class CScriptPage : public CDialog {
public:
  CScriptPage() : CDialog(testres::kPage) {}
  CListCtrl m_list;
  CTreeCtrl m_tree;
  CComboBox m_combo;
  // Must be set before DoModal, because OnInitDialog reads it just once.
  bool disableInfo = false;
  CString treeSelection;
  CString lastChecked;
  // -1 means that no selection change was handled, which keeps it apart from entry 0.
  int comboSelection = -1;
  int nextClicks = 0;
  int messageBoxResult = 0;

  BOOL OnInitDialog() override {
    // The base call comes first because it runs DoDataExchange, which binds m_list, m_tree and
    // m_combo to the dialog's controls. The insertions below need those windows.
    CDialog::OnInitDialog();
    HTREEITEM sales = m_tree.InsertItem(u"Sales");
    HTREEITEM dbo = m_tree.InsertItem(u"dbo", sales);
    m_tree.InsertItem(u"ORDERS", dbo);
    m_tree.InsertItem(u"CUSTOMERS", dbo);
    // Set before the insertions, so each item gets its unchecked image as it is added. That change
    // has state image index 1, which OnListChange passes over, so lastChecked stays empty until
    // something is checked.
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    m_list.InsertItem(0, u"a");
    m_list.InsertItem(1, u"b");
    m_combo.AddString(u"Columns");
    m_combo.AddString(u"Tables");
    // A selection set by code sends no CBN_SELCHANGE, so comboSelection is still -1 after this.
    // Only the script's choice of "Tables" makes it 1.
    m_combo.SetCurSel(0);
    if (disableInfo)
      GetDlgItem(testres::kInfo)->EnableWindow(FALSE);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, testres::kList, m_list);
    DDX_Control(dx, testres::kTree, m_tree);
    DDX_Control(dx, testres::kCombo, m_combo);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry<CScriptPage> entries[] = {
        msg::Clicked(testres::kNone, &CScriptPage::OnNone),
        msg::Clicked(testres::kInfo, &CScriptPage::OnInfo),
        msg::Clicked(testres::kAll, &CScriptPage::OnAll),
        msg::Clicked(testres::kNext, &CScriptPage::OnNext),
        msg::Command(CBN_SELCHANGE, testres::kCombo, &CScriptPage::OnMode),
        msg::Notify(TVN_SELCHANGED, testres::kTree, &CScriptPage::OnTreeSelChanged),
        msg::ItemChanged(testres::kList, &CScriptPage::OnListChange),
        msg::DoubleClick(testres::kList, &CScriptPage::OnListDoubleClick),
    };
    // Chaining to CDialog's map is what makes IDOK and IDCANCEL work here, as the table above has
    // no entry for them.
    static const MessageMap map(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void OnNone() { MessageBeep(MB_ICONEXCLAMATION); }
  // Opens a second modal loop while the page is still open, hence depth 2 in the record. The
  // script has no action for this dialog: the driver closes it with OK, and the next action goes
  // to the page again.
  void OnInfo() { CTextDialog(u"Two sources cannot take the replacement.", this).DoModal(); }
  void OnAll() { messageBoxResult = ShowMessageBox(u"All done", MB_OK | MB_ICONINFORMATION); }
  void OnNext() { ++nextClicks; }
  void OnMode() { comboSelection = m_combo.GetCurSel(); }
  // The selection has already moved when TVN_SELCHANGED arrives, so the handler asks the tree and
  // needs nothing from the header.
  void OnTreeSelChanged(NMHDR*, LRESULT*) {
    treeSelection = m_tree.GetItemText(m_tree.GetSelectedItem());
  }
  void OnListChange(NMHDR* header, LRESULT*) {
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Index 2 is the checked image, 1 the unchecked one. The new state is the item's whole state,
    // so selecting an item that is already checked passes this test too and stores the same text
    // again.
    if (STATEIMAGEMASKTOINDEX(change->uNewState) == 2)
      lastChecked = m_list.GetItemText(change->iItem, 0);
  }
  void OnListDoubleClick(NMHDR*, LRESULT* result) {
    // Starting at -1 searches from the first item, so this finds the lowest selected index, or -1
    // if nothing is selected. A script must therefore select an item before it double-clicks the
    // list, or it gets the error beep instead of an editor.
    const int item = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (item < 0) {
      MessageBeep(MB_ICONERROR);
      *result = 0;
      return;
    }
    NotifyEditorOpened(m_list.GetItemText(item, 0));
    *result = 1;
  }
};

struct DriverFixture : ::testing::Test {
  void SetUp() override {
    testres::Install();
    RegisterWizardButton(WizardButton::Next, testres::kNext);
  }
  // The registration is made through a free function and outlives the fixture object. Id 0 takes
  // it back, so later tests do not inherit kNext.
  void TearDown() override { RegisterWizardButton(WizardButton::Next, 0); }
};

using Kind = UiRecord::Kind;
using A = ScriptAction;

// One DoModal call uses up the whole script: the driver performs the actions in order, and the
// final click on IDOK ends the page.
TEST_F(DriverFixture, ScriptPerformsItsActionsAndRecordsWhatWasShown) {
  ScriptUiDriver driver({
      A::SelectTree(testres::kTree, {u"Sales", u"dbo", u"ORDERS"}),
      A::Check(testres::kList, u"b"),
      A::Combo(testres::kCombo, CString(u"Tables")),
      A::Click(testres::kNone),
      A::Click(testres::kInfo),
      A::Click(testres::kAll),
      A::SelectList(testres::kList, u"b"),
      A::DoubleClickOn(testres::kList),
      A::Press(WizardButton::Next),
      A::Click(IDOK),
  });
  // The driver has to be in place before DoModal. As the page is declared after it, the page is
  // also destroyed first, while the driver is still installed.
  ScopedUiDriver use(driver);
  CScriptPage page;
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_TRUE(driver.Succeeded());
  // Every script entry counts, the closing IDOK included. The driver's own closing of the message
  // dialog does not.
  EXPECT_EQ(driver.PerformedCount(), 10u);
  EXPECT_EQ(page.treeSelection, CString(u"ORDERS"));
  EXPECT_EQ(page.lastChecked, CString(u"b"));
  EXPECT_EQ(page.comboSelection, 1);
  EXPECT_EQ(page.nextClicks, 1);
  EXPECT_EQ(page.messageBoxResult, IDOK);

  const auto& r = driver.Records();
  // Ten actions leave five records: the page itself, the beep, the message dialog, the message box
  // and the editor. Selecting, checking, choosing in the combo box and pressing Next show nothing
  // and so add none. Records stand in the order of opening, so the page is r[0] although it closes
  // last.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].kind, Kind::Modal);
  EXPECT_EQ(r[0].templateId, testres::kPage);
  EXPECT_EQ(r[0].result, IDOK);
  EXPECT_EQ(r[1].kind, Kind::Beep);
  EXPECT_EQ(r[1].type, MB_ICONEXCLAMATION);
  EXPECT_EQ(r[2].kind, Kind::Modal); // the message dialog, closed with OK
  EXPECT_EQ(r[2].templateId, testres::kMessage);
  EXPECT_EQ(r[2].depth, 2);
  EXPECT_EQ(r[2].text, CString(u"Two sources cannot take the replacement."));
  EXPECT_EQ(r[2].result, IDOK);
  EXPECT_EQ(r[3].kind, Kind::MessageBox);
  EXPECT_EQ(r[3].text, CString(u"All done"));
  EXPECT_EQ(r[3].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(r[4].kind, Kind::Editor);
  EXPECT_EQ(r[4].text, CString(u"b"));
  EXPECT_EQ(driver.Beeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
}

struct FailingScript {
  const char* name;
  std::vector<ScriptAction> actions;
  bool disableInfo;
  const char* errorContains;
  // Counts the action that failed as well: a script whose first action fails has performed 1, not
  // 0.
  size_t performed;
};

TEST_F(DriverFixture, AFailedActionIsRecordedEndsTheScriptAndCancels) {
  // The trailing Click(IDOK) in the first two cases proves that a failure stops the script. If it
  // still ran, DoModal would return IDOK and the count would be 2.
  const FailingScript cases[] = {
      {"a disabled button", {A::Click(testres::kInfo), A::Click(IDOK)}, true, "disabled", 1},
      {"an unknown list item",
       {A::Check(testres::kList, u"zzz"), A::Click(IDOK)},
       false,
       "no item \"zzz\"",
       1},
      {"an unknown tree path",
       {A::SelectTree(testres::kTree, {u"Sales", u"nope"})},
       false,
       "under \"Sales\"",
       1},
      {"a control of another kind", {A::Check(testres::kTree, u"a")}, false, "not a list", 1},
      {"an unregistered wizard button", {A::Press(WizardButton::Finish)}, false, "Finish", 1},
      {"a script used up while the dialog is open",
       {A::Click(testres::kNone)},
       false,
       "script ended",
       1},
  };
  for (const FailingScript& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptUiDriver driver(c.actions);
    ScopedUiDriver use(driver);
    CScriptPage page;
    page.disableInfo = c.disableInfo;
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Succeeded());
    EXPECT_EQ(driver.PerformedCount(), c.performed);
    // Filtered by kind because the page's Modal record is there too, and in the last case also a
    // beep. It is read before the second DoModal below, so it covers the first run only.
    const auto errors = driver.Records(Kind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.ToUtf8().find(c.errorContains), std::string::npos) << errors[0].text;
    // A later run of the same script is cancelled at once.
    EXPECT_EQ(CScriptPage().DoModal(), IDCANCEL);
  }
}

TEST_F(DriverFixture, ScriptRunsGoOnAcrossTopLevelDialogs) {
  // Each action ends the dialog that is open, so the second is left over for the next DoModal. The
  // script is used up just as the last dialog closes, which is a success, unlike running out while
  // one is open.
  ScriptUiDriver driver({A::Click(IDCANCEL), A::Click(IDOK)});
  ScopedUiDriver use(driver);
  EXPECT_EQ(CScriptPage().DoModal(), IDCANCEL);
  EXPECT_EQ(CScriptPage().DoModal(), IDOK);
  EXPECT_TRUE(driver.Succeeded());
}

TEST_F(DriverFixture, TestDriverAnswersMessageBoxesFromItsQueueThenByDefault) {
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  driver.AnswerNextMessageBox(IDNO);
  EXPECT_EQ(ShowMessageBox(u"Replace?", MB_YESNO | MB_ICONQUESTION), IDNO);
  // The one queued answer is gone by now, so the default applies: Yes for a Yes/No box, and OK for
  // the box after it.
  EXPECT_EQ(ShowMessageBox(u"Replace?", MB_YESNO), IDYES);
  EXPECT_EQ(ShowMessageBox(700u), IDOK); // a string of the resource module
  const auto boxes = driver.Records(Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].result, IDNO);
  EXPECT_EQ(boxes[2].text, CString(u"Text of string 700"));
}

TEST_F(DriverFixture, WizardButtonsArePressedByTheirRegisteredIds) {
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  CScriptPage page;
  // The callback plays the user while DoModal is running. Its last press, Cancel, ends the dialog
  // and gives DoModal its result.
  driver.OnModal([](CDialog& d) {
    PressWizardButton(d, WizardButton::Next);
    EXPECT_THROW(PressWizardButton(d, WizardButton::Back), std::logic_error); // none registered
    d.GetDlgItem(testres::kNext)->EnableWindow(FALSE);
    EXPECT_THROW(PressWizardButton(d, WizardButton::Next), UserActionRefused);
    PressWizardButton(d, WizardButton::Cancel); // IDCANCEL unless registered otherwise
  });
  EXPECT_EQ(page.DoModal(), IDCANCEL);
  // Only the first press reached OnNext; the one on the disabled button threw before any click was
  // sent.
  EXPECT_EQ(page.nextClicks, 1);
}

} // namespace

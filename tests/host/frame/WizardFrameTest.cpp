/*
 * Drives a wizard through a test UI driver and checks page creation, navigation, validation,
 * buttons, results and the remembered frame size. ProtocolWizard registers four pages, creates
 * them on request and holds a log and a script that its pages share. The pages write their calls
 * to the log and take their answers from the script. A test hands its actions to the driver first
 * and then starts DoModal, which runs them while the wizard is open.
 */
#include "host/frame/CWizDialog.h"
#include "host/frame/CWizPage.h"
#include "platform/CButton.h"
#include "platform/Layout.h"
#include "platform/Profile.h"
#include "platform/TestUiDriver.h"
#include "resources/ResourceIds.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A wizard of four pages A, B, C, D (page IDs 1 to 4) in which C depends on
// A and D on B. Every page records the protocol calls it receives.
struct PageScript {
  // With the defaults a wizard can be walked from A to D; a test changes just the answers it is
  // about.
  bool skip = false;
  bool forward = true;
  bool validate = true;
};

class ProtocolWizard;

// A page that passes its protocol calls to the owner's log as "name.call" and answers from the
// owner's script, so it keeps no test state of its own beyond its name.
class ProtocolPage : public CWizPage {
public:
  ProtocolPage(unsigned pageId, ProtocolWizard* wizard);

  BOOL OnInitDialog() override {
    const BOOL result = CWizPage::OnInitDialog();
    Log("OnInitDialog");
    return result;
  }
  void InitLayoutInternal(SECLNRelative* layout) override {
    Log("InitLayoutInternal");
    // Ties the text's right and bottom edges to those of the page, so that the size test can see
    // from this one control whether the layout followed the frame.
    layout->Node(IDC_FINISH_TEXT)
        .SetEdge(LayoutEdge::Right, layout->Right())
        .SetEdge(LayoutEdge::Bottom, layout->Bottom());
  }
  void InitializeNoData() override { Log("InitializeNoData"); }
  bool InitializeData() override {
    Log("InitializeData");
    return true;
  }
  bool CanSkip() override {
    Log("CanSkip");
    return Script().skip;
  }
  // A const method cannot call Log, which is not const, so the logs compared below hold no entries
  // for this question.
  bool CanGoForward() const override { return Script().forward; }
  bool ValidateData() override {
    Log("ValidateData");
    return Script().validate;
  }

  std::string m_name;

private:
  void Log(const std::string& call);
  const PageScript& Script() const;
  // Not owned. The log and the script live in the wizard, so it has to exist whenever the page
  // logs or answers.
  ProtocolWizard* m_owner;
};

// Keeps the log and the script in public members so that tests can read, clear and change them
// between button presses, while the wizard is running.
class ProtocolWizard : public CWizDialog {
public:
  ProtocolWizard() : CWizDialog(IDD_REPLACE_WIZARD, nullptr) {}

  std::vector<std::string> m_log;
  std::map<std::string, PageScript> m_script;

  // Counts whole entries such as "A.Create" since the log was last cleared, or since the wizard
  // was made.
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(m_log.begin(), m_log.end(), entry));
  }
  // Gives an empty string when there is no current page, because the cast of a null pointer is
  // null too.
  std::string Current() const {
    auto* page = dynamic_cast<ProtocolPage*>(GetCurrentPage());
    return page ? page->m_name : "";
  }

protected:
  void InitDialogInternal() override {
    SetTitle(IDS_REPLACE_WIZARD_TITLE);
    CWizPageHelper* pages[4];
    for (unsigned i = 0; i < 4; ++i)
      pages[i] = AddPage(100 + i, i + 1, 0, 0, 0);
    // The page depended on comes first and its dependent second: changing A makes C load its data
    // again, and changing B does so for D.
    AddDependency(pages[0], pages[2]);
    AddDependency(pages[1], pages[3]);
    NeedsStatusBar(true);
    // The base part runs last, when the pages, their dependencies and the status bar have been set
    // up.
    CWizDialog::InitDialogInternal();
  }
  CWizPage* CreatePage(unsigned pageId) override {
    if (pageId < 1 || pageId > 4)
      return nullptr;
    // The letter follows from the ID: for 3, 'A' + 3 - 1 is 'C', which logs "C.Create". The
    // ProtocolPage constructor uses the same formula, so this entry matches the page's later ones.
    m_log.push_back(std::string(1, static_cast<char>('A' + pageId - 1)) + ".Create");
    return new ProtocolPage(pageId, this);
  }
};

ProtocolPage::ProtocolPage(unsigned pageId, ProtocolWizard* wizard)
    : CWizPage(IDD_FINISH_PAGE, wizard), m_name(1, static_cast<char>('A' + pageId - 1)),
      m_owner(wizard) {}

void ProtocolPage::Log(const std::string& call) {
  m_owner->m_log.push_back(m_name + "." + call);
}

// The script is looked up at each call, so a test can change an answer in the middle of a run.
// operator[] adds a default entry for a page no test has mentioned, and a map reference stays
// valid when further entries are added.
const PageScript& ProtocolPage::Script() const {
  return m_owner->m_script[m_name];
}

bool ButtonEnabled(const CWnd& frame, int id) {
  return DlgItem<CButton>(frame, id).IsWindowEnabled() != FALSE;
}

class WizardFrameTest : public testing::Test {
protected:
  // Runs the wizard modally with `act` inside the run; returns the result.
  INT_PTR Run(const std::function<void(CDialog&)>& act) {
    // The actions have to be registered before DoModal, which does not return until the run has
    // ended.
    m_driver.OnModal(act);
    return m_wizard.DoModal();
  }
  void Press(CDialog& d, WizardButton button) { PressWizardButton(d, button); }

  // The order of these members matters: m_use refers to m_driver and so must come after it, and on
  // destruction the wizard goes first, then the scope, then the driver.
  TestUiDriver m_driver;
  ScopedUiDriver m_use{m_driver};
  ProtocolWizard m_wizard;
};

TEST_F(WizardFrameTest, CreatesPagesOnDemandAndSetsThemUpOnce) {
  Run([&](CDialog& d) {
    // Opening the wizard sets up the first page completely, from the window and the layout to the
    // data and the skip question, and creates none of the others.
    EXPECT_EQ(m_wizard.m_log,
              (std::vector<std::string>{"A.Create", "A.OnInitDialog", "A.InitLayoutInternal",
                                        "A.InitializeNoData", "A.InitializeData", "A.CanSkip"}));
    EXPECT_EQ(m_wizard.FindPage(2), nullptr);
    CWizPage* a = m_wizard.GetCurrentPage();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetParent(), &m_wizard);
    EXPECT_EQ(a->GetWindowRect(), d.GetDlgItem(IDC_WIZ_PAGE_AREA)->GetWindowRect());
    EXPECT_EQ(m_wizard.GetWindowText(), CString(u"Replace Wizard"));

    Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Current(), "B");
    // A is hidden rather than destroyed when the user moves on, so the pointer can still be used
    // here.
    EXPECT_FALSE(a->IsWindowVisible());
    // The way is A, B, A, B, C. A and B are entered twice, so counts of 1 below show that coming
    // back does not repeat the set-up.
    Press(d, WizardButton::Back);
    Press(d, WizardButton::Next);
    Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Current(), "C");
    for (const char* page : {"A", "B", "C"}) {
      SCOPED_TRACE(page);
      EXPECT_EQ(m_wizard.Count(std::string(page) + ".Create"), 1);
      EXPECT_EQ(m_wizard.Count(std::string(page) + ".InitializeNoData"), 1);
      EXPECT_EQ(m_wizard.Count(std::string(page) + ".InitializeData"), 1);
    }
    EXPECT_EQ(m_wizard.Count("D.Create"), 0);
    Press(d, WizardButton::Cancel);
  });
}

TEST_F(WizardFrameTest, ReinitialisesOnlyTheDependentsOfAModifiedPage) {
  Run([&](CDialog& d) {
    // Visiting all four pages first gets their initial loading out of the way; after the log is
    // cleared, an InitializeData entry can only come from a page being marked as modified.
    for (int i = 0; i < 3; ++i)
      Press(d, WizardButton::Next);
    ASSERT_EQ(m_wizard.Current(), "D");
    for (int i = 0; i < 3; ++i)
      Press(d, WizardButton::Back);
    ASSERT_EQ(m_wizard.Current(), "A");
    m_wizard.m_log.clear();

    m_wizard.GetCurrentPage()->SetModifiedFlag(true);
    for (int i = 0; i < 3; ++i)
      Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Count("C.InitializeData"), 1);
    EXPECT_EQ(m_wizard.Count("B.InitializeData"), 0);
    EXPECT_EQ(m_wizard.Count("D.InitializeData"), 0);

    // Modifying B reloads D only, and only once however often it is marked.
    Press(d, WizardButton::Back);
    Press(d, WizardButton::Back);
    ASSERT_EQ(m_wizard.Current(), "B");
    m_wizard.m_log.clear();
    m_wizard.GetCurrentPage()->SetModifiedFlag(true);
    m_wizard.GetCurrentPage()->SetModifiedFlag(true);
    Press(d, WizardButton::Next);
    Press(d, WizardButton::Next);
    // C stays as it is although A was marked earlier: the reload on the previous walk used up that
    // mark.
    EXPECT_EQ(m_wizard.Count("C.InitializeData"), 0);
    EXPECT_EQ(m_wizard.Count("D.InitializeData"), 1);
    Press(d, WizardButton::Cancel);
  });
}

TEST_F(WizardFrameTest, PassesBySkippedPagesInBothDirections) {
  // The script goes by page name, so it can be filled before the page exists.
  m_wizard.m_script["B"].skip = true;
  m_wizard.m_script["C"].skip = true;
  Run([&](CDialog& d) {
    Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Current(), "D");
    // A skipped page's data is loaded before it is asked.
    auto at = [&](const std::string& e) {
      // An entry that is missing gets the log's size as its position. That is not less than any
      // other position, so data that was not loaded fails the comparisons below.
      return std::find(m_wizard.m_log.begin(), m_wizard.m_log.end(), e) - m_wizard.m_log.begin();
    };
    EXPECT_LT(at("B.InitializeData"), at("B.CanSkip"));
    EXPECT_LT(at("C.InitializeData"), at("C.CanSkip"));
    // Passing by a page is not leaving it forward, so its data is not validated.
    EXPECT_EQ(m_wizard.Count("B.ValidateData"), 0);

    m_wizard.m_log.clear();
    Press(d, WizardButton::Back);
    EXPECT_EQ(m_wizard.Current(), "A");
    // The skip question is asked again on the way back; the earlier answer is not reused.
    EXPECT_EQ(m_wizard.Count("C.CanSkip"), 1);
    EXPECT_EQ(m_wizard.Count("B.CanSkip"), 1);
    // A is the first page, so there is nothing to go back to.
    EXPECT_FALSE(ButtonEnabled(d, IDC_WIZ_BACK));
    Press(d, WizardButton::Cancel);
  });
}

TEST_F(WizardFrameTest, ValidatesOnlyWhenLeavingForward) {
  Run([&](CDialog& d) {
    Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Count("A.ValidateData"), 1);
    Press(d, WizardButton::Back);
    EXPECT_EQ(m_wizard.Count("B.ValidateData"), 0);

    // A page that refuses its data keeps the user on it.
    m_wizard.m_script["A"].validate = false;
    Press(d, WizardButton::Next);
    EXPECT_EQ(m_wizard.Current(), "A");
    // The log was not cleared, so this is the first, accepted validation plus the one just
    // refused.
    EXPECT_EQ(m_wizard.Count("A.ValidateData"), 2);
    Press(d, WizardButton::Cancel);
  });
}

TEST_F(WizardFrameTest, NextFollowsCanGoForward) {
  m_wizard.m_script["A"].forward = false;
  Run([&](CDialog& d) {
    EXPECT_FALSE(ButtonEnabled(d, IDC_WIZ_NEXT));
    // The driver refuses to press a disabled button, as a user could not press it either.
    EXPECT_THROW(Press(d, WizardButton::Next), UserActionRefused);
    EXPECT_EQ(m_wizard.Current(), "A");

    m_wizard.m_script["A"].forward = true;
    // Changing the script tells the wizard nothing; the page has to ask for its buttons to be
    // worked out again.
    m_wizard.GetCurrentPage()->RefreshButtonsState();
    EXPECT_TRUE(ButtonEnabled(d, IDC_WIZ_NEXT));
    // Being allowed to go forward enables Next here but not Finish. On the last page it is the
    // other way round, as WizardEndTest checks.
    EXPECT_FALSE(ButtonEnabled(d, IDC_WIZ_FINISH));
    EXPECT_FALSE(ButtonEnabled(d, IDC_WIZ_BACK));
    Press(d, WizardButton::Next);
    EXPECT_TRUE(ButtonEnabled(d, IDC_WIZ_BACK));
    Press(d, WizardButton::Cancel);
  });
}

// One way to end the wizard on page D: the button pressed, whether D lets the user go forward, the
// expected DoModal result and how often D must have been validated.
struct EndCase {
  const char* name;
  WizardButton button;
  bool forwardOnLastPage;
  INT_PTR result;
  int lastPageValidations;
};
// GoogleTest finds this through the namespace of EndCase, so it has to stay in the same namespace
// as the type.
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class WizardEndTest : public WizardFrameTest, public testing::WithParamInterface<EndCase> {};

// Walks to D, presses the button of the case and compares the outcome after the run. For a
// disabled Finish the press itself must fail, and the result is then that of a cancelled run.
TEST_P(WizardEndTest, EndsTheRunWithTheButtonsResult) {
  const EndCase& c = GetParam();
  m_wizard.m_script["D"].forward = c.forwardOnLastPage;
  const INT_PTR result = Run([&](CDialog& d) {
    for (int i = 0; i < 3; ++i)
      Press(d, WizardButton::Next);
    // A failed ASSERT leaves just the lambda; the checks after Run are still made.
    ASSERT_EQ(m_wizard.Current(), "D");
    EXPECT_FALSE(ButtonEnabled(d, IDC_WIZ_NEXT));
    EXPECT_EQ(ButtonEnabled(d, IDC_WIZ_FINISH), c.forwardOnLastPage);
    if (c.button == WizardButton::Finish && !c.forwardOnLastPage) {
      EXPECT_THROW(Press(d, c.button), UserActionRefused);
      return; // the driver cancels the run
    }
    Press(d, c.button);
    // The press merely asks for the end: the code is still inside DoModal here, which returns once
    // the lambda is done.
    EXPECT_TRUE(m_wizard.IsEndRequested());
  });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(m_wizard.Count("D.ValidateData"), c.lastPageValidations);
}

// Only the accepted Finish validates D and gives IDOK. A disabled Finish and Cancel both leave D's
// data unchecked and give IDCANCEL.
INSTANTIATE_TEST_SUITE_P(
    Buttons, WizardEndTest,
    testing::Values(EndCase{"Finish", WizardButton::Finish, true, IDOK, 1},
                    EndCase{"FinishRefused", WizardButton::Finish, false, IDCANCEL, 0},
                    EndCase{"Cancel", WizardButton::Cancel, true, IDCANCEL, 0}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

TEST_F(WizardFrameTest, StatusBarShowsQualifiedNames) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A INTEGER"});
  b.Table("DB.S.T2", {"A INTEGER"});
  Run([&](CDialog& d) {
    const CWnd& bar = *d.GetDlgItem(IDC_WIZ_STATUS);
    EXPECT_TRUE(bar.IsWindowVisible());
    m_wizard.SetStatusText({b.Col("T1.A"), b.TableAt("T2")});
    // Several objects are joined with "; ", and a table's name has one part fewer than its
    // column's.
    EXPECT_EQ(bar.GetWindowText(), CString(u"\"DB\".\"S\".\"T1\".\"A\"; \"DB\".\"S\".\"T2\""));
    m_wizard.SetStatusText({});
    EXPECT_EQ(bar.GetWindowText(), CString());
  });
}

TEST_F(WizardFrameTest, RefusesAPageTheWizardCannotCreate) {
  // The override returns null for the first page too, so the run fails with an exception instead
  // of showing a frame without a page.
  class Broken : public ProtocolWizard {
    CWizPage* CreatePage(unsigned) override { return nullptr; }
  } broken;
  EXPECT_THROW(broken.DoModal(), std::runtime_error);
}

// Has no wizard of its own, unlike WizardFrameTest, because the test needs two of them, one after
// the other.
class WizardSizeTest : public testing::Test {
protected:
  WizardSizeTest() {
    Profile::Reload();
    // Zeros replace whatever an earlier run stored, so the first wizard must fall back on the size
    // passed to EnableResizing.
    WriteProfileInt(kKey, u"Width", 0); // nothing usable stored
    WriteProfileInt(kKey, u"Height", 0);
  }
  static constexpr const char16_t* kKey = u"FrameSizeTest";
  TestUiDriver m_driver;
  ScopedUiDriver m_use{m_driver};
};

TEST_F(WizardSizeTest, SizeSurvivesIntoTheNextWizard) {
  {
    // The block ends the first wizard's life before the settings are read again, so the second can
    // learn the size only from the profile.
    ProtocolWizard first;
    first.EnableResizing(true, kKey, 688, 416);
    m_driver.OnModal([&](CDialog& d) {
      EXPECT_EQ(d.GetWindowRect().Width(), 688);
      EXPECT_EQ(d.GetWindowRect().Height(), 416);
      first.Resize(800, 500);
    });
    first.DoModal();
  }
  Profile::Reload(); // as a new run of the program reads the settings
  ProtocolWizard second;
  second.EnableResizing(true, kKey, 688, 416);
  // The stored width is known before DoModal and wins over the 688 passed in.
  EXPECT_EQ(second.GetInitialWidth(), 800);
  m_driver.OnModal([&](CDialog& d) {
    EXPECT_EQ(d.GetWindowRect().Width(), 800);
    EXPECT_EQ(d.GetWindowRect().Height(), 500);
    // The page area, the page and its layout followed the frame.
    const CRect area = d.GetDlgItem(IDC_WIZ_PAGE_AREA)->GetWindowRect();
    // The page area leaves 8 at the left, top and right and 64 below for the rest of the frame: 8
    // to 792 across and 8 to 436 down.
    EXPECT_EQ(area, (CRect{8, 8, 800 - 8, 500 - 64}));
    CWizPage* page = second.GetCurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetWindowRect(), area);
    // A control's rectangle is relative to its page, so its right edge is the area's width, 784,
    // and not 792.
    EXPECT_EQ(page->GetDlgItem(IDC_FINISH_TEXT)->GetWindowRect().right, area.Width());
    EXPECT_EQ(d.GetDlgItem(IDC_WIZ_CANCEL)->GetWindowRect().right, 800 - 8);
    // Resizing the open frame lays the page out again.
    d.MoveWindow(0, 0, 700, 450);
    // The area now ends at 450 - 64 = 386 and starts at 8, which leaves a page height of 378.
    EXPECT_EQ(page->GetDlgItem(IDC_FINISH_TEXT)->GetWindowRect().bottom, 450 - 64 - 8);
  });
  second.DoModal();
  // What is stored is the size at the end of the run, not the 800 by 500 it opened with.
  EXPECT_EQ(GetProfileInt(kKey, u"Width", 0), 700);
  EXPECT_EQ(GetProfileInt(kKey, u"Height", 0), 450);
}

} // namespace

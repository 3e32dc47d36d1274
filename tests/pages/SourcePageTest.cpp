/*
 * Checks the wizard page that lists the sources containing the object to be replaced and lets the
 * user choose among them. Tests add usable and broken sources to the repository, start a wizard,
 * leave the object page with a fixed pair of columns, and then compare the list, the buttons and
 * the wizard's own selection. How many sources are usable, and whether broken ones are hidden,
 * decides if the page is shown at all. Beeps and message dialogs are read from the driver after
 * the run.
 */
#include "PageTestSupport.h"
#include "host/logic/ApplicationUtil.h"
#include "host/model/ACRepository.h"
#include "support/RepoBuilder.h"

#include <string>

namespace {

// Column T1.A is replaced by T3.A. A usable source reads T1 alone; a
// broken one also reads T2, joined to T1 only, so after the replacement T2
// and T3 would not be connected.
class SourcePageRepo {
public:
  // T3 takes part in no join. Joining it to T2 here would connect the tables that Broken needs to
  // be apart, and its sources would no longer break.
  SourcePageRepo() {
    b.Table("DB.S.T1", {"A INTEGER", "K INTEGER"});
    b.Table("DB.S.T2", {"K INTEGER"});
    b.Table("DB.S.T3", {"A INTEGER", "K INTEGER"});
    b.Join("T1.K", "T2.K");
  }
  // Tests call these helpers before the run, as often as they need. The list later shows the
  // sources in the order in which they were added.
  Ref<ARpObject> Usable(std::string_view path) { return b.Source(path, {"T1"}, {{"X", {"T1.A"}}}); }
  Ref<ARpObject> Broken(std::string_view path) {
    return b.Source(path, {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.K"}}});
  }
  RepoBuilder b;
};

class SourcePageTest : public testing::Test, public WizardRun {
protected:
  // The setting lives in the profile and outlasts a wizard, so it is reset here; a test could
  // otherwise start with the value an earlier one left behind.
  SourcePageTest() { WriteProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 0); }

  /// Chooses T1.A and T3.A on the object page and presses Next.
  void LeaveObjectPage(CReplaceWizard& wizard) {
    // Which page follows depends on the sources the test has added, so tests check the current
    // page before they use its list.
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T3.A"));
    PressWizardButton(wizard, WizardButton::Next);
  }

  CRpListCtrl& List(CReplaceWizard& wizard) {
    return PageControl<CRpListCtrl>(wizard, IDC_SOURCE_LIST);
  }

  SourcePageRepo repo;
};

TEST_F(SourcePageTest, OneUsableSourceIsChosenAndThePagePassedBy) {
  Ref<ARpObject> usable = repo.Usable("M.L.U1");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    EXPECT_EQ(CurrentPageId(wizard), IDD_CHECKOUT_PAGE);
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({usable}));
  });
}

// One usable and one broken source: the page is shown only when broken
// sources are listed.
class SourcePageHideTest : public SourcePageTest, public testing::WithParamInterface<bool> {};

// With the option on, the broken source is not listed and the run goes straight to the checkout
// page. With it off, the page opens to show the broken source, and the single usable one is
// already checked.
TEST_P(SourcePageHideTest, BrokenSourceShowsThePageUnlessHidden) {
  ScopedHideUnusable hide(GetParam());
  Ref<ARpObject> usable = repo.Usable("M.L.U1");
  Ref<ARpObject> broken = repo.Broken("M.L.B1");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({usable}));
    if (GetParam()) {
      EXPECT_EQ(CurrentPageId(wizard), IDD_CHECKOUT_PAGE);
      return;
    }
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(Names(ListObjects(List(wizard))), Names({usable, broken}));
    EXPECT_EQ(Names(CheckedObjects(List(wizard))), Names({usable}));
    // The only usable source is checked, so All has nothing left to do; an unchecked broken source
    // does not keep it enabled.
    EXPECT_FALSE(IsEnabled(wizard, IDC_ALL));
    EXPECT_TRUE(IsEnabled(wizard, IDC_NONE));
    EXPECT_TRUE(IsVisible(wizard, IDC_INFO));
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

INSTANTIATE_TEST_SUITE_P(Hide, SourcePageHideTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "HideOn" : "HideOff");
                         });

// The broken source is added between two usable ones, so All has to step over it in the middle of
// the list. The empty list of beeps shows that it is skipped quietly, unlike a direct click on
// such a source.
TEST_F(SourcePageTest, AllChecksTheUsableSourcesAndNoneUnchecksEverything) {
  Ref<ARpObject> u1 = repo.Usable("M.L.U1");
  Ref<ARpObject> broken = repo.Broken("M.L.B1");
  Ref<ARpObject> u2 = repo.Usable("M.L.U2");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    // Two usable sources: nothing is chosen on the user's behalf.
    EXPECT_TRUE(CheckedObjects(List(wizard)).empty());
    EXPECT_FALSE(wizard.IsNextEnabled());
    EXPECT_FALSE(IsEnabled(wizard, IDC_NONE));

    Click(wizard, IDC_ALL);
    EXPECT_EQ(Names(CheckedObjects(List(wizard))), Names({u1, u2}));
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u1, u2}));
    EXPECT_FALSE(IsEnabled(wizard, IDC_ALL));
    EXPECT_TRUE(IsEnabled(wizard, IDC_NONE));
    EXPECT_TRUE(wizard.IsNextEnabled());

    Click(wizard, IDC_NONE);
    EXPECT_TRUE(CheckedObjects(List(wizard)).empty());
    EXPECT_TRUE(wizard.GetSourcesToBeUsed().empty());
    EXPECT_TRUE(IsEnabled(wizard, IDC_ALL));
    EXPECT_FALSE(IsEnabled(wizard, IDC_NONE));
    EXPECT_FALSE(wizard.IsNextEnabled());
  });
  EXPECT_TRUE(Driver().Beeps().empty());
}

// Two usable sources still need a decision, so the page appears although the option is on. Info
// stays visible because a broken source exists, even though the list leaves it out.
TEST_F(SourcePageTest, AllWithUnusableSourcesHiddenChecksEveryListedSource) {
  ScopedHideUnusable hide(true);
  Ref<ARpObject> u1 = repo.Usable("M.L.U1");
  repo.Broken("M.L.B1");
  Ref<ARpObject> u2 = repo.Usable("M.L.U2");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(Names(ListObjects(List(wizard))), Names({u1, u2}));
    EXPECT_TRUE(IsVisible(wizard, IDC_INFO));
    Click(wizard, IDC_ALL);
    EXPECT_EQ(Names(CheckedObjects(List(wizard))), Names({u1, u2}));
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u1, u2}));
    EXPECT_FALSE(IsEnabled(wizard, IDC_ALL));
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
  EXPECT_TRUE(Driver().Beeps().empty());
}

// The list shows U1 before U2, but the wizard's selection follows the clicks: checking U2 and then
// U1 gives U2, U1, and unchecking U2 leaves U1. A selection rebuilt in row order would fail here.
TEST_F(SourcePageTest, SelectionGrowsInTheOrderOfChecking) {
  Ref<ARpObject> u1 = repo.Usable("M.L.U1");
  Ref<ARpObject> u2 = repo.Usable("M.L.U2");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    List(wizard).UserCheck(List(wizard).Find(u2));
    List(wizard).UserCheck(List(wizard).Find(u1));
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u2, u1}));
    List(wizard).UserCheck(List(wizard).Find(u2), false);
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u1}));
  });
}

// Checking B1 brings one beep and a message, and leaves the checks and the selection alone. The
// message names B2 as well, since it covers the broken sources together and not just the one
// clicked.
TEST_F(SourcePageTest, BrokenSourceIsRefusedWithABeepAndTheExplanation) {
  Ref<ARpObject> u1 = repo.Usable("M.L.U1");
  Ref<ARpObject> b1 = repo.Broken("M.L.B1");
  Ref<ARpObject> b2 = repo.Broken("M.L.B2");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    ASSERT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u1}));
    Driver().ClearRecords();

    List(wizard).UserCheck(List(wizard).Find(b1));
    EXPECT_EQ(Names(CheckedObjects(List(wizard))), Names({u1}));
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({u1}));
  });
  EXPECT_EQ(Driver().Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  std::vector<UiRecord> dialogs = Driver().Records(UiRecord::Kind::Modal);
  ASSERT_GE(dialogs.size(), 1u);
  const UiRecord& explanation = dialogs.front();
  EXPECT_EQ(explanation.depth, 2);
  CString expectedSources = ObjectPropertyUtil::GetQualifiedName(b1) + u"\n" +
                            ObjectPropertyUtil::GetQualifiedName(b2) + u"\n";
  // The expected text comes from the same string resource, filled with type and name of the old
  // column, type and name of the new one, and the sources, one per line. New wording in the
  // resource does not break the test, but swapped arguments do.
  CString expected;
  expected.FormatMessage(IDS_BROKEN_CHAIN, ApplicationUtil::GetTypeName(TypeCode::Column, false),
                         ObjectPropertyUtil::GetQualifiedName(repo.b.Col("T1.A")),
                         ApplicationUtil::GetTypeName(TypeCode::Column, false),
                         ObjectPropertyUtil::GetQualifiedName(repo.b.Col("T3.A")), expectedSources);
  EXPECT_TRUE(Contains(explanation.text, expectedSources)) << explanation.text;
  EXPECT_EQ(explanation.text, expected);
  EXPECT_EQ(explanation.templateId, IDD_MESSAGE);
  CString title;
  ASSERT_TRUE(title.LoadString(IDS_REPLACE_WIZARD_TITLE));
  EXPECT_EQ(explanation.caption, title);
}

// Unchecking the one usable source, then Back and Next with nothing
// changed: the calculation chooses that source again, and the page must
// show it checked, with Next and None enabled, as Finish will use it.
TEST_F(SourcePageTest, BackAndNextShowTheSelectionTheCalculationMadeAgain) {
  Ref<ARpObject> usable = repo.Usable("M.L.U1");
  repo.Broken("M.L.B1");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    List(wizard).UserCheck(List(wizard).Find(usable), false);
    ASSERT_TRUE(wizard.GetSourcesToBeUsed().empty());
    ASSERT_FALSE(wizard.IsNextEnabled());

    PressWizardButton(wizard, WizardButton::Back);
    // T1.A and T3.A are still chosen on the object page, so this Next works from the same pair and
    // finds the same single usable source.
    PressWizardButton(wizard, WizardButton::Next);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({usable}));
    EXPECT_EQ(Names(CheckedObjects(List(wizard))), Names({usable}));
    EXPECT_TRUE(wizard.IsNextEnabled());
    EXPECT_TRUE(IsEnabled(wizard, IDC_NONE));
    EXPECT_FALSE(IsEnabled(wizard, IDC_ALL));
  });
}

// Info opens an explanation at the user's request, so unlike a refused check it comes without a
// beep.
TEST_F(SourcePageTest, InfoExplainsTheBrokenSources) {
  repo.Usable("M.L.U1");
  Ref<ARpObject> b1 = repo.Broken("M.L.B1");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    Driver().ClearRecords();
    Click(wizard, IDC_INFO);
  });
  std::vector<UiRecord> dialogs = Driver().Records(UiRecord::Kind::Modal);
  ASSERT_GE(dialogs.size(), 1u);
  EXPECT_TRUE(Contains(dialogs.front().text, ObjectPropertyUtil::GetQualifiedName(b1) + u"\n"));
  EXPECT_TRUE(Driver().Beeps().empty());
}

// With T1.K as replacement both sources stay on T1 and remain usable, and two usable sources make
// the page appear, without Info. Choosing T3.A after Back breaks the second source, so the button
// hidden on the first visit has to be shown again.
TEST_F(SourcePageTest, InfoReturnsWhenALaterVisitHasBrokenSources) {
  repo.Usable("M.L.U1");
  repo.Broken("M.L.B1");
  RunWizard([&](CReplaceWizard& wizard) {
    // A column of the same table: nothing can break, Info is hidden.
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T1.K"));
    PressWizardButton(wizard, WizardButton::Next);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_FALSE(IsVisible(wizard, IDC_INFO));
    PressWizardButton(wizard, WizardButton::Back);
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T3.A"));
    PressWizardButton(wizard, WizardButton::Next);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_TRUE(IsVisible(wizard, IDC_INFO));
  });
}

// Having no source does not let the page be passed by: it opens with an empty list, and Next stays
// off, so the wizard cannot go forward from here.
TEST_F(SourcePageTest, NoContainingSourceShowsAnEmptyPage) {
  Ref<ALogicalTableSource> source = repo.b.Source("M.L.U1", {"T1"}, {{"X", {"T1.A"}}});
  RunWizard([&](CReplaceWizard& wizard) {
    // The source stops reading T1.A after the wizard has looked at the
    // repository: the column is still offered, but nothing contains it.
    source->SetSourceDefinition(SourceDefinition());
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(List(wizard).GetItemCount(), 0);
    EXPECT_FALSE(IsEnabled(wizard, IDC_ALL));
    EXPECT_FALSE(IsEnabled(wizard, IDC_NONE));
    EXPECT_FALSE(IsVisible(wizard, IDC_INFO));
    EXPECT_FALSE(wizard.IsNextEnabled());
  });
}

TEST_F(SourcePageTest, QualifiedNamesChoiceIsCarriedIntoTheNextWizard) {
  repo.Usable("M.L.U1");
  repo.Broken("M.L.B1");
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_FALSE(List(wizard).IsQualified());
    Click(wizard, IDC_QUALIFIED_NAMES);
    EXPECT_TRUE(List(wizard).IsQualified());
  });
  // The profile is reloaded before the value is read, so the setting has to survive a reload as
  // well as the end of the first wizard.
  Profile::Reload();
  // The default passed here, and in the last check of this test, is the opposite of the expected
  // value, so a setting that was never written cannot pass.
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 0), 1);

  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(PageControl<CButton>(wizard, IDC_QUALIFIED_NAMES).GetCheck(), BST_CHECKED);
    EXPECT_TRUE(List(wizard).IsQualified());
    Click(wizard, IDC_QUALIFIED_NAMES);
    EXPECT_FALSE(List(wizard).IsQualified());
  });
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 1), 0);
}

// Exactly one source has to be selected for a double click to open it. With none the result is 0,
// with B1 alone it is 1 although B1 is broken, and with B1 and U1 together it is 0 again, so B1 is
// the only object edited.
TEST_F(SourcePageTest, DoubleClickEditsTheOneSelectedSource) {
  Ref<ARpObject> u1 = repo.Usable("M.L.U1");
  Ref<ARpObject> b1 = repo.Broken("M.L.B1");
  ObjectVector edited;
  repo.b.Repo().SetEditHook([&](const Ref<ARpObject>& object) { edited.push_back(object); });
  RunWizard([&](CReplaceWizard& wizard) {
    LeaveObjectPage(wizard);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    auto& list = List(wizard);
    EXPECT_EQ(list.UserDoubleClick(-1), 0);
    SelectInList(list, b1);
    EXPECT_EQ(list.UserDoubleClick(list.Find(b1)), 1);
    SelectInList(list, u1, UserSelectMode::Add);
    EXPECT_EQ(list.UserDoubleClick(list.Find(u1)), 0);
  });
  EXPECT_EQ(Names(edited), Names({b1}));
}

} // namespace

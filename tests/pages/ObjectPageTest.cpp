/*
 * Checks the wizard's first page, where the user picks an object to replace and its replacement,
 * in column or table mode. A test starts a wizard through RunWizard and acts inside the modal run:
 * it clicks in the trees, then asks the wizard which objects it holds and whether Next is enabled.
 * The small repository of the fixture decides what the trees offer and which sources the wizard
 * finds on leaving the page. Edit requests are caught by a hook on the repository and compared
 * after the run.
 */
#include "PageTestSupport.h"
#include "host/model/ACRepository.h"
#include "pages/CReplaceObjectWizPage.h"
#include "support/RepoBuilder.h"

namespace {

// Two joined tables; one source reads T1.A and T2.C, so only those two
// columns, and both tables, may be replaced.
struct ObjectPageRepo {
  ObjectPageRepo() {
    t1 = b.Table("DB.S.T1", {"A INTEGER", "B INTEGER"});
    t2 = b.Table("DB.S.T2", {"A INTEGER", "C INTEGER"});
    b.Join("T1.A", "T2.A");
    source = b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.C"}}});
  }
  RepoBuilder b;
  Ref<ATable> t1, t2;
  Ref<ALogicalTableSource> source;
};

// The WizardRun base is constructed before repo and destroyed after it, so the test driver is in
// place for the whole life of the repository.
class ObjectPageTest : public testing::Test, public WizardRun {
protected:
  ObjectPageRepo repo;
};

// Entry 0 of the combo is column mode and entry 1 is table mode. The selection is made as a user
// action, so the page reacts to it.
void ChooseMode(CReplaceWizard& wizard, ReplaceWizardDataMode mode) {
  PageControl<CComboBox>(wizard, IDC_MODE_COMBO).UserSelectEntry(mode == ColumnMode ? 0 : 1);
}

TEST_F(ObjectPageTest, FirstShowsColumnModeWithNothingChosen) {
  RunWizard([&](CReplaceWizard& wizard) {
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_OBJECT_PAGE);
    auto& combo = PageControl<CComboBox>(wizard, IDC_MODE_COMBO);
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_TRUE(IsVisible(wizard, IDC_COLUMN1_TREE));
    EXPECT_TRUE(IsVisible(wizard, IDC_COLUMN2_TREE));
    EXPECT_FALSE(IsVisible(wizard, IDC_TABLE1_TREE));
    EXPECT_FALSE(IsVisible(wizard, IDC_TABLE2_TREE));
    EXPECT_TRUE(IsVisible(wizard, IDC_LEFT_CAPTION));
    EXPECT_TRUE(IsVisible(wizard, IDC_RIGHT_CAPTION));
    EXPECT_FALSE(wizard.IsNextEnabled());
    EXPECT_EQ(wizard.GetReplaceObject(), nullptr);
  });
}

TEST_F(ObjectPageTest, SetsUpTheComboAndTheTreesForTheirRoles) {
  RunWizard([&](CReplaceWizard& wizard) {
    auto& combo = PageControl<CComboBox>(wizard, IDC_MODE_COMBO);
    CString column, table;
    column.LoadString(IDS_MODE_COLUMN);
    table.LoadString(IDS_MODE_TABLE);
    ASSERT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(combo.GetLBText(0), column);
    EXPECT_EQ(combo.GetLBText(1), table);

    // Only the trees of objects to be replaced are filtered; table trees
    // end at the tables; every tree takes several selected items.
    struct TreeRole {
      int id;
      bool filtered;
      int level;
    };
    // The trace names the tree, since a failure below could come from any of the four rounds.
    for (TreeRole role :
         {TreeRole{IDC_COLUMN1_TREE, true, 0}, TreeRole{IDC_COLUMN2_TREE, false, 0},
          TreeRole{IDC_TABLE1_TREE, true, 4}, TreeRole{IDC_TABLE2_TREE, false, 4}}) {
      SCOPED_TRACE("tree " + std::to_string(role.id));
      auto& tree = PageControl<CAdminTree>(wizard, role.id);
      EXPECT_EQ(tree.m_filterFunction != nullptr, role.filtered);
      if (role.filtered) {
        EXPECT_EQ(tree.m_filterContext, &wizard);
      }
      EXPECT_EQ(tree.GetLevel(), role.level);
      EXPECT_EQ(tree.GetFlag(), 1);
      EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL), AppSingleton::m_ctlImageList);
      EXPECT_NE(tree.FindObject(repo.t1), nullptr);
      // Only the two trees with level 0 may contain the column T1.A. For a table tree both sides
      // of this comparison are false.
      EXPECT_EQ(tree.FindObject(repo.b.Col("T1.A")) != nullptr, role.level == 0);
    }
  });
}

// No source reads T1.B, so the tree of columns to be replaced leaves it out. It can still serve as
// a replacement, so the other tree offers it.
TEST_F(ObjectPageTest, ReplaceTreesOfferOnlyUsedObjects) {
  RunWizard([&](CReplaceWizard& wizard) {
    auto& replace = PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE);
    auto& replacement = PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE);
    EXPECT_NE(replace.FindObject(repo.b.Col("T1.A")), nullptr);
    EXPECT_EQ(replace.FindObject(repo.b.Col("T1.B")), nullptr);
    EXPECT_NE(replacement.FindObject(repo.b.Col("T1.B")), nullptr);
  });
}

// One pair chosen in the trees of one mode, and whether Next allows it.
struct PairCase {
  const char* name;
  ReplaceWizardDataMode mode;
  const char* replace;
  const char* replaceWith;
  bool next;
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.name;
}

class ObjectPagePairTest : public ObjectPageTest, public testing::WithParamInterface<PairCase> {};

// The wizard stores what was clicked even when the pair is refused: in ColumnByTable both names
// match the clicks while Next stays off. Storing the choice and judging it are therefore checked
// separately.
TEST_P(ObjectPagePairTest, NextFollowsThePair) {
  const PairCase& c = GetParam();
  RunWizard([&](CReplaceWizard& wizard) {
    ChooseMode(wizard, c.mode);
    bool columns = c.mode == ColumnMode;
    SelectInTree(PageControl<CAdminTree>(wizard, columns ? IDC_COLUMN1_TREE : IDC_TABLE1_TREE),
                 repo.b.Find(c.replace));
    SelectInTree(PageControl<CAdminTree>(wizard, columns ? IDC_COLUMN2_TREE : IDC_TABLE2_TREE),
                 repo.b.Find(c.replaceWith));
    EXPECT_EQ(Name(wizard.GetReplaceObject()), Name(repo.b.Find(c.replace)));
    EXPECT_EQ(Name(wizard.GetReplaceWithObject()), Name(repo.b.Find(c.replaceWith)));
    EXPECT_EQ(wizard.IsNextEnabled(), c.next);
  });
}

// In column mode a table is refused on either side, and in table mode a schema is refused as the
// object to replace. The same object on both sides is refused in both modes.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ObjectPagePairTest,
    testing::Values(PairCase{"TwoColumns", ColumnMode, "DB.S.T1.A", "DB.S.T2.A", true},
                    PairCase{"SameColumnTwice", ColumnMode, "DB.S.T1.A", "DB.S.T1.A", false},
                    PairCase{"ColumnByTable", ColumnMode, "DB.S.T1.A", "DB.S.T2", false},
                    PairCase{"TableByColumn", ColumnMode, "DB.S.T1", "DB.S.T2.A", false},
                    PairCase{"TwoTables", TableMode, "DB.S.T1", "DB.S.T2", true},
                    PairCase{"SameTableTwice", TableMode, "DB.S.T2", "DB.S.T2", false},
                    PairCase{"SchemaByTable", TableMode, "DB.S", "DB.S.T2", false}),
    [](const testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });

// The trees of each mode keep their own selections, and the wizard holds those of the mode being
// shown. T1.A and T2.A therefore disappear from the wizard in table mode and return with column
// mode, without a new click in the trees.
TEST_F(ObjectPageTest, ModeSwitchAndBackRestoresTheColumnChoice) {
  RunWizard([&](CReplaceWizard& wizard) {
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T2.A"));
    ASSERT_TRUE(wizard.IsNextEnabled());

    ChooseMode(wizard, TableMode);
    EXPECT_EQ(wizard.GetMode(), TableMode);
    EXPECT_TRUE(IsVisible(wizard, IDC_TABLE1_TREE));
    EXPECT_FALSE(IsVisible(wizard, IDC_COLUMN1_TREE));
    // Nothing is selected in the table trees yet.
    EXPECT_EQ(wizard.GetReplaceObject(), nullptr);
    EXPECT_EQ(wizard.GetReplaceWithObject(), nullptr);
    EXPECT_FALSE(wizard.IsNextEnabled());

    ChooseMode(wizard, ColumnMode);
    EXPECT_EQ(wizard.GetMode(), ColumnMode);
    EXPECT_EQ(Name(wizard.GetReplaceObject()), "\"DB\".\"S\".\"T1\".\"A\"");
    EXPECT_EQ(Name(wizard.GetReplaceWithObject()), "\"DB\".\"S\".\"T2\".\"A\"");
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

// The status bar follows the latest click in either tree, even when the object clicked, here table
// T2 in column mode, could not form a valid pair.
TEST_F(ObjectPageTest, SelectionShowsInTheStatusBar) {
  RunWizard([&](CReplaceWizard& wizard) {
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(repo.b.Col("T1.A")));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.t2);
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(repo.t2));
  });
}

// A double click in one tree of column mode, and whether it opens an editor.
struct DoubleClickCase {
  const char* name;
  int tree;
  const char* select; // nullptr: nothing selected
  bool opens;
};

void PrintTo(const DoubleClickCase& c, std::ostream* os) {
  *os << c.name;
}

class ObjectPageDoubleClickTest : public ObjectPageTest,
                                  public testing::WithParamInterface<DoubleClickCase> {};

TEST_P(ObjectPageDoubleClickTest, OpensAnEditorOnlyForAnObjectOfTheMode) {
  const DoubleClickCase& c = GetParam();
  ObjectVector edited;
  // The hook collects the objects that are opened for editing. The vector is declared outside the
  // run, so it can be checked once the wizard has closed.
  repo.b.Repo().SetEditHook([&](const Ref<ARpObject>& object) { edited.push_back(object); });
  RunWizard([&](CReplaceWizard& wizard) {
    auto& tree = PageControl<CAdminTree>(wizard, c.tree);
    if (c.select)
      SelectInTree(tree, repo.b.Find(c.select));
    Ref<ARpObject> replaceBefore = wizard.GetReplaceObject();
    // The result is 1 when the double click opens an editor and 0 when it does nothing. In both
    // cases the object chosen for replacement stays as it was.
    EXPECT_EQ(tree.UserDoubleClick(), c.opens ? 1 : 0);
    EXPECT_EQ(wizard.GetReplaceObject(), replaceBefore);
  });
  if (c.opens)
    EXPECT_EQ(Names(edited), std::vector<std::string>{Name(repo.b.Find(c.select))});
  else
    EXPECT_TRUE(edited.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DoubleClicks, ObjectPageDoubleClickTest,
    testing::Values(DoubleClickCase{"ColumnToReplace", IDC_COLUMN1_TREE, "DB.S.T1.A", true},
                    DoubleClickCase{"ReplacementColumn", IDC_COLUMN2_TREE, "DB.S.T1.B", true},
                    DoubleClickCase{"TableInColumnMode", IDC_COLUMN2_TREE, "DB.S.T2", false},
                    DoubleClickCase{"NothingSelected", IDC_COLUMN2_TREE, nullptr, false}),
    [](const testing::TestParamInfo<DoubleClickCase>& p) { return std::string(p.param.name); });

// The page with its data initialisation open to the test.
class ExposedObjectPage : public CReplaceObjectWizPage {
public:
  using CReplaceObjectWizPage::CReplaceObjectWizPage;
  using CReplaceObjectWizPage::InitializeData;
};

// Supplies the exposed page in place of the normal object page and leaves the other pages to the
// base class, so the rest of the wizard works as usual.
class ExposingWizard : public CReplaceWizard {
protected:
  CWizPage* CreatePage(unsigned pageId) override {
    if (pageId == IDD_REPLACE_OBJECT_PAGE)
      return new ExposedObjectPage(this);
    return CReplaceWizard::CreatePage(pageId);
  }
};

// The test creates its own wizard because RunWizard makes a plain CReplaceWizard. After two
// selections it clears the wizard's objects, the status text and the modified flag, so what is
// found after InitializeData must have been taken from the trees again.
TEST_F(ObjectPageTest, InitializeDataWithTheSameModeStoresBothSelectionsAgain) {
  ExposingWizard wizard;
  Driver().OnModal([&](CDialog&) {
    // The cast gives null unless ExposingWizard::CreatePage made the page, so the assertion also
    // confirms that the override was used.
    auto* page = dynamic_cast<ExposedObjectPage*>(wizard.GetCurrentPage());
    ASSERT_NE(page, nullptr);
    // The first initialisation already stored the (empty) selections.
    EXPECT_TRUE(page->IsModified());
    SelectInTree(DlgItem<CAdminTree>(*page, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    SelectInTree(DlgItem<CAdminTree>(*page, IDC_COLUMN2_TREE), repo.b.Col("T2.A"));
    wizard.SetReplaceObject(nullptr);
    wizard.SetReplaceWithObject(nullptr);
    wizard.SetStatusText({});
    page->SetModifiedFlag(false);

    EXPECT_TRUE(page->InitializeData());
    EXPECT_EQ(wizard.GetMode(), ColumnMode);
    EXPECT_TRUE(page->IsModified());
    EXPECT_EQ(Name(wizard.GetReplaceObject()), Name(repo.b.Col("T1.A")));
    EXPECT_EQ(Name(wizard.GetReplaceWithObject()), Name(repo.b.Col("T2.A")));
    // The status bar has to end on T2.A, the replacement, and not on the column to be replaced.
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(repo.b.Col("T2.A")));
    EXPECT_EQ(DlgItem<CComboBox>(*page, IDC_MODE_COMBO).GetCurSel(), 0);
    EXPECT_TRUE(DlgItem<CWnd>(*page, IDC_COLUMN1_TREE).IsWindowVisible());
    EXPECT_FALSE(DlgItem<CWnd>(*page, IDC_TABLE1_TREE).IsWindowVisible());
  });
  wizard.DoModal();
}

// The records are cleared after the first selection, so the depths belong to the second one, which
// completes the pair. A first entry of 1 and a last of 0 show the wait cursor being set and taken
// back; further entries between them are allowed.
TEST_F(ObjectPageTest, NextIsDecidedUnderAWaitCursor) {
  RunWizard([&](CReplaceWizard& wizard) {
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    Driver().ClearRecords();
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T2.A"));
    ASSERT_TRUE(wizard.IsNextEnabled());
    const std::vector<int>& depths = Driver().CursorDepths();
    ASSERT_GE(depths.size(), 2u);
    EXPECT_EQ(depths.front(), 1);
    EXPECT_EQ(depths.back(), 0);
  });
}

// The three double clicks give 1, 0 and 1: the tables T1 and T2 open, the schema DB.S does not.
// The collected objects must therefore be T1 and T2, in that order.
TEST_F(ObjectPageTest, DoubleClickInTheTableTreesOpensOnlyATable) {
  ObjectVector edited;
  repo.b.Repo().SetEditHook([&](const Ref<ARpObject>& object) { edited.push_back(object); });
  RunWizard([&](CReplaceWizard& wizard) {
    ChooseMode(wizard, TableMode);
    auto& replace = PageControl<CAdminTree>(wizard, IDC_TABLE1_TREE);
    auto& replacement = PageControl<CAdminTree>(wizard, IDC_TABLE2_TREE);
    SelectInTree(replace, repo.t1);
    EXPECT_EQ(replace.UserDoubleClick(), 1);
    SelectInTree(replacement, repo.b.Find("DB.S"));
    EXPECT_EQ(replacement.UserDoubleClick(), 0);
    SelectInTree(replacement, repo.t2);
    EXPECT_EQ(replacement.UserDoubleClick(), 1);
    EXPECT_EQ(wizard.GetReplaceWithObject(), Ref<ARpObject>(repo.t2));
  });
  EXPECT_EQ(Names(edited), Names({Ref<ARpObject>(repo.t1), Ref<ARpObject>(repo.t2)}));
}

// One selected column would open an editor, so the second selection is what prevents it. The count
// of 2 is asserted first, because a result of 0 would prove little if Toggle had not kept both
// selected.
TEST_F(ObjectPageTest, DoubleClickWithTwoSelectedOpensNothing) {
  int opened = 0;
  repo.b.Repo().SetEditHook([&](const Ref<ARpObject>&) { ++opened; });
  RunWizard([&](CReplaceWizard& wizard) {
    auto& tree = PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE);
    SelectInTree(tree, repo.b.Col("T1.A"));
    SelectInTree(tree, repo.b.Col("T1.B"), UserSelectMode::Toggle);
    std::vector<HTREEITEM> items;
    ObjectVector objects;
    ASSERT_EQ(tree.GetSelection(items, objects, true), 2);
    EXPECT_EQ(tree.UserDoubleClick(), 0);
  });
  EXPECT_EQ(opened, 0);
}

// The source reads T1.A, so it contains the column to be replaced. It already holds T2, joined to
// T1, so it remains usable after the replacement by T2.A.
TEST_F(ObjectPageTest, LeavingForwardCalculatesTheSources) {
  RunWizard([&](CReplaceWizard& wizard) {
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN1_TREE), repo.b.Col("T1.A"));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_COLUMN2_TREE), repo.b.Col("T2.A"));
    PressWizardButton(wizard, WizardButton::Next);
    EXPECT_EQ(Names(wizard.GetSourcesContainingToBeReplacedObjects()),
              Names({Ref<ARpObject>(repo.source)}));
    // One usable source: the source page and, in column mode, the columns
    // page are passed by.
    EXPECT_EQ(Names(wizard.GetSourcesToBeUsed()), Names({Ref<ARpObject>(repo.source)}));
    EXPECT_EQ(CurrentPageId(wizard), IDD_CHECKOUT_PAGE);

    // Back passes by the same two pages and returns to the object page, where the chosen pair is
    // still in force.
    PressWizardButton(wizard, WizardButton::Back);
    EXPECT_EQ(CurrentPageId(wizard), IDD_REPLACE_OBJECT_PAGE);
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

} // namespace

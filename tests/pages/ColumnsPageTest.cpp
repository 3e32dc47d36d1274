/*
 * Drives the replace wizard to its columns page and checks how old columns in use are paired with
 * columns of the new table. The tests build a repository, run their steps in a callback that gets
 * the wizard, select through the controls as a user would, and then compare the lists, the button
 * states and the wizard's replacement map. The fixture's repository leaves two columns unpaired so
 * that the page stays open, while some tests bring their own repository to see when it is passed
 * by. Order matters: mode and tables first, then Next, then the page's controls.
 */
#include "PageTestSupport.h"
#include "support/RepoBuilder.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Table T1 is replaced by T2. The one source reads T1.A, T1.B and T1.C in
// its mappings and T1.D in its filter; by name A and B find a and b, while
// C and D find no partner.
struct ColumnsPageRepo {
  ColumnsPageRepo() {
    // E is in neither the mappings nor the filter, so it must not turn up among the columns to
    // pair.
    b.Table("DB.S.T1", {"A INTEGER", "B INTEGER", "C INTEGER", "D INTEGER", "E INTEGER"});
    b.Table("DB.S.T2", {"a INTEGER", "b INTEGER", "X INTEGER", "Y INTEGER"});
    b.Table("DB.S.T3", {"Z INTEGER"});
    source = b.Source("M.L.S", {"T1"}, {{"P", {"T1.A"}}, {"Q", {"T1.B"}}, {"R", {"T1.C"}}},
                      {"T1.D", "=", "1"});
  }
  RepoBuilder b;
  Ref<ALogicalTableSource> source;
};

// GoogleTest creates a new fixture object for each test, so the repository is built afresh and
// pairs made in one test do not reach the next.
class ColumnsPageTest : public testing::Test, public WizardRun {
protected:
  /// Chooses table mode and the two tables, then presses Next.
  static void ReplaceTable(CReplaceWizard& wizard, const Ref<ATable>& oldTable,
                           const Ref<ATable>& newTable) {
    PageControl<CComboBox>(wizard, IDC_MODE_COMBO).UserSelectEntry(1);
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_TABLE1_TREE), oldTable);
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_TABLE2_TREE), newTable);
    PressWizardButton(wizard, WizardButton::Next);
  }
  /// Table mode from T1 to T2, landing on the columns page.
  void OpenColumnsPage(CReplaceWizard& wizard) {
    ReplaceTable(wizard, repo.b.TableAt("T1"), repo.b.TableAt("T2"));
    // A failed ASSERT returns from this helper only; the calling test goes on with its next line.
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_COLUMNS_PAGE);
  }

  // The left list holds old columns still without a partner, the right list the new table's
  // columns, and the pair list one row per pair, looked up by its old column.
  CRpListCtrl& Left(CReplaceWizard& w) { return PageControl<CRpListCtrl>(w, IDC_LEFT_LIST); }
  CRpListCtrl& Right(CReplaceWizard& w) { return PageControl<CRpListCtrl>(w, IDC_RIGHT_LIST); }
  CRpListCtrl& Map(CReplaceWizard& w) { return PageControl<CRpListCtrl>(w, IDC_MAP_LIST); }

  // Looks in the fixture's repository only, so tests with a local RepoBuilder compare counts and
  // names instead.
  Ref<ARpObject> Col(std::string_view name) { return repo.b.Col(name); }
  ObjectVector Cols(std::initializer_list<std::string_view> names) {
    ObjectVector columns;
    for (std::string_view name : names)
      columns.push_back(Col(name));
    return columns;
  }
  /// The wizard's pairs as "old -> new" of own names.
  static std::vector<std::string> Pairs(CReplaceWizard& wizard) {
    // The map is keyed by column objects, so its order need not follow the names. Sorting the
    // finished texts gives a fixed order to compare with.
    std::vector<std::string> pairs;
    for (const auto& [oldColumn, newColumn] : wizard.GetColumnReplacementMap())
      pairs.push_back(oldColumn->GetName().ToUtf8() + " -> " + newColumn->GetName().ToUtf8());
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }
  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  ColumnsPageRepo repo;
};

TEST_F(ColumnsPageTest, ShowsUnpairedColumnsPairsAndNewColumns) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    // The left and right lists are compared in order, but the pair list is sorted first because
    // its order depends on a stored setting. The right list still shows a and b although they are
    // paired, since a new column may serve several old ones.
    EXPECT_EQ(Names(ListObjects(Left(wizard))), Names(Cols({"T1.C", "T1.D"})));
    EXPECT_EQ(Sorted(Names(ListObjects(Map(wizard)))), Sorted(Names(Cols({"T1.A", "T1.B"}))));
    EXPECT_EQ(Names(ListObjects(Right(wizard))), Names(Cols({"T2.a", "T2.b", "T2.X", "T2.Y"})));
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b"}));
    EXPECT_FALSE(IsEnabled(wizard, IDC_ADD));
    EXPECT_FALSE(IsEnabled(wizard, IDC_REMOVE));
    // C and D have no partner yet, which keeps Next disabled.
    EXPECT_FALSE(wizard.IsNextEnabled());

    CRpListCtrl& map = Map(wizard);
    ASSERT_EQ(map.GetColumnCount(), 2);
    CString oldHeading, newHeading;
    oldHeading.LoadString(IDS_PAIR_OLD_HEADING);
    newHeading.LoadString(IDS_PAIR_NEW_HEADING);
    EXPECT_EQ(map.GetColumnInfo(0).heading, oldHeading);
    EXPECT_EQ(map.GetColumnInfo(1).heading, newHeading);
    EXPECT_EQ(map.GetColumnWidth(0), 300);
    EXPECT_EQ(map.GetColumnWidth(1), 300);
    EXPECT_EQ(map.GetExtendedStyle(), LVS_EX_FULLROWSELECT);
    EXPECT_EQ(map.GetImageList(LVSIL_SMALL), AppSingleton::m_ctlImageList);
    EXPECT_EQ(map.GetColumnInfo(0).format, LVCFMT_LEFT);
    EXPECT_EQ(map.GetColumnInfo(1).format, LVCFMT_LEFT);
    EXPECT_EQ(map.GetColumnInfo(0).subItem, 1);
    EXPECT_EQ(map.GetColumnInfo(1).subItem, 11);
    // The row is found by its old column, and its text at index 1 is the new column's name. The
    // ASSERT keeps a negative row from reaching GetItemText.
    int rowA = map.Find(Col("T1.A"));
    ASSERT_GE(rowA, 0);
    EXPECT_EQ(map.GetItemText(rowA, 1), CString(u"a"));
  });
}

TEST_F(ColumnsPageTest, AddPairsTwoOldColumnsWithOneNewColumn) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    SelectInList(Left(wizard), Col("T1.C"));
    SelectInList(Right(wizard), Col("T2.X"));
    ASSERT_TRUE(IsEnabled(wizard, IDC_ADD));
    Click(wizard, IDC_ADD);

    // Add moves C from the left list to the pair list and leaves it selected there, which enables
    // Remove. The other two lists lose their selection, so Add is disabled until both have one
    // again. D still lacks a partner, so Next stays disabled.
    EXPECT_EQ(Names(ListObjects(Left(wizard))), Names(Cols({"T1.D"})));
    EXPECT_EQ(Names(SelectedObjects(Map(wizard))), Names(Cols({"T1.C"})));
    EXPECT_TRUE(SelectedObjects(Left(wizard)).empty());
    EXPECT_TRUE(SelectedObjects(Right(wizard)).empty());
    EXPECT_FALSE(IsEnabled(wizard, IDC_ADD));
    EXPECT_TRUE(IsEnabled(wizard, IDC_REMOVE));
    EXPECT_FALSE(wizard.IsNextEnabled());

    // X is chosen a second time to show that pairing does not use it up. With D paired as well the
    // left list is empty, and that enables Next.
    SelectInList(Left(wizard), Col("T1.D"));
    SelectInList(Right(wizard), Col("T2.X"));
    Click(wizard, IDC_ADD);
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b", "C -> X", "D -> X"}));
    EXPECT_EQ(Left(wizard).GetItemCount(), 0);
    EXPECT_GE(Right(wizard).Find(Col("T2.X")), 0);
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

TEST_F(ColumnsPageTest, AddIsDisabledWithTwoOldColumnsSelected) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    SelectInList(Left(wizard), Col("T1.C"));
    SelectInList(Left(wizard), Col("T1.D"), UserSelectMode::Add);
    // With one new column selected, the second old column is what keeps Add disabled.
    SelectInList(Right(wizard), Col("T2.X"));
    EXPECT_FALSE(IsEnabled(wizard, IDC_ADD));
    // Earlier records are dropped so that the beep found below can only come from the double
    // click. A refused double click beeps and leaves the pairs as they were.
    Driver().ClearRecords();
    Left(wizard).UserDoubleClick(Left(wizard).Find(Col("T1.C")));
    EXPECT_EQ(Driver().Beeps(), std::vector<UINT>{MB_ICONERROR});
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b"}));
  });
}

TEST_F(ColumnsPageTest, DoubleClicksAddAndRemoveWhenTheyMay) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    Driver().ClearRecords();
    // Nothing is selected in the pair list and -1 names no row, so there is no pair to remove and
    // the page beeps.
    Map(wizard).UserDoubleClick(-1);
    EXPECT_EQ(Driver().Beeps(), std::vector<UINT>{MB_ICONERROR});

    SelectInList(Left(wizard), Col("T1.C"));
    SelectInList(Right(wizard), Col("T2.Y"));
    Right(wizard).UserDoubleClick(Right(wizard).Find(Col("T2.Y")));
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b", "C -> Y"}));

    // Add left the new pair selected: a double click takes it back.
    Map(wizard).UserDoubleClick(Map(wizard).Find(Col("T1.C")));
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b"}));
    // The one beep is from the refused double click at the start; the two that added and removed a
    // pair made no sound.
    EXPECT_EQ(Driver().Beeps().size(), 1u);
  });
}

TEST_F(ColumnsPageTest, RemoveTakesOnlyTheFirstSelectedPairAndPreparesItsReturn) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    SelectInList(Map(wizard), Col("T1.A"));
    SelectInList(Map(wizard), Col("T1.B"), UserSelectMode::Add);
    ObjectVector selected = SelectedObjects(Map(wizard));
    ASSERT_EQ(selected.size(), 2u);
    // The first pair is read from the list instead of being taken as A, because the stored sort
    // decides which row comes first. Its partner must be fetched before Remove, which erases the
    // entry from the map.
    Ref<ARpObject> first = selected.front();
    Ref<ARpObject> partner = wizard.GetColumnReplacementMap().at(first);
    ASSERT_TRUE(IsEnabled(wizard, IDC_REMOVE));

    Click(wizard, IDC_REMOVE);
    EXPECT_EQ(wizard.GetColumnReplacementMap().size(), 1u);
    EXPECT_FALSE(wizard.GetColumnReplacementMap().contains(first));
    EXPECT_TRUE(SelectedObjects(Map(wizard)).empty());
    EXPECT_FALSE(IsEnabled(wizard, IDC_REMOVE));
    // Remove selects both halves of the broken pair in their lists, so Add is enabled and a single
    // click restores the pair. The second selected pair stays in the map, but its row loses the
    // selection.
    EXPECT_EQ(Names(SelectedObjects(Left(wizard))), Names({first}));
    EXPECT_EQ(Names(SelectedObjects(Right(wizard))), Names({partner}));
    EXPECT_TRUE(IsEnabled(wizard, IDC_ADD));

    Click(wizard, IDC_ADD);
    EXPECT_EQ(Pairs(wizard), (std::vector<std::string>{"A -> a", "B -> b"}));
  });
}

TEST_F(ColumnsPageTest, EverySelectionChangeShowsInTheStatusBar) {
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    SelectInList(Left(wizard), Col("T1.C"));
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(Col("T1.C")));
    SelectInList(Right(wizard), Col("T2.Y"));
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(Col("T2.Y")));
    SelectInList(Map(wizard), Col("T1.B"));
    EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(Col("T1.B")));
    // Selecting -1 clears the selection, and the status text must become empty instead of keeping
    // the last name.
    Map(wizard).UserSelect(-1);
    EXPECT_EQ(wizard.GetStatusText(), CString());
  });
}

TEST_F(ColumnsPageTest, SelectionShowsInTheStatusBarAlsoForOtherItemChanges) {
  // A change of an item's text (no state bit in the mask) still shows the
  // list's selection.
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    struct Case {
      CRpListCtrl* list;
      const char* column;
    };
    for (Case c :
         {Case{&Left(wizard), "T1.C"}, Case{&Right(wizard), "T2.Y"}, Case{&Map(wizard), "T1.B"}}) {
      SCOPED_TRACE(c.column);
      SelectInList(*c.list, Col(c.column));
      // Selecting the row has already set the status text. It is emptied here so that the check
      // passes only if the text change itself writes the name again.
      wizard.SetStatusText({});
      c.list->SetItemText(c.list->Find(Col(c.column)), 0, u"renamed");
      EXPECT_EQ(wizard.GetStatusText(), ObjectPropertyUtil::GetQualifiedName(Col(c.column)));
    }
  });
}

TEST_F(ColumnsPageTest, PairListFollowsTheStoredSort) {
  // The default of -1 tells a missing setting from a stored one, for the restoring step at the
  // end.
  const int column = GetProfileInt(S_REPLACE_WIZARD, S_SORT_COLUMN, -1);
  const int order = GetProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, -1);
  WriteProfileInt(S_REPLACE_WIZARD, S_SORT_COLUMN, 1);
  WriteProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 1);
  RunWizard([&](CReplaceWizard& wizard) {
    OpenColumnsPage(wizard);
    // The pairs are crossed on purpose: C goes to Y and D to X. Sorting by old name would give A,
    // B, C, D, so the expected order D, C, A, B can only come from the new names.
    for (auto [oldColumn, newColumn] : {std::pair{"T1.C", "T2.Y"}, std::pair{"T1.D", "T2.X"}}) {
      SelectInList(Left(wizard), Col(oldColumn));
      SelectInList(Right(wizard), Col(newColumn));
      Click(wizard, IDC_ADD);
    }
    // Ascending by the new column's name, by code unit: X, Y, a, b.
    EXPECT_EQ(Names(ListObjects(Map(wizard))), Names(Cols({"T1.D", "T1.C", "T1.A", "T1.B"})));
  });
  // Puts the settings back for later tests. A value that was missing is written as 0 for the
  // column and 1 for the order, not removed. A failed ASSERT in OpenColumnsPage leaves just that
  // helper, so these lines still run.
  WriteProfileInt(S_REPLACE_WIZARD, S_SORT_COLUMN, column < 0 ? 0 : column);
  WriteProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, order < 0 ? 1 : order);
}

TEST_F(ColumnsPageTest, OneColumnForOneColumnIsPairedAndPassedBy) {
  RepoBuilder b;
  // B is not used by the source, so one old column meets one new column. They are paired although
  // A and Z differ in name, and with nothing to choose the wizard goes straight to the checkout
  // page.
  b.Table("DB.S.OLD", {"A INTEGER", "B INTEGER"});
  b.Table("DB.S.NEW", {"Z INTEGER"});
  b.Source("M.L.S", {"OLD"}, {{"P", {"OLD.A"}}});
  RunWizard([&](CReplaceWizard& wizard) {
    ReplaceTable(wizard, b.TableAt("OLD"), b.TableAt("NEW"));
    EXPECT_EQ(CurrentPageId(wizard), IDD_CHECKOUT_PAGE);
    EXPECT_EQ(Pairs(wizard), std::vector<std::string>{"A -> Z"});
  });
}

// Old columns in use against the new table's columns, all paired by name:
// whether the page is passed by, and Next is enabled at once when it is not.
struct AutoPairCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the case table capture nothing.
  void (*build)(RepoBuilder& b); // tables OLD (A, B) and NEW, one source
  bool skipped;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const AutoPairCase& c, std::ostream* os) {
  *os << c.name;
}

class ColumnsPageAutoPairTest : public ColumnsPageTest,
                                public testing::WithParamInterface<AutoPairCase> {};

TEST_P(ColumnsPageAutoPairTest, EveryColumnPairedLetsTheUserGoOn) {
  const AutoPairCase& c = GetParam();
  RepoBuilder b;
  b.Table("DB.S.OLD", {"A INTEGER", "B INTEGER"});
  // OLD exists before the case adds NEW and its source, so the source can name it. The local
  // builder keeps the fixture's tables out of the run.
  c.build(b);
  RunWizard([&](CReplaceWizard& wizard) {
    ReplaceTable(wizard, b.TableAt("OLD"), b.TableAt("NEW"));
    // Holds for skipped and shown pages alike: as many pairs as columns to replace, so none is
    // left over.
    EXPECT_EQ(wizard.GetColumnReplacementMap().size(), wizard.GetColumnsToReplace().size());
    if (c.skipped) {
      EXPECT_EQ(CurrentPageId(wizard), IDD_CHECKOUT_PAGE);
      return;
    }
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_COLUMNS_PAGE);
    EXPECT_EQ(Left(wizard).GetItemCount(), 0);
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

// The page is passed by in the first case only, with one old and one new column. A second new
// column leaves the user another choice, and two old columns could be paired differently, so in
// both cases the page opens with Next already enabled. The last argument turns the case name into
// the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnsPageAutoPairTest,
    testing::Values(AutoPairCase{"OneForOne",
                                 [](RepoBuilder& b) {
                                   b.Table("DB.S.NEW", {"A INTEGER"});
                                   b.Source("M.L.S", {"OLD"}, {{"P", {"OLD.A"}}});
                                 },
                                 true},
                    AutoPairCase{"OneOfTwoNewColumns",
                                 [](RepoBuilder& b) {
                                   b.Table("DB.S.NEW", {"A INTEGER", "Z INTEGER"});
                                   b.Source("M.L.S", {"OLD"}, {{"P", {"OLD.A"}}});
                                 },
                                 false},
                    AutoPairCase{"TwoByName",
                                 [](RepoBuilder& b) {
                                   b.Table("DB.S.NEW", {"A INTEGER", "B INTEGER"});
                                   b.Source("M.L.S", {"OLD"}, {{"P", {"OLD.A"}}, {"Q", {"OLD.B"}}});
                                 },
                                 false}),
    [](const testing::TestParamInfo<AutoPairCase>& p) { return std::string(p.param.name); });

TEST_F(ColumnsPageTest, NoOldColumnInUseLetsTheUserGoOn) {
  RepoBuilder b;
  b.Table("DB.S.OLD", {"A INTEGER"});
  b.Table("DB.S.NEW", {"Z INTEGER", "Y INTEGER"});
  // The mapping is the constant 1 and reads no column of OLD. There is nothing to pair, yet the
  // page is still shown, with both new columns listed and Next enabled from the start.
  b.Source("M.L.S", {"OLD"}, {{"P", {"1"}}});
  RunWizard([&](CReplaceWizard& wizard) {
    ReplaceTable(wizard, b.TableAt("OLD"), b.TableAt("NEW"));
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_COLUMNS_PAGE);
    EXPECT_EQ(Left(wizard).GetItemCount(), 0);
    EXPECT_EQ(Map(wizard).GetItemCount(), 0);
    EXPECT_EQ(Right(wizard).GetItemCount(), 2);
    EXPECT_TRUE(wizard.IsNextEnabled());
  });
}

} // namespace

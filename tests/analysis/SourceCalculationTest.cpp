// Which sources contain the object to be replaced, which can take the
// replacement and which would break their chain of joins; sorting and the
// selection.

#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/FaultInjection.h"
#include "platform/CWaitCursor.h"
#include "tests/wizard/WizardTestSupport.h"

#include <algorithm>
#include <memory>

namespace {

using Strings = std::vector<std::string>;

// One run of CalculateAvailableSources. Source names are given without their M.L prefix, which the
// test adds when it looks up selectedBefore. Containing and broken are expected in repository
// order, available in sorted order, and selected in the order of the earlier selection.
struct CalcCase {
  const char* name;
  std::function<void(RepoBuilder&)> build; // tables, joins and sources S... in M.L
  ReplaceWizardDataMode mode;
  const char* replace; // paths
  const char* with;
  Strings selectedBefore;
  Strings containing;
  Strings available;
  Strings broken;
  Strings selected;
};

// Lets the test framework print a case by its name; without it the parameter would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const CalcCase& c) {
  return os << c.name;
}

class SourceCalculationTest : public testing::TestWithParam<CalcCase> {};

// Builds the repository, sets the wizard up as its pages would, fills the result lists with
// leftovers and compares all four lists after the calculation.
TEST_P(SourceCalculationTest, SortsSourcesIntoOutcomes) {
  const CalcCase& c = GetParam();
  RepoBuilder b;
  c.build(b);
  // Created after build has run, so that the wizard finds the finished repository.
  CReplaceWizard w;
  w.SetMode(c.mode);
  w.SetReplaceObject(b.Find(c.replace));
  w.SetReplaceWithObject(b.Find(c.with));
  // The getter returns a reference, so the earlier selection is written straight into the wizard's
  // own list.
  for (const std::string& name : c.selectedBefore)
    w.GetSourcesToBeUsed().push_back(b.Find("M.L." + name));
  // Stale results of an earlier run must not survive.
  w.GetAvailableSources().push_back(b.Find(c.replace));
  // The leftover is the object to be replaced, a table or column that no expected list names, so
  // one that survived would show up in the comparison.
  w.GetSourcesContainingToBeReplacedObjects().push_back(b.Find(c.replace));
  w.GetSourcesWithBrokenChain().push_back(b.Find(c.replace));

  w.CalculateAvailableSources();

  EXPECT_EQ(Names(w.GetSourcesContainingToBeReplacedObjects()), c.containing);
  EXPECT_EQ(Names(w.GetAvailableSources()), c.available);
  EXPECT_EQ(Names(w.GetSourcesWithBrokenChain()), c.broken);
  EXPECT_EQ(Names(w.GetSourcesToBeUsed()), c.selected);
  // The wait cursor must be released again by the time the calculation returns.
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// Three tables joined T1-T2 and T1-T3; T4 joined to nothing.
void Tables(RepoBuilder& b) {
  b.Table("DB.S.T1", {"A", "B", "C"});
  b.Table("DB.S.T2", {"A", "B"});
  b.Table("DB.S.T3", {"A", "B"});
  b.Table("DB.S.T4", {"A"});
  // T2 and T3 are linked only through T1. Most outcomes below rest on this: once T1 leaves a
  // source that reads all three, T2 and T3 fall apart.
  b.Join("T1.A", "T2.A");
  b.Join("T1.B", "T3.A");
}

// Table mode swaps one table for another in a source's join graph. A source is broken if its
// tables were connected before the swap and are not afterwards. After the two paths, the lists of
// each case are selectedBefore, containing, available, broken and selected.
INSTANTIATE_TEST_SUITE_P(
    TableMode, SourceCalculationTest,
    testing::Values(CalcCase{"NoContainingSourceEmptiesSelection",
                             [](RepoBuilder& b) {
                               // Neither source reads T4, so nothing contains the table to
                               // replace. The selection of S1 and S2 is emptied too, because it
                               // may hold only available sources.
                               Tables(b);
                               b.Source("M.L.S1", {"T2"});
                               b.Source("M.L.S2", {"T3"});
                             },
                             TableMode,
                             "DB.S.T4",
                             "DB.S.T1",
                             {"S1", "S2"},
                             {},
                             {},
                             {},
                             {}},
                    CalcCase{"UnconnectedGraphIsUsable",
                             [](RepoBuilder& b) {
                               // T2 and T3 have no join between them, so this source is
                               // unconnected from the start. Putting in T4, which is joined to
                               // nothing, breaks no chain, and the source stays usable. As the
                               // only usable one it is selected without having been chosen.
                               Tables(b);
                               b.Source("M.L.S", {"T2", "T3"});
                             },
                             TableMode,
                             "DB.S.T2",
                             "DB.S.T4",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{"NewTableJoinedToTheRestIsUsable",
                             [](RepoBuilder& b) {
                               // After the swap the source reads T3 and T1, which are joined by
                               // T1.B and T3.A, so the chain holds.
                               Tables(b);
                               b.Source("M.L.S", {"T2", "T1"});
                             },
                             TableMode,
                             "DB.S.T2",
                             "DB.S.T3",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{"NewTableNotJoinedBreaks",
                             [](RepoBuilder& b) {
                               // T1 and T2 are joined, but T1 and T4 are not, so the swap cuts a
                               // chain that was whole. S was selected before and must drop out of
                               // the selection.
                               Tables(b);
                               b.Source("M.L.S", {"T1", "T2"});
                             },
                             TableMode,
                             "DB.S.T2",
                             "DB.S.T4",
                             {"S"},
                             {"S"},
                             {},
                             {"S"},
                             {}},
                    CalcCase{"NewTableInGraphLeavesRestUnconnected",
                             [](RepoBuilder& b) {
                               // The replacement T2 is already in the source, so the swap only
                               // takes T1 away. What remains is T2 and T3, which were linked
                               // through T1 alone.
                               Tables(b);
                               b.Source("M.L.S", {"T1", "T2", "T3"});
                             },
                             TableMode,
                             "DB.S.T1",
                             "DB.S.T2",
                             {},
                             {"S"},
                             {},
                             {"S"},
                             {}},
                    CalcCase{"NewTableInGraphLeavesRestConnected",
                             [](RepoBuilder& b) {
                               // The same swap as in the case before, but the extra join links T2
                               // and T3 directly, so they stay connected without T1.
                               Tables(b);
                               b.Join("T2.B", "T3.B");
                               b.Source("M.L.S", {"T1", "T2", "T3"});
                             },
                             TableMode,
                             "DB.S.T1",
                             "DB.S.T2",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{"OrderOfContainingAndBrokenFollowsTheRepository",
                             [](RepoBuilder& b) {
                               // The names are created in descending order, so repository order
                               // and sorted order differ: containing runs Zb, Ya, Wd, Ve while
                               // available runs Ve, Ya. Two sources are usable and none was chosen
                               // before, so nothing is selected; only a single usable source is
                               // selected by itself.
                               Tables(b);
                               b.Source("M.L.Zb", {"T1", "T3"}); // broken: T2 is not joined to T3
                               b.Source("M.L.Ya", {"T1"});       // usable
                               b.Source("M.L.Xc", {"T4"});       // not containing
                               b.Source("M.L.Wd", {"T1", "T3"}); // broken
                               b.Source("M.L.Ve", {"T1", "T4"}); // usable: not connected before
                             },
                             TableMode,
                             "DB.S.T1",
                             "DB.S.T2",
                             {},
                             {"Zb", "Ya", "Wd", "Ve"},
                             {"Ve", "Ya"},
                             {"Zb", "Wd"},
                             {}}),
    [](const testing::TestParamInfo<CalcCase>& p) { return std::string(p.param.name); });

// In column mode a source contains the object if a mapping or its filter refers to the column.
// Whether the chain holds then depends on the table of the new column and on whether the source
// still needs the table of the old one.
INSTANTIATE_TEST_SUITE_P(
    ColumnMode, SourceCalculationTest,
    testing::Values(CalcCase{"SameTableIsUsableWithoutJoins",
                             [](RepoBuilder& b) {
                               // Both columns belong to T1, so the source reads the same tables
                               // before and after and its joins cannot be affected.
                               Tables(b);
                               b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.C"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T1.B",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{
                        "FilterOnlyReferenceContains",
                        [](RepoBuilder& b) {
                          // The mapping uses T2 only; T1.C occurs in the filter alone, and that is
                          // enough for the source to count as containing it. With T4.A in the
                          // filter nothing needs T1 any more, and T2 and T4 have no join.
                          Tables(b);
                          b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T2.B"}}}, {"T1.C", "=", "1"});
                        },
                        ColumnMode,
                        "DB.S.T1.C",
                        "DB.S.T4.A",
                        {},
                        {"S"},
                        {},
                        {"S"},
                        {}},
                    CalcCase{"OldTableStillNeededKeepsChain",
                             [](RepoBuilder& b) {
                               // The filter still uses T1.A after mapping X has moved to T3.B. T1
                               // therefore stays in the source and links T2 with T3.
                               Tables(b);
                               b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.C"}}, {"Y", {"T2.B"}}},
                                        {"T1.A", "=", "1"});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T3.B",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{"OldTableNoLongerNeededBreaksChain",
                             [](RepoBuilder& b) {
                               // The same as the case before without the filter: once X has moved
                               // to T3.B nothing refers to T1, so it leaves, and T2 and T3 are no
                               // longer connected.
                               Tables(b);
                               b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.C"}}, {"Y", {"T2.B"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T3.B",
                             {},
                             {"S"},
                             {},
                             {"S"},
                             {}},
                    CalcCase{"NewColumnsTableAlreadyUsed",
                             [](RepoBuilder& b) {
                               // The table of the new column, T2, is already read by the source,
                               // so the source is usable as it stands, although X was the only
                               // reference to T1.
                               Tables(b);
                               // Were T1 dropped, T2 and T3 would not be joined.
                               b.Source("M.L.S", {"T1", "T2", "T3"}, {{"X", {"T1.C"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T2.B",
                             {},
                             {"S"},
                             {"S"},
                             {},
                             {"S"}},
                    CalcCase{"SingleUsableSourceIsSelectedAgain",
                             [](RepoBuilder& b) {
                               // S2 was selected but does not use T1.C, so it is dropped. S1, the
                               // single usable source, then takes its place, which shows that an
                               // earlier selection does not prevent the automatic one.
                               Tables(b);
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.S2", {"T2"}, {{"X", {"T2.B"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T1.B",
                             {"S2"},
                             {"S1"},
                             {"S1"},
                             {},
                             {"S1"}},
                    CalcCase{"SelectionKeepsItsOrderAndDropsUnusable",
                             [](RepoBuilder& b) {
                               // Sa, Sb and Sc read T1 alone, so T4 can take its place with no
                               // join needed. Sx also reads T2, which has no join to T4, and
                               // breaks. The earlier selection Sc, Sx, Sa loses Sx and keeps Sc
                               // before Sa, although the available list is sorted the other way;
                               // Sb is not added.
                               Tables(b);
                               b.Source("M.L.Sa", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.Sb", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.Sc", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.Sx", {"T1", "T2"}, {{"X", {"T1.C"}}, {"Y", {"T2.A"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T4.A",
                             {"Sc", "Sx", "Sa"},
                             {"Sa", "Sb", "Sc", "Sx"},
                             {"Sa", "Sb", "Sc"},
                             {"Sx"},
                             {"Sc", "Sa"}},
                    CalcCase{"SortsByCodeUnits",
                             [](RepoBuilder& b) {
                               // Upper case Z is 0x5A and lower case a is 0x61, so both Zeta names
                               // come before alpha, and Zeta comes before the longer Zeta2. An
                               // alphabetical order that ignores case would put them last.
                               Tables(b);
                               b.Source("M.L.beta", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.alpha", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.Zeta", {"T1"}, {{"X", {"T1.C"}}});
                               b.Source("M.L.Zeta2", {"T1"}, {{"X", {"T1.C"}}});
                             },
                             ColumnMode,
                             "DB.S.T1.C",
                             "DB.S.T1.B",
                             {},
                             {"beta", "alpha", "Zeta", "Zeta2"},
                             {"Zeta", "Zeta2", "alpha", "beta"},
                             {},
                             {}}),
    [](const testing::TestParamInfo<CalcCase>& p) { return std::string(p.param.name); });

// Three sources that read T1 alone and use T1.C, so each is usable in both modes and the failure
// tests can tell by name how far a calculation got.
class SourceCalculationFailureTest : public testing::Test {
protected:
  SourceCalculationFailureTest() {
    Tables(m_b);
    m_s1 = m_b.Source("M.L.S1", {"T1"}, {{"X", {"T1.C"}}});
    m_s2 = m_b.Source("M.L.S2", {"T1"}, {{"X", {"T1.C"}}});
    m_s3 = m_b.Source("M.L.S3", {"T1"}, {{"X", {"T1.C"}}});
  }
  // Disarms whatever a test has armed, also when an assertion ended it early, so that no fault
  // reaches the next test.
  ~SourceCalculationFailureTest() override { FaultInjection::Reset(); }

  RepoBuilder m_b;
  Ref<ARpObject> m_s1, m_s2, m_s3;
};

// The join graph of S2 is the second one asked for, so S1 is complete by then and S2 and S3 appear
// in no list. The results found so far stay in the wizard instead of being rolled back.
TEST_F(SourceCalculationFailureTest, HostFailureLeavesWhatWasComputed) {
  CReplaceWizard w;
  w.SetMode(TableMode);
  w.SetReplaceObject(m_b.TableAt("T1"));
  w.SetReplaceWithObject(m_b.TableAt("T4"));
  // T2 is no source at all and S3 is never reached, so filtering would have removed both. Finding
  // them untouched shows that the selection is filtered only after all sources have been looked
  // at.
  w.GetSourcesToBeUsed() = {m_s3, m_b.TableAt("T2")};
  // The number says which call fails, counted from one; no callback is given.
  FaultInjection::Arm("GetJoinGraph", 2, nullptr);

  EXPECT_THROW(w.CalculateAvailableSources(), ErrorMessage);

  EXPECT_EQ(Names(w.GetSourcesContainingToBeReplacedObjects()), Strings{"S1"});
  EXPECT_EQ(Names(w.GetAvailableSources()), Strings{"S1"});
  EXPECT_TRUE(w.GetSourcesWithBrokenChain().empty());
  EXPECT_EQ(Names(w.GetSourcesToBeUsed()), (Strings{"S3", "T2"})); // not yet filtered
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// The mode is left as the constructor sets it. All three sources use T1.C, yet none is listed, so
// the replacement is converted to a column before the first source is recorded.
TEST_F(SourceCalculationFailureTest, ReplacementThatIsNoColumnFailsTheConversion) {
  CReplaceWizard w;
  w.SetReplaceObject(m_b.Col("T1.C"));
  w.SetReplaceWithObject(m_b.TableAt("T2"));
  EXPECT_THROW(w.CalculateAvailableSources(), ErrorMessage);
  EXPECT_TRUE(w.GetSourcesContainingToBeReplacedObjects().empty());
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// A cursor count read after the call would be zero either way, so the count is taken from inside
// the calculation, in the callback of the armed fault. The exception that follows must release the
// cursor as well.
TEST_F(SourceCalculationFailureTest, WaitCursorIsShownWhileSourcesAreRead) {
  CReplaceWizard w;
  w.SetMode(TableMode);
  w.SetReplaceObject(m_b.TableAt("T1"));
  w.SetReplaceWithObject(m_b.TableAt("T2"));
  // The last source's join graph: the cursor is still up.
  int depth = -1;
  // The callback runs before the fault is thrown. Depth starts at -1, so a callback that never ran
  // fails the check as surely as a missing cursor.
  FaultInjection::Arm("GetJoinGraph", 3, [&depth] { depth = GetWaitCursorDepth(); });
  EXPECT_THROW(w.CalculateAvailableSources(), ErrorMessage);
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// Enough sources for the outcomes to be found on several threads: T0 gives
// way to T1. Source i reads, by i % 4: T0 alone (usable), T0 and T2
// (usable: T1 joins T2), T0 and T3 (broken: T1 does not join T3), T2 alone
// (not containing).
class SourceCalculationOfManySources : public testing::Test {
protected:
  // Builds the sources and, alongside, the names expected in the containing and broken lists, in
  // the order of creation.
  SourceCalculationOfManySources() {
    for (const char* table : {"T0", "T1", "T2", "T3"})
      m_b.Table(std::string("DB.S.") + table, {"A"});
    m_b.Join("T0.A", "T2.A");
    m_b.Join("T1.A", "T2.A");
    m_b.Join("T0.A", "T3.A");
    for (int i = 0; i < kSources; ++i) {
      const std::string name = "S" + std::to_string(i);
      // Spreads the sources over three logical tables, so that sorting by qualified name really
      // reorders them: S1 lies in L1 and S9 in L0, so S9 comes first in the available list
      // although it was created later.
      const std::string path = "M.L" + std::to_string(i % 3) + "." + name;
      switch (i % 4) {
      case 0:
        m_b.Source(path, {"T0"}, {{"X", {"T0.A"}}});
        break;
      case 1:
        m_b.Source(path, {"T0", "T2"}, {{"X", {"T0.A"}}});
        break;
      case 2:
        m_b.Source(path, {"T0", "T3"}, {{"X", {"T0.A"}}});
        // The break leaves only the switch, so a broken source is also recorded as containing
        // below.
        m_broken.push_back(name);
        break;
      default:
        m_b.Source(path, {"T2"}, {{"X", {"T2.A"}}});
        // Continues the for loop, not the switch, and so skips the line that records the source as
        // containing.
        continue;
      }
      m_containing.push_back(name);
    }
    m_wizard = std::make_unique<CReplaceWizard>();
    m_wizard->SetMode(TableMode);
    m_wizard->SetReplaceObject(m_b.TableAt("T0"));
    m_wizard->SetReplaceWithObject(m_b.TableAt("T1"));
  }
  ~SourceCalculationOfManySources() override { FaultInjection::Reset(); }

  // Divisible by four, so each kind has 8250 sources: 24750 contain T0, of which 8250 are broken
  // and 16500 usable.
  static constexpr int kSources = 33000;
  RepoBuilder m_b;
  std::unique_ptr<CReplaceWizard> m_wizard; // made once the sources are there
  Strings m_containing, m_broken;
};

// Containing and broken must match the recorded names one for one, in order, however the work was
// divided. The available list is checked in two steps, first its order and then its members.
TEST_F(SourceCalculationOfManySources, GivesTheListsInSourceOrder) {
  CReplaceWizard& w = *m_wizard;
  // Chosen before: a usable source, a broken one, one that does not contain
  // the table and another usable one; the usable ones stay, in their order.
  w.GetSourcesToBeUsed() = {m_b.Find("M.L1.S4"), m_b.Find("M.L2.S2"), m_b.Find("M.L0.S3"),
                            m_b.Find("M.L0.S0")};
  w.CalculateAvailableSources();
  // S4 was chosen before S0 and stays first, although S0 sorts before it.
  EXPECT_EQ(Names(w.GetSourcesToBeUsed()), (Strings{"S4", "S0"}));
  std::vector<CString> qualified;
  for (const Ref<ARpObject>& source : w.GetAvailableSources())
    qualified.push_back(ObjectPropertyUtil::GetQualifiedName(source));
  EXPECT_TRUE(std::is_sorted(qualified.begin(), qualified.end()));
  EXPECT_EQ(Names(w.GetSourcesContainingToBeReplacedObjects()), m_containing);
  EXPECT_EQ(Names(w.GetSourcesWithBrokenChain()), m_broken);
  // The expected usable sources are the containing ones that are not broken.
  Strings usable;
  for (const std::string& name : m_containing)
    if (std::find(m_broken.begin(), m_broken.end(), name) == m_broken.end())
      usable.push_back(name);
  Strings available = Names(w.GetAvailableSources());
  // Available comes ordered by qualified name and usable by creation, so both are sorted by plain
  // name before they are compared.
  std::sort(available.begin(), available.end());
  std::sort(usable.begin(), usable.end());
  EXPECT_EQ(available, usable);
}

// With several threads the order of the calls is not fixed, so the call that fails may belong to
// any source. The test therefore asks only that each list is a beginning of the full one.
TEST_F(SourceCalculationOfManySources, AFailureLeavesTheSourcesBeforeIt) {
  CReplaceWizard& w = *m_wizard;
  FaultInjection::Arm("GetJoinGraph", kSources / 2, nullptr);
  EXPECT_THROW(w.CalculateAvailableSources(), ErrorMessage);
  // Whichever source failed, the lists are those of the sources before it,
  // in order.
  const Strings containing = Names(w.GetSourcesContainingToBeReplacedObjects());
  // Shows that the calculation stopped early, and also keeps the comparison below within
  // m_containing, since std::equal is given no end for the second range.
  ASSERT_LT(containing.size(), m_containing.size());
  EXPECT_TRUE(std::equal(containing.begin(), containing.end(), m_containing.begin()));
  const Strings broken = Names(w.GetSourcesWithBrokenChain());
  EXPECT_TRUE(std::equal(broken.begin(), broken.end(), m_broken.begin()));
  // Even after a failure each containing source has its outcome: it is either available or broken,
  // and none was recorded halfway.
  EXPECT_EQ(containing.size(),
            w.GetAvailableSources().size() + w.GetSourcesWithBrokenChain().size());
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// Calls the comparison directly. All four sources share the prefix M.L, so their own names decide:
// Z (0x5A) before a (0x61), a prefix before the longer name, and a before U+00E9.
TEST(SourceSort, ComparesUtf16CodeUnits) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A"});
  Ref<ARpObject> upper = b.Source("M.L.Zeta", {"T1"});
  Ref<ARpObject> lower = b.Source("M.L.alpha", {"T1"});
  Ref<ARpObject> prefix = b.Source("M.L.Zet", {"T1"});
  // The escapes are the UTF-8 bytes of the name; each ends where the next character is no
  // hexadecimal digit.
  Ref<ARpObject> accented = b.Source("M.L.\xc3\xa9t\xc3\xa9", {"T1"}); // U+00E9
  EXPECT_TRUE(ReplaceWizardTestPeer::SourceSortFunction(upper, lower));
  EXPECT_FALSE(ReplaceWizardTestPeer::SourceSortFunction(lower, upper));
  EXPECT_TRUE(ReplaceWizardTestPeer::SourceSortFunction(prefix, upper));
  EXPECT_TRUE(ReplaceWizardTestPeer::SourceSortFunction(lower, accented));
  // A source must not come before itself: std::sort requires a strict ordering, and a comparison
  // that is true for equal elements breaks it.
  EXPECT_FALSE(ReplaceWizardTestPeer::SourceSortFunction(upper, upper));
}

} // namespace

// The old columns in use, the new table's columns and the proposed pairs.

#include "host/model/FaultInjection.h"
#include "platform/CWaitCursor.h"
#include "tests/wizard/WizardTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// One row of the parameterized test: build fills a fresh repository, newTable, sources and saved
// set up the wizard, and the last three fields are what PrepareForColumnsPage must leave behind.
// The cases below fill the fields by position, and several neighbours share the type Strings, so
// swapping two of them still compiles but checks the wrong list.
struct PairingCase {
  const char* name;
  std::function<void(RepoBuilder&)> build; // tables OLD, NEW (and others), sources S...
  const char* newTable;                    // the replacement on this visit
  // Names without the "M.L." prefix, which the test adds. Their order matters, because the old
  // columns are expected in the order in which the chosen sources first refer to them.
  Strings sources;                         // the chosen sources, in order
  // Put into the map before the call. Both ends are looked up as columns, so build has to create
  // them even when the pair is meant to be dropped.
  std::vector<std::pair<const char*, const char*>> saved; // pairs of an earlier visit
  Strings toReplace;
  Strings toReplaceWith;
  // Each entry reads "old>new". The order is that of Pairs, not of toReplace: with C, E, A to
  // replace, the pairs are still expected as A, C, E.
  Strings pairs;
};

// googletest uses this to print the parameter of a failing case; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const PairingCase& c) {
  return os << c.name;
}

// Keeps order and duplicates, so comparing the result with a list of names also checks the
// sequence and that no column is listed twice.
std::vector<std::string> ColumnNames(const ObjectVector& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns)
    names.push_back(ColumnName(c));
  return names;
}

class ColumnPairingTest : public testing::TestWithParam<PairingCase> {};

// The objects, the sources and the saved pairs must all be in place before PrepareForColumnsPage,
// since the lists and the surviving pairs are worked out from them in that one call.
TEST_P(ColumnPairingTest, ProposesPairs) {
  const PairingCase& c = GetParam();
  RepoBuilder b;
  c.build(b);
  CReplaceWizard w;
  w.SetMode(TableMode);
  w.SetReplaceObject(b.TableAt("OLD"));
  w.SetReplaceWithObject(b.TableAt(c.newTable));
  for (const std::string& name : c.sources)
    w.GetSourcesToBeUsed().push_back(b.Find("M.L." + name));
  for (auto [from, to] : c.saved)
    w.GetColumnReplacementMap().emplace(b.Col(from), b.Col(to));

  w.PrepareForColumnsPage();

  EXPECT_EQ(ColumnNames(w.GetColumnsToReplace()), c.toReplace);
  EXPECT_EQ(ColumnNames(w.GetColumnsToReplaceWith()), c.toReplaceWith);
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), c.pairs);
  // A wait cursor raised during the call must have been taken down again by the time it returns.
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnPairingTest,
    testing::Values(
        PairingCase{"OneToOnePairsRegardlessOfNames",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A", "B"});
                      b.Table("DB.S.NEW", {"Q"});
                      // OTHER exists only so that the saved pair OLD.B>OTHER.A can be built. That
                      // pair has to go: no source uses OLD.B, and OTHER is not the new table.
                      b.Table("DB.S.OTHER", {"A"});
                      // Only OLD.A is referenced, which leaves one old column against one new one.
                      // They are paired although A and Q have nothing in common.
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}});
                    },
                    "NEW",
                    {"S"},
                    {{"OLD.B", "OTHER.A"}},
                    {"OLD.A"},
                    {"NEW.Q"},
                    {"OLD.A>NEW.Q"}},
        PairingCase{"FirstCaseInsensitiveMatchWins",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"CUST_ID", "B"});
                      // The exact spelling CUST_ID comes second on purpose: the expected partner
                      // is cust_id, so the position in the new table decides and an exact match
                      // gets no preference.
                      b.Table("DB.S.NEW", {"cust_id", "CUST_ID", "X"});
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.CUST_ID"}}, {"Y", {"OLD.B"}}});
                    },
                    "NEW",
                    {"S"},
                    {},
                    {"OLD.CUST_ID", "OLD.B"},
                    {"NEW.cust_id", "NEW.CUST_ID", "NEW.X"},
                    {"OLD.CUST_ID>NEW.cust_id"}},
        PairingCase{"UnicodeCaseFolding",
                    [](RepoBuilder& b) {
                      // STRASSE has seven letters and straße six, so they match only under full
                      // case folding, where ß becomes ss. Comparing character by character would
                      // leave the column unpaired.
                      b.Table("DB.S.OLD", {"STRASSE", "\xc3\x84RA"}); // ÄRA
                      // The literal is split after \x9f because a hex escape takes in every hex
                      // digit that follows, and the letter e would be read as part of it.
                      b.Table("DB.S.NEW", {"stra\xc3\x9f"
                                           "e",
                                           "\xc3\xa4ra", "X"}); // straße,ära
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.STRASSE", "||", "OLD.\xc3\x84RA"}}});
                    },
                    "NEW",
                    {"S"},
                    {},
                    {"OLD.STRASSE", "OLD.\xc3\x84RA"},
                    {"NEW.stra\xc3\x9f"
                     "e",
                     "NEW.\xc3\xa4ra", "NEW.X"},
                    {"OLD.STRASSE>NEW.stra\xc3\x9f"
                     "e",
                     "OLD.\xc3\x84RA>NEW.\xc3\xa4ra"}},
        PairingCase{"TwoOldColumnsToOneNew",
                    [](RepoBuilder& b) {
                      // Both old columns fold to the same name, and each finds NEW.code on its
                      // own. A new column may therefore be the partner of several old ones.
                      b.Table("DB.S.OLD", {"Code", "CODE"});
                      b.Table("DB.S.NEW", {"Name", "code"});
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.Code", "||", "OLD.CODE"}}});
                    },
                    "NEW",
                    {"S"},
                    {},
                    {"OLD.Code", "OLD.CODE"},
                    {"NEW.Name", "NEW.code"},
                    {"OLD.Code>NEW.code", "OLD.CODE>NEW.code"}},
        PairingCase{"UnmatchedColumnStaysUnpaired",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A", "B"});
                      // After A is matched, B and X are the only columns left over, yet they stay
                      // unpaired. The one-to-one rule looks at the full lists, not at what name
                      // matching leaves.
                      b.Table("DB.S.NEW", {"A", "X"});
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}, {"Y", {"OLD.B"}}});
                    },
                    "NEW",
                    {"S"},
                    {},
                    {"OLD.A", "OLD.B"},
                    {"NEW.A", "NEW.X"},
                    {"OLD.A>NEW.A"}},
        PairingCase{"SurvivingSavedPairSuppressesNamePairing",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A", "B", "C"});
                      b.Table("DB.S.NEW", {"A", "B", "C"});
                      // OLD.C is referenced by no source, so its saved pair is dropped, while
                      // OLD.A>NEW.C survives. That single survivor turns name matching off for the
                      // whole list: OLD.B stays unpaired although NEW.B exists.
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}, {"Y", {"OLD.B"}}});
                    },
                    "NEW",
                    {"S"},
                    {{"OLD.A", "NEW.C"}, {"OLD.C", "NEW.C"}},
                    {"OLD.A", "OLD.B"},
                    {"NEW.A", "NEW.B", "NEW.C"},
                    {"OLD.A>NEW.C"}},
        PairingCase{"ChangedNewTableDropsSavedPairs",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A", "B"});
                      b.Table("DB.S.NEW", {"A", "B"});
                      // The saved pair points to NEW.B, which is not a column of NEW2, so it is
                      // dropped and name matching runs afresh. The swapped order b, a tells
                      // matching by name from pairing by position.
                      b.Table("DB.S.NEW2", {"b", "a"});
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}, {"Y", {"OLD.B"}}});
                    },
                    "NEW2",
                    {"S"},
                    {{"OLD.A", "NEW.B"}},
                    {"OLD.A", "OLD.B"},
                    {"NEW2.b", "NEW2.a"},
                    {"OLD.A>NEW2.a", "OLD.B>NEW2.b"}},
        PairingCase{"FirstReferenceOrderAcrossSourcesAndFilters",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A", "B", "C", "D", "E"});
                      b.Table("DB.S.NEW", {"A", "B", "C", "D", "E"});
                      // S1 gives C from its mapping and then E from its filter. S2 adds A, and its
                      // second mention of C is not listed again. S3 is not among the chosen
                      // sources, so D is absent.
                      b.Source("M.L.S1", {"OLD"}, {{"X", {"OLD.C"}}}, {"OLD.E", "=", "1"});
                      b.Source("M.L.S2", {"OLD"}, {{"X", {"OLD.A", "+", "OLD.C"}}});
                      b.Source("M.L.S3", {"OLD"}, {{"X", {"OLD.D"}}});
                    },
                    "NEW",
                    {"S1", "S2"},
                    {},
                    {"OLD.C", "OLD.E", "OLD.A"},
                    {"NEW.A", "NEW.B", "NEW.C", "NEW.D", "NEW.E"},
                    {"OLD.A>NEW.A", "OLD.C>NEW.C", "OLD.E>NEW.E"}},
        PairingCase{"NoReferencesNoPairs",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A"});
                      b.Table("DB.S.NEW", {"A", "B"});
                      b.Table("DB.S.T3", {"A"});
                      // The source has OLD in its join graph but refers only to T3.A. Being joined
                      // does not make a column used, so nothing is to be replaced and even the
                      // saved pair OLD.A>NEW.A goes.
                      b.Source("M.L.S", {"OLD", "T3"}, {{"X", {"T3.A"}}});
                    },
                    "NEW",
                    {"S"},
                    {{"OLD.A", "NEW.A"}},
                    {},
                    {"NEW.A", "NEW.B"},
                    {}},
        PairingCase{"EmptyNewTablePairsNothing",
                    [](RepoBuilder& b) {
                      b.Table("DB.S.OLD", {"A"});
                      // With one old column and no new one, neither the one-to-one rule nor name
                      // matching has a partner to offer.
                      b.Table("DB.S.NEW", {});
                      b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}});
                    },
                    "NEW",
                    {"S"},
                    {},
                    {"OLD.A"},
                    {},
                    {}}),
    [](const testing::TestParamInfo<PairingCase>& p) { return std::string(p.param.name); });

TEST(ColumnPairing, ScanStopsOnceEveryOldColumnIsFound) {
  RepoBuilder b;
  // A single column makes the point: once S1 has yielded OLD.A, a further source could add
  // nothing.
  b.Table("DB.S.OLD", {"A"});
  b.Table("DB.S.NEW", {"A", "B"});
  Ref<ARpObject> s1 = b.Source("M.L.S1", {"OLD"}, {{"X", {"OLD.A"}}});
  Ref<ARpObject> s2 = b.Source("M.L.S2", {"OLD"}, {{"X", {"OLD.A"}}});
  CReplaceWizard w;
  w.SetMode(TableMode);
  w.SetReplaceObject(b.TableAt("OLD"));
  w.SetReplaceWithObject(b.TableAt("NEW"));
  w.GetSourcesToBeUsed() = {s1, s2};
  // Reading the second source would fail.
  FaultInjection::Arm("GetSourceDefinition", 2, nullptr);
  EXPECT_NO_THROW(w.PrepareForColumnsPage());
  // Disarms the fault, which is still pending if the second read never took place, so that it
  // cannot hit later code.
  FaultInjection::Reset();
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), Strings{"OLD.A>NEW.A"});
}

TEST(ColumnPairing, ColumnModeLeavesEverythingThenMakesOnePair) {
  RepoBuilder b;
  b.Table("DB.S.OLD", {"A", "B"});
  b.Table("DB.S.NEW", {"A"});
  // The mode is not set, so the wizard is in its initial column mode.
  CReplaceWizard w;
  w.GetColumnsToReplace() = {b.Col("OLD.B")};
  w.GetColumnsToReplaceWith() = {b.Col("NEW.A")};
  w.GetColumnReplacementMap().emplace(b.Col("OLD.B"), b.Col("NEW.A"));
  w.GetColumnReplacementMap().emplace(b.Col("OLD.A"), b.Col("NEW.A"));
  w.SetReplaceObject(b.Col("OLD.A"));
  w.SetReplaceWithObject(b.Col("OLD.B"));

  // In column mode this call must leave both lists and both existing pairs as they are.
  w.PrepareForColumnsPage();
  EXPECT_EQ(ColumnNames(w.GetColumnsToReplace()), Strings{"OLD.B"});
  EXPECT_EQ(ColumnNames(w.GetColumnsToReplaceWith()), Strings{"NEW.A"});
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), (Strings{"OLD.A>NEW.A", "OLD.B>NEW.A"}));

  // Replaces the whole map by one pair made of the two chosen objects. The two earlier pairs
  // disappear, and the column lists are not touched.
  w.PrepareColumnReplacementMap();
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), Strings{"OLD.A>OLD.B"});
  EXPECT_EQ(ColumnNames(w.GetColumnsToReplace()), Strings{"OLD.B"});
}

TEST(ColumnPairing, WaitCursorCoversTheWorkAndIsRestoredOnFailure) {
  RepoBuilder b;
  b.Table("DB.S.OLD", {"A", "B"});
  b.Table("DB.S.NEW", {"A"});
  Ref<ARpObject> source = b.Source("M.L.S", {"OLD"}, {{"X", {"OLD.A"}}});
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  CReplaceWizard w;
  w.GetSourcesToBeUsed() = {source};

  w.PrepareForColumnsPage(); // column mode: nothing to do
  EXPECT_TRUE(driver.CursorDepths().empty());

  // A replacement that is not a table fails once the old side is read: the
  // lists are cleared, the map is not reached.
  w.SetMode(TableMode);
  w.SetReplaceObject(b.TableAt("OLD"));
  w.SetReplaceWithObject(b.Col("NEW.A"));
  w.GetColumnsToReplace() = {b.Col("OLD.B")};
  w.GetColumnsToReplaceWith() = {b.Col("NEW.A")};
  w.GetColumnReplacementMap().emplace(b.Col("OLD.B"), b.Col("NEW.A"));
  EXPECT_ANY_THROW(w.PrepareForColumnsPage());
  // The driver records the depth at each change: 1 when the cursor goes up, 0 when it comes down,
  // here while the exception leaves the call. The list keeps growing, so the later success adds
  // another 1, 0.
  EXPECT_EQ(driver.CursorDepths(), (std::vector<int>{1, 0}));
  EXPECT_TRUE(w.GetColumnsToReplace().empty());
  EXPECT_TRUE(w.GetColumnsToReplaceWith().empty());
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), Strings{"OLD.B>NEW.A"});

  // The same wizard must work again after the failure. OLD.B>NEW.A is dropped because the source
  // uses only OLD.A, which then pairs one to one with NEW.A.
  w.SetReplaceWithObject(b.TableAt("NEW"));
  w.PrepareForColumnsPage();
  EXPECT_EQ(driver.CursorDepths(), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(Pairs(w.GetColumnReplacementMap()), Strings{"OLD.A>NEW.A"});
}

TEST(ColumnPairing, MapStringNamesThePairedColumn) {
  RepoBuilder b;
  b.Table("DB.S.OLD", {"A", "B"});
  b.Table("DB.S.NEW", {"Alpha", "Beta"});
  CReplaceWizard w;
  // The pairs are crossed, A to Beta and B to Alpha, so an answer taken by position would be
  // wrong. The result is the bare column name without its table.
  w.GetColumnReplacementMap().emplace(b.Col("OLD.A"), b.Col("NEW.Beta"));
  w.GetColumnReplacementMap().emplace(b.Col("OLD.B"), b.Col("NEW.Alpha"));
  EXPECT_EQ(w.MapStringFunction(b.Col("OLD.A")), u"Beta");
  EXPECT_EQ(w.MapStringFunction(b.Col("OLD.B")), u"Alpha");
}

} // namespace

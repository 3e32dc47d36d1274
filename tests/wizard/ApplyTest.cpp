// Applying a finished wizard: rewriting the chosen sources and deriving the
// data types of the logical columns they feed, through the real entry point.

#include "host/model/FaultInjection.h"
#include "platform/CWaitCursor.h"
#include "platform/UiDriver.h"
#include "tests/wizard/WizardTestSupport.h"

namespace {

// T1 and T2 share their column names; T1's columns are INTEGER, T2's
// DOUBLE. T1 and T2 are joined, T3 is joined with T1.
void BuildTables(RepoBuilder& b) {
  // Matching names with different types make a replacement visible twice: the expression names T2,
  // and the derived type of its logical column turns from INTEGER to DOUBLE.
  b.Table("DB.S.T1", {"A INTEGER", "B INTEGER"});
  b.Table("DB.S.T2", {"A DOUBLE", "B DOUBLE"});
  b.Table("DB.S.T3", {"C INTEGER"});
  // The builder generates a source's join graph from the tables it reads, so the cases that read
  // T1 with T2, or T1 with T3, rest on these joins.
  b.Join("T1.A", "T2.A");
  b.Join("T1.B", "T3.C");
}

// Gives the quoted form in which expressions are printed: "T1.A" becomes "DB"."S"."T1"."A". The
// argument needs its dot; without one, find gives npos, npos + 1 wraps to 0, and the whole text
// lands in both the table and the column part.
std::string Q(std::string_view column) {
  const size_t dot = column.find('.');
  return "\"DB\".\"S\".\"" + std::string(column.substr(0, dot)) + "\".\"" +
         std::string(column.substr(dot + 1)) + "\"";
}

// One rewrite and its outcome. The source is a function, not an object, because each test builds
// its own repository long after the case table is set up. A source without a filter ends
// `expressions` with an empty string.
struct RewriteCase {
  const char* name;
  ReplaceWizardDataMode mode;
  std::function<Ref<ALogicalTableSource>(RepoBuilder&)> source;
  const char* replace; // a column in column mode, a table in table mode
  const char* replaceWith;
  std::vector<std::pair<const char*, const char*>> map; // table mode only
  std::vector<std::string> tables;                      // the graph's tables after
  std::vector<std::string> expressions;                 // mappings, then the filter
};

// GoogleTest prints a failing case's parameter with this; otherwise it would dump the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const RewriteCase& c) {
  return os << c.name;
}

class ApplyRewriteTest : public testing::TestWithParam<RewriteCase> {};

// Fills in the wizard's choices from the callback, where the pages would have put them, lets the
// run finish, and then compares the source's graph and printed expressions with the case.
TEST_P(ApplyRewriteTest, RewritesTheSource) {
  const RewriteCase& c = GetParam();
  RepoBuilder b;
  BuildTables(b);
  Ref<ALogicalTableSource> source = c.source(b);
  TestUiDriver driver;
  ScopedUiDriver use(driver);

  RunReplaceWizard(b, driver, [&](CReplaceWizard& w) {
    // A new wizard is in column mode, so the table cases depend on this call.
    w.SetMode(c.mode);
    if (c.mode == TableMode) {
      w.SetReplaceObject(b.TableAt(c.replace));
      w.SetReplaceWithObject(b.TableAt(c.replaceWith));
      // Only the listed pairs are replaced; a column of the old table left out of the map keeps
      // its old reference in the expressions.
      for (auto [from, to] : c.map)
        w.GetColumnReplacementMap().emplace(b.Col(from), b.Col(to));
    } else {
      w.SetReplaceObject(b.Col(c.replace));
      w.SetReplaceWithObject(b.Col(c.replaceWith));
    }
    w.GetSourcesToBeUsed().push_back(source);
  });

  EXPECT_EQ(GraphTables(b, source), c.tables);
  EXPECT_EQ(Expressions(b, source), c.expressions);
  // The cursor depth is back at zero, so whatever the apply began it also ended.
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyRewriteTest,
    testing::Values(
        RewriteCase{"TableModeDropsOldTableEvenWhenStillReferenced",
                    TableMode,
                    [](RepoBuilder& b) {
                      // T1.B has no entry in the map: Y still reads T1.B afterwards, yet T1 leaves
                      // the graph because table mode replaces the table as a whole.
                      return b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.B"}}});
                    },
                    "T1",
                    "T2",
                    {{"T1.A", "T2.A"}},
                    {"T2"},
                    {Q("T2.A"), Q("T1.B"), ""}},
        RewriteCase{"TableModeRewritesMappingsAndFilter",
                    TableMode,
                    [](RepoBuilder& b) {
                      // The new table goes to the end of the graph and does not take the old one's
                      // place: {T1, T3} loses T1 and gains T2, giving {T3, T2}. The filter is
                      // rewritten along with the mapping.
                      return b.Source("M.L.S", {"T1", "T3"}, {{"X", {"T1.A", "+", "T3.C"}}},
                                      {"T1.B", "=", "1"});
                    },
                    "T1",
                    "T2",
                    {{"T1.A", "T2.A"}, {"T1.B", "T2.B"}},
                    {"T3", "T2"},
                    {Q("T2.A") + " + " + Q("T3.C"), Q("T2.B") + " = 1"}},
        RewriteCase{"ColumnModeSameTableKeepsTheGraph",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // Both columns belong to T1, so no table comes or goes. T2 stays although no
                      // expression reads it.
                      return b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.A"}}});
                    },
                    "T1.A",
                    "T1.B",
                    {},
                    {"T1", "T2"},
                    {Q("T1.B"), ""}},
        RewriteCase{"ColumnModeFilterKeepsOldTable",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // X moves to T2.A, but the filter still reads T1.B, so T1 has to stay and T2
                      // is added after it.
                      return b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}}, {"T1.B", "=", "1"});
                    },
                    "T1.A",
                    "T2.A",
                    {},
                    {"T1", "T2"},
                    {Q("T2.A"), Q("T1.B") + " = 1"}},
        RewriteCase{"ColumnModeMappingKeepsOldTable",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // The same as the case before, with a second mapping in place of the filter
                      // as the remaining reader of T1.
                      return b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.B"}}});
                    },
                    "T1.A",
                    "T2.A",
                    {},
                    {"T1", "T2"},
                    {Q("T2.A"), Q("T1.B"), ""}},
        RewriteCase{"ColumnModeNoOtherColumnDropsOldTable",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // Once X reads T2.A nothing refers to T1 any more, so it is dropped; T3 is
                      // still read by Y and stays.
                      return b.Source("M.L.S", {"T1", "T3"}, {{"X", {"T1.A"}}, {"Y", {"T3.C"}}});
                    },
                    "T1.A",
                    "T2.A",
                    {},
                    {"T3", "T2"},
                    {Q("T2.A"), Q("T3.C"), ""}},
        RewriteCase{"NewTableAlreadyInGraphIsNotAddedTwice",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // T1 loses its last reader and goes, while T2 is already there: the result
                      // is {T2}, not {T2, T2}.
                      return b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.B"}}});
                    },
                    "T1.A",
                    "T2.A",
                    {},
                    {"T2"},
                    {Q("T2.A"), Q("T2.B"), ""}},
        RewriteCase{"OldTableNotInGraphLosesNothing",
                    ColumnMode,
                    [](RepoBuilder& b) {
                      // X reads T1.A although the graph holds only T3. There is no T1 to take out,
                      // and T3 must not be taken in its stead; T2 is simply appended.
                      return b.Source("M.L.S", {"T3"}, {{"X", {"T1.A"}}, {"Y", {"T3.C"}}});
                    },
                    "T1.A",
                    "T2.A",
                    {},
                    {"T3", "T2"},
                    {Q("T2.A"), Q("T3.C"), ""}}),
    [](const testing::TestParamInfo<RewriteCase>& p) { return std::string(p.param.name); });

// Shares one repository, with the tables above, and one UI driver between the tests of the
// data-type pass.
class ApplyTest : public testing::Test {
protected:
  ApplyTest() : m_use(m_driver) { BuildTables(m_b); }
  // A fault that was armed but never reached would otherwise still be waiting in the next test of
  // the same process.
  ~ApplyTest() override { FaultInjection::Reset(); }

  // Prints the type of a logical column. The placeholder keeps a column that has no definition
  // apart from one whose definition has an empty type, which prints as ""; the fault cases below
  // need that difference.
  CString DataType(std::string_view logicalColumn) {
    Ref<AAttribute> column = m_b.Find(logicalColumn);
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column);
    if (!definition)
      return u"<no definition>";
    return CString::FromUtf8(PrintExpr(definition->GetDataTypeExpr(), m_b.Gateway()));
  }

  // Runs the wizard in column mode, which it gets by not setting a mode. The given list replaces
  // the wizard's list of sources, and its order is the order of choice.
  void ReplaceColumn(std::string_view from, std::string_view to, const ObjectVector& sources) {
    RunReplaceWizard(m_b, m_driver, [&](CReplaceWizard& w) {
      w.SetReplaceObject(m_b.Col(from));
      w.SetReplaceWithObject(m_b.Col(to));
      w.GetSourcesToBeUsed() = sources;
    });
  }

  // The driver must be declared before m_use: m_use is constructed from it and, being destroyed
  // first, lets go of it while it still exists.
  RepoBuilder m_b;
  TestUiDriver m_driver;
  ScopedUiDriver m_use;
};

// The source does read T1.A, but it is not among the chosen ones, so neither its definition nor
// the types of the logical columns may change.
TEST_F(ApplyTest, NoChosenSourceWritesNothing) {
  Ref<ALogicalTableSource> source = m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
  m_b.LogicalColumn("M.L.Y");
  // A copy taken before the run, so that the comparison is with the earlier state and not with the
  // live object.
  const SourceDefinition before = source->PeekSourceDefinition();

  ReplaceColumn("T1.A", "T2.A", {});

  EXPECT_EQ(source->PeekSourceDefinition(), before);
  EXPECT_EQ(DataType("M.L.X"), u"<no definition>");
  EXPECT_TRUE(m_driver.Records(UiRecord::Kind::MessageBox).empty());
}

// X starts as INTEGER, the type of T1.A, and must end as DOUBLE, the type of T2.A.
TEST_F(ApplyTest, DerivesTheNewDataTypes) {
  Ref<ALogicalTableSource> source = m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
  m_b.LogicalColumn("M.L.X", "INTEGER");

  ReplaceColumn("T1.A", "T2.A", {source});

  EXPECT_EQ(DataType("M.L.X"), u"DOUBLE");
  EXPECT_TRUE(m_driver.Records(UiRecord::Kind::MessageBox).empty());
}

// Neither column has a definition at first. Both get one: X with the derived DOUBLE, Bad with an
// empty type because its function is unknown.
TEST_F(ApplyTest, ColumnWithoutDefinitionGetsOneEvenWhenUnderivable) {
  Ref<ALogicalTableSource> source =
      m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Bad", {"NOSUCHFUNCTION", "(", "T1.A", ")"}}});

  ReplaceColumn("T1.A", "T2.A", {source});

  Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(m_b.Find("M.L.Bad"));
  ASSERT_TRUE(definition);
  EXPECT_EQ(definition->GetID().GetTypeID(), TypeCode::AttributeDefn);
  EXPECT_TRUE(definition->GetDataTypeExpr().IsEmpty());
  EXPECT_EQ(DataType("M.L.X"), u"DOUBLE");
}

TEST_F(ApplyTest, EmptyDerivedTypeKeepsTheOldOne) {
  // No source maps Unmapped: its derivation gives nothing and no message.
  Ref<ALogicalTableSource> source = m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
  // The column belongs to L, the logical table fed by the rewritten source, and has a type to
  // lose: an empty result must not overwrite VARCHAR(3).
  m_b.LogicalColumn("M.L.Unmapped", "VARCHAR(3)");

  ReplaceColumn("T1.A", "T2.A", {source});

  EXPECT_EQ(DataType("M.L.Unmapped"), u"VARCHAR(3)");
  EXPECT_TRUE(m_driver.Records(UiRecord::Kind::MessageBox).empty());
}

TEST_F(ApplyTest, MessageOfOneColumnDoesNotFreezeLaterColumns) {
  // Bad's derivation leaves a message; Good, in the same table after it, and
  // Other, in a later table, still take their derived types.
  m_b.LogicalColumn("M.L1.Bad", "INTEGER");
  // The columns are made here, ahead of the sources, because a source creates missing columns
  // without a definition, and this test needs old types to compare with.
  m_b.LogicalColumn("M.L1.Good", "INTEGER");
  m_b.LogicalColumn("M.L2.Other", "INTEGER");
  Ref<ALogicalTableSource> s1 = m_b.Source(
      "M.L1.S1", {"T1"}, {{"Bad", {"NOSUCHFUNCTION", "(", "T1.A", ")"}}, {"Good", {"T1.A"}}});
  Ref<ALogicalTableSource> s2 = m_b.Source("M.L2.S2", {"T1"}, {{"Other", {"T1.A"}}});

  ReplaceColumn("T1.A", "T2.A", {s1, s2});

  // Bad keeps its old type, as nothing could be derived for it.
  EXPECT_EQ(DataType("M.L1.Bad"), u"INTEGER");
  EXPECT_EQ(DataType("M.L1.Good"), u"DOUBLE");
  EXPECT_EQ(DataType("M.L2.Other"), u"DOUBLE");
  // The message is shown once, after the table it belongs to, as a warning.
  const auto boxes = m_driver.Records(UiRecord::Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.Find(u"Bad"), -1);
  // Compared with the whole flag, not just with zero: in the Win32 values the warning icon (0x30)
  // shares a bit with the error icon (0x10), so a nonzero test would accept both.
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
}

TEST_F(ApplyTest, TablesAreProcessedInRepositoryOrderEachShownAfterItself) {
  // L1 comes before L2 in the repository's order, though its source is
  // chosen last; each table's message is shown once that table is done.
  Ref<ALogicalTableSource> s1 =
      m_b.Source("M.L1.S1", {"T1"}, {{"Bad1", {"NOSUCHFUNCTION", "(", "T1.A", ")"}}});
  Ref<ALogicalTableSource> s2 =
      m_b.Source("M.L2.S2", {"T1"}, {{"Bad2", {"NOSUCHFUNCTION", "(", "T1.A", ")"}}});
  // Checks the premise: if L1 did not sort before L2, the order of the messages below would prove
  // nothing.
  ASSERT_LT(Ref<ARpObject>(s1->GetLogicalTable()), Ref<ARpObject>(s2->GetLogicalTable()));

  ReplaceColumn("T1.A", "T2.A", {s2, s1});

  const auto boxes = m_driver.Records(UiRecord::Kind::MessageBox);
  ASSERT_EQ(boxes.size(), 2u);
  // Each box names its own table's column and not the other's, so messages are neither collected
  // into one box nor carried over to the next table.
  EXPECT_NE(boxes[0].text.Find(u"Bad1"), -1);
  EXPECT_EQ(boxes[0].text.Find(u"Bad2"), -1);
  EXPECT_NE(boxes[1].text.Find(u"Bad2"), -1);
  EXPECT_EQ(boxes[1].text.Find(u"Bad1"), -1);
}

TEST_F(ApplyTest, TwoSourcesOfOneLogicalTableAreProcessedOnce) {
  // Bad's derivation fails once per pass over L: one message for L.
  Ref<ALogicalTableSource> s1 =
      m_b.Source("M.L.S1", {"T1"}, {{"Bad", {"NOSUCHFUNCTION", "(", "T1.A", ")"}}});
  // Both sources feed L, so a pass for each source would report Bad twice. Only the type pass is
  // shared; both graphs are still rewritten.
  Ref<ALogicalTableSource> s2 = m_b.Source("M.L.S2", {"T1"}, {{"X", {"T1.A"}}});

  ReplaceColumn("T1.A", "T2.A", {s1, s2});

  EXPECT_EQ(m_driver.Records(UiRecord::Kind::MessageBox).size(), 1u);
  EXPECT_EQ(GraphTables(m_b, s1), (std::vector<std::string>{"T2"}));
  EXPECT_EQ(GraphTables(m_b, s2), (std::vector<std::string>{"T2"}));
}

// A failure of the data-type pass: what was derived and written before it
// stays (the sources were all rewritten before the pass began), nothing
// after it is written, and the wizard's handler reports it as an error and
// ends the wait cursor it began.
struct DataTypeFaultCase {
  // `nth` counts calls of `operation` from the moment the fault is armed. For the expected types,
  // "<no definition>" means that no definition was attached, and "" that one is attached but its
  // type was not yet written.
  const char* name;
  const char* operation;
  int nth;
  const char* x; // the data types of L1.X, L1.Y and L2.Z afterwards
  const char* y;
  const char* z;
};

void PrintTo(const DataTypeFaultCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from ApplyTest.
class ApplyDataTypeFaultTest : public ApplyTest,
                               public testing::WithParamInterface<DataTypeFaultCase> {};

TEST_P(ApplyDataTypeFaultTest, KeepsWhatWasWrittenAndIsReportedByTheHandler) {
  // L1 holds X (with a definition) and Y (without one), in that order; L2
  // holds Z. The pass handles X, Y, then Z.
  m_b.LogicalColumn("M.L1.X", "INTEGER");
  // X already exists with its definition; Y is created by this call and has none, so the pass has
  // to create one for it.
  Ref<ALogicalTableSource> s1 = m_b.Source("M.L1.S1", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.A"}}});
  m_b.LogicalColumn("M.L2.Z", "INTEGER");
  Ref<ALogicalTableSource> s2 = m_b.Source("M.L2.S2", {"T1"}, {{"Z", {"T1.A"}}});
  const DataTypeFaultCase& c = GetParam();
  // Armed after the setup, so that only calls made by the wizard's run are counted. With no action
  // given, the fault carries the text checked below.
  FaultInjection::Arm(c.operation, c.nth, nullptr);

  ReplaceColumn("T1.A", "T2.A", {s1, s2});

  EXPECT_EQ(DataType("M.L1.X"), CString::FromUtf8(c.x));
  EXPECT_EQ(DataType("M.L1.Y"), CString::FromUtf8(c.y));
  EXPECT_EQ(DataType("M.L2.Z"), CString::FromUtf8(c.z));
  EXPECT_EQ(GraphTables(m_b, s1), (std::vector<std::string>{"T2"}));
  EXPECT_EQ(GraphTables(m_b, s2), (std::vector<std::string>{"T2"}));
  EXPECT_EQ(MessageBoxTexts(m_driver),
            std::vector<std::string>{"Injected fault in " + std::string(c.operation) + "."});
  ASSERT_EQ(m_driver.Records(UiRecord::Kind::MessageBox).size(), 1u);
  EXPECT_EQ(m_driver.Records(UiRecord::Kind::MessageBox)[0].type & MB_ICONMASK, MB_ICONERROR);
  // The apply's wait cursor, the last one begun, is ended.
  const std::vector<int> depths = m_driver.CursorDepths();
  // Guards the iterator arithmetic in the next check, which needs at least two recorded depths.
  ASSERT_GE(depths.size(), 2u);
  EXPECT_EQ(std::vector<int>(depths.end() - 2, depths.end()), (std::vector<int>{1, 0}));
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// The expected types follow the order of calls: X takes the first get and set; Y takes
// CreateObject, SetAttribute, then the second get and set; Z takes the third. A fault at the
// second set thus leaves X as DOUBLE, Y with an empty type and Z as INTEGER.
INSTANTIATE_TEST_SUITE_P(
    Faults, ApplyDataTypeFaultTest,
    testing::Values(
        DataTypeFaultCase{"FirstGet", "GetDataTypeExpr", 1, "INTEGER", "<no definition>",
                          "INTEGER"},
        DataTypeFaultCase{"FirstSet", "SetDataTypeExpr", 1, "INTEGER", "<no definition>",
                          "INTEGER"},
        DataTypeFaultCase{"CreateObject", "CreateObject", 1, "DOUBLE", "<no definition>",
                          "INTEGER"},
        DataTypeFaultCase{"SetAttribute", "SetAttribute", 1, "DOUBLE", "<no definition>",
                          "INTEGER"},
        DataTypeFaultCase{"GetOfTheNewDefinition", "GetDataTypeExpr", 2, "DOUBLE", "", "INTEGER"},
        DataTypeFaultCase{"SetOfTheNewDefinition", "SetDataTypeExpr", 2, "DOUBLE", "", "INTEGER"},
        DataTypeFaultCase{"GetInTheNextTable", "GetDataTypeExpr", 3, "DOUBLE", "DOUBLE", "INTEGER"},
        DataTypeFaultCase{"SetInTheNextTable", "SetDataTypeExpr", 3, "DOUBLE", "DOUBLE",
                          "INTEGER"}),
    [](const testing::TestParamInfo<DataTypeFaultCase>& p) { return std::string(p.param.name); });

} // namespace

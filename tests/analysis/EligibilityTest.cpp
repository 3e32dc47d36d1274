// Which objects the object page offers and accepts, in each mode.

#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "tests/wizard/WizardTestSupport.h"

#include <algorithm>
#include <set>

namespace {

// T1 is read by a source that maps T1.A and T1.D (derived) and filters on
// T1.E (derived); T1.B is referenced by nothing, TX is in no join graph.
class EligibilityTest : public testing::Test {
protected:
  // Builds the repository first and the wizard last, so the wizard starts with the tables and the
  // source in place.
  EligibilityTest() {
    Ref<ATable> t1 = m_b.Table("DB.S.T1", {"A", "B"});
    // Table gives its listed columns one plain kind, so the derived columns D and E are added one
    // at a time with their own type code.
    m_b.Repo().AddColumn(t1, u"D", u"INTEGER", TypeCode::DerivedColumn);
    m_b.Repo().AddColumn(t1, u"E", u"INTEGER", TypeCode::DerivedColumn);
    m_b.Table("DB.S.TX", {"Z"});
    m_b.Table("DB.S.V", {"A"}, TypeCode::ViewTable);
    // Mapping X reads T1.A, mapping Y reads T1.D and the filter compares T1.E with 1. That leaves
    // one physical column in a mapping, one derived column in a mapping and one derived column in
    // a filter.
    m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.D"}}}, {"T1.E", "=", "1"});
    m_w = std::make_unique<CReplaceWizard>();
  }

  // Declared before the wizard, so it is destroyed after it: members go in reverse order, and the
  // repository outlives the wizard that works on it.
  RepoBuilder m_b;
  std::unique_ptr<CReplaceWizard> m_w;
};

// One object asked about in one mode: usable is the expected answer of CanBeUsed, shown that of
// CanBeShownInReplaceTree. The two are independent: an object of the wrong kind for the mode is
// not usable but still shown, so that the tree keeps the branches leading to usable ones.
struct ShownCase {
  const char* name;
  ReplaceWizardDataMode mode;
  const char* object; // a path
  bool usable;
  bool shown;
};

// Prints a case by its name in test output.
void PrintTo(const ShownCase& c, std::ostream* os) {
  *os << c.name;
}

// Combines the repository of EligibilityTest with a parameter, so each case gets a fresh
// repository and wizard.
class ReplaceTreeTest : public EligibilityTest, public testing::WithParamInterface<ShownCase> {};

// Asserts that the path resolves before asking the wizard, so a mistyped path ends the case there
// instead of handing on a null object.
TEST_P(ReplaceTreeTest, FiltersOnlyTheModesKinds) {
  const ShownCase& c = GetParam();
  Ref<ARpObject> object = m_b.Find(c.object);
  ASSERT_TRUE(object) << c.object;
  m_w->SetMode(c.mode);
  EXPECT_EQ(m_w->CanBeUsed(object), c.usable);
  EXPECT_EQ(m_w->CanBeShownInReplaceTree(object), c.shown);
}

// The last two values of each row are usable and shown. T1.D and T1.E are both derived and both
// referenced, yet only E is shown in column mode: a mapping does not make a derived column count
// as used, a filter does. Rows with usable false are shown whether or not a source refers to them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTreeTest,
    testing::Values(ShownCase{"ColumnMappedColumnShown", ColumnMode, "DB.S.T1.A", true, true},
                    ShownCase{"ColumnUnreferencedColumnHidden", ColumnMode, "DB.S.T1.B", true,
                              false},
                    ShownCase{"ColumnDerivedInMappingHidden", ColumnMode, "DB.S.T1.D", true, false},
                    ShownCase{"ColumnDerivedInFilterShown", ColumnMode, "DB.S.T1.E", true, true},
                    ShownCase{"ColumnTableShown", ColumnMode, "DB.S.TX", false, true},
                    ShownCase{"ColumnDatabaseShown", ColumnMode, "DB", false, true},
                    ShownCase{"TableUsedTableShown", TableMode, "DB.S.T1", true, true},
                    ShownCase{"TableTableInNoGraphHidden", TableMode, "DB.S.TX", true, false},
                    ShownCase{"TableViewInNoGraphHidden", TableMode, "DB.S.V", true, false},
                    ShownCase{"TableColumnShown", TableMode, "DB.S.T1.B", false, true},
                    ShownCase{"TableSchemaShown", TableMode, "DB.S", false, true}),
    [](const testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

// TX and T1.B swap answers between the modes, and the wizard is the same throughout. Going back to
// table mode at the end shows that the answers follow the current mode and not whichever mode was
// asked first.
TEST_F(EligibilityTest, ModeSwitchChangesAnswersAtOnce) {
  Ref<ARpObject> table = m_b.TableAt("TX");
  Ref<ARpObject> column = m_b.Col("T1.B");
  m_w->SetMode(TableMode);
  EXPECT_FALSE(m_w->CanBeShownInReplaceTree(table));
  EXPECT_TRUE(m_w->CanBeShownInReplaceTree(column));
  m_w->SetMode(ColumnMode);
  EXPECT_TRUE(m_w->CanBeShownInReplaceTree(table));
  EXPECT_FALSE(m_w->CanBeShownInReplaceTree(column));
  m_w->SetMode(TableMode);
  EXPECT_FALSE(m_w->CanBeShownInReplaceTree(table));
}

// One wizard serves all rows, so each row sets the mode and both objects and nothing is left over
// from the row before.
TEST_F(EligibilityTest, CanReplaceAsksOnlyForTheModesKinds) {
  struct Row {
    ReplaceWizardDataMode mode;
    const char* replace;
    const char* with;
    bool expected;
  };
  const Row rows[] = {
      {TableMode, "DB.S.T1", "DB.S.TX", true}, // the replacement needs no source
      {TableMode, "DB.S.T1", "DB.S.V", true},  // another table kind
      {TableMode, "DB.S.T1", "DB.S.T1", true}, // paired with itself
      {TableMode, "DB.S.T1", "DB.S.T1.A", false},   {TableMode, "DB.S.T1.A", "DB.S.T1", false},
      {ColumnMode, "DB.S.T1.A", "DB.S.TX.Z", true}, {ColumnMode, "DB.S.T1.A", "DB.S.T1.A", true},
      {ColumnMode, "DB.S.T1.B", "DB.S.T1.D", true}, // neither need be in use
      {ColumnMode, "DB.S.T1.A", "DB.S.TX", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.replace) + " by " + row.with);
    m_w->SetMode(row.mode);
    m_w->SetReplaceObject(m_b.Find(row.replace));
    m_w->SetReplaceWithObject(m_b.Find(row.with));
    EXPECT_EQ(m_w->CanReplace(), row.expected);
  }
}

// Every physical kind in one repository: each table kind read by a source
// or by none, each column kind referenced by a mapping, by a filter, by both
// or by nothing.
class EligibilityKindsTest : public testing::Test {
protected:
  // In column terms: T.C is in a mapping of S1 and in the filter of S2, T.D and AL.C are in
  // mappings only, AL.F in a filter only, and AL.U and V.C in nothing. In table terms: T, AL and Q
  // are read, V and UQ are not.
  EligibilityKindsTest() {
    Repo().AddColumn(m_b.Table("DB.S.T", {"C"}), u"D", u"INTEGER", TypeCode::DerivedColumn);
    // Created without columns because those of an alias need the AliasColumn type code, which the
    // calls below give them.
    Ref<ATable> alias = m_b.Table("DB.S.AL", {}, TypeCode::AliasTable);
    Repo().AddColumn(alias, u"C", u"INTEGER", TypeCode::AliasColumn);
    Repo().AddColumn(alias, u"F", u"INTEGER", TypeCode::AliasColumn);
    Repo().AddColumn(alias, u"U", u"INTEGER", TypeCode::AliasColumn);
    m_b.Table("DB.S.V", {"C"}, TypeCode::ViewTable);
    m_b.Table("DB.S.Q", {"C"}, TypeCode::SelectTable);
    m_b.Table("DB.S.UQ", {"C"}, TypeCode::SelectTable);
    m_b.Source("M.L.S1", {"T", "AL"}, {{"X", {"T.C"}}, {"Y", {"AL.C"}}, {"Z", {"T.D"}}},
               {"AL.F", "=", "1"});
    m_b.Source("M.L.S2", {"Q"}, {{"X", {"Q.C"}}}, {"T.C", "=", "2"});
    m_w = std::make_unique<CReplaceWizard>();
  }
  ACRepository& Repo() { return m_b.Repo(); }

  RepoBuilder m_b;
  std::unique_ptr<CReplaceWizard> m_w;
};

// Walks the whole repository and compares CanBeUsed with fixed sets of numeric codes, so a changed
// constant in TypeCode shows up here too. The codes met are collected, since the loop alone would
// pass for a kind that the repository does not hold.
TEST_F(EligibilityKindsTest, AcceptsExactlyTheModesTypeCodes) {
  const std::set<uint32_t> tableKinds = {3001, 3039, 3052, 3054};
  const std::set<uint32_t> columnKinds = {3003, 3043, 3060};
  std::set<uint32_t> seen;
  for (const Ref<ARpObject>& object : Repo().GetAllObjects()) {
    const uint32_t code = object->GetObjectType()->GetTypeCode();
    seen.insert(code);
    SCOPED_TRACE(code);
    m_w->SetMode(TableMode);
    EXPECT_EQ(m_w->CanBeUsed(object), tableKinds.contains(code));
    m_w->SetMode(ColumnMode);
    EXPECT_EQ(m_w->CanBeUsed(object), columnKinds.contains(code));
  }
  for (uint32_t code : tableKinds)
    EXPECT_TRUE(seen.contains(code)) << code;
  for (uint32_t code : columnKinds)
    EXPECT_TRUE(seen.contains(code)) << code;
  // Makes sure that the walk also met an object that neither mode accepts.
  EXPECT_TRUE(seen.contains(TypeCode::LogicalTableSource));
}

// The display filter answers from an index; its answers must be those of a
// search through the used lists, for every object of the repository.
TEST_F(EligibilityKindsTest, ShownExactlyWhenFoundInTheUsedList) {
  for (ReplaceWizardDataMode mode : {TableMode, ColumnMode}) {
    m_w->SetMode(mode);
    const ObjectVector& used = mode == TableMode ? ReplaceWizardTestPeer::UsedTables(*m_w)
                                                 : ReplaceWizardTestPeer::UsedColumns(*m_w);
    for (const Ref<ARpObject>& object : Repo().GetAllObjects()) {
      SCOPED_TRACE(ObjectPropertyUtil::GetQualifiedName(object).ToUtf8());
      const bool found = std::find(used.begin(), used.end(), object) != used.end();
      // An object is hidden only if the mode can use it and the used list lacks it. UQ in table
      // mode is usable and not found, so it is hidden; T.C in table mode is not usable, so it is
      // shown.
      EXPECT_EQ(m_w->CanBeShownInReplaceTree(object), !m_w->CanBeUsed(object) || found);
    }
  }
  // Fixed answers beside the comparison above, which would still hold if the used list and the
  // filter were wrong in the same way.
  const std::pair<const char*, bool> expected[] = {
      {"DB.S.T.C", true},   {"DB.S.T.D", false}, {"DB.S.AL.C", true}, {"DB.S.AL.F", true},
      {"DB.S.AL.U", false}, {"DB.S.Q.C", true},  {"DB.S.V.C", false},
  };
  m_w->SetMode(ColumnMode);
  for (auto [path, shown] : expected)
    EXPECT_EQ(m_w->CanBeShownInReplaceTree(m_b.Find(path)), shown) << path;
  m_w->SetMode(TableMode);
  // Only the first element names its type; the element type of the whole list is deduced from it.
  for (auto [path, shown] : {std::pair{"DB.S.AL", true}, {"DB.S.Q", true}, {"DB.S.UQ", false}})
    EXPECT_EQ(m_w->CanBeShownInReplaceTree(m_b.Find(path)), shown) << path;
}

} // namespace

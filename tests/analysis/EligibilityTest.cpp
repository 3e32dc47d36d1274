// Which objects the object page offers and accepts, in each mode.

#include "tests/wizard/WizardTestSupport.h"

namespace {

// T1 is read by a source that maps T1.A and T1.D (derived) and filters on
// T1.E (derived); T1.B is referenced by nothing, TX is in no join graph.
class EligibilityTest : public testing::Test {
protected:
  EligibilityTest() {
    Ref<ATable> t1 = m_b.Table("DB.S.T1", {"A", "B"});
    m_b.Repo().AddColumn(t1, u"D", u"INTEGER", TypeCode::DerivedColumn);
    m_b.Repo().AddColumn(t1, u"E", u"INTEGER", TypeCode::DerivedColumn);
    m_b.Table("DB.S.TX", {"Z"});
    m_b.Table("DB.S.V", {"A"}, TypeCode::ViewTable);
    m_b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.D"}}}, {"T1.E", "=", "1"});
    m_w = std::make_unique<CReplaceWizard>();
  }

  RepoBuilder m_b;
  std::unique_ptr<CReplaceWizard> m_w;
};

struct ShownCase {
  const char* name;
  ReplaceWizardDataMode mode;
  const char* object; // a path
  bool usable;
  bool shown;
};

class ReplaceTreeTest : public EligibilityTest, public testing::WithParamInterface<ShownCase> {};

TEST_P(ReplaceTreeTest, FiltersOnlyTheModesKinds) {
  const ShownCase& c = GetParam();
  Ref<ARpObject> object = m_b.Find(c.object);
  ASSERT_TRUE(object) << c.object;
  m_w->SetMode(c.mode);
  EXPECT_EQ(m_w->CanBeUsed(object), c.usable);
  EXPECT_EQ(m_w->CanBeShownInReplaceTree(object), c.shown);
}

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

} // namespace

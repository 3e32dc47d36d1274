// The finish summary, read with short stand-in texts for strings 928 to 930
// so that every insert and separator can be seen.

#include "resources/HostResources.h"
#include "resources/ResourceIds.h"
#include "tests/wizard/WizardTestSupport.h"

namespace {

// Checks the summary text by replacing the process's string table with bracketed templates, so
// each insert shows up between visible marks. The fixture builds two tables, two sources and a
// wizard that is never run; tests set its state directly and compare the whole text. The last test
// restores the host resources and compares the finish page with the wizard's text inside a modal
// run.
constexpr ResourceString kStrings[] = {
    {IDS_COLUMN_SUMMARY, u"C[%1|%2|%3]"},
    {IDS_TABLE_SUMMARY, u"T[%1|%2|%3|%4]"},
    {IDS_PAIR_LINE, u"(%1>%2)"},
};

class FinishSummaryTest : public testing::Test {
protected:
  FinishSummaryTest() {
    // The wizard member is already constructed when this body runs, so the expectations hold only
    // if the strings are looked up later, when the text is asked for.
    ResourceModule::Install(ResourceTables{kStrings, {}, {}});
    m_b.Table("DB.S.T1", {"A", "B", "C"});
    m_b.Table("DB.S.T2", {"A", "X", "Z"});
    m_s1 = m_b.Source("M.L.S1", {"T1"});
    m_s2 = m_b.Source("M.L.S2", {"T1"});
  }
  // The installed tables outlive the fixture, so later tests need the host's put back.
  ~FinishSummaryTest() override { InstallHostResources(); }

  std::string Text() { return m_w->GetFinishText().ToUtf8(); }
  void TableMode() {
    // The global qualifier is needed because this method hides the enumerator of the same name.
    m_w->SetMode(::TableMode);
    m_w->SetReplaceObject(m_b.TableAt("T1"));
    m_w->SetReplaceWithObject(m_b.TableAt("T2"));
  }
  void Pair(const char* from, const char* to) {
    m_w->GetColumnReplacementMap()[m_b.Col(from)] = m_b.Col(to);
  }

  RepoBuilder m_b;
  Ref<ARpObject> m_s1, m_s2;
  std::unique_ptr<CReplaceWizard> m_w = std::make_unique<CReplaceWizard>();
};

const std::string T1 = R"("DB"."S"."T1")";
const std::string T2 = R"("DB"."S"."T2")";
// Every source line ends in a line break, the last one included.
const std::string S1 = "\"M\".\"L\".\"S1\"\r\n";
const std::string S2 = "\"M\".\"L\".\"S2\"\r\n";

TEST_F(FinishSummaryTest, ColumnModeNamesBothColumnsAndEverySource) {
  m_w->SetReplaceObject(m_b.Col("T1.A"));
  m_w->SetReplaceWithObject(m_b.Col("T2.X"));
  // Given in reverse to show that the summary keeps the list's order. No mode is set, so this also
  // relies on column mode being the default.
  m_w->GetSourcesToBeUsed() = {m_s2, m_s1};
  EXPECT_EQ(Text(), "C[" + T1 + ".\"A\"|" + T2 + ".\"X\"|" + S2 + S1 + "]");
}

TEST_F(FinishSummaryTest, NoSourceGivesAnEmptyList) {
  m_w->SetReplaceObject(m_b.Col("T1.A"));
  m_w->SetReplaceWithObject(m_b.Col("T2.X"));
  EXPECT_EQ(Text(), "C[" + T1 + ".\"A\"|" + T2 + ".\"X\"|]");
}

TEST_F(FinishSummaryTest, TableModeListsPairsInMapOrder) {
  TableMode();
  // Inserted out of order; the map orders its keys as the repository
  // numbered them (A, B, C), whatever a list shows.
  Pair("T1.C", "T2.Z");
  Pair("T1.A", "T2.X");
  Pair("T1.B", "T2.X");
  m_w->GetSourcesToBeUsed() = {m_s1};
  EXPECT_EQ(Text(), "T[" + T1 + "|" + T2 + "|(A>X)(B>X)(C>Z)|" + S1 + "]");
}

TEST_F(FinishSummaryTest, TableModeWithEmptyMapHasNoPairs) {
  TableMode();
  m_w->GetSourcesToBeUsed() = {m_s1, m_s2};
  EXPECT_EQ(Text(), "T[" + T1 + "|" + T2 + "||" + S1 + S2 + "]");
}

TEST_F(FinishSummaryTest, ColumnModeIgnoresPairsLeftByTableMode) {
  TableMode();
  Pair("T1.A", "T2.A");
  m_w->SetMode(ColumnMode);
  m_w->SetReplaceObject(m_b.Col("T1.B"));
  m_w->SetReplaceWithObject(m_b.Col("T2.Z"));
  EXPECT_EQ(Text(), "C[" + T1 + ".\"B\"|" + T2 + ".\"Z\"|]");
}

TEST_F(FinishSummaryTest, FinishPageShowsTheSummary) {
  // Reached through the frame: the finish page's text is the wizard's.
  InstallHostResources();
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  CString shown;
  CString expected;
  RunReplaceWizard(
      m_b, driver,
      [&](CReplaceWizard& w) {
        w.SetReplaceObject(m_b.Col("T1.A"));
        w.SetReplaceWithObject(m_b.Col("T2.X"));
        w.GetSourcesToBeUsed() = {m_s1};
        expected = w.GetFinishText();
        std::unique_ptr<CWizPage> page(ReplaceWizardTestPeer::CreatePage(w, IDD_FINISH_PAGE));
        ASSERT_TRUE(page->Create(IDD_FINISH_PAGE, &w));
        EXPECT_TRUE(page->InitializeData());
        shown = FindControl<CWnd>(*page, IDC_FINISH_TEXT).GetWindowText();
        page->DestroyWindow();
      },
      IDCANCEL);
  // Without this check, two empty strings would compare equal if the callback never ran.
  EXPECT_FALSE(expected.IsEmpty());
  EXPECT_EQ(shown, expected);
}

} // namespace

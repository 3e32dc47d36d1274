// The wizard's state and entry: the repository scan, page registration and
// creation, the check-out list, cancelling, and the entry point's handlers
// for failures of host operations during the apply.

#include "host/frame/AppSingleton.h"
#include "host/frame/CWizPage.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/FaultInjection.h"
#include "platform/CWaitCursor.h"
#include "platform/Exceptions.h"
#include "platform/Profile.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "support/ThreadStarts.h"
#include "tests/wizard/WizardTestSupport.h"
#include "wizard/CReplaceWizPage.h"

#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

namespace {

using Strings = std::vector<std::string>;

// The lists hold what sources read, not what the repository contains, so a table without a source
// appears in none of them.
TEST(WizardScan, EmptyRepositoryGivesEmptyLists) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A"});
  CReplaceWizard w;
  EXPECT_TRUE(ReplaceWizardTestPeer::AllSources(w).empty());
  EXPECT_TRUE(ReplaceWizardTestPeer::UsedTables(w).empty());
  EXPECT_TRUE(ReplaceWizardTestPeer::UsedColumns(w).empty());
}

TEST(WizardScan, NewWizardStartsInColumnModeWithNothingChosen) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A"});
  b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
  CReplaceWizard w;
  EXPECT_EQ(w.GetMode(), ColumnMode);
  EXPECT_FALSE(w.GetReplaceObject());
  EXPECT_FALSE(w.GetReplaceWithObject());
  EXPECT_TRUE(w.GetAvailableSources().empty());
  EXPECT_TRUE(w.GetSourcesWithBrokenChain().empty());
  EXPECT_TRUE(w.GetSourcesContainingToBeReplacedObjects().empty());
  EXPECT_TRUE(w.GetSourcesToBeUsed().empty());
  EXPECT_TRUE(w.GetColumnsToReplace().empty());
  EXPECT_TRUE(w.GetColumnsToReplaceWith().empty());
  EXPECT_TRUE(w.GetColumnReplacementMap().empty());
  EXPECT_EQ(ReplaceWizardTestPeer::AllSources(w).size(), 1u);
}

// T1.A is mapped in both sources but listed once. T1.C is missing because nothing reads it, and
// T1.D because it is derived and occurs only in a mapping; T1.E is derived too, but a filter reads
// it.
TEST(WizardScan, CollectsUsedObjectsOnce) {
  RepoBuilder b;
  Ref<ATable> t1 = b.Table("DB.S.T1", {"A", "B", "C"});
  b.Table("DB.S.T2", {"A"});
  b.Table("DB.S.Unused", {"A"});
  Ref<AColumn> mappedDerived = b.Repo().AddColumn(t1, u"D", u"INTEGER", TypeCode::DerivedColumn);
  Ref<AColumn> filteredDerived = b.Repo().AddColumn(t1, u"E", u"INTEGER", TypeCode::DerivedColumn);
  Ref<AColumn> mappedAlias = b.Repo().AddColumn(t1, u"F", u"INTEGER", TypeCode::AliasColumn);
  b.Join("T1.A", "T2.A");
  b.Source("M.L.S1", {"T1", "T2"}, {{"X", {"T1.A", "+", "T1.D"}}, {"Z", {"T1.F"}}},
           {"T1.E", "=", "1"});
  // This source names T2 before T1, so the expected table order below cannot simply follow the
  // last source read.
  b.Source("M.L.S2", {"T2", "T1"}, {{"X", {"T1.A"}}, {"Y", {"T2.A"}}}, {"T1.B", "=", "2"});

  CReplaceWizard w;
  EXPECT_EQ(Names(ReplaceWizardTestPeer::AllSources(w)), (Strings{"S1", "S2"}));
  EXPECT_EQ(Names(ReplaceWizardTestPeer::UsedTables(w)), (Strings{"T1", "T2"}));
  // A derived column counts only through a filter; the first expression of a
  // mapping (the logical column) is not read.
  const ObjectVector& columns = ReplaceWizardTestPeer::UsedColumns(w);
  std::vector<std::string> names;
  for (const auto& c : columns)
    names.push_back(ColumnName(c));
  // Sorted by name because the list itself is in ID order, which puts the kind of column first and
  // would separate the derived and alias columns from the plain ones.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"T1.A", "T1.B", "T1.E", "T1.F", "T2.A"}));
}

// Enough sources for the scan to read them on several threads; T19 and
// Unused are read by none.
class WizardScanOfManySources : public testing::Test {
protected:
  // i % 19 never reaches 19, which is what leaves T19 unread. As 19 is odd, each other table meets
  // both odd and even i: source 0 maps T0.B and source 19 maps T0.A. Columns A and B of those
  // tables are therefore used, and C never is.
  WizardScanOfManySources() {
    for (int t = 0; t < 20; ++t) {
      m_tables.push_back("T" + std::to_string(t));
      m_b.Table("DB.S." + m_tables.back(), {"A", "B", "C"});
    }
    m_b.Table("DB.S.Unused", {"A"});
    for (int i = 0; i < kSources; ++i) {
      const std::string& table = m_tables[static_cast<size_t>(i % 19)];
      const std::string column = table + (i % 2 ? ".A" : ".B");
      m_b.Source("M.L" + std::to_string(i % 7) + ".S" + std::to_string(i), {table},
                 {{"X", {column}}});
    }
  }
  // Faults still armed when a test ends must not reach the next one in the same process.
  ~WizardScanOfManySources() override { FaultInjection::Reset(); }

  static constexpr int kSources = 9000;
  RepoBuilder m_b;
  std::vector<std::string> m_tables;
};

TEST_F(WizardScanOfManySources, GivesTheListsOfOneThreadInIdOrder) {
  CReplaceWizard w;
  EXPECT_EQ(ReplaceWizardTestPeer::AllSources(w).size(), static_cast<size_t>(kSources));
  Strings tables(m_tables.begin(), m_tables.end() - 1);
  EXPECT_EQ(Names(ReplaceWizardTestPeer::UsedTables(w)), tables);
  Strings columns, expected;
  for (const auto& c : ReplaceWizardTestPeer::UsedColumns(w))
    columns.push_back(ColumnName(c));
  // Source 0 reads T0.B before any source reads T0.A, yet A is expected first: the order is that
  // of the IDs, not of the first use.
  for (const std::string& t : tables) {
    expected.push_back(t + ".A");
    expected.push_back(t + ".B");
  }
  EXPECT_EQ(columns, expected);
}

TEST_F(WizardScanOfManySources, ThreadsRefusedGiveTheSameLists) {
  // The scan of these sources takes two threads: the calling one and one
  // more.
  CReplaceWizard all;
  // Refuses one thread start in the first case and every one in the second, where the calling
  // thread has to do the whole scan alone. `all` was built before any fault was armed and serves
  // as the reference.
  for (const ThreadRefusal& refusal : {ThreadRefusal{"OneRefused", 1, 1}, kThreadRefusals[2]}) {
    SCOPED_TRACE(refusal.name);
    std::atomic<int> refused = 0;
    RefuseThreadStarts(refusal.first, refusal.count, refused);
    CReplaceWizard fewer;
    // Drops the refusals left over, up to 10000 of them. It has to come before `refused` goes out
    // of scope, since the armed actions hold a reference to it.
    FaultInjection::Reset();
    // Without this check the comparisons would also pass if the scan had never tried to start a
    // thread.
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(ReplaceWizardTestPeer::AllSources(fewer), ReplaceWizardTestPeer::AllSources(all));
    EXPECT_EQ(ReplaceWizardTestPeer::UsedTables(fewer), ReplaceWizardTestPeer::UsedTables(all));
    EXPECT_EQ(ReplaceWizardTestPeer::UsedColumns(fewer), ReplaceWizardTestPeer::UsedColumns(all));
  }
}

TEST_F(WizardScanOfManySources, AFailingSourceFailsTheScan) {
  // Fails the 8990th reading of a definition, late in a scan shared between threads. The exception
  // has to come out of the wizard's constructor with its type and text unchanged, whichever thread
  // met it.
  FaultInjection::Arm("GetSourceDefinition", kSources - 10,
                      [] { throw ErrorMessage(u"A source cannot be read."); });
  try {
    CReplaceWizard w;
    FAIL() << "scanned";
  } catch (const ErrorMessage& e) {
    EXPECT_EQ(e.GetText().ToUtf8(), "A source cannot be read.");
  }
}

TEST(WizardScan, ListsFollowIdOrderAcrossKindsOnManyThreads) {
  // Columns of three kinds, made in an order other than their kinds', read
  // by enough sources for several threads: the list is in ID order, kind
  // first, each column once.
  RepoBuilder b;
  Ref<ATable> t = b.Table("DB.S.T", {"A"});
  std::vector<Ref<ARpObject>> columns = {b.Col("T.A")};
  for (int i = 0; i < 6; ++i) {
    // C0 and C3 become derived columns, C1 and C4 alias columns, C2 and C5 plain ones.
    const uint32_t kind = i % 3 == 0   ? TypeCode::DerivedColumn
                          : i % 3 == 1 ? TypeCode::AliasColumn
                                       : TypeCode::Column;
    columns.push_back(
        b.Repo().AddColumn(t, CString::FromUtf8("C" + std::to_string(i)), u"INTEGER", kind));
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string mapped = "T.C" + std::to_string(i % 6);
    // An offset of 3 picks the other column of the same kind: source 0 maps C0 and filters on C3,
    // source 3 the reverse. Both derived columns thus occur in a filter, without which they would
    // not be listed.
    const std::string filtered = "T.C" + std::to_string((i + 3) % 6);
    b.Source("M.L" + std::to_string(i % 5) + ".S" + std::to_string(i), {"T"},
             {{"X", {mapped}}, {"Y", {"T.A"}}}, {filtered, "=", "1"});
  }
  std::vector<VoidID> expected;
  for (const Ref<ARpObject>& column : columns)
    expected.push_back(column->GetID());
  std::sort(expected.begin(), expected.end());

  CReplaceWizard w;
  std::vector<VoidID> listed;
  for (const Ref<ARpObject>& column : ReplaceWizardTestPeer::UsedColumns(w))
    listed.push_back(column->GetID());
  EXPECT_EQ(listed, expected);
}

TEST(WizardScan, AReferenceToNoObjectFailsTheScan) {
  // IDs outside the repository's numbers, or with a number of another
  // kind, are no objects: the scan fails naming the first in ID order.
  for (VoidID bad : {VoidID(TypeCode::Column, 4'000'000), VoidID(TypeCode::AliasColumn, 1)}) {
    SCOPED_TRACE(bad.GetNumber());
    RepoBuilder b;
    b.Table("DB.S.T", {"A"});
    Ref<ALogicalTableSource> source = b.Source("M.L.S", {"T"}, {{"X", {"T.A"}}});
    // The builder refuses names it cannot resolve, so the bad reference is put in by hand: read
    // the definition, append the raw ID to its filter, which was empty, and store it again.
    SourceDefinition definition;
    source->GetSourceDefinition(definition);
    definition.GetFilter().AppendObject(bad);
    source->SetSourceDefinition(definition);
    try {
      CReplaceWizard w;
      FAIL() << "scanned";
    } catch (const ErrorMessage& e) {
      // The message is expected to name the object as type and number joined by a colon.
      const std::string id =
          std::to_string(bad.GetTypeID()) + ":" + std::to_string(bad.GetNumber());
      EXPECT_NE(e.GetText().ToUtf8().find(id), std::string::npos) << e.GetText().ToUtf8();
    }
  }
}

// The option is read when a wizard is built. Both answers are checked after the flag has been
// switched off again, so a wizard that asked for the flag on each call would fail the first
// expectation.
TEST(WizardScan, ReadsTheHideOptionOnce) {
  RepoBuilder b;
  FlagContainer& flags = AppSingleton::m_appPtr->Flags();
  flags.SetFlag(AppFlag::HideUnusableSources, true);
  CReplaceWizard hiding;
  flags.SetFlag(AppFlag::HideUnusableSources, false);
  CReplaceWizard showing;
  EXPECT_TRUE(hiding.HideUnusableLTSs());
  EXPECT_FALSE(showing.HideUnusableLTSs());
}

TEST(WizardPages, CreatesEveryKnownPageAndNothingElse) {
  RepoBuilder b;
  CReplaceWizard w;
  for (unsigned id : {IDD_REPLACE_OBJECT_PAGE, IDD_REPLACE_SOURCE_PAGE, IDD_REPLACE_COLUMNS_PAGE,
                      IDD_CHECKOUT_PAGE, IDD_FINISH_PAGE}) {
    SCOPED_TRACE(id);
    // The created page belongs to the caller, hence the unique_ptr.
    std::unique_ptr<CWizPage> page(ReplaceWizardTestPeer::CreatePage(w, id));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTemplateId(), id);
    EXPECT_EQ(page->GetWizardDialog(), &w);
    // Only these three are the replace wizard's own kind of page; the check-out and finish pages
    // must not be of that class.
    const bool own = id == IDD_REPLACE_OBJECT_PAGE || id == IDD_REPLACE_SOURCE_PAGE ||
                     id == IDD_REPLACE_COLUMNS_PAGE;
    EXPECT_EQ(dynamic_cast<CReplaceWizPage*>(page.get()) != nullptr, own);
  }
  // Most of these lie directly beside a known page ID, such as 474 and 478 around 475 to 477, so a
  // range check in place of exact matches would be caught.
  for (unsigned id : {0u, 474u, 478u, 1602u, 1604u, 1612u, 1614u, 36931u})
    EXPECT_EQ(ReplaceWizardTestPeer::CreatePage(w, id), nullptr) << id;
}

TEST(WizardPages, RegistersFivePagesInOrder) {
  RepoBuilder b;
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  std::vector<std::pair<unsigned, unsigned>> pages;
  bool statusBar = false;
  RunReplaceWizard(
      b, driver,
      [&](CReplaceWizard& w) {
        // The pages are copied out while the wizard runs, because the checks come after the run is
        // over.
        for (const auto& helper : w.GetPages())
          pages.emplace_back(helper->GetNumber(), helper->GetPageId());
        statusBar = w.HasStatusBar();
      },
      IDCANCEL);
  // Each pair is the page's number and its page ID. The order is that of the wizard's steps, not
  // of the IDs: 1613 comes before 1603.
  const std::vector<std::pair<unsigned, unsigned>> expected = {
      {61572, 475}, {61573, 476}, {1619, 477}, {1620, 1613}, {1621, 1603}};
  EXPECT_EQ(pages, expected);
  EXPECT_TRUE(statusBar);
  ASSERT_FALSE(driver.Records(UiRecord::Kind::Modal).empty());
  CString title;
  title.LoadString(IDS_REPLACE_WIZARD_TITLE);
  EXPECT_EQ(driver.Records(UiRecord::Kind::Modal).front().caption, title);
}

// A wizard whose pages only record when their data is loaded, so that the
// registered dependencies can be watched through the frame.
class DependencyProbeWizard : public CReplaceWizard {
public:
  std::vector<unsigned> loaded; // page IDs, in the order their data was loaded

protected:
  // Replaces only the pages themselves. Which pages are registered, and which depend on which,
  // still comes from the base class, and that is what the test observes.
  CWizPage* CreatePage(unsigned pageId) override { return new Page(pageId, this); }

private:
  class Page : public CWizPage {
  public:
    Page(unsigned pageId, DependencyProbeWizard* wizard) : CWizPage(pageId, wizard), m_w(wizard) {}
    bool InitializeData() override {
      m_w->loaded.push_back(GetTemplateId());
      return true;
    }

  private:
    DependencyProbeWizard* m_w;
  };
};

TEST(WizardPages, ModifiedPageReloadsExactlyItsDependents) {
  RepoBuilder b;
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  std::map<unsigned, std::set<unsigned>> reloaded; // modified page -> reloaded pages
  DependencyProbeWizard w;
  driver.OnModal([&](CDialog&) {
    // Visits every page once first, so that the loads recorded later come from a modification and
    // not from a page's first showing.
    while (w.Next()) {
    }
    // A failed ASSERT leaves only this lambda, not the test. `reloaded` then stays empty and the
    // comparison at the end fails as well.
    ASSERT_EQ(w.GetCurrentIndex(), 4);
    for (const auto& helper : w.GetPages()) {
      // Clearing before each modification ties the loads that follow to this one page.
      w.loaded.clear();
      w.OnPageModified(helper->GetPage());
      // One trip to the first page and back loads every page that needs it.
      while (w.Back()) {
      }
      while (w.Next()) {
      }
      // Every page gets an entry, even when nothing was reloaded. The set drops order and repeats,
      // so only which pages were loaded is compared.
      reloaded[helper->GetPageId()] = {w.loaded.begin(), w.loaded.end()};
    }
    w.EndDialog(IDCANCEL);
  });
  w.DoModal();
  // Changing the object reloads all four later pages, and changing the sources the three after it.
  // Changing the columns reloads the finish page but not the check-out page, whose list depends on
  // the chosen sources alone.
  const std::map<unsigned, std::set<unsigned>> expected = {
      {IDD_REPLACE_OBJECT_PAGE,
       {IDD_REPLACE_SOURCE_PAGE, IDD_REPLACE_COLUMNS_PAGE, IDD_CHECKOUT_PAGE, IDD_FINISH_PAGE}},
      {IDD_REPLACE_SOURCE_PAGE, {IDD_REPLACE_COLUMNS_PAGE, IDD_CHECKOUT_PAGE, IDD_FINISH_PAGE}},
      {IDD_REPLACE_COLUMNS_PAGE, {IDD_FINISH_PAGE}},
      {IDD_CHECKOUT_PAGE, {}},
      {IDD_FINISH_PAGE, {}},
  };
  EXPECT_EQ(reloaded, expected);
}

TEST(WizardPages, GetWizardFindsTheWizardThroughTheParentWindow) {
  RepoBuilder b;
  CReplaceWizard w;
  CWnd other;
  ASSERT_TRUE(w.CreateEx(nullptr, 0, u"wizard", CRect{0, 0, 100, 100}, 0));
  ASSERT_TRUE(other.CreateEx(nullptr, 0, u"other", CRect{0, 0, 100, 100}, 0));
  // The same wizard creates both pages, and only the parent windows given to them below differ.
  // The result of GetWizard() thus shows whether it follows the parent or the creator.
  std::unique_ptr<CWizPage> inWizard(ReplaceWizardTestPeer::CreatePage(w, IDD_REPLACE_OBJECT_PAGE));
  std::unique_ptr<CWizPage> elsewhere(
      ReplaceWizardTestPeer::CreatePage(w, IDD_REPLACE_SOURCE_PAGE));
  auto* own = dynamic_cast<CReplaceWizPage*>(inWizard.get());
  auto* foreign = dynamic_cast<CReplaceWizPage*>(elsewhere.get());
  ASSERT_TRUE(own && foreign);
  EXPECT_EQ(own->GetWizard(), nullptr); // no window, no parent
  ASSERT_TRUE(own->CreateEx(&w, 1, u"", CRect{0, 0, 10, 10}, 0));
  ASSERT_TRUE(foreign->CreateEx(&other, 1, u"", CRect{0, 0, 10, 10}, 0));
  EXPECT_EQ(own->GetWizard(), &w);
  EXPECT_EQ(foreign->GetWizard(), nullptr);
  // The pages' windows go before the windows that are their parents.
  own->DestroyWindow();
  foreign->DestroyWindow();
  other.DestroyWindow();
  w.DestroyWindow();
}

TEST(WizardCheckout, NamesExactlyTheChosenSources) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A"});
  Ref<ARpObject> s1 = b.Source("M.L.S1", {"T1"});
  Ref<ARpObject> s2 = b.Source("M.L.S2", {"T1"});
  CReplaceWizard w;
  UniqueObjectVector objects;
  // Starts with an object already in the list, to show that the call replaces the contents and
  // does not append to them.
  objects.push_back(b.TableAt("T1"));
  w.GetCheckoutObjects(objects);
  EXPECT_TRUE(objects.empty());

  // Chosen in reverse of their creation, so the expected S2, S1 proves that the order of choice is
  // kept.
  w.GetSourcesToBeUsed() = {s2, s1};
  w.GetCheckoutObjects(objects);
  EXPECT_EQ(Names(objects.items()), (Strings{"S2", "S1"}));
}

// A replacement of T1.A by T2.A in two sources, ready to be finished.
class WizardEntryTest : public testing::Test {
protected:
  // The driver is declared before the object that puts it to use, so it is built first and
  // destroyed last. T1.A and T2.A differ in data type.
  WizardEntryTest() : m_use(m_driver) {
    m_b.Table("DB.S.T1", {"A INTEGER"});
    m_b.Table("DB.S.T2", {"A DOUBLE"});
    m_s1 = m_b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
    m_s2 = m_b.Source("M.L.S2", {"T1"}, {{"Y", {"T1.A"}}});
  }
  ~WizardEntryTest() override { FaultInjection::Reset(); }

  // Chooses the replacement; what the driver records from here on is the
  // apply's alone.
  void Choose(CReplaceWizard& w) {
    m_driver.ClearRecords();
    w.SetReplaceObject(m_b.Col("T1.A"));
    w.SetReplaceWithObject(m_b.Col("T2.A"));
    // The failure tests count on this order: the second source to be read and stored during the
    // apply is S2.
    w.GetSourcesToBeUsed() = {m_s1, m_s2};
  }
  Strings Tables(const Ref<ALogicalTableSource>& s) { return GraphTables(m_b, s); }

  RepoBuilder m_b;
  TestUiDriver m_driver;
  ScopedUiDriver m_use;
  Ref<ALogicalTableSource> m_s1, m_s2;
};

TEST_F(WizardEntryTest, FinishedRunAppliesUnderWaitCursor) {
  RunReplaceWizard(m_b, m_driver, [&](CReplaceWizard& w) { Choose(w); });
  EXPECT_EQ(Tables(m_s1), Strings{"T2"});
  EXPECT_EQ(Tables(m_s2), Strings{"T2"});
  // One cursor was begun and one ended, with none nested inside.
  EXPECT_EQ(m_driver.CursorDepths(), (std::vector<int>{1, 0}));
  EXPECT_TRUE(m_driver.Records(UiRecord::Kind::MessageBox).empty());
}

TEST_F(WizardEntryTest, RunsResizableUnderItsOwnKey) {
  // A damaged stored size gives way to the default; a new size is stored
  // under the wizard's key.
  WriteProfileInt(S_REPLACE_WIZARD, u"Width", 0);
  bool resizable = false;
  std::pair<int, int> initial;
  RunReplaceWizard(
      m_b, m_driver,
      [&](CReplaceWizard& w) {
        resizable = w.IsResizingEnabled();
        initial = {w.GetInitialWidth(), w.GetInitialHeight()};
        w.Resize(700, 500);
      },
      IDCANCEL);
  EXPECT_TRUE(resizable);
  // The stored width was 0, so the wizard opens at its default size of 688 by 416.
  EXPECT_EQ(initial, std::make_pair(688, 416));
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, u"Width", 0), 700);
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, u"Height", 0), 500);
  // Puts the unusable width back, so that a later wizard in this process does not open at 700.
  WriteProfileInt(S_REPLACE_WIZARD, u"Width", 0);
}

// A way of ending the modal run; `end` is called inside it, once the replacement has been chosen.
struct CancelCase {
  const char* name;
  std::function<void(CReplaceWizard&)> end;
};

// Prints a case by its name in test output.
void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class WizardCancelTest : public WizardEntryTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(WizardCancelTest, AppliesAndShowsNothing) {
  m_driver.OnModal([&](CDialog& dialog) {
    auto& w = dynamic_cast<CReplaceWizard&>(dialog);
    // Everything needed for an apply is in place before the run ends, so an apply made by mistake
    // would show as T2 in the sources.
    Choose(w);
    GetParam().end(w);
  });
  CReplaceWizard::DoReplaceWizard(&m_b.Repo());
  EXPECT_EQ(Tables(m_s1), Strings{"T1"});
  EXPECT_EQ(Tables(m_s2), Strings{"T1"});
  EXPECT_TRUE(m_driver.Records(UiRecord::Kind::MessageBox).empty());
  // No recorded depth at all means that the wait cursor was never begun, which the final depth of
  // 0 could not show by itself.
  EXPECT_TRUE(m_driver.CursorDepths().empty());
  EXPECT_EQ(GetWaitCursorDepth(), 0);
}

// The last case returns from the modal run without ending the dialog, which must count as
// cancelling too.
INSTANTIATE_TEST_SUITE_P(
    Ends, WizardCancelTest,
    testing::Values(CancelCase{"EndDialogCancel", [](CReplaceWizard& w) { w.EndDialog(IDCANCEL); }},
                    CancelCase{"CancelButton", [](CReplaceWizard& w) { w.Cancel(); }},
                    CancelCase{"RunLeftWithoutEnding", [](CReplaceWizard&) {}}),
    [](const testing::TestParamInfo<CancelCase>& p) { return std::string(p.param.name); });

// A framework exception that counts its releases.
class CountedException : public CException {
public:
  static inline int s_deleted = 0;
  bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* help) const override {
    return CopyMessage(u"The disk is full.", 0, buffer, size, help);
  }

protected:
  // Being protected, the destructor rules out objects on the stack and a plain delete from
  // outside. The exception has to be thrown as a pointer and released through its base class, and
  // each release is counted here.
  ~CountedException() override { ++s_deleted; }
};

// A memory exception on the heap with a text of its own: only the memory
// handler shows the catalogue's out-of-memory text for it, and it must
// release it; the generic handler would show its own text.
class CountedMemoryException : public CMemoryException {
public:
  static inline int s_deleted = 0;
  bool GetErrorMessage(char16_t* buffer, unsigned size, unsigned* help) const override {
    return CopyMessage(u"Not the catalogue's text.", 0, buffer, size, help);
  }

protected:
  ~CountedMemoryException() override { ++s_deleted; }
};

// A bad_alloc with a text of its own, which the handler of standard
// exceptions would show.
struct WordyBadAlloc : std::bad_alloc {
  const char* what() const noexcept override { return "Not the catalogue's text."; }
};

// `expected` is a function because the cases are built before main() runs; the catalogue text is
// then loaded only when a test asks for it.
struct FailureCase {
  const char* name;
  std::function<void()> thrower;
  std::function<CString()> expected; // the message shown
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class WizardFailureTest : public WizardEntryTest,
                          public testing::WithParamInterface<FailureCase> {};

TEST_P(WizardFailureTest, HandlerReportsAndKeepsWhatWasWritten) {
  // The second source's store fails: the first stays rewritten.
  FaultInjection::Arm("SetSourceDefinition", 2, GetParam().thrower);
  // The counters are static and run on from case to case, so only the difference made by this run
  // is checked.
  const int deletedBefore = CountedException::s_deleted;
  const int memoryDeletedBefore = CountedMemoryException::s_deleted;

  RunReplaceWizard(m_b, m_driver, [&](CReplaceWizard& w) { Choose(w); });

  // Comparing whole lists also proves that a single box was shown, so no second handler reported
  // the same failure.
  EXPECT_EQ(MessageBoxTexts(m_driver), Strings{GetParam().expected().ToUtf8()});
  // Shown as an error, not as a warning.
  ASSERT_EQ(m_driver.Records(UiRecord::Kind::MessageBox).size(), 1u);
  EXPECT_EQ(m_driver.Records(UiRecord::Kind::MessageBox)[0].type & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(GetWaitCursorDepth(), 0);
  // The cursor begun for the apply is ended although an exception left it halfway.
  EXPECT_EQ(m_driver.CursorDepths(), (std::vector<int>{1, 0}));
  EXPECT_EQ(Tables(m_s1), Strings{"T2"});
  EXPECT_EQ(Tables(m_s2), Strings{"T1"});
  if (std::string_view(GetParam().name) == "OtherCException") {
    EXPECT_EQ(CountedException::s_deleted, deletedBefore + 1);
  }
  // The comparison adds 1 for the case that throws the counted memory exception and 0 for the
  // rest, so a missing release and a surplus one both fail.
  EXPECT_EQ(CountedMemoryException::s_deleted,
            memoryDeletedBefore +
                (std::string_view(GetParam().name) == "MemoryExceptionOnTheHeap"));
}

CString OutOfMemoryText() {
  return LoadMsgStringOnly(MSG_OUT_OF_MEMORY);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WizardFailureTest,
    testing::Values(
        FailureCase{"MemoryException", [] { CMemoryException::Throw(); }, OutOfMemoryText},
        FailureCase{"OtherCException", [] { throw new CountedException(); },
                    [] { return CString(u"The disk is full."); }},
        FailureCase{"ErrorMessage", [] { throw ErrorMessage(u"The source is locked."); },
                    [] { return CString(u"The source is locked."); }},
        FailureCase{"BadAlloc", [] { throw std::bad_alloc(); }, OutOfMemoryText},
        FailureCase{"MemoryExceptionOnTheHeap", [] { throw new CountedMemoryException(); },
                    OutOfMemoryText},
        FailureCase{"BadAllocWithItsOwnText", [] { throw WordyBadAlloc(); }, OutOfMemoryText},
        FailureCase{"StdException",
                    [] {
                      // The literal is split because a hex escape takes in every hex digit that
                      // follows: the "e" would otherwise become part of \x9f. The bytes c3 9f are
                      // UTF-8 for the sharp s, so the text of a standard exception is expected to
                      // be read as UTF-8.
                      throw std::runtime_error("Stra\xc3\x9f"
                                               "e missing");
                    },
                    [] { return CString(u"Stra\u00dfe missing"); }},
        FailureCase{"AnythingElse", [] { throw 42; },
                    [] { return LoadMsgStringOnly(MSG_GENERIC_ERROR); }}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(WizardEntryTest, EachSourceIsStoredBeforeTheNextIsRead) {
  RunReplaceWizard(m_b, m_driver, [&](CReplaceWizard& w) {
    Choose(w);
    // Armed inside the run because building the wizard already reads both definitions for its
    // scan. Counted from here, the second reading is the one of S2 during the apply. Were all
    // sources read before the first was stored, S1 would still show T1 below.
    FaultInjection::Arm("GetSourceDefinition", 2,
                        [] { throw ErrorMessage(u"The second source cannot be read."); });
  });
  EXPECT_EQ(MessageBoxTexts(m_driver), Strings{"The second source cannot be read."});
  EXPECT_EQ(Tables(m_s1), Strings{"T2"});
  EXPECT_EQ(Tables(m_s2), Strings{"T1"});
}

// Guards the four failure cases that expect this text: if it were empty, they would merely compare
// one empty message with another.
TEST_F(WizardEntryTest, OutOfMemoryTextIsTheCatalogueMessage) {
  EXPECT_FALSE(OutOfMemoryText().IsEmpty());
}

TEST_F(WizardEntryTest, FailureDuringTheRunLeavesTheHostsWaitCursor) {
  // The host holds a wait cursor; a failure inside the modal run ends no
  // cursor but the one the entry point began (none here).
  BeginWaitCursor();
  m_driver.OnModal([](CDialog&) { throw ErrorMessage(u"A page failed."); });
  CReplaceWizard::DoReplaceWizard(&m_b.Repo());
  // The depth of 1 is the host's own cursor. An entry point that ended a cursor without having
  // begun one would leave 0 here.
  EXPECT_EQ(GetWaitCursorDepth(), 1);
  // Balances the call at the top, so that the next test starts with no cursor held.
  EndWaitCursor();
  EXPECT_EQ(MessageBoxTexts(m_driver), Strings{"A page failed."});
  EXPECT_EQ(Tables(m_s1), Strings{"T1"});
}

} // namespace

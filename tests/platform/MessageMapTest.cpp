// Message maps: static tables chained to the base class's map.

#include "TestResources.h"
#include "platform/Toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The log shared by the handlers of both pages. Its order matters, since the tests compare it as a
// whole; the fixture clears it before each test.
std::vector<std::string> g_calls;

class CBasePage : public CDialog {
public:
  const MessageMap* GetMessageMap() const override;
  void OnBaseAll() { g_calls.push_back("base All"); }
  void OnBaseNone() { g_calls.push_back("base None"); }
  // Virtual, and not in this class's own table: the derived class maps it through a pointer to
  // this member.
  virtual void OnInfo() { g_calls.push_back("base Info"); }
};

// Shows two ways to replace a base handler. OnAll is an unrelated method that wins because its map
// is searched first, while OnInfo is an override that wins through the virtual call.
class CDerivedPage : public CBasePage {
public:
  const MessageMap* GetMessageMap() const override;
  void OnAll() { g_calls.push_back("derived All"); }
  void OnInfo() override { g_calls.push_back("derived Info"); }
  void OnListChange(NMHDR* header, LRESULT* result) {
    // The cast holds because NMLISTVIEW begins with an NMHDR and the map ties this handler to item
    // changes only.
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    g_calls.push_back("list change " + std::to_string(change->iItem));
    *result = 0;
  }
  // The 7 has no meaning beyond being non-zero: it shows that the handler's result comes back from
  // UserDoubleClick.
  void OnListDoubleClick(NMHDR*, LRESULT* result) {
    g_calls.push_back("double click");
    *result = 7;
  }
  void OnModeChange() { g_calls.push_back("mode"); }
};

const MessageMap* CBasePage::GetMessageMap() const {
  static const MessageMapEntry<CBasePage> entries[] = {
      msg::Clicked(testres::kAll, &CBasePage::OnBaseAll),
      msg::Clicked(testres::kNone, &CBasePage::OnBaseNone),
  };
  // Both tables are static, so the returned pointer stays valid after the call and is the same for
  // every object of the class.
  static const MessageMap map(CDialog::GetMessageMap(), entries);
  return &map;
}

const MessageMap* CDerivedPage::GetMessageMap() const {
  static const MessageMapEntry<CDerivedPage> entries[] = {
      msg::Clicked(testres::kAll, &CDerivedPage::OnAll),
      msg::Clicked(testres::kInfo, &CBasePage::OnInfo), // a base class's virtual handler
      msg::Command(CBN_SELCHANGE, testres::kCombo, &CDerivedPage::OnModeChange),
      msg::ItemChanged(testres::kList, &CDerivedPage::OnListChange),
      msg::DoubleClick(testres::kList, &CDerivedPage::OnListDoubleClick),
  };
  // The base call must name its class. A plain GetMessageMap() would be virtual and enter this
  // function again while its static map is still being initialized.
  static const MessageMap map(CBasePage::GetMessageMap(), entries);
  return &map;
}

struct MessageMapFixture : ::testing::Test {
  CDerivedPage page;
  void SetUp() override {
    // The dialog templates have to be installed before Create can build the page from one of them.
    testres::Install();
    g_calls.clear();
    page.Create(testres::kPage);
  }
};

TEST_F(MessageMapFixture, TheMostDerivedEntryWinsAndTheChainReachesTheBase) {
  FindControl<CButton>(page, testres::kAll).UserClick();
  FindControl<CButton>(page, testres::kNone).UserClick();
  FindControl<CButton>(page, testres::kInfo).UserClick();
  // All is mapped in both classes, and the derived entry is found first. None is only in the base
  // map. Info is mapped as a pointer to the base member, yet runs the override.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"derived All", "base None", "derived Info"}));
}

TEST_F(MessageMapFixture, NotificationsReachTheirHandlersWithRecordAndResult) {
  auto& list = FindControl<CListCtrl>(page, testres::kList);
  list.InsertItem(0, u"a");
  // The list has no check boxes, so the insertion was silent and this selection gives the only
  // "list change 0".
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.UserDoubleClick(0), 7);
  auto& combo = FindControl<CComboBox>(page, testres::kCombo);
  combo.AddString(u"x");
  combo.UserSelectEntry(0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"list change 0", "double click", "mode"}));
}

TEST_F(MessageMapFixture, UnmappedMessagesAreIgnoredAndAnswerZero) {
  auto& tree = FindControl<CTreeCtrl>(page, testres::kTree);
  EXPECT_EQ(tree.UserDoubleClick(), 0);
  FindControl<CButton>(page, testres::kNext).UserClick();
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MessageMapFixture, TheDialogsOwnEntriesAreReachedLast) {
  FindControl<CButton>(page, IDCANCEL).UserClick(); // CDialog's map: OnCancel
  EXPECT_TRUE(page.IsEndRequested());
  EXPECT_EQ(page.GetEndResult(), IDCANCEL);
}

TEST(MessageMap, ChainAndEntriesCanBeRead) {
  // No window is created: the maps belong to the class and can be read from a page that was never
  // shown.
  CDerivedPage page;
  const MessageMap* derived = page.GetMessageMap();
  ASSERT_EQ(derived->GetEntryCount(), 5u);
  EXPECT_EQ(derived->GetEntryKey(3), (MessageMapKey{WM_NOTIFY, LVN_ITEMCHANGED, testres::kList}));
  EXPECT_EQ(derived->GetEntryKey(0), (MessageMapKey{WM_COMMAND, BN_CLICKED, testres::kAll}));
  const MessageMap* base = derived->GetBaseMap();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetEntryCount(), 2u);
  const MessageMap* dialog = base->GetBaseMap();
  ASSERT_NE(dialog, nullptr);
  // Comparing pointers is enough, as each class has one static map. The qualified call skips the
  // override in CDerivedPage.
  EXPECT_EQ(dialog, page.CDialog::GetMessageMap());
  ASSERT_NE(dialog->GetBaseMap(), nullptr);
  EXPECT_EQ(dialog->GetBaseMap()->GetEntryCount(), 0u); // CWnd's root map
  EXPECT_EQ(dialog->GetBaseMap()->GetBaseMap(), nullptr);
}

} // namespace

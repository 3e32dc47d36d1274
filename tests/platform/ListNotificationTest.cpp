// LVN_ITEMCHANGED as the pages read it, as a table: which changes notify,
// with which old and new state, in which order, and nested.

#include "TestResources.h"
#include "platform/CListCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The image index is kept in bits 12 to 15 of the state, so U is 0x1000 and C is 0x2000. Selection
// is a separate low bit, 0x0002, which is why a selected unchecked item reads U | S, or 0x1002.
constexpr UINT U = INDEXTOSTATEIMAGEMASK(1); // unchecked image
constexpr UINT C = INDEXTOSTATEIMAGEMASK(2); // checked image
constexpr UINT S = LVIS_SELECTED;

// One expected notification. The defaults fit the common case, a state change that is not nested,
// so most rows give just item, old state and new state. Depth 2 means it was sent while the
// handler of another one was still running.
struct Change {
  int item;
  UINT oldState;
  UINT newState;
  int depth = 1;
  UINT changed = LVIF_STATE;
};

// One row of the table. The list is created with both styles and filled with the given number of
// items, then setup runs. Only what act causes is compared with expected, so setup may send
// notifications freely.
struct Case {
  const char* name;
  DWORD exStyle;
  DWORD style;
  int items;
  std::function<void(CListCtrl&)> setup;
  std::function<void(CListCtrl&)> act;
  std::vector<Change> expected;
  /// Runs in the parent for every notification (a handler's own change).
  std::function<void(CListCtrl&, const Received&)> react = nullptr;
};

void None(CListCtrl&) {}

// A local static is built on the first call, so the table does not depend on the order in which
// globals are initialized.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a new item in a list with check boxes first gets the unchecked image",
       LVS_EX_CHECKBOXES,
       0,
       0,
       None,
       [](CListCtrl& l) { l.InsertItem(0, u"a"); },
       {{0, 0, U}}},
      {"a new item in a plain list sends nothing",
       0,
       0,
       0,
       None,
       [](CListCtrl& l) { l.InsertItem(0, u"a"); },
       {}},
      {"an item inserted before others is reported at its own index",
       LVS_EX_CHECKBOXES,
       0,
       2,
       None,
       [](CListCtrl& l) { l.InsertItem(1, u"between"); },
       {{1, 0, U}}},
      {"an inserted item given a checked state: unchecked image first, then checked",
       LVS_EX_CHECKBOXES,
       0,
       0,
       None,
       [](CListCtrl& l) {
         // LVIF_STATE makes the call use the state argument, and the mask limits it to the image
         // bits. The item still starts with the unchecked image, so there are two changes: 0 to U,
         // then U to C.
         l.InsertItem(LVIF_TEXT | LVIF_STATE, 0, u"a", C, LVIS_STATEIMAGEMASK, 0, 0);
       },
       {{0, 0, U}, {0, U, C}}},
      {"SetCheck checks",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.SetCheck(0); },
       {{0, U, C}}},
      {"SetCheck(FALSE) unchecks",
       LVS_EX_CHECKBOXES,
       0,
       1,
       [](CListCtrl& l) { l.SetCheck(0); },
       [](CListCtrl& l) { l.SetCheck(0, FALSE); },
       {{0, C, U}}},
      {"setting the state an item has sends nothing",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.SetCheck(0, FALSE); },
       {}},
      {"a user's check is the same change as SetCheck",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.UserCheck(0); },
       {{0, U, C}}},
      {"a user's uncheck is the same change as SetCheck(FALSE)",
       LVS_EX_CHECKBOXES,
       0,
       1,
       [](CListCtrl& l) { l.SetCheck(0); },
       [](CListCtrl& l) { l.UserCheck(0, false); },
       {{0, C, U}}},
      {"old and new state are the whole state, selection included",
       LVS_EX_CHECKBOXES,
       0,
       1,
       [](CListCtrl& l) { l.SetItemState(0, S, S); },
       [](CListCtrl& l) { l.SetCheck(0); },
       {{0, U | S, C | S}}},
      {"a programmatic selection",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.SetItemState(0, S, S); },
       {{0, U, U | S}}},
      {"a user's click selects only that item, deselecting the others first",
       0,
       0,
       3,
       [](CListCtrl& l) {
         // Without LVS_SINGLESEL both selections stay. The click on item 1 then has two items to
         // deselect, in index order, before it selects its own: three notifications.
         l.SetItemState(0, S, S);
         l.SetItemState(2, S, S);
       },
       [](CListCtrl& l) { l.UserSelect(1); },
       {{0, S, 0}, {2, S, 0}, {1, 0, S}}},
      {"a user's control-click toggles one item",
       0,
       0,
       2,
       [](CListCtrl& l) { l.SetItemState(0, S, S); },
       [](CListCtrl& l) { l.UserSelect(0, UserSelectMode::Toggle); },
       {{0, S, 0}}},
      {"a user's extending click adds an item",
       0,
       0,
       2,
       [](CListCtrl& l) { l.SetItemState(0, S, S); },
       [](CListCtrl& l) { l.UserSelect(1, UserSelectMode::Add); },
       {{1, 0, S}}},
      {"a single-selection list deselects the selected item first",
       0,
       LVS_SINGLESEL,
       2,
       [](CListCtrl& l) { l.SetItemState(0, S, S); },
       [](CListCtrl& l) { l.SetItemState(1, S, S); },
       {{0, S, 0}, {1, 0, S}}},
      {"turning check boxes on gives every item its unchecked image",
       0,
       0,
       2,
       None,
       [](CListCtrl& l) { l.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT); },
       {{0, 0, U}, {1, 0, U}}},
      {"item -1 changes every item",
       LVS_EX_CHECKBOXES,
       0,
       2,
       None,
       [](CListCtrl& l) { l.SetItemState(-1, C, LVIS_STATEIMAGEMASK); },
       {{0, U, C}, {1, U, C}}},
      {"changing an item's text reports the text field, not the state",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.SetItemText(0, 0, u"renamed"); },
       {{0, 0, 0, 1, LVIF_TEXT}}},
      {"changing an item's data reports the data field",
       0,
       0,
       1,
       None,
       [](CListCtrl& l) { l.SetItemData(0, 42); },
       {{0, 0, 0, 1, LVIF_PARAM}}},
      {"a sub-item's text or an unchanged text sends nothing",
       0,
       0,
       1,
       None,
       [](CListCtrl& l) {
         // Column 1 is a sub-item. The second call writes the very text the test loop gave item 0
         // when it inserted it, so nothing changes.
         l.SetItemText(0, 1, u"second");
         l.SetItemText(0, 0, u"item 0");
       },
       {}},
      {"deleting items sends nothing",
       LVS_EX_CHECKBOXES,
       0,
       2,
       None,
       [](CListCtrl& l) { l.DeleteAllItems(); },
       {}},
      {"a handler that unchecks again gets the nested notification inside its own",
       LVS_EX_CHECKBOXES,
       0,
       1,
       None,
       [](CListCtrl& l) { l.UserCheck(0); },
       {{0, U, C, 1}, {0, C, U, 2}},
       [](CListCtrl& l, const Received& r) {
         // Reacts to the user's check only. UserCheck sends U to C at depth 1; the SetCheck below
         // sends C to U at depth 2, where the index is 1, so the handler stops there. The outer
         // notification is recorded first, although its handler finishes last.
         if (r.depth == 1 && STATEIMAGEMASKTOINDEX(r.newState) == 2)
           l.SetCheck(r.item, FALSE);
       }},
  };
  return cases;
}

TEST(ListItemChanged, NotifiesEveryStateChangeAsTheTableSays) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Declared before the list, so the list is destroyed while its parent still exists.
    RecordingParent parent;
    CListCtrl list;
    list.Create(WS_VISIBLE | LVS_REPORT | c.style, CRect{0, 0, 100, 100}, &parent, testres::kList);
    // Set before the items are inserted, so in a check box list every item starts out with the
    // image U that the rows expect as old state.
    list.SetExtendedStyle(c.exStyle);
    // The text is built from a single digit, so the names hold for up to ten items: "item 0" to
    // "item 9".
    for (int i = 0; i < c.items; ++i)
      list.InsertItem(i, (u"item " + std::u16string(1, char16_t(u'0' + i))).c_str());
    c.setup(list);
    // Drops what filling the list and setup sent. The reaction is installed only after this, so it
    // cannot interfere with the setup either.
    parent.received.clear();
    if (c.react)
      parent.react = [&](const Received& r) { c.react(list, r); };
    c.act(list);
    const auto got = parent.OfCode(LVN_ITEMCHANGED);
    // Must be an ASSERT, since the loop below indexes expected by the same number. A wrong count
    // leaves the whole test, so the rows after it are not run.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("notification " + std::to_string(i));
      EXPECT_EQ(got[i].id, testres::kList);
      EXPECT_EQ(got[i].changed, c.expected[i].changed);
      EXPECT_EQ(got[i].item, c.expected[i].item);
      EXPECT_EQ(got[i].oldState, c.expected[i].oldState);
      EXPECT_EQ(got[i].newState, c.expected[i].newState);
      EXPECT_EQ(got[i].depth, c.expected[i].depth);
    }
  }
}

TEST(ListItemChanged, NestedChangeLeavesTheHandlersStateAndTheOuterRecordIntact) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  list.InsertItem(0, u"broken source");
  std::vector<UINT> seenInHandler;
  // Installed after the insertion, so the new item's first unchecked image is not in
  // seenInHandler.
  parent.react = [&](const Received& r) {
    // Read before the handler changes anything. The outer call therefore stores C, then its
    // SetCheck runs this lambda again, which stores U.
    seenInHandler.push_back(list.GetItemState(r.item, LVIS_STATEIMAGEMASK));
    if (r.depth == 1)
      list.SetCheck(r.item, FALSE);
  };
  list.UserCheck(0);
  EXPECT_EQ(list.GetCheck(0), FALSE);
  // The outer handler saw the checked item; the nested one the unchecked.
  EXPECT_EQ(seenInHandler, (std::vector<UINT>{C, U}));
}

TEST(ListItemChanged, NotificationCarriesTheItemData) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  // LVIF_PARAM makes the call store the last argument as item data. The list has no check boxes,
  // so the insertion itself sends nothing and the selection below is the single notification.
  list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, u"a", 0, 0, 0, 4711);
  list.SetItemState(0, S, S);
  ASSERT_EQ(parent.OfCode(LVN_ITEMCHANGED).size(), 1u);
  EXPECT_EQ(parent.OfCode(LVN_ITEMCHANGED)[0].lParam, 4711);
}

} // namespace

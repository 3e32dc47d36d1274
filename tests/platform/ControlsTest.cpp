// The window model and the simple controls: combo, button, edit, list odds and ends;
// user actions, refusals, rectangles and the observer hook.

#include "TestResources.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CEdit.h"
#include "platform/CListCtrl.h"
#include "platform/CStatic.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(ComboBox, SetCurSelSendsNothingAndAUsersChoiceSendsSelChange) {
  RecordingParent parent;
  CComboBox combo;
  combo.Create(WS_VISIBLE, CRect{}, &parent, testres::kCombo);
  EXPECT_EQ(combo.AddString(u"Column"), 0);
  EXPECT_EQ(combo.AddString(u"Table"), 1);
  // Adding entries selects none of them, so the combo still reports CB_ERR.
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);

  EXPECT_EQ(combo.SetCurSel(1), 1);
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_TRUE(parent.received.empty());

  // Neither a valid index nor CB_ERR, which is -1, so a handler that never ran cannot pass for one
  // that read a selection.
  int selectionSeenByHandler = -2;
  parent.react = [&](const Received&) { selectionSeenByHandler = combo.GetCurSel(); };
  combo.UserSelectEntry(0);
  ASSERT_EQ(parent.received.size(), 1u);
  EXPECT_EQ(parent.received[0].message, WM_COMMAND);
  EXPECT_EQ(parent.received[0].code, CBN_SELCHANGE);
  EXPECT_EQ(parent.received[0].id, testres::kCombo);
  EXPECT_EQ(selectionSeenByHandler, 0); // the handler reads the new selection

  combo.UserSelectEntry(0); // choosing the selected entry again still notifies
  EXPECT_EQ(parent.OfCode(CBN_SELCHANGE).size(), 2u);
  // With two entries the valid indexes are 0 and 1. A user cannot pick what is not there, so the
  // action throws, while the same mistake made from code only returns CB_ERR.
  EXPECT_THROW(combo.UserSelectEntry(2), UserActionRefused);
  // An index out of range clears the selection instead of keeping the old one, though the entries
  // themselves stay.
  EXPECT_EQ(combo.SetCurSel(5), CB_ERR);
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(combo.GetLBText(1), CString(u"Table"));
}

TEST(Button, CheckBoxClickTogglesThenNotifiesAndSetCheckIsSilent) {
  RecordingParent parent;
  CButton check;
  check.Create(u"Qualified", WS_VISIBLE | BS_AUTOCHECKBOX, CRect{}, &parent, testres::kCheck);
  // Starts the box as checked, so the click below must turn it off. A click that always set the
  // check would be caught.
  check.SetCheck(BST_CHECKED);
  EXPECT_TRUE(parent.received.empty());
  int seen = -1;
  // Reads the state from inside the notification, which shows that the toggle happens before the
  // parent is told.
  parent.react = [&](const Received&) { seen = check.GetCheck(); };
  check.UserClick();
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(seen, BST_UNCHECKED);
  ASSERT_EQ(parent.OfCode(BN_CLICKED).size(), 1u);
  EXPECT_EQ(parent.received[0].id, testres::kCheck);

  CButton push;
  push.Create(u"All", WS_VISIBLE | BS_PUSHBUTTON, CRect{}, &parent, testres::kAll);
  push.UserClick();
  // A push button has no check state to toggle; its click only notifies.
  EXPECT_EQ(push.GetCheck(), BST_UNCHECKED);
  // The parent is shared by both buttons, so the count includes the click on the check box.
  EXPECT_EQ(parent.OfCode(BN_CLICKED).size(), 2u);
  EXPECT_FALSE(push.IsCheckBox());
  EXPECT_TRUE(check.IsCheckBox());
}

// One way to put a button out of a user's reach. The arrange function gets the parent too, because
// some cases disable or hide that and leave the button itself alone.
struct Refusal {
  const char* name;
  std::function<void(CWnd& parent, CButton& button)> arrange;
};

TEST(UserAction, IsRefusedWhereNoUserCouldAct) {
  const Refusal cases[] = {
      {"disabled control", [](CWnd&, CButton& b) { b.EnableWindow(FALSE); }},
      {"hidden control", [](CWnd&, CButton& b) { b.ShowWindow(SW_HIDE); }},
      {"disabled parent", [](CWnd& p, CButton&) { p.EnableWindow(FALSE); }},
      {"hidden parent", [](CWnd& p, CButton&) { p.ShowWindow(SW_HIDE); }},
      {"no window", [](CWnd&, CButton& b) { b.DestroyWindow(); }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parent and button for each case, so a disabled or destroyed window does not carry over
    // into the next.
    RecordingParent parent;
    CButton button;
    button.Create(u"Next", WS_VISIBLE, CRect{}, &parent, testres::kNext);
    c.arrange(parent, button);
    EXPECT_THROW(button.UserClick(), UserActionRefused);
    // The refusal must come before any notification; a throw after the parent was told would still
    // change the program under test.
    EXPECT_TRUE(parent.received.empty());
  }
}

TEST(Edit, UserTypingNotifiesAndReadOnlyRefuses) {
  RecordingParent parent;
  CEdit edit;
  edit.Create(WS_VISIBLE, CRect{}, &parent, testres::kEdit);
  edit.SetWindowText(u"set by code");
  // Text set by code sends nothing through this parent, unlike typing, so a handler can fill the
  // edit without hearing its own change.
  EXPECT_TRUE(parent.received.empty());
  edit.UserType(u"typed");
  // Typing replaces the whole text rather than adding to it, and it counts as one change however
  // many characters it has.
  EXPECT_EQ(edit.GetWindowText(), CString(u"typed"));
  EXPECT_EQ(parent.OfCode(EN_CHANGE).size(), 1u);
  edit.SetReadOnly();
  EXPECT_THROW(edit.UserType(u"more"), UserActionRefused);
  // The refused typing left the text as it was.
  EXPECT_EQ(edit.GetWindowText(), CString(u"typed"));
}

// Records the client sizes passed to OnSize, so a test can tell a move from a resize.
class SizeWatcher : public CWnd {
public:
  std::vector<CSize> sizes;

protected:
  void OnSize(UINT, int cx, int cy) override { sizes.push_back(CSize{cx, cy}); }
};

TEST(Window, RectangleIsInParentCoordinatesAndResizingCallsOnSize) {
  RecordingParent parent;
  SizeWatcher child;
  child.CreateEx(&parent, 5, u"", CRect{10, 20, 110, 70}, WS_VISIBLE | WS_CHILD);
  EXPECT_EQ(child.GetWindowRect(), (CRect{10, 20, 110, 70}));
  // The client rectangle starts at 0, 0 and keeps only the size: 110 - 10 = 100 and 70 - 20 = 50.
  EXPECT_EQ(child.GetClientRect(), (CRect{0, 0, 100, 50}));
  child.MoveWindow(CRect{0, 0, 100, 50}); // moved, same size
  EXPECT_TRUE(child.sizes.empty());
  // This form takes a position and a size, not edges, so 5, 5, 200, 80 ends at right 205 and
  // bottom 85.
  child.MoveWindow(5, 5, 200, 80);
  EXPECT_EQ(child.GetWindowRect(), (CRect{5, 5, 205, 85}));
  ASSERT_EQ(child.sizes.size(), 1u);
  EXPECT_EQ(child.sizes[0], (CSize{200, 80}));
  EXPECT_EQ(parent.GetDlgItem(5), &child);
  EXPECT_EQ(child.GetParent(), &parent);
}

TEST(Window, EnableAndShowReportThePreviousStateAsTheClassicApiDoes) {
  RecordingParent parent;
  CStatic text;
  text.Create(u"caption", WS_VISIBLE, CRect{}, &parent, 1498);
  // EnableWindow returns whether the window was disabled before, and ShowWindow whether it was
  // visible before, so the two results read in opposite senses.
  EXPECT_EQ(text.EnableWindow(FALSE), FALSE); // was enabled
  EXPECT_EQ(text.EnableWindow(TRUE), TRUE);   // was disabled
  EXPECT_EQ(text.ShowWindow(SW_HIDE), TRUE);  // was visible
  EXPECT_FALSE(text.IsWindowVisible());
  text.ShowWindow(SW_SHOW);
  parent.ShowWindow(SW_HIDE);
  // The window's own flag stays set while its parent is hidden. Only the second query takes the
  // parent into account.
  EXPECT_TRUE(text.IsVisibleFlag());
  EXPECT_FALSE(text.IsWindowVisible()); // a hidden parent hides its children
}

// Listens to window events for as long as it lives: the constructor registers it and the
// destructor takes it off again, so no event reaches a dead observer. Events of all windows land
// in one vector.
class EventLog : public WindowObserver {
public:
  EventLog() { CWnd::AddObserver(this); }
  ~EventLog() override { CWnd::RemoveObserver(this); }
  std::vector<WindowEvent> events;
  void OnWindowEvent(const WindowEvent& e) override { events.push_back(e); }
  // Filters by window and keeps the order of arrival, which the test compares as a whole.
  std::vector<WindowChange> ChangesOf(const CWnd* w) const {
    std::vector<WindowChange> out;
    for (const auto& e : events)
      if (e.window == w)
        out.push_back(e.change);
    return out;
  }
};

TEST(Window, ObserverSeesEveryChange) {
  RecordingParent parent;
  EventLog log;
  CListCtrl list;
  // Comes after the log has been registered; otherwise the Created event would be missed.
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  list.SetWindowText(u"x");
  list.EnableWindow(FALSE);
  list.EnableWindow(TRUE);
  list.ShowWindow(SW_HIDE);
  list.MoveWindow(CRect{1, 1, 2, 2});
  list.InsertColumn(0, u"Name");
  list.InsertItem(0, u"a");
  list.SetItemText(0, 1, u"b");
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED); // no change, no event
  list.DestroyWindow();
  using W = WindowChange;
  // Disabling and enabling give one event each, and the repeated selection gives none. Destroying
  // a list that still holds an item announces the removal before Destroyed.
  EXPECT_EQ(
      log.ChangesOf(&list),
      (std::vector<W>{W::Created, W::Text, W::Enabled, W::Enabled, W::Visible, W::Rect, W::Columns,
                      W::Items, W::ItemText, W::ItemState, W::ItemsRemoving, W::Destroyed}));
  // Counted from 0, event 9 is ItemState, and its index names the item that changed. The position
  // holds only while the list is the sole source of events here.
  EXPECT_EQ(log.events[9].index, 0);
}

TEST(ListCtrl, ColumnsItemsAndSelectionIteration) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE | LVS_REPORT, CRect{}, &parent, testres::kList);
  EXPECT_EQ(list.InsertColumn(0, u"Old", LVCFMT_LEFT, 300, 1), 0);
  EXPECT_EQ(list.InsertColumn(1, u"New", LVCFMT_LEFT, 300, 11), 1);
  // The sub-item number is stored as given and is independent of the column's position, here 11
  // for column 1.
  EXPECT_EQ(list.GetColumnInfo(1).subItem, 11);
  EXPECT_EQ(list.GetColumnInfo(0).heading, CString(u"Old"));
  EXPECT_EQ(list.GetColumnWidth(1), 300);
  for (int i = 0; i < 4; ++i)
    list.InsertItem(i, u"x");
  list.SetItemText(2, 1, u"second column");
  EXPECT_EQ(list.GetItemText(2, 1), CString(u"second column"));
  // A sub-item that was never set reads as empty text and is no error.
  EXPECT_EQ(list.GetItemText(2, 5), CString());
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  std::vector<int> visited;
  // GetNextSelectedItem returns the current item and moves the position on; the position becomes
  // null after the last one, which ends the loop.
  for (POSITION p = list.GetFirstSelectedItemPosition(); p;)
    visited.push_back(list.GetNextSelectedItem(p));
  EXPECT_EQ(visited, (std::vector<int>{1, 3}));
  EXPECT_EQ(list.GetSelectedItems(), visited);
  EXPECT_EQ(list.GetCheck(0), -1); // no state image: neither checked nor unchecked
}

// The third argument is the value given to SortItems; nonzero reverses the order. The values are
// compared and not subtracted, since a difference of two LPARAMs need not fit in an int.
int CompareData(LPARAM a, LPARAM b, LPARAM descending) {
  const int order = a < b ? -1 : (a > b ? 1 : 0);
  return descending ? -order : order;
}

TEST(ListCtrl, SortingHookOrdersByDataAndColumnClickNotifies) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  list.InsertColumn(0, u"Name");
  const int data[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i)
    list.InsertItem(LVIF_TEXT | LVIF_PARAM, i, u"x", 0, 0, 0, data[i]);
  // Passes 1 for descending, so the data 3, 1, 2 becomes 3, 2, 1. The first and last items are
  // enough to show it.
  list.SortItems(&CompareData, 1);
  EXPECT_EQ(list.GetItemData(0), 3u);
  EXPECT_EQ(list.GetItemData(2), 1u);
  list.UserClickColumn(0);
  EXPECT_EQ(parent.OfCode(LVN_COLUMNCLICK).size(), 1u);
  // Only column 0 exists, so there is no header at 1 to click.
  EXPECT_THROW(list.UserClickColumn(1), UserActionRefused);
}

TEST(ListCtrl, DoubleClickReturnsTheResultTheHandlerSet) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  list.InsertItem(0, u"a");
  // The parent hands this value back as the result of the notification, and the double click
  // returns it to the test.
  parent.result = 1;
  EXPECT_EQ(list.UserDoubleClick(0), 1);
  parent.result = 0;
  EXPECT_EQ(list.UserDoubleClick(), 0);
  EXPECT_EQ(parent.OfCode(NM_DBLCLK).size(), 2u);
}

TEST(ListCtrl, UserCheckNeedsCheckBoxes) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  list.InsertItem(0, u"a");
  // Item 0 exists, so the refusal is due to the missing check box style alone.
  EXPECT_THROW(list.UserCheck(0), UserActionRefused);
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  // The style is on now, but the list has one item, so index 1 is refused.
  EXPECT_THROW(list.UserCheck(1), UserActionRefused);
  list.UserCheck(0);
  EXPECT_EQ(list.GetCheck(0), TRUE);
}

} // namespace

// What observers learn of item changes: an insertion, a removal and a reset
// are told apart, and items are announced before they go, so that a view
// holding item handles can let go of them in time. EndDialog reaches the
// driver, so that a driver with an event loop can end it.

#include "TestResources.h"
#include "platform/TestUiDriver.h"
#include "platform/Toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Records the Items and ItemsRemoving events of one window as text: "+1"
/// inserted at 1, "-1" removed at 1, "?1" about to remove 1, "*" reset;
/// tree items are named by their text ("+A", "-<root>", "?A").
class ItemsRecorder : public WindowObserver {
public:
  explicit ItemsRecorder(CWnd& window) : m_window(window) { CWnd::AddObserver(this); }
  ~ItemsRecorder() override { CWnd::RemoveObserver(this); }

  void OnWindowEvent(const WindowEvent& event) override {
    if (event.window != &m_window)
      return;
    if (event.change == WindowChange::ItemsRemoving)
      events.push_back("?" + Name(event));
    if (event.change != WindowChange::Items)
      return;
    switch (event.edit) {
    case ItemsEdit::Inserted:
      events.push_back("+" + Name(event));
      break;
    case ItemsEdit::Removed:
      events.push_back("-" + Name(event));
      break;
    case ItemsEdit::Reset:
      events.push_back("*" + (event.treeItem ? Name(event) : std::string()));
      break;
    case ItemsEdit::None:
      events.push_back("Items without an edit");
      break;
    }
  }

  std::vector<std::string> events;

private:
  std::string Name(const WindowEvent& event) const {
    if (auto* tree = dynamic_cast<CTreeCtrl*>(&m_window)) {
      if (event.index >= 0)
        return "index on a tree";
      if (!event.treeItem)
        return "<root>";
      // A removed item is gone: a name must come from a live item.
      return tree->IsItem(event.treeItem) ? tree->GetItemText(event.treeItem).ToUtf8()
                                          : "<dangling>";
    }
    return event.index < 0 ? std::string("<all>") : std::to_string(event.index);
  }

  CWnd& m_window;
};

using Events = std::vector<std::string>;

TEST(ItemsEdit, ListTellsInsertionRemovalAndResetApart) {
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
  ItemsRecorder recorder(list);
  list.InsertItem(0, u"a");
  list.InsertItem(0, u"b");
  list.DeleteItem(1);
  list.InsertItem(5, u"c");
  list.SortItems([](LPARAM, LPARAM, LPARAM) { return 0; }, 0);
  list.DeleteAllItems();
  list.DeleteAllItems(); // nothing left: nothing to say
  EXPECT_EQ(recorder.events, (Events{"+0", "+0", "?1", "-1", "+1", "*", "?<all>", "*"}));
}

TEST(ItemsEdit, ComboTellsInsertionRemovalAndResetApart) {
  CComboBox combo;
  combo.Create(WS_VISIBLE, CRect{0, 0, 100, 20}, nullptr, 1);
  ItemsRecorder recorder(combo);
  combo.AddString(u"a");
  combo.InsertString(0, u"b");
  combo.DeleteString(0);
  combo.ResetContent();
  EXPECT_EQ(recorder.events, (Events{"+0", "+0", "?0", "-0", "?<all>", "*"}));
}

TEST(ItemsEdit, TreeAnnouncesItemsBeforeTheyGoAndNamesTheParentAfter) {
  CTreeCtrl tree;
  tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
  ItemsRecorder recorder(tree);
  HTREEITEM a = tree.InsertItem(u"A");
  HTREEITEM b = tree.InsertItem(u"B", a);
  tree.InsertItem(u"C", a);
  tree.SortChildren(a);
  tree.DeleteItem(b);
  tree.DeleteItem(a);
  tree.InsertItem(u"D");
  tree.DeleteAllItems();
  EXPECT_EQ(recorder.events,
            (Events{"+A", "+B", "+C", "*A", "?B", "-A", "?A", "-<root>", "+D", "?<root>", "*"}));
}

TEST(ItemsEdit, DestroyingAControlAnnouncesItsItems) {
  CTreeCtrl tree;
  tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
  tree.InsertItem(u"A");
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 2);
  list.InsertItem(0, u"a");
  ItemsRecorder treeRecorder(tree);
  ItemsRecorder listRecorder(list);
  tree.DestroyWindow();
  list.DestroyWindow();
  EXPECT_EQ(treeRecorder.events, (Events{"?<root>"}));
  EXPECT_EQ(listRecorder.events, (Events{"?<all>"}));
}

/// Records every event of one tree, with the data of the item it names as
/// the event arrives.
class TreeEventRecorder : public WindowObserver {
public:
  explicit TreeEventRecorder(CTreeCtrl& tree) : m_tree(tree) { CWnd::AddObserver(this); }
  ~TreeEventRecorder() override { CWnd::RemoveObserver(this); }
  void OnWindowEvent(const WindowEvent& event) override {
    if (event.window != &m_tree)
      return;
    std::string text = std::to_string(static_cast<int>(event.change));
    if (event.treeItem && m_tree.IsItem(event.treeItem))
      text += " data " + std::to_string(m_tree.GetItemData(event.treeItem));
    events.push_back(text);
  }
  std::vector<std::string> events;

private:
  CTreeCtrl& m_tree;
};

TEST(ItemsEdit, TreeItemInsertedWithItsFieldsIsToldOnceComplete) {
  CTreeCtrl tree;
  tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
  TreeEventRecorder recorder(tree);
  const UINT state = TVIS_EXPANDED | TVIS_SELECTED;
  HTREEITEM a = tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_STATE, CString(u"A"), 0, 0, state,
                                state, 42, TVI_ROOT, TVI_LAST);
  ASSERT_TRUE(tree.IsItem(a));
  EXPECT_EQ(tree.GetItemText(a).ToUtf8(), "A");
  EXPECT_EQ(tree.GetItemData(a), 42u);
  // Selection goes through SelectItem only.
  EXPECT_EQ(tree.GetItemState(a, state), TVIS_EXPANDED);
  EXPECT_TRUE(tree.GetSelectedItems().empty());
  EXPECT_EQ(recorder.events,
            (Events{std::to_string(static_cast<int>(WindowChange::Items)) + " data 42"}));

  // Fields the mask leaves out keep their defaults.
  HTREEITEM b = tree.InsertItem(TVIF_TEXT, CString(u"B"), 3, 4, state, state, 7, a, TVI_LAST);
  int image = -1, selectedImage = -1;
  tree.GetItemImage(b, image, selectedImage);
  EXPECT_EQ(tree.GetItemData(b), 0u);
  EXPECT_EQ(tree.GetItemState(b, state), 0u);
  EXPECT_EQ(image, 0);
  EXPECT_EQ(tree.GetParentItem(b), a);

  tree.DestroyWindow();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.IsItem(a));
  EXPECT_FALSE(tree.IsItem(b));
}

/// Counts DialogEnded calls; the run ends the dialog through its OK button.
class EndCountingDriver : public TestUiDriver {
public:
  void DialogEnded(CDialog& dialog) override {
    ended.push_back(dialog.GetEndResult());
    TestUiDriver::DialogEnded(dialog);
  }
  std::vector<int> ended;
};

TEST(ItemsEdit, EndDialogReachesTheDriverDuringTheRunOnly) {
  testres::Install();
  EndCountingDriver driver;
  ScopedUiDriver use(driver);
  CDialog dialog(testres::kMessage);
  driver.OnModal([](CDialog& d) { FindControl<CButton>(d, IDOK).UserClick(); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(driver.ended, std::vector<int>{IDOK});
  CDialog modeless;
  modeless.Create(testres::kMessage);
  modeless.EndDialog(IDCANCEL);
  EXPECT_EQ(driver.ended, std::vector<int>{IDOK});
}

} // namespace

// Tree view: lazy filling through the expand notification, selection
// notifications (single and multiple), navigation.

#include "TestResources.h"
#include "platform/CTreeCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Fills an item's children only when it first expands, as a repository
/// tree of a million columns must.
class LazyTree : public CTreeCtrl {
public:
  // Counts fills, not children: expanding Sales adds three items and raises this by one.
  int fills = 0;
  // Marks an item that has no children yet as having some. Without the mark it would count as a
  // leaf and its expansion would be refused, as AnItemWithoutChildrenDoesNotExpand shows.
  HTREEITEM AddLazy(LPCTSTR text, HTREEITEM parent = TVI_ROOT) {
    HTREEITEM item = InsertItem(text, parent);
    SetItemHasChildren(item, true);
    return item;
  }

protected:
  bool OnItemExpanding(HTREEITEM item, UINT action) override {
    // The action may also be a collapse, which must add nothing. TVIS_EXPANDEDONCE is still clear
    // at the first expansion and set at later ones, so collapsing and expanding again does not
    // append a second set of children.
    if (action == TVE_EXPAND && !GetItemState(item, TVIS_EXPANDEDONCE)) {
      ++fills;
      const CString base = GetItemText(item);
      // Sales gets Sales.a, Sales.b and Sales.c. These are lazy as well, so the tree can grow one
      // level at a time.
      for (int i = 0; i < 3; ++i)
        AddLazy((base + u"." + std::u16string(1, char16_t(u'a' + i))).GetString(), item);
    }
    // False lets the expansion go on; the parent can still refuse it through its answer to
    // TVN_ITEMEXPANDING.
    return false;
  }
};

struct TreeFixture : ::testing::Test {
  // Declared before the tree and therefore destroyed after it, since the tree is created with a
  // pointer to this window.
  RecordingParent parent;
  LazyTree tree;
  void SetUp() override { tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, &parent, testres::kTree); }
};

TEST_F(TreeFixture, ChildrenAreFilledWhenAnItemFirstExpands) {
  HTREEITEM sales = tree.AddLazy(u"Sales");
  EXPECT_EQ(tree.GetChildItem(sales), nullptr);
  EXPECT_TRUE(tree.ItemHasChildren(sales));
  EXPECT_EQ(tree.GetCount(), 1u);

  EXPECT_TRUE(tree.UserExpand(sales));
  EXPECT_EQ(tree.fills, 1);
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_EQ(tree.GetItemText(tree.GetChildItem(sales)), CString(u"Sales.a"));
  EXPECT_TRUE(tree.GetItemState(sales, TVIS_EXPANDED));

  // The parent hears of the expansion, after the control filled it.
  const auto expanding = parent.OfCode(TVN_ITEMEXPANDING);
  ASSERT_EQ(expanding.size(), 1u);
  EXPECT_EQ(expanding[0].newItem, sales);
  EXPECT_EQ(expanding[0].action, TVE_EXPAND);
  EXPECT_EQ(parent.OfCode(TVN_ITEMEXPANDED).size(), 1u);

  tree.Expand(sales, TVE_COLLAPSE);
  tree.Expand(sales, TVE_EXPAND);
  EXPECT_EQ(tree.fills, 1); // filled once
  EXPECT_EQ(tree.GetCount(), 4u);
  // The user's expansion, the collapse and the second expansion: a collapse is announced with the
  // same code.
  EXPECT_EQ(parent.OfCode(TVN_ITEMEXPANDING).size(), 3u);
}

TEST_F(TreeFixture, AnItemWithoutChildrenDoesNotExpand) {
  HTREEITEM leaf = tree.InsertItem(u"leaf");
  EXPECT_FALSE(tree.UserExpand(leaf));
  EXPECT_FALSE(tree.GetItemState(leaf, TVIS_EXPANDED));
  EXPECT_TRUE(parent.received.empty());
}

TEST_F(TreeFixture, TheParentCanPreventAnExpansion) {
  HTREEITEM sales = tree.AddLazy(u"Sales");
  // RecordingParent gives this answer to each WM_NOTIFY. For TVN_ITEMEXPANDING, TRUE means
  // refusal, so no TVN_ITEMEXPANDED follows.
  parent.result = TRUE;
  EXPECT_FALSE(tree.Expand(sales, TVE_EXPAND));
  EXPECT_FALSE(tree.GetItemState(sales, TVIS_EXPANDED));
  EXPECT_TRUE(parent.OfCode(TVN_ITEMEXPANDED).empty());
}

TEST_F(TreeFixture, SelectionNotifiesWithOldAndNewItem) {
  HTREEITEM a = tree.InsertItem(u"a");
  HTREEITEM b = tree.InsertItem(u"b");
  tree.SelectItem(a);
  tree.UserSelect(b);
  tree.UserSelect(b); // no change, no notification
  const auto changes = parent.OfCode(TVN_SELCHANGED);
  // Three calls make two changes. The action tells a selection made in code (TVC_UNKNOWN) from a
  // click (TVC_BYMOUSE).
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].oldItem, nullptr);
  EXPECT_EQ(changes[0].newItem, a);
  EXPECT_EQ(changes[0].action, TVC_UNKNOWN);
  EXPECT_EQ(changes[1].oldItem, a);
  EXPECT_EQ(changes[1].newItem, b);
  EXPECT_EQ(changes[1].action, TVC_BYMOUSE);
  EXPECT_EQ(tree.GetSelectedItem(), b);
  EXPECT_EQ(tree.GetSelectedItems(), (std::vector<HTREEITEM>{b}));
  EXPECT_FALSE(tree.GetItemState(a, TVIS_SELECTED));
}

TEST_F(TreeFixture, MultipleSelectionTogglesItemsInTreeOrder) {
  tree.SetMultipleSelection(true);
  HTREEITEM a = tree.InsertItem(u"a");
  HTREEITEM a1 = tree.InsertItem(u"a1", a);
  HTREEITEM b = tree.InsertItem(u"b");
  // Picked in the order b, a1, a, but reported as a, a1, b: a child follows its parent and
  // precedes the parent's next sibling.
  tree.UserSelect(b);
  tree.UserSelect(a1, UserSelectMode::Toggle);
  tree.UserSelect(a, UserSelectMode::Add);
  EXPECT_EQ(tree.GetSelectedItems(), (std::vector<HTREEITEM>{a, a1, b}));
  tree.UserSelect(a1, UserSelectMode::Toggle);
  EXPECT_EQ(tree.GetSelectedItems(), (std::vector<HTREEITEM>{a, b}));
  // b selected, a1 added, a added, a1 removed: one notification for each step.
  EXPECT_EQ(parent.OfCode(TVN_SELCHANGED).size(), 4u);
  tree.UserSelect(a); // a plain click selects only a
  EXPECT_EQ(tree.GetSelectedItems(), (std::vector<HTREEITEM>{a}));
}

TEST_F(TreeFixture, DeletingTheSelectedItemClearsTheCaretWithANotification) {
  HTREEITEM a = tree.InsertItem(u"a");
  HTREEITEM a1 = tree.InsertItem(u"a1", a);
  tree.SelectItem(a1);
  // Drops the notification of SelectItem, so that the one counted below comes from the deletion.
  parent.received.clear();
  tree.DeleteItem(a);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.IsItem(a1));
  const auto changes = parent.OfCode(TVN_SELCHANGED);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].oldItem, a1);
  EXPECT_EQ(changes[0].newItem, nullptr);
}

TEST_F(TreeFixture, NavigationAndInsertionPlaces) {
  // The top level grows from b to a, b, then to a, b, c, as TVI_SORT places c by its text, and
  // last to a, b, bb, c, as bb goes right behind the item passed.
  HTREEITEM b = tree.InsertItem(u"b");
  HTREEITEM a = tree.InsertItem(u"a", TVI_ROOT, TVI_FIRST);
  HTREEITEM c = tree.InsertItem(u"c", TVI_ROOT, TVI_SORT);
  HTREEITEM bb = tree.InsertItem(u"bb", TVI_ROOT, b);
  EXPECT_EQ(tree.GetRootItem(), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), b);
  EXPECT_EQ(tree.GetNextSiblingItem(b), bb);
  EXPECT_EQ(tree.GetNextSiblingItem(bb), c);
  EXPECT_EQ(tree.GetPrevSiblingItem(c), bb);
  HTREEITEM child = tree.InsertItem(u"child", b);
  EXPECT_EQ(tree.GetParentItem(child), b);
  EXPECT_EQ(tree.GetParentItem(b), nullptr);
  EXPECT_EQ(tree.GetNextItem(b, TVGN_CHILD), child);
  EXPECT_EQ(tree.FindChild(TVI_ROOT, u"bb"), bb);
  EXPECT_EQ(tree.FindChild(b, u"nothing"), nullptr);
  tree.SetItemData(child, 99);
  EXPECT_EQ(tree.GetItemData(child), 99u);
}

TEST_F(TreeFixture, DoubleClickReturnsTheHandlersResult) {
  parent.result = 1;
  EXPECT_EQ(tree.UserDoubleClick(), 1);
  ASSERT_EQ(parent.OfCode(NM_DBLCLK).size(), 1u);
  EXPECT_EQ(parent.OfCode(NM_DBLCLK)[0].id, testres::kTree);
}

TEST(TreeItems, HandlesStayValidExactlyWhileTheirItemsLive) {
  // Enough items for several of the tree's blocks; deleted ones are no
  // items, whether their places are taken again or every item goes.
  CTreeCtrl tree;
  tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
  std::vector<HTREEITEM> parents, children;
  // Child c of parent p is children[p * 25 + c], and 40 + 40 * 25 makes 1040 items. The indexes
  // below rest on this: 999 is 39 * 25 + 24, so children[999] is C24 under P39.
  for (int p = 0; p < 40; ++p) {
    parents.push_back(tree.InsertItem(CString::FromUtf8("P" + std::to_string(p))));
    for (int c = 0; c < 25; ++c)
      children.push_back(
          tree.InsertItem(CString::FromUtf8("C" + std::to_string(c)), parents.back()));
  }
  ASSERT_EQ(tree.GetCount(), 1040u);
  // Every handle is found in its block, wherever the blocks lie; a pointer
  // into an item is no handle.
  for (HTREEITEM item : children)
    ASSERT_TRUE(tree.IsItem(item));
  EXPECT_FALSE(
      tree.IsItem(reinterpret_cast<HTREEITEM>(reinterpret_cast<char*>(children[500]) + 1)));
  EXPECT_EQ(tree.GetItemText(children[999]).ToUtf8(), "C24");
  EXPECT_EQ(tree.GetParentItem(children[999]), parents[39]);

  tree.DeleteItem(parents[3]); // with its 25 children
  // 1040 less one parent and 25 children. children[75] to children[99] are gone, while
  // children[100] is C0 of parents[4] and must be untouched.
  EXPECT_EQ(tree.GetCount(), 1014u);
  EXPECT_FALSE(tree.IsItem(parents[3]));
  EXPECT_FALSE(tree.IsItem(children[75]));
  EXPECT_TRUE(tree.IsItem(children[100]));
  EXPECT_EQ(tree.GetItemText(children[100]).ToUtf8(), "C0");

  // New items take freed places: fresh text and data, no children.
  HTREEITEM again = tree.InsertItem(u"Again");
  EXPECT_EQ(tree.GetCount(), 1015u);
  EXPECT_EQ(tree.GetItemText(again).ToUtf8(), "Again");
  EXPECT_EQ(tree.GetItemData(again), 0u);
  EXPECT_EQ(tree.GetChildItem(again), nullptr);

  // A handle that is no item's start is no item either.
  EXPECT_FALSE(tree.IsItem(reinterpret_cast<HTREEITEM>(reinterpret_cast<char*>(again) + 1)));

  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_FALSE(tree.IsItem(children[100]));
  EXPECT_FALSE(tree.IsItem(again));
  // Inserted only after the old handles were checked: a new item can take a freed place, and an
  // old handle to that place would then name a live item again.
  HTREEITEM fresh = tree.InsertItem(u"Fresh");
  EXPECT_TRUE(tree.IsItem(fresh));
  EXPECT_EQ(tree.GetRootItem(), fresh);
}

} // namespace

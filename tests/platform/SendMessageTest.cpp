// SendMessageW and the other C-style free functions.

#include "TestResources.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CListCtrl.h"
#include "platform/CTreeCtrl.h"

#include <gtest/gtest.h>

namespace {

// Message parameters are integers, so structures, strings and item handles travel as their
// address.
LPARAM P(const void* p) {
  return reinterpret_cast<LPARAM>(p);
}

TEST(SendMessage, ListMessagesActAndNotifyLikeTheMethods) {
  RecordingParent parent;
  CListCtrl list;
  list.Create(WS_VISIBLE, CRect{}, &parent, testres::kList);
  HWND h = list.m_hWnd;
  // wParam is the mask of style bits to change and lParam their new values; the answer is the
  // previous style, here 0. The next call masks another bit, so the check boxes stay on.
  EXPECT_EQ(SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES), 0);
  SendMessageW(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(h, LVM_GETEXTENDEDLISTVIEWSTYLE)),
            LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  for (int i = 0; i < 3; ++i)
    list.InsertItem(i, u"x");
  EXPECT_EQ(SendMessageW(h, LVM_GETITEMCOUNT), 3);

  LVITEMW item;
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(2);
  // With check boxes on, each insertion above sent a notification of its own. They are dropped
  // here so that the counts below start at zero.
  parent.received.clear();
  EXPECT_EQ(SendMessageW(h, LVM_SETITEMSTATE, 1, P(&item)), TRUE);
  EXPECT_EQ(list.GetCheck(1), TRUE);
  EXPECT_EQ(parent.OfCode(LVN_ITEMCHANGED).size(), 1u);
  EXPECT_EQ(static_cast<UINT>(SendMessageW(h, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK)),
            INDEXTOSTATEIMAGEMASK(2));

  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  // The index travels in an unsigned WPARAM, hence the cast. As with SetItemState, -1 stands for
  // every item.
  SendMessageW(h, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), P(&item)); // every item
  EXPECT_EQ(SendMessageW(h, LVM_GETSELECTEDCOUNT), 3);
  // The search starts after the item given, so item 0 is skipped although it is selected too.
  EXPECT_EQ(SendMessageW(h, LVM_GETNEXTITEM, 0, LVNI_SELECTED), 1);
  // One from checking item 1 plus three from selecting all items; the record was not cleared in
  // between.
  EXPECT_EQ(parent.OfCode(LVN_ITEMCHANGED).size(), 4u);

  EXPECT_EQ(SendMessageW(h, LVM_DELETEITEM, 0), TRUE);
  EXPECT_EQ(SendMessageW(h, LVM_DELETEALLITEMS), TRUE);
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(SendMessage, TreeMessagesActLikeTheMethods) {
  RecordingParent parent;
  CTreeCtrl tree;
  tree.Create(WS_VISIBLE, CRect{}, &parent, testres::kTree);
  HTREEITEM a = tree.InsertItem(u"a");
  HTREEITEM a1 = tree.InsertItem(u"a1", a);
  HWND h = tree.m_hWnd;
  // Counts items on all levels, not just the roots.
  EXPECT_EQ(SendMessageW(h, TVM_GETCOUNT), 2);
  EXPECT_EQ(SendMessageW(h, TVM_GETNEXTITEM, TVGN_ROOT, 0), P(a));
  EXPECT_EQ(SendMessageW(h, TVM_GETNEXTITEM, TVGN_CHILD, P(a)), P(a1));
  EXPECT_EQ(SendMessageW(h, TVM_EXPAND, TVE_EXPAND, P(a)), TRUE);
  EXPECT_EQ(static_cast<UINT>(
                SendMessageW(h, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(a), TVIS_EXPANDED)),
            TVIS_EXPANDED);
  EXPECT_EQ(SendMessageW(h, TVM_SELECTITEM, TVGN_CARET, P(a1)), TRUE);
  EXPECT_EQ(SendMessageW(h, TVM_GETNEXTITEM, TVGN_CARET, 0), P(a1));
  // Inserting and expanding do not move the selection, so only TVM_SELECTITEM is reported.
  EXPECT_EQ(parent.OfCode(TVN_SELCHANGED).size(), 1u);
  EXPECT_EQ(SendMessageW(h, TVM_DELETEITEM, 0, P(TVI_ROOT)), TRUE);
  EXPECT_EQ(tree.GetCount(), 0u);
}

TEST(SendMessage, ButtonComboAndWindowMessages) {
  RecordingParent parent;
  CButton check;
  check.Create(u"c", WS_VISIBLE | BS_AUTOCHECKBOX, CRect{}, &parent, testres::kCheck);
  SendMessageW(check.m_hWnd, BM_SETCHECK, BST_CHECKED);
  EXPECT_EQ(SendMessageW(check.m_hWnd, BM_GETCHECK), BST_CHECKED);
  // Setting the check by message is a change made by code, so the parent hears nothing. BM_CLICK
  // below acts as the user: it toggles the automatic check box back to unchecked and sends
  // BN_CLICKED.
  EXPECT_TRUE(parent.received.empty());
  SendMessageW(check.m_hWnd, BM_CLICK); // a user's click
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(parent.OfCode(BN_CLICKED).size(), 1u);
  check.EnableWindow(FALSE);
  SendMessageW(check.m_hWnd, BM_CLICK); // ignored on a disabled button
  // Still 1: this is the earlier click, and the disabled button added none.
  EXPECT_EQ(parent.OfCode(BN_CLICKED).size(), 1u);

  CComboBox combo;
  combo.Create(WS_VISIBLE, CRect{}, &parent, testres::kCombo);
  SendMessageW(combo.m_hWnd, CB_ADDSTRING, 0, P(u"one"));
  SendMessageW(combo.m_hWnd, CB_ADDSTRING, 0, P(u"two"));
  EXPECT_EQ(SendMessageW(combo.m_hWnd, CB_GETCOUNT), 2);
  // The answer is the index now selected. Like SetCurSel, the message sends no CBN_SELCHANGE.
  EXPECT_EQ(SendMessageW(combo.m_hWnd, CB_SETCURSEL, 1), 1);
  EXPECT_EQ(SendMessageW(combo.m_hWnd, CB_GETCURSEL), 1);
  EXPECT_TRUE(parent.OfCode(CBN_SELCHANGE).empty());

  SendMessageW(combo.m_hWnd, WM_SETTEXT, 0, P(u"title"));
  // The length of "title" without its terminating null.
  EXPECT_EQ(SendMessageW(combo.m_hWnd, WM_GETTEXTLENGTH), 5);
  EXPECT_EQ(SendMessageW(nullptr, LVM_GETITEMCOUNT), 0);
}

TEST(FreeFunctions, EnableWindowReturnsThePreviousDisabledStateAndGetParentTheParent) {
  RecordingParent parent;
  CButton button;
  button.Create(u"All", WS_VISIBLE, CRect{}, &parent, testres::kAll);
  // The result tells whether the window was disabled before, not whether the call worked. The
  // first call finds it enabled and returns FALSE; the second finds it disabled and returns TRUE.
  EXPECT_EQ(::EnableWindow(button.m_hWnd, FALSE), FALSE);
  EXPECT_EQ(::IsWindowEnabled(button.m_hWnd), FALSE);
  EXPECT_EQ(::EnableWindow(button.m_hWnd, TRUE), TRUE);
  EXPECT_EQ(::GetParent(button.m_hWnd), parent.m_hWnd);
  EXPECT_EQ(::GetDlgItem(parent.m_hWnd, testres::kAll), button.m_hWnd);
  EXPECT_EQ(::GetParent(nullptr), nullptr);
}

} // namespace

/*
 * Exercises a report list whose rows stand for repository objects: sorting, the stored sort
 * setting, the cell texts and the way back from row to object. The fixture builds two tables,
 * resets the stored sort and opens a two-column list. The tests then fill it with AddFromVector
 * and compare the texts row by row. In the sorting tests SetStorage comes before the sort is
 * applied or a header clicked, since it names the profile entries that are read and written.
 */
#include "host/frame/CRpListCtrl.h"
#include "platform/Profile.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char16_t* kKey = u"ListSortTest";

class RpListCtrlTest : public testing::Test {
protected:
  RpListCtrlTest() {
    b.Table("DB.S.T", {"B INTEGER", "C INTEGER", "A INTEGER"});
    b.Table("DB.Z.U", {"A INTEGER"});
    m_b = b.Col("T.B");
    m_c = b.Col("T.C");
    m_a = b.Col("T.A");
    m_ua = b.Col("U.A");
    // Stored settings outlive a test, so the sort is put back to column 0 ascending (1); a
    // descending order (0) left by an earlier test would otherwise be picked up here.
    WriteProfileInt(kKey, u"Column", 0);
    WriteProfileInt(kKey, u"Order", 1);
    Open(m_list);
  }
  static void Open(CRpListCtrl& list) {
    list.Create(WS_VISIBLE | LVS_REPORT, CRect{0, 0, 400, 200}, nullptr, 1000);
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 200, 1);
    list.InsertColumn(1, u"Other", LVCFMT_LEFT, 200, 11);
  }
  static std::vector<std::string> Column(const CRpListCtrl& list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
      texts.push_back(list.GetItemText(i, column).ToUtf8());
    return texts;
  }
  // Column 1: the name of the column's table, by way of the context.
  static CString TableOf(const Ref<ARpObject>& object, void* context) {
    // The context is the fixture's m_calls, so a test can tell how often the list asked for a
    // text.
    ++*static_cast<int*>(context);
    return object->GetParent()->GetName();
  }

  RepoBuilder b;
  Ref<ARpObject> m_a, m_b, m_c, m_ua;
  CRpListCtrl m_list;
  int m_calls = 0;
};

TEST_F(RpListCtrlTest, SortIsAppliedStoredAndReadByTheNextList) {
  m_list.SetStorage(kKey, u"Column", u"Order");
  m_list.AddFromVector({m_b, m_c, m_a});
  m_list.ApplyLastSort();
  EXPECT_EQ(Column(m_list, 0), (std::vector<std::string>{"A", "B", "C"}));

  m_list.UserClickColumn(0); // the sort column again: reversed
  EXPECT_EQ(Column(m_list, 0), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(m_list.GetItemObject(0), m_c);
  EXPECT_EQ(GetProfileInt(kKey, u"Order", -1), 0);

  Profile::Reload();
  CRpListCtrl next;
  Open(next);
  next.SetStorage(kKey, u"Column", u"Order");
  // The rows go in as A, C, B, so C, B, A can come only from the stored column 0 and order 0.
  next.AddFromVector({m_a, m_c, m_b});
  next.ApplyLastSort();
  EXPECT_EQ(Column(next, 0), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(RpListCtrlTest, SortsByTheClickedColumnStably) {
  m_list.SetStorage(kKey, u"Column", u"Order");
  m_list.SetExternalStringFunction(&RpListCtrlTest::TableOf, &m_calls);
  m_list.AddFromVector({m_ua, m_b, m_a, m_c});
  m_list.UserClickColumn(1); // a new column: ascending
  EXPECT_EQ(Column(m_list, 1), (std::vector<std::string>{"T", "T", "T", "U"}));
  // Rows with equal texts keep their order.
  EXPECT_EQ(Column(m_list, 0), (std::vector<std::string>{"B", "A", "C", "A"}));
  EXPECT_EQ(GetProfileInt(kKey, u"Column", -1), 1);
  EXPECT_EQ(GetProfileInt(kKey, u"Order", -1), 1);
  // Descending puts U first but leaves the T rows as B, A, C; simply reversing the rows would give
  // A, C, A, B.
  m_list.UserClickColumn(1);
  EXPECT_EQ(Column(m_list, 0), (std::vector<std::string>{"A", "B", "A", "C"}));
}

TEST_F(RpListCtrlTest, QualifiedNamesAndExternalStringsRetextTheRows) {
  m_list.AddFromVector({m_a, m_ua});
  EXPECT_EQ(Column(m_list, 0), (std::vector<std::string>{"A", "A"}));
  m_list.SetQualified(true);
  EXPECT_EQ(Column(m_list, 0),
            (std::vector<std::string>{"\"DB\".\"S\".\"T\".\"A\"", "\"DB\".\"Z\".\"U\".\"A\""}));
  m_list.SetExternalStringFunction(&RpListCtrlTest::TableOf, &m_calls);
  EXPECT_EQ(Column(m_list, 1), (std::vector<std::string>{"T", "U"}));
  // Two rows cost two calls, counting both setting the function and reading the column back.
  EXPECT_EQ(m_calls, 2);
  m_list.AddFromVector({m_b});
  // A row added later takes up the qualified naming and the external function set before it.
  EXPECT_EQ(m_list.GetItemText(2, 0), CString(u"\"DB\".\"S\".\"T\".\"B\""));
  EXPECT_EQ(m_list.GetItemText(2, 1), CString(u"T"));
}

TEST_F(RpListCtrlTest, SelectionAndLookUpByObject) {
  m_list.AddFromVector({m_a, m_b, m_c});
  ObjectVector selected{m_ua}; // replaced, not appended to
  EXPECT_EQ(m_list.GetSelectedObjects(selected), 0);
  EXPECT_TRUE(selected.empty());

  m_list.SelectObject(m_c, nullptr);
  m_list.SelectObject(m_a, nullptr);
  EXPECT_EQ(m_list.GetSelectedObjects(selected), 2);
  // C was selected before A, yet the objects come back in row order.
  EXPECT_EQ(selected, (ObjectVector{m_a, m_c}));
  EXPECT_EQ(m_list.Find(m_b), 1);
  // This object has the same text as row 0, "A", so the search goes by object and not by name.
  EXPECT_EQ(m_list.Find(m_ua), -1);
  // With three rows, index 3 is one past the end and gives null.
  EXPECT_EQ(m_list.GetItemObject(3), nullptr);

  m_list.ClearSelection();
  EXPECT_EQ(m_list.GetSelectedObjects(selected), 0);

  // Emptied through the list message and filled again: rows map to the new
  // objects.
  SendMessageW(&m_list, LVM_DELETEALLITEMS);
  m_list.AddFromVector({m_ua});
  EXPECT_EQ(m_list.GetItemObject(0), m_ua);
  EXPECT_EQ(m_list.Find(m_a), -1);
}

} // namespace

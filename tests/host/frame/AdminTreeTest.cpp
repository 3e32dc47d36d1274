/*
 * Checks how a tree control shows the objects of a repository: children are filled in on
 * expansion, a filter can hide objects, a level setting limits the depth, and the selection is
 * read back as objects. The fixture builds a small repository and creates the tree window.
 * FillRoots then puts the databases at the top level, Expand opens items one step at a time, and
 * Children reads the shown texts back. Tests set the filter, level or selection flag before
 * FillRoots, so that it already applies to the first items.
 */
#include "host/frame/CAdminTree.h"
#include "host/model/ACRepository.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Repository: DB.S.T1 (A, B), DB.S.T2 (C), DB.X.T3 (D), and DB2.S.T4 (E).
class AdminTreeTest : public testing::Test {
protected:
  AdminTreeTest() {
    b.Table("DB.S.T1", {"B INTEGER", "A INTEGER"});
    b.Table("DB.S.T2", {"C INTEGER"});
    b.Table("DB.X.T3", {"D INTEGER"});
    b.Table("DB2.S.T4", {"E INTEGER"});
    m_tree.Create(WS_VISIBLE, CRect{0, 0, 300, 400}, nullptr, 1497);
  }

  // The tree gets its repository before the first FillItem. Roots are appended with TVI_LAST, so
  // they stay in the order GetTopLevelObjects gave them.
  void FillRoots() {
    ObjectVector roots;
    b.Repo().GetTopLevelObjects(ACRepository::PhysicalLayer, roots, true);
    m_tree.SetRepository(&b.Repo());
    for (const auto& root : roots)
      m_tree.FillItem(root, TVI_ROOT, TVI_LAST);
  }
  // The texts of the children of `item` (TVI_ROOT: the top level).
  std::vector<std::string> Children(HTREEITEM item) const {
    std::vector<std::string> texts;
    // TVI_ROOT is a pseudo handle and not a real item, so the top level has to be entered through
    // GetRootItem.
    HTREEITEM child = item == TVI_ROOT ? m_tree.GetRootItem() : m_tree.GetChildItem(item);
    for (; child; child = m_tree.GetNextSiblingItem(child))
      texts.push_back(m_tree.GetItemText(child).ToUtf8());
    return texts;
  }
  HTREEITEM Expand(HTREEITEM parent, const char16_t* text) {
    // A missing child is recorded as a non-fatal failure and null is returned, so callers that go
    // on to use the item assert on it themselves.
    HTREEITEM item = m_tree.FindChild(parent, text);
    EXPECT_NE(item, nullptr) << CString(text);
    if (item)
      m_tree.UserExpand(item);
    return item;
  }

  // Records every object the filter is asked about; hides those in m_hidden.
  static bool Filter(void* context, const Ref<ARpObject>& object) {
    // The tree takes a plain function pointer, so the fixture comes back through the context
    // pointer, which the tests set to `this`.
    auto* self = static_cast<AdminTreeTest*>(context);
    // The name is recorded before the answer is worked out, so hidden objects appear in m_asked as
    // well.
    self->m_asked.push_back(object->GetName().ToUtf8());
    return !self->m_hidden.contains(object->GetName().ToUtf8());
  }

  // Declared before m_tree and so destroyed after it: the tree is given a pointer to this
  // builder's repository.
  RepoBuilder b;
  CAdminTree m_tree;
  std::vector<std::string> m_asked;
  // Plain names without a path, so "S" hides every object of that name, whatever its parent.
  std::set<std::string> m_hidden;
};

TEST_F(AdminTreeTest, FillsChildrenOnlyWhenExpanded) {
  m_tree.m_filterFunction = &AdminTreeTest::Filter;
  m_tree.m_filterContext = this;
  FillRoots();
  EXPECT_EQ(Children(TVI_ROOT), (std::vector<std::string>{"DB", "DB2"}));
  EXPECT_EQ(m_tree.GetCount(), 2u);
  EXPECT_EQ(m_asked, (std::vector<std::string>{"DB", "DB2"}));
  // DB is marked as having children although the filter has so far been asked about the two
  // databases only.
  EXPECT_TRUE(m_tree.ItemHasChildren(m_tree.GetRootItem()));

  HTREEITEM db = Expand(TVI_ROOT, u"DB");
  EXPECT_EQ(Children(db), (std::vector<std::string>{"S", "X"}));
  HTREEITEM s = Expand(db, u"S");
  EXPECT_EQ(Children(s), (std::vector<std::string>{"T1", "T2"}));
  HTREEITEM t1 = Expand(s, u"T1");
  // Columns in their defined order, not by name.
  EXPECT_EQ(Children(t1), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(m_tree.GetItemObject(m_tree.GetChildItem(t1)), b.Col("T1.B"));
  // Two databases, the schemas S and X, the tables T1 and T2, and the columns B and A: 2 + 2 + 2 +
  // 2 = 8.
  EXPECT_EQ(m_tree.GetCount(), 8u);
  // Nothing below the unexpanded items was looked at.
  for (const char* never : {"C", "D", "T3", "E", "T4"})
    EXPECT_EQ(std::count(m_asked.begin(), m_asked.end(), never), 0) << never;
  // Collapsing and expanding again fills nothing twice.
  m_tree.UserCollapse(t1);
  m_tree.UserExpand(t1);
  EXPECT_EQ(Children(t1).size(), 2u);
}

TEST_F(AdminTreeTest, FilterHidesAnObjectWithItsSubtree) {
  m_tree.m_filterFunction = &AdminTreeTest::Filter;
  m_tree.m_filterContext = this;
  // S goes with its tables T1 and T2, which leaves X under DB. Hiding T3 then leaves X with
  // nothing below it.
  m_hidden = {"S", "T3"};
  FillRoots();
  HTREEITEM db = Expand(TVI_ROOT, u"DB");
  EXPECT_EQ(Children(db), (std::vector<std::string>{"X"}));
  HTREEITEM x = Expand(db, u"X");
  EXPECT_TRUE(Children(x).empty());
  EXPECT_FALSE(m_tree.ItemHasChildren(x));
  // S and T3 are not in this list, because the filter has to be asked about them before they can
  // be hidden.
  for (const char* never : {"T1", "T2", "A", "B", "C", "D"})
    EXPECT_EQ(std::count(m_asked.begin(), m_asked.end(), never), 0) << never;
}

struct LevelCase {
  const char* name;
  // Passed to SetLevel: 4 fills down to the tables, 5 down to the columns, and 0 keeps the
  // default, which shows columns too.
  int level;
  bool tablesHaveChildren;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << c.name;
}

// AdminTreeTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AdminTreeLevelTest : public AdminTreeTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(AdminTreeLevelTest, LevelSettingIsTheDeepestLevelFilled) {
  m_tree.SetLevel(GetParam().level);
  FillRoots();
  HTREEITEM s = Expand(Expand(TVI_ROOT, u"DB"), u"S");
  HTREEITEM t1 = m_tree.FindChild(s, u"T1");
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(m_tree.ItemHasChildren(t1) != FALSE, GetParam().tablesHaveChildren);
  // Expansion is requested even when T1 shows no children, so the count below also proves that the
  // level limit holds against a direct request.
  m_tree.Expand(t1, TVE_EXPAND);
  EXPECT_EQ(Children(t1).size(), GetParam().tablesHaveChildren ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, AdminTreeLevelTest,
                         testing::Values(LevelCase{"EndsAtTables", 4, false},
                                         LevelCase{"DefaultShowsColumns", 0, true},
                                         LevelCase{"ColumnsLevel", 5, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AdminTreeTest, SelectionListsTheSelectedObjects) {
  // With this flag the toggling click below adds T3 to the selection. SingleSelectionByDefault
  // makes the same clicks without it and ends with one item.
  m_tree.SetFlag(1);
  FillRoots();
  std::vector<HTREEITEM> items;
  ObjectVector objects;
  EXPECT_EQ(m_tree.GetSelection(items, objects, true), 0);

  // No item has been expanded yet, so FindObject has to produce items for tables two levels below
  // the filled roots.
  HTREEITEM t1 = m_tree.FindObject(b.TableAt("T1"));
  HTREEITEM t3 = m_tree.FindObject(b.TableAt("T3"));
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t3, nullptr);
  EXPECT_EQ(m_tree.GetItemText(t3), CString(u"T3"));
  m_tree.UserSelect(t1);
  m_tree.UserSelect(t3, UserSelectMode::Toggle);
  ASSERT_EQ(m_tree.GetSelection(items, objects, true), 2);
  EXPECT_EQ(objects, (ObjectVector{b.TableAt("T1"), b.TableAt("T3")}));

  m_tree.ClearSelection();
  // Both vectors still hold the two earlier results, so this also shows that GetSelection empties
  // its output first.
  EXPECT_EQ(m_tree.GetSelection(items, objects, true), 0);
  EXPECT_TRUE(objects.empty());
}

TEST_F(AdminTreeTest, SingleSelectionByDefault) {
  FillRoots();
  HTREEITEM t1 = m_tree.FindObject(b.TableAt("T1"));
  HTREEITEM t2 = m_tree.FindObject(b.TableAt("T2"));
  m_tree.UserSelect(t1);
  m_tree.UserSelect(t2, UserSelectMode::Toggle); // a plain click without multiple selection
  std::vector<HTREEITEM> items;
  ObjectVector objects;
  ASSERT_EQ(m_tree.GetSelection(items, objects, true), 1);
  EXPECT_EQ(objects.front(), b.TableAt("T2"));
}

} // namespace

/*
 * Tests helpers that describe repository objects: which physical tables a logical table source
 * uses, how names are quoted, which objects may be edited, and what each type code is called. Each
 * test builds its own repository with RepoBuilder. The edit test also depends on which repository
 * is current, since constructing another builder changes that. The name tests look objects up by
 * path first, then compare the quoted and the plain name.
 */
#include "host/logic/ApplicationUtil.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

TEST(UsedTablesTest, GraphTablesThenTablesOfReferencedColumns) {
  RepoBuilder b;
  for (const char* t : {"DB.S.T1", "DB.S.T2", "DB.S.T3", "DB.S.T4", "DB.S.T5"})
    b.Table(t, {"A INTEGER", "B INTEGER"});
  // The graph gives T2 and T1. Mapping X adds T3, as T1 is already there; Y names T3 again and
  // adds nothing. The filter adds T4, and its T2 is known. The result is T2, T1, T3, T4.
  auto s = b.Source("M.L.S", {"T2", "T1"}, {{"X", {"T3.A", "+", "T1.A"}}, {"Y", {"T3.B"}}},
                    {"T4.A", "=", "1", "AND", "T2.B", "IS", "NOT", "NULL"});
  UniqueObjectVector tables;
  tables.push_back(b.TableAt("T5")); // cleared first
  ObjectPropertyUtil::GetUsedPhysicalTables(s, tables);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(tables[0], b.TableAt("T2"));
  EXPECT_EQ(tables[1], b.TableAt("T1"));
  EXPECT_EQ(tables[2], b.TableAt("T3"));
  EXPECT_EQ(tables[3], b.TableAt("T4"));
  EXPECT_THROW(ObjectPropertyUtil::GetUsedPhysicalTables(b.TableAt("T1"), tables), ErrorMessage);
}

struct NameCase {
  const char* name;
  // Parts are separated by '|', so the names themselves may hold quotes and spaces.
  const char* path; // builder path of the object
  const char16_t* qualified;
};

// Prints a case by its name in test output.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class QualifiedNameTest : public testing::TestWithParam<NameCase> {
protected:
  QualifiedNameTest() {
    b.Table("DB.S.T1", {"A INTEGER"});
    ACRepository& r = b.Repo();
    // Added through the repository itself: a table whose name contains quotes, with a column whose
    // whole name is one quote character.
    auto t = r.AddTable(b.TableAt("T1")->GetSchema(), u"Say \"hi\"");
    r.AddColumn(t, u"\"", u"INTEGER");
    b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
  }
  RepoBuilder b;
};

TEST_P(QualifiedNameTest, QuotesEveryPartAndDoublesInnerQuotes) {
  std::vector<CString> parts;
  std::string path = GetParam().path;
  // Cuts the path at each bar. "DB|S|T1|A" has bars at 2, 4 and 7, which gives DB, S and T1 in the
  // loop; the rest, A, is added after it. A path without bars, such as "DB", skips the loop and
  // becomes a single part.
  size_t start = 0;
  for (size_t bar; (bar = path.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(CString::FromUtf8(path.substr(start, bar - start)));
  parts.push_back(CString::FromUtf8(path.substr(start)));
  Ref<ARpObject> object(b.Repo().FindByPath(parts));
  // Fatal, because the calls below need a real object.
  ASSERT_FALSE(object.IsNull());
  EXPECT_EQ(ObjectPropertyUtil::GetQualifiedName(object), CString(GetParam().qualified));
  // The unqualified name is the stored name as it is, with no quotes added or doubled.
  EXPECT_EQ(ObjectPropertyUtil::GetUnqualifiedName(object), parts.back());
}

// A name that is a single quote becomes four: the inner one is doubled and a pair is put around
// it. Sources and logical columns are both qualified by model and logical table.
INSTANTIATE_TEST_SUITE_P(Objects, QualifiedNameTest,
                         testing::Values(NameCase{"Database", "DB", u"\"DB\""},
                                         NameCase{"Column", "DB|S|T1|A",
                                                  u"\"DB\".\"S\".\"T1\".\"A\""},
                                         NameCase{"QuotesInside", "DB|S|Say \"hi\"|\"",
                                                  u"\"DB\".\"S\".\"Say \"\"hi\"\"\".\"\"\"\""},
                                         NameCase{"Source", "M|L|S", u"\"M\".\"L\".\"S\""},
                                         NameCase{"LogicalColumn", "M|L|X", u"\"M\".\"L\".\"X\""}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(QualifiedNameTest, NullObjectHasNoName) {
  EXPECT_TRUE(ObjectPropertyUtil::GetQualifiedName(nullptr).IsEmpty());
  EXPECT_TRUE(ObjectPropertyUtil::GetUnqualifiedName(nullptr).IsEmpty());
}

TEST(CanEditObjectTest, PhysicalAlwaysBusinessWhenCheckedOut) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A INTEGER"});
  b.Table("DB.S.V", {"A INTEGER"}, TypeCode::ViewTable);
  auto s = b.Source("M.L.S", {"T"}, {{"X", {"T.A"}}});
  // Physical objects, including the view and the column, are editable without being checked out;
  // the source and the logical column are not.
  EXPECT_TRUE(ObjectPropertyUtil::CanEditObject(b.TableAt("T")));
  EXPECT_TRUE(ObjectPropertyUtil::CanEditObject(b.TableAt("V")));
  EXPECT_TRUE(ObjectPropertyUtil::CanEditObject(b.Col("T.A")));
  EXPECT_FALSE(ObjectPropertyUtil::CanEditObject(s));
  EXPECT_FALSE(ObjectPropertyUtil::CanEditObject(b.Find("M.L.X")));
  // Checks out the source alone. Its logical table stays locked, so the permission does not spread
  // to the parent.
  b.Repo().CheckOut(s);
  EXPECT_TRUE(ObjectPropertyUtil::CanEditObject(s));
  EXPECT_FALSE(ObjectPropertyUtil::CanEditObject(s->GetLogicalTable()))
      << "only what is checked out";
  EXPECT_FALSE(ObjectPropertyUtil::CanEditObject(nullptr));

  RepoBuilder other; // now current: objects of the first are not its own
  // The source is still checked out in its own repository, so the answer changes only because a
  // different repository is now current.
  EXPECT_FALSE(ObjectPropertyUtil::CanEditObject(s));
}

TEST(TypeNameTest, EveryTypeCodeHasDistinctSingularAndPluralNames) {
  struct Row {
    uint32_t code;
    const char16_t* singular;
    const char16_t* plural;
  };
  const Row rows[] = {
      {TypeCode::Database, u"Database", u"Databases"},
      {TypeCode::Schema, u"Physical Schema", u"Physical Schemas"},
      {TypeCode::PhysicalJoin, u"Physical Join", u"Physical Joins"},
      {TypeCode::Table, u"Physical Table", u"Physical Tables"},
      {TypeCode::AliasTable, u"Alias Table", u"Alias Tables"},
      {TypeCode::ViewTable, u"View Table", u"View Tables"},
      {TypeCode::SelectTable, u"Select Table", u"Select Tables"},
      {TypeCode::Column, u"Physical Column", u"Physical Columns"},
      {TypeCode::AliasColumn, u"Alias Column", u"Alias Columns"},
      {TypeCode::DerivedColumn, u"Derived Column", u"Derived Columns"},
      {TypeCode::BusinessModel, u"Business Model", u"Business Models"},
      {TypeCode::LogicalTable, u"Logical Table", u"Logical Tables"},
      {TypeCode::Attribute, u"Logical Column", u"Logical Columns"},
      {TypeCode::LogicalTableSource, u"Logical Table Source", u"Logical Table Sources"},
      {TypeCode::AttributeDefn, u"Logical Column Definition", u"Logical Column Definitions"},
  };
  // Collects the singular names; insert reports false if two codes share one.
  std::set<CString> seen;
  for (const Row& row : rows) {
    // Adds the type code to any failure message, since all rows run through the same checks.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(ApplicationUtil::GetTypeName(row.code, false), CString(row.singular));
    EXPECT_EQ(ApplicationUtil::GetTypeName(row.code, true), CString(row.plural));
    EXPECT_TRUE(seen.insert(CString(row.singular)).second);
  }
  // An unknown code gets a text containing its number instead of an error.
  EXPECT_EQ(ApplicationUtil::GetTypeName(777, false), CString(u"Object of type 777"));
}

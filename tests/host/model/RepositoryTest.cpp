/*
 * Exercises the repository as the owner and index of the model's objects: adding, naming, finding,
 * renaming, binding, joining and checking out. Most tests build a small model through RepoBuilder,
 * act on its repository, and then read the state back by path, by parent and name, or by ID.
 * Refusals are a recurring theme: a rejected call throws an ErrorMessage and must leave the
 * objects and names as they were. The closing tests cover object sizes, error texts and type
 * descriptors.
 */
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "platform/TestUiDriver.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

struct DuplicateCase {
  const char* name;
  std::function<void(ACRepository&)> add; // adds a second object named like the first
  const char16_t* message;
};

// Prints a case by its name in test output.
void PrintTo(const DuplicateCase& c, std::ostream* os) {
  *os << c.name;
}

class DuplicateTest : public testing::TestWithParam<DuplicateCase> {};

// Supplies a taken name for the duplicate cases: DB, S, T and A on the physical side, M, L, C and
// S on the logical side. The builder must outlive the returned reference.
ACRepository& Filled(RepoBuilder& b) {
  b.Table("DB.S.T", {"A INTEGER"});
  b.Source("M.L.S", {"T"}, {{"C", {"T.A"}}});
  return b.Repo();
}

} // namespace

TEST_P(DuplicateTest, BuilderRefusesNameTakenBySibling) {
  RepoBuilder b;
  ACRepository& repo = Filled(b);
  // Taken before the attempt, so that a half-added object would show up as a count one too high.
  const size_t before = repo.GetObjectCount();
  try {
    GetParam().add(repo);
    FAIL() << "duplicate accepted";
  } catch (const ErrorMessage& e) {
    EXPECT_EQ(e.GetText(), CString(GetParam().message));
  }
  EXPECT_EQ(repo.GetObjectCount(), before) << "nothing is added";
}

INSTANTIATE_TEST_SUITE_P(
    Siblings, DuplicateTest,
    testing::Values(
        DuplicateCase{"Database", [](ACRepository& r) { r.AddDatabase(u"DB"); },
                      u"There is already a Database named \"DB\"."},
        DuplicateCase{"Schema",
                      [](ACRepository& r) {
                        r.AddSchema(Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"DB"})),
                                    u"S");
                      },
                      u"\"DB\" already has a Physical Schema named \"S\"."},
        DuplicateCase{"TableOfOtherKind",
                      [](ACRepository& r) {
                        // An alias table clashes with a plain table because the two share one name
                        // space under a schema. The message names the kind of the object already
                        // there, not of the one being added.
                        r.AddTable(Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"DB", u"S"})),
                                   u"T", TypeCode::AliasTable);
                      },
                      u"\"DB\".\"S\" already has a Physical Table named \"T\"."},
        DuplicateCase{"Column",
                      [](ACRepository& r) {
                        r.AddColumn(
                            Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"DB", u"S", u"T"})),
                            u"A", u"INTEGER");
                      },
                      u"\"DB\".\"S\".\"T\" already has a Physical Column named \"A\"."},
        DuplicateCase{"BusinessModel", [](ACRepository& r) { r.AddBusinessModel(u"M"); },
                      u"There is already a Business Model named \"M\"."},
        DuplicateCase{"LogicalTable",
                      [](ACRepository& r) {
                        r.AddLogicalTable(Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"M"})),
                                          u"L");
                      },
                      u"\"M\" already has a Logical Table named \"L\"."},
        DuplicateCase{
            "LogicalColumn",
            [](ACRepository& r) {
              r.AddAttribute(Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"M", u"L"})), u"C");
            },
            u"\"M\".\"L\" already has a Logical Column named \"C\"."},
        DuplicateCase{
            "Source",
            [](ACRepository& r) {
              r.AddSource(Ref<ARpObject>(r.FindByPath(std::vector<CString>{u"M", u"L"})), u"S");
            },
            u"\"M\".\"L\" already has a Logical Table Source named \"S\"."},
        DuplicateCase{"EmptyName", [](ACRepository& r) { r.AddDatabase(u""); },
                      u"A Database needs a name."}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(RepositoryTest, SameNameInOtherScopesOrNameSpacesIsAccepted) {
  RepoBuilder b;
  ACRepository& repo = b.Repo();
  b.Table("Sales.dbo.ORDERS", {"ID INTEGER"});
  b.Table("Sales.stage.ORDERS", {"ID INTEGER"});
  auto model = repo.AddBusinessModel(u"Sales");
  auto table = repo.AddLogicalTable(model, u"ORDERS");
  auto column = repo.AddAttribute(table, u"ORDERS");
  auto source = repo.AddSource(table, u"ORDERS");

  const CString database[] = {u"Sales"};
  // The database and the model are both named Sales; a path of one step gives the database, so the
  // physical side takes precedence.
  EXPECT_EQ(repo.FindByPath(database)->GetID().GetTypeID(), TypeCode::Database);
  const CString physical[] = {u"Sales", u"stage", u"ORDERS", u"ID"};
  EXPECT_EQ(repo.FindByPath(physical)->GetID().GetTypeID(), TypeCode::Column);
  const CString logical[] = {u"Sales", u"ORDERS"};
  EXPECT_EQ(repo.FindByPath(logical), table.Get()) << "falls through to the business model";
  const CString attribute[] = {u"Sales", u"ORDERS", u"ORDERS"};
  EXPECT_EQ(repo.FindByPath(attribute), column.Get());
  // The logical table has a column and a source both named ORDERS; looking up a child by name
  // gives the column.
  EXPECT_EQ(repo.FindChild(table.Get(), u"ORDERS"), column.Get());
  EXPECT_EQ(source->GetLogicalTable(), table);
}

TEST(RepositoryTest, FindIsExactAndScoped) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A INTEGER"});
  ACRepository& repo = b.Repo();
  const CString wrongCase[] = {u"DB", u"S", u"t"};
  EXPECT_EQ(repo.FindByPath(wrongCase), nullptr);
  // A is a column and has no children, so the path must fail instead of stopping at A.
  const CString tooLong[] = {u"DB", u"S", u"T", u"A", u"X"};
  EXPECT_EQ(repo.FindByPath(tooLong), nullptr);
  EXPECT_EQ(repo.FindByPath({}), nullptr);
  EXPECT_EQ(repo.FindChild(nullptr, u"S"), nullptr) << "a schema is not top-level";

  // Both repositories create a database, schema, table and column in the same order, so the
  // foreign table carries the same ID as the local one, with the same type code and number 3. The
  // lookup must still miss although the local table has an A, which means that comparing IDs is
  // not enough to tell whether an object belongs here.
  RepoBuilder other;
  Ref<ATable> foreign = other.Table("DB.S.T", {"A INTEGER"});
  EXPECT_EQ(repo.FindChild(foreign.Get(), u"A"), nullptr);
  EXPECT_THROW(repo.AddColumn(foreign, u"B", u"INTEGER"), ErrorMessage);
  EXPECT_THROW(repo.AddJoin(b.Col("T.A"), other.Col("T.A")), ErrorMessage);
  EXPECT_THROW(repo.AddSchema(nullptr, u"X"), ErrorMessage);
}

TEST(RepositoryTest, RefusesTypeCodesOfTheWrongKind) {
  RepoBuilder b;
  Ref<ATable> t = b.Table("DB.S.T", {});
  Ref<ASchema> s = t->GetSchema();
  EXPECT_THROW(b.Repo().AddTable(s, u"X", TypeCode::Column), ErrorMessage);
  EXPECT_THROW(b.Repo().AddColumn(t, u"X", u"INTEGER", TypeCode::Table), ErrorMessage);
  // A column kind other than the default is accepted, since it is still a column kind.
  Ref<AColumn> alias = b.Repo().AddColumn(t, u"X", u"INTEGER", TypeCode::AliasColumn);
  EXPECT_EQ(alias->GetObjectType()->GetTypeCode(), TypeCode::AliasColumn);
}

class IndexTest : public testing::TestWithParam<size_t> {};

TEST_P(IndexTest, StaysExactThroughGrowthAndRenames) {
  RepoBuilder b;
  // Reserving 0 leaves the index to grow during the inserts, while 5000 exceeds the 3003 objects
  // the test creates, so both ways of filling it are covered.
  b.Repo().Reserve(GetParam());
  Ref<ATable> t = b.Table("DB.S.T", {});
  ACRepository& repo = b.Repo();
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i)
    repo.AddColumn(t, CString::FromUtf8("C" + std::to_string(i)), u"INTEGER");
  // Renames the even numbers: C0 becomes R0 and C2 becomes R2, while C1 and C3 keep their names.
  for (int i = 0; i < kCount; i += 2)
    repo.Rename(Ref<ARpObject>(repo.FindChild(t.Get(), CString::FromUtf8("C" + std::to_string(i)))),
                CString::FromUtf8("R" + std::to_string(i)));
  for (int i = 0; i < kCount; ++i) {
    const bool renamed = i % 2 == 0;
    const CString now = CString::FromUtf8((renamed ? "R" : "C") + std::to_string(i));
    const CString old = CString::FromUtf8("C" + std::to_string(i));
    ARpObject* found = repo.FindChild(t.Get(), now);
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->GetName(), now);
    if (renamed) {
      EXPECT_EQ(repo.FindChild(t.Get(), old), nullptr) << i;
    }
  }
  Ref<ARpObject> c1(repo.FindChild(t.Get(), u"C1"));
  // C3 has an odd number and so still exists; the refused rename must leave C1 under its old name.
  EXPECT_THROW(repo.Rename(c1, u"C3"), ErrorMessage);
  EXPECT_EQ(c1->GetName(), CString(u"C1"));
}

INSTANTIATE_TEST_SUITE_P(Reserved, IndexTest, testing::Values(0, 5000),
                         [](const auto& tc) { return "Reserve" + std::to_string(tc.param); });

TEST(RepositoryTest, NumbersObjectsFromOneInCreationOrder) {
  RepoBuilder b;
  Ref<ATable> t = b.Table("DB.S.T", {"A INTEGER"});
  const auto& all = b.Repo().GetAllObjects();
  ASSERT_EQ(all.size(), 4u);
  // The database is 1, the schema 2, the table 3 and the column 4.
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i]->GetID().GetNumber(), i + 1);
  EXPECT_EQ(all[2], t);
  EXPECT_EQ(all[3]->GetID(), VoidID(TypeCode::Column, 4));
}

TEST(RepositoryTest, CreatesOnlyDefinitions) {
  RepoBuilder b;
  ACRepository& repo = b.Repo();
  Ref<ARpObject> defn = repo.CreateObject(TypeCode::AttributeDefn);
  ASSERT_FALSE(defn.IsNull());
  EXPECT_EQ(defn->GetObjectType()->GetTypeCode(), TypeCode::AttributeDefn);
  EXPECT_EQ(repo.GetGateway()->GetObject(defn->GetID()), defn);
  Ref<AAttributeDefn> typed = defn;
  EXPECT_TRUE(typed->GetDataTypeExpr().IsEmpty());
  EXPECT_TRUE(typed->GetAttribute().IsNull());
  EXPECT_THROW(repo.CreateObject(TypeCode::Table), ErrorMessage);
  EXPECT_THROW(repo.CreateObject(12345), ErrorMessage);
  // The two refused calls left nothing behind, so the count stays at the one definition.
  EXPECT_EQ(repo.GetObjectCount(), 1u);
}

// Binding is one to one and can be read from both ends: GetAttributeDefn goes from column to
// definition, GetAttribute goes back. SetAttribute must therefore undo the previous links on both
// sides, or a column would still lead to a definition that has moved on.
TEST(RepositoryTest, DefinitionBindsToOneColumnAtATime) {
  RepoBuilder b;
  Ref<AAttribute> x = b.LogicalColumn("M.L.X");
  Ref<AAttribute> y = b.LogicalColumn("M.L.Y");
  EXPECT_TRUE(AAttributeDefn::GetAttributeDefn(x).IsNull());
  EXPECT_TRUE(AAttributeDefn::GetAttributeDefn(nullptr).IsNull());

  Ref<AAttributeDefn> first = b.Repo().CreateObject(TypeCode::AttributeDefn);
  first->SetAttribute(x);
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(x), first);
  EXPECT_EQ(first->GetAttribute(), x);

  first->SetAttribute(y); // moves
  EXPECT_TRUE(AAttributeDefn::GetAttributeDefn(x).IsNull());
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(y), first);

  Ref<AAttributeDefn> second = b.Repo().CreateObject(TypeCode::AttributeDefn);
  second->SetAttribute(y); // takes y from the first
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(y), second);
  EXPECT_TRUE(first->GetAttribute().IsNull());

  second->SetDataTypeExpr(Expr::DataType("INTEGER"));
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(y)->GetDataTypeExpr(), Expr::DataType("INTEGER"));
  second->SetAttribute(nullptr);
  EXPECT_TRUE(AAttributeDefn::GetAttributeDefn(y).IsNull());
}

TEST(RepositoryTest, SourceDefinitionIsCopiedInAndOut) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A INTEGER"});
  Ref<ALogicalTableSource> s = b.Source("M.L.S", {"T"}, {{"X", {"T.A"}}});
  SourceDefinition d;
  s->GetSourceDefinition(d);
  ASSERT_EQ(d.GetColumnMappings().size(), 1u);
  // Changes the local copy; the source keeps its one mapping until SetSourceDefinition hands the
  // copy back.
  d.GetColumnMappings().clear();
  SourceDefinition again;
  s->GetSourceDefinition(again);
  EXPECT_EQ(again.GetColumnMappings().size(), 1u) << "a copy, not the source's own";
  s->SetSourceDefinition(d);
  s->GetSourceDefinition(again);
  EXPECT_TRUE(again.GetColumnMappings().empty());
  // Clearing the mappings leaves the join graph alone, and T is still its single node.
  EXPECT_EQ(again.GetJoinGraph().GetNodes().size(), 1u);
}

TEST(RepositoryTest, TopLevelObjectsByLayerInCreationOrSortedOrder) {
  RepoBuilder b;
  ACRepository& repo = b.Repo();
  repo.AddDatabase(u"b");
  repo.AddDatabase(u"C");
  repo.AddDatabase(u"a");
  repo.AddBusinessModel(u"M");
  auto names = [&](int layer, bool sorted) {
    ObjectVector out;
    repo.GetTopLevelObjects(layer, out, sorted);
    CString all;
    for (const auto& o : out)
      all += o->GetName();
    return all;
  };
  EXPECT_EQ(names(ACRepository::PhysicalLayer, false), CString(u"bCa"));
  // Capitals sort ahead of small letters here, so C precedes a and b.
  EXPECT_EQ(names(ACRepository::PhysicalLayer, true), CString(u"Cab"));
  EXPECT_EQ(names(ACRepository::BusinessLayer, true), CString(u"M"));
  ObjectVector out;
  EXPECT_THROW(repo.GetTopLevelObjects(7, out, false), ErrorMessage);
}

TEST(RepositoryTest, EditReachesTheDriverAndTheHook) {
  RepoBuilder b;
  Ref<ATable> t = b.Table("DB.S.T", {});
  TestUiDriver driver;
  ScopedUiDriver use(driver);
  EXPECT_TRUE(b.Repo().EditObject(t, 0, 0, 1, 0)) << "no hook: the driver still sees it";
  Ref<ARpObject> edited;
  b.Repo().SetEditHook([&](const Ref<ARpObject>& o) { edited = o; });
  EXPECT_TRUE(b.Repo().EditObject(t, 0, 0, 1, 0));
  EXPECT_EQ(edited, t);
  // A null object is answered with false and opens nothing, which is why two editor records are
  // expected after three calls.
  EXPECT_FALSE(b.Repo().EditObject(nullptr, 0, 0, 1, 0));
  std::vector<CString> opened;
  for (const UiRecord& r : driver.Records())
    if (r.kind == UiRecord::Kind::Editor)
      opened.push_back(r.text);
  EXPECT_EQ(opened, (std::vector<CString>{u"\"DB\".\"S\".\"T\"", u"\"DB\".\"S\".\"T\""}));
}

TEST(RepositoryTest, RecordsCheckOuts) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A INTEGER"});
  Ref<ALogicalTableSource> s = b.Source("M.L.S", {"T"});
  EXPECT_FALSE(b.Repo().IsCheckedOut(s));
  b.Repo().CheckOut(s);
  EXPECT_TRUE(b.Repo().IsCheckedOut(s));
  EXPECT_EQ(b.Repo().GetCheckedOut().count(s->GetID()), 1u);
  // A check-out covers the one object and does not spread to its parent.
  EXPECT_FALSE(b.Repo().IsCheckedOut(s->GetLogicalTable()));
  EXPECT_THROW(b.Repo().CheckOut(nullptr), ErrorMessage);
}

TEST(RepositoryTest, JoinsAreIndexedUnderBothTables) {
  RepoBuilder b;
  Ref<ATable> t1 = b.Table("DB.S.T1", {"A INTEGER", "B INTEGER"});
  Ref<ATable> t2 = b.Table("DB.S.T2", {"A INTEGER"});
  b.Table("DB.S.T3", {"A INTEGER"});
  Ref<APhysicalJoin> j12 = b.Join("T1.A", "T2.A");
  // Both ends lie in T1, so a plain insert under the table of either end would list this join
  // twice.
  Ref<APhysicalJoin> self = b.Join("T1.A", "T1.B");
  ACRepository& repo = b.Repo();
  auto of = [&](const Ref<ATable>& t) {
    auto span = repo.GetJoinsOf(t->GetID());
    return std::vector<Ref<APhysicalJoin>>(span.begin(), span.end());
  };
  EXPECT_EQ(of(t1), (std::vector<Ref<APhysicalJoin>>{j12, self})) << "a self-join once";
  EXPECT_EQ(of(t2), (std::vector<Ref<APhysicalJoin>>{j12}));
  EXPECT_TRUE(of(b.TableAt("T3")).empty());
  // The index is keyed by table, so a column's ID finds nothing even though joins start there.
  EXPECT_TRUE(repo.GetJoinsOf(b.Col("T1.A")->GetID()).empty());
  EXPECT_EQ(repo.GetJoins().size(), 2u);
  EXPECT_EQ(j12->GetFromColumn(), b.Col("T1.A"));
  EXPECT_EQ(j12->GetToColumn(), b.Col("T2.A"));
}

TEST(RepositoryTest, CurrentRepositoryEndsWithIt) {
  // The current repository is static state that outlasts this test, so it is saved here and put
  // back at the end.
  ACRepository* before = ACRepository::GetCurrentRepository();
  {
    auto repo = std::make_unique<ACRepository>();
    ACRepository::SetCurrentRepository(repo.get());
    EXPECT_EQ(ACRepository::GetCurrentRepository(), repo.get());
  }
  // Destroying the current repository must clear the pointer, or later callers would reach freed
  // memory.
  EXPECT_EQ(ACRepository::GetCurrentRepository(), nullptr);
  {
    RepoBuilder b;
    EXPECT_EQ(ACRepository::GetCurrentRepository(), &b.Repo());
  }
  EXPECT_EQ(ACRepository::GetCurrentRepository(), nullptr);
  ACRepository::SetCurrentRepository(before);
}

TEST(RepositoryTest, ColumnsShareDataTypeTexts) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A VARCHAR(10)", "B VARCHAR(10)"});
  Ref<AColumn> a = b.Col("T.A");
  Ref<AColumn> c = b.Col("T.B");
  // Compares addresses: the two columns refer to one stored text. SetDataType must therefore point
  // c at another text and not alter the shared one, or a would change too.
  EXPECT_EQ(&a->GetDataType(), &c->GetDataType());
  c->SetDataType(u"INTEGER");
  EXPECT_EQ(a->GetDataType(), CString(u"VARCHAR(10)"));
  EXPECT_EQ(c->GetDataType(), CString(u"INTEGER"));
}

TEST(ObjectSizeTest, PhysicalObjectsStayCompact) {
  // A repository of a million columns must fit twice its file's size.
  EXPECT_LE(sizeof(ARpObject), 40u);
  // The limits are in bytes per object, and growth multiplies: 8 more bytes in AColumn would cost
  // 8 MB over a million columns.
  EXPECT_LE(sizeof(AColumn), 48u);
  EXPECT_LE(sizeof(ATable), 88u);
}

TEST(ErrorMessageTest, CollectsAndJoinsLines) {
  ErrorMessage m;
  EXPECT_TRUE(m.Empty());
  EXPECT_TRUE(m.GetText().IsEmpty());
  m.Add(u"one");
  m.Add(u"two");
  EXPECT_FALSE(m.Empty());
  // Lines are joined with a carriage return and line feed between them and none at the end.
  EXPECT_EQ(m.GetText(), CString(u"one\r\ntwo"));
  m.Clear();
  EXPECT_TRUE(m.Empty());
}

TEST(ObjectTypeTest, DescriptorIsSharedPerCode) {
  // The same code gives the same descriptor, also for a bare number such as 4242, while a table
  // and an alias table get different ones.
  EXPECT_EQ(AObjectType::For(TypeCode::Table), AObjectType::For(TypeCode::Table));
  EXPECT_EQ(AObjectType::For(4242), AObjectType::For(4242));
  EXPECT_EQ(AObjectType::For(4242)->GetTypeCode(), 4242u);
  EXPECT_NE(AObjectType::For(TypeCode::Table), AObjectType::For(TypeCode::AliasTable));
}

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/ObjectPath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A name of `length` code units starting with `tag`; it holds a quote, a null
// and a surrogate pair, which must all come back as they went in.
std::u16string NameOf(char16_t tag, size_t length) {
  static constexpr char16_t kUnits[] = {u'a', u'"', u'\0', 0xD83D, 0xDE00, u'Z', u' '};
  std::u16string name(1, tag);
  for (size_t i = 1; i < length; ++i)
    name += kUnits[i % std::size(kUnits)];
  return name;
}

// Lengths around where the storage of a name changes: short, around the
// longest kept behind the object, and far beyond.
const size_t kLengths[] = {1, 7, 8, 256, 257, 5000};

struct Named {
  Ref<ARpObject> object;
  std::u16string name;
};

// One object of every named kind, each named NameOf(its tag, length).
std::vector<Named> FillEveryKind(ACRepository& repo, size_t length) {
  std::vector<Named> all;
  auto add = [&](auto object, char16_t tag) {
    all.push_back({Ref<ARpObject>(object), NameOf(tag, length)});
    return object;
  };
  auto db = add(repo.AddDatabase(CString(NameOf(u'D', length))), u'D');
  auto schema = add(repo.AddSchema(db, CString(NameOf(u'S', length))), u'S');
  auto table = add(repo.AddTable(schema, CString(NameOf(u'T', length))), u'T');
  add(repo.AddColumn(table, CString(NameOf(u'C', length)), u"INTEGER"), u'C');
  auto model = add(repo.AddBusinessModel(CString(NameOf(u'M', length))), u'M');
  auto logical = add(repo.AddLogicalTable(model, CString(NameOf(u'L', length))), u'L');
  add(repo.AddAttribute(logical, CString(NameOf(u'A', length))), u'A');
  add(repo.AddSource(logical, CString(NameOf(u'R', length))), u'R');
  return all;
}

class ObjectNameTest : public testing::TestWithParam<size_t> {};

} // namespace

TEST_P(ObjectNameTest, EveryKindKeepsItsNameExactly) {
  ACRepository repo;
  const std::vector<Named> all = FillEveryKind(repo, GetParam());
  for (const Named& n : all) {
    SCOPED_TRACE(testing::Message() << "object " << n.object->GetID().GetNumber());
    EXPECT_EQ(n.object->GetNameView(), n.name);
    EXPECT_EQ(n.object->GetName().Str(), n.name);
    EXPECT_EQ(repo.FindChild(n.object->GetParent(), CString(n.name)), n.object.Get());
  }
  // The quoted path is built from the names themselves, quotes doubled.
  std::u16string quoted;
  for (const char16_t c : all[2].name) {
    quoted += c;
    if (c == u'"')
      quoted += c;
  }
  EXPECT_TRUE(QuotedPathOf(*all[2].object).View().ends_with(u"\"" + quoted + u"\""));
}

TEST_P(ObjectNameTest, RenameToAnyLengthKeepsNameAndIndexExact) {
  auto repo = std::make_unique<ACRepository>();
  const std::vector<Named> all = FillEveryKind(*repo, GetParam());
  const Named& column = all[3];
  const CString before = column.object->GetName();
  std::u16string now = column.name;
  for (const size_t length : kLengths) {
    SCOPED_TRACE(testing::Message() << "renamed to " << length << " units");
    const std::u16string next = NameOf(u'N', length);
    repo->Rename(column.object, CString(next));
    EXPECT_EQ(column.object->GetNameView(), next);
    EXPECT_EQ(repo->FindChild(column.object->GetParent(), CString(next)), column.object.Get());
    EXPECT_EQ(repo->FindChild(column.object->GetParent(), CString(now)), nullptr);
    now = next;
  }
  // A copy taken before is the caller's own, untouched by renames.
  EXPECT_EQ(before.Str(), column.name);
  repo->Rename(column.object, before);
  EXPECT_EQ(column.object->GetNameView(), column.name);
  EXPECT_EQ(repo->FindChild(column.object->GetParent(), before), column.object.Get());
  // Names stay readable through handles that outlive the repository.
  repo->Rename(all[2].object, CString(NameOf(u'N', 300)));
  repo.reset();
  EXPECT_EQ(all[2].object->GetNameView(), NameOf(u'N', 300));
  EXPECT_EQ(column.object->GetNameView(), column.name);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ObjectNameTest, testing::ValuesIn(kLengths),
                         [](const auto& tc) { return "Units" + std::to_string(tc.param); });

TEST(ObjectNameStorageTest, ShortNameSitsBehindItsObject) {
  // The name shares the object's memory block, so it costs no block of its
  // own and goes with the object.
  ACRepository repo;
  auto schema = repo.AddSchema(repo.AddDatabase(u"DB"), u"S");
  auto table = repo.AddTable(schema, u"TABLE_000001");
  auto column = repo.AddColumn(table, u"COLUMN_01", u"INTEGER");
  EXPECT_EQ(reinterpret_cast<const char*>(column->GetNameView().data()),
            reinterpret_cast<const char*>(column.Get()) + sizeof(AColumn));
  EXPECT_EQ(reinterpret_cast<const char*>(table->GetNameView().data()),
            reinterpret_cast<const char*>(table.Get()) + sizeof(ATable));
}

TEST(ObjectNameStorageTest, UnnamedObjectsHaveEmptyNames) {
  ACRepository repo;
  auto schema = repo.AddSchema(repo.AddDatabase(u"DB"), u"S");
  auto a = repo.AddColumn(repo.AddTable(schema, u"T1"), u"A", u"INTEGER");
  auto b = repo.AddColumn(repo.AddTable(schema, u"T2"), u"B", u"INTEGER");
  const Ref<ARpObject> unnamed[] = {repo.AddJoin(a, b), repo.CreateObject(TypeCode::AttributeDefn)};
  for (const Ref<ARpObject>& object : unnamed) {
    EXPECT_TRUE(object->GetNameView().empty());
    EXPECT_TRUE(object->GetName().IsEmpty());
    EXPECT_THROW(repo.Rename(object, u"X"), ErrorMessage);
    EXPECT_TRUE(object->GetNameView().empty());
  }
}

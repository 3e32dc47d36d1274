#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace {

// The kinds of children a parent keeps a list of, which are found through
// that list (and its index once it is long) rather than the repository's
// table of names.
enum class Kind { Columns, LogicalColumns, Sources };

struct Family {
  ACRepository repo;
  Ref<ARpObject> parent;
  const char16_t* type = u"";
  const char16_t* parentPath = u"";
  std::function<void(const CString&)> add;
};

void Make(Family& f, Kind kind) {
  if (kind == Kind::Columns) {
    auto table = f.repo.AddTable(f.repo.AddSchema(f.repo.AddDatabase(u"DB"), u"S"), u"T");
    f.parent = Ref<ARpObject>(table);
    f.type = u"Physical Column";
    f.parentPath = u"\"DB\".\"S\".\"T\"";
    f.add = [&f, table](const CString& name) { f.repo.AddColumn(table, name, u"INTEGER"); };
    return;
  }
  auto table = f.repo.AddLogicalTable(f.repo.AddBusinessModel(u"M"), u"L");
  f.parent = Ref<ARpObject>(table);
  f.parentPath = u"\"M\".\"L\"";
  if (kind == Kind::LogicalColumns) {
    f.type = u"Logical Column";
    f.add = [&f, table](const CString& name) { f.repo.AddAttribute(table, name); };
  } else {
    f.type = u"Logical Table Source";
    f.add = [&f, table](const CString& name) { f.repo.AddSource(table, name); };
  }
}

CString Name(const std::string& prefix, size_t i) {
  return CString::FromUtf8(prefix + std::to_string(i));
}

class ManyChildren : public testing::TestWithParam<std::tuple<Kind, size_t>> {};

// Around the length from which a parent indexes its list, and well past it:
// every child is found, duplicates are refused with the message every other
// duplicate gets, and renames move the entries.
TEST_P(ManyChildren, AreFoundRefusedAndRenamedExactly) {
  const auto [kind, count] = GetParam();
  Family f;
  Make(f, kind);
  for (size_t i = 0; i < count; ++i)
    f.add(Name("C", i));
  for (size_t i = 0; i < count; ++i) {
    const ARpObject* found = f.repo.FindChild(f.parent.Get(), Name("C", i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->GetName(), Name("C", i));
    EXPECT_EQ(found->GetParent(), f.parent.Get());
  }
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), Name("C", count)), nullptr);
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), u"c0"), nullptr) << "names are exact";

  const size_t objects = f.repo.GetObjectCount();
  for (size_t taken : {size_t(0), count - 1}) {
    try {
      f.add(Name("C", taken));
      ADD_FAILURE() << "duplicate of child " << taken << " accepted";
    } catch (const ErrorMessage& e) {
      CString expected = f.parentPath;
      expected += u" already has a ";
      expected += f.type;
      expected += u" named \"";
      expected += Name("C", taken);
      expected += u"\".";
      EXPECT_EQ(e.GetText(), expected);
    }
  }
  EXPECT_EQ(f.repo.GetObjectCount(), objects) << "nothing is added";

  Ref<ARpObject> last(f.repo.FindChild(f.parent.Get(), Name("C", count - 1)));
  f.repo.Rename(last, u"Renamed");
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), u"Renamed"), last.Get());
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), Name("C", count - 1)), nullptr);
  Ref<ARpObject> first(f.repo.FindChild(f.parent.Get(), u"C0"));
  EXPECT_THROW(f.repo.Rename(first, u"Renamed"), ErrorMessage);
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), u"C0"), first.Get());
  f.add(Name("C", count - 1)); // the name given up is free again
  EXPECT_NE(f.repo.FindChild(f.parent.Get(), Name("C", count - 1)), nullptr);
  EXPECT_EQ(f.repo.FindChild(f.parent.Get(), u"Renamed"), last.Get());
}

const char* KindName(Kind kind) {
  switch (kind) {
  case Kind::Columns:
    return "Columns";
  case Kind::LogicalColumns:
    return "LogicalColumns";
  case Kind::Sources:
    return "Sources";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(, ManyChildren,
                         testing::Combine(testing::Values(Kind::Columns, Kind::LogicalColumns,
                                                          Kind::Sources),
                                          testing::Values(2, 16, 17, 200)),
                         [](const auto& c) {
                           return std::string(KindName(std::get<0>(c.param))) + "Of" +
                                  std::to_string(std::get<1>(c.param));
                         });

// A logical column and a source may share a name: each kind has its list.
TEST(ManyChildrenTest, LogicalColumnsAndSourcesKeepSeparateNames) {
  ACRepository repo;
  auto table = repo.AddLogicalTable(repo.AddBusinessModel(u"M"), u"L");
  for (size_t i = 0; i < 40; ++i) {
    repo.AddAttribute(table, Name("N", i));
    repo.AddSource(table, Name("N", i));
  }
  for (size_t i = 0; i < 40; ++i)
    EXPECT_EQ(repo.FindChild(table.Get(), Name("N", i))->GetID().GetTypeID(), TypeCode::Attribute);
  const CString sourcePath[] = {u"M", u"L", u"N39"};
  EXPECT_EQ(repo.FindByPath(sourcePath)->GetID().GetTypeID(), TypeCode::Attribute);
  EXPECT_EQ(table->GetSources().Size(), 40u);
}

} // namespace

namespace {

// A name read from a file in UTF-8 finds what its UTF-16 form finds, at every
// level; bytes that are no UTF-8 are read as the rest of the program reads
// them (each bad byte a U+FFFD).
TEST(FindPhysicalUtf8, FindsWhatTheUtf16FormFinds) {
  ACRepository repo;
  auto database = repo.AddDatabase(u"Caf\u00e9");
  auto schema = repo.AddSchema(database, u"\u20ac");
  auto table = repo.AddTable(schema, u"T\U0001F600");
  auto bad = repo.AddTable(schema, u"B\ufffd");
  for (size_t i = 0; i < 40; ++i)
    repo.AddColumn(table, Name("C", i), u"INTEGER");
  EXPECT_EQ(repo.FindPhysical(nullptr, std::string_view("Caf\xc3\xa9")), database.Get());
  EXPECT_EQ(repo.FindPhysical(nullptr, std::string_view("Cafe")), nullptr);
  EXPECT_EQ(repo.FindPhysical(database.Get(), std::string_view("\xe2\x82\xac")), schema.Get());
  EXPECT_EQ(repo.FindPhysical(schema.Get(), std::string_view("T\xf0\x9f\x98\x80")), table.Get());
  EXPECT_EQ(repo.FindPhysical(schema.Get(), std::string_view("B\xff")), bad.Get());
  EXPECT_EQ(repo.FindPhysical(table.Get(), std::string_view("C39"))->GetName(), CString(u"C39"));
  EXPECT_EQ(repo.FindPhysical(table.Get(), std::string_view("C40")), nullptr);
}

} // namespace

// Finding where business model objects begin in the text a repository was
// read from, whatever the order of the file's parts.

#include "host/store/ObjectLines.h"

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Models first, one line per item, the physical layer last.
const char* const kModelsFirst = R"({"format": "rpadmin-repository", "version": 1,
"models": [{"model": "M", "tables": [
 {"table": "L1", "columns": [{"column": "X"},
   {"column": "Y"}],
  "sources": [{"source": "S1", "tables": [["D", "s", "T"]],
    "mappings": [{"column": "X", "expr": "\"D\".\"s\".\"T\".\"A\""}]},
   {"source": "S2", "tables": [["D", "s", "T"]], "mappings": []}]},
 {"table": "L2", "columns": [], "sources": []}]}],
"joins": [],
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [
  {"table": "T", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]}]}]}]}
)";

VoidID IdOf(const ACRepository& repository, std::initializer_list<const char16_t*> path) {
  std::vector<CString> parts;
  for (const char16_t* part : path)
    parts.emplace_back(part);
  const ARpObject* object = repository.FindByPath(parts);
  EXPECT_NE(object, nullptr);
  return object ? object->GetID() : VoidID();
}

TEST(ObjectLines, AreTheLinesOfTheItemsInAnyOrderOfTheFile) {
  const auto repository = RepositoryFile::Parse(kModelsFirst, "m.json");
  const VoidID y = IdOf(*repository, {u"M", u"L1", u"Y"});
  const VoidID s2 = IdOf(*repository, {u"M", u"L1", u"S2"});
  const VoidID l2 = IdOf(*repository, {u"M", u"L2"});
  const VoidID s1 = IdOf(*repository, {u"M", u"L1", u"S1"});
  const std::map<VoidID, size_t> lines = LocateObjectLines(kModelsFirst, *repository, {y, s2, l2});
  EXPECT_EQ(lines, (std::map<VoidID, size_t>{{y, 4}, {s2, 7}, {l2, 8}}));
  EXPECT_FALSE(lines.contains(s1)); // not asked for
}

TEST(ObjectLines, TextOfAnotherRepositoryGivesNone) {
  const auto repository = RepositoryFile::Parse(kModelsFirst, "m.json");
  std::string other = kModelsFirst;
  other.replace(other.find(R"( {"table": "L2", "columns": [], "sources": []})"),
                std::string(R"( {"table": "L2", "columns": [], "sources": []})").size(),
                R"( {"table": "L2", "columns": [], "sources": []}, {"table": "L3"})");
  EXPECT_TRUE(LocateObjectLines(other, *repository, {IdOf(*repository, {u"M", u"L2"})}).empty());
  EXPECT_TRUE(
      LocateObjectLines("{\"models\": [", *repository, {IdOf(*repository, {u"M", u"L2"})}).empty());
}

} // namespace

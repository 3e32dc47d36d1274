// Finding where business model objects begin in the text a repository was
// read from, whatever the order of the file's parts.

#include "host/store/ObjectLines.h"

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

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

// The physical layer first, with a table whose name quotes the models' key
// (escaped, as in any string); KEY stands for how the key is written.
const char* const kPhysicalFirst = R"({"format": "rpadmin-repository", "version": 1,
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [
  {"table": "T", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]},
  {"table": "x\"models\": [", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]}]}]}],
"joins": [],
KEY: [{"model": "M", "tables": [
 {"table": "L1", "columns": [{"column": "X"},
   {"column": "Y"}],
  "sources": [{"source": "S1", "tables": [["D", "s", "T"]],
    "mappings": [{"column": "X", "expr": "\"D\".\"s\".\"T\".\"A\""}]},
   {"source": "S2", "tables": [["D", "s", "T"]], "mappings": []}]},
 {"table": "L2", "columns": [], "sources": []}]}]}
)";

struct KeyCase {
  const char* name;
  const char* key;
};

class ModelsKey : public testing::TestWithParam<KeyCase> {};

// The models are found after a string that quotes their key, whether their
// key is written plainly (found by its bytes) or with an escape (the text
// walked from its top).
TEST_P(ModelsKey, IsFoundHoweverItIsWritten) {
  std::string text = kPhysicalFirst;
  text.replace(text.find("KEY"), 3, GetParam().key);
  const auto repository = RepositoryFile::Parse(text, "m.json");
  const VoidID y = IdOf(*repository, {u"M", u"L1", u"Y"});
  const VoidID s2 = IdOf(*repository, {u"M", u"L1", u"S2"});
  const VoidID l2 = IdOf(*repository, {u"M", u"L2"});
  for (const auto ahead : {ObjectLineFinder::Ahead::AllTables, ObjectLineFinder::Ahead::ModelsOnly})
    EXPECT_EQ(ObjectLineFinder(std::string_view(text), ahead).Find(*repository, {y, s2, l2}),
              (std::map<VoidID, size_t>{{y, 8}, {s2, 11}, {l2, 12}}));
}

INSTANTIATE_TEST_SUITE_P(ObjectLines, ModelsKey,
                         testing::Values(KeyCase{"Plain", R"("models")"},
                                         KeyCase{"WithAnEscape", R"("mod\u0065ls")"}),
                         [](const auto& c) { return std::string(c.param.name); });

// Where each line of `text` begins: the first at 0.
std::vector<size_t> LineStarts(const std::string& text) {
  std::vector<size_t> starts{0};
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    starts.push_back(at + 1);
  return starts;
}

// An object's '{' is on the line found, and its kind's key and its name
// come next (on that line or the next): what a line found must show.
bool ItemBeginsAt(const std::string& text, size_t at, const ARpObject& object) {
  const size_t brace = text.find('{', at);
  if (brace == std::string::npos || text.find('\n', at) < brace)
    return false;
  const std::string key =
      std::string(object.GetID().GetTypeID() == TypeCode::LogicalTable ? "\"table\": \""
                  : object.GetID().GetTypeID() == TypeCode::Attribute  ? "\"column\": \""
                                                                       : "\"source\": \"") +
      object.GetName().ToUtf8() + "\"";
  const size_t next = text.find_first_not_of(" \n", brace + 1);
  return text.compare(next, key.size(), key) == 0;
}

// A generated file of several megabytes, whose pages the walk lets go
// behind it as it goes, and its objects read again from what it let go.
TEST(ObjectLines, OfAFileLetGoBehindTheWalkAreTheLinesOfTheItems) {
  const ScratchDirectory dir("rpadmin-object-lines");
  const std::string path = (dir / "generated.json").string();
  const std::string command =
      std::string("'") + RPADMIN_GEN_REPO + "' --seed 7 --size 12 -q -o '" + path + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto repository = RepositoryFile::Load(path);
  std::set<VoidID> wanted;
  std::vector<VoidID> tables;
  repository->AppendIDsOfType(TypeCode::LogicalTable, tables);
  // A table in five with its columns and sources, from the first to the last.
  for (size_t i = 0; i < tables.size(); i += 5) {
    const auto& table =
        static_cast<const ALogicalTable&>(*repository->GetGateway()->Find(tables[i]));
    wanted.insert(tables[i]);
    for (const auto& column : table.GetAttributes())
      wanted.insert(column->GetID());
    for (const auto& source : table.GetSources())
      wanted.insert(source->GetID());
  }
  wanted.insert(tables.back());
  const std::map<VoidID, size_t> lines = LocateObjectLinesInFile(path, *repository, wanted);
  ASSERT_EQ(lines.size(), wanted.size());
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<size_t> starts = LineStarts(text);
  for (const auto& [id, line] : lines)
    EXPECT_TRUE(line > 0 && line <= starts.size() &&
                ItemBeginsAt(text, starts[line - 1], *repository->GetGateway()->Find(id)))
        << repository->GetGateway()->Find(id)->GetName().ToUtf8() << " at line " << line;
  EXPECT_EQ(LocateObjectLines(text, *repository, wanted), lines);
  EXPECT_EQ(ObjectLineFinder(path, ObjectLineFinder::Ahead::ModelsOnly).Find(*repository, wanted),
            lines);
}

} // namespace

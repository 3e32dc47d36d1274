/*
 * Gives the replace tests their fixture: it runs the built rpadmin program in a scratch directory,
 * reads its JSON report into a tree and checks a saved repository against that report. The
 * fixture's constructor copies the sample there and remembers its text, Rpad runs one command and
 * collects its status and output, and RpadJson adds the parsing. ExpectFileMatchesReport then
 * loads the saved file through the application's own reader. Lookup and parse errors are recorded
 * as test failures and give an empty value, so a test can go on.
 */
#include "ReplaceTestSupport.h"

#include "host/expr/ExprText.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "support/ScratchDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace replacetest {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any old content. The temporary stream is closed at the end of the statement, so the
// text is on hand for the next command.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

namespace {

// Static, because the lookups return a reference that has to outlive their call.
const Json& Null() {
  static const Json null;
  return null;
}

// Builds the tree by recursion: the type of the next token picks the branch, and objects and
// arrays call this again for each value inside.
Json ReadValue(JsonReader& reader) {
  Json value;
  value.m_type = reader.Peek();
  switch (value.m_type) {
  case JsonReader::Type::Object: {
    reader.BeginObject();
    std::string_view key;
    while (reader.NextKey(key)) {
      // Copied before the nested value is read, so the stored name does not depend on how long the
      // reader keeps the view valid.
      std::string name(key);
      value.m_members.emplace_back(std::move(name), ReadValue(reader));
    }
    break;
  }
  case JsonReader::Type::Array:
    reader.BeginArray();
    while (reader.NextItem())
      value.m_items.push_back(ReadValue(reader));
    break;
  case JsonReader::Type::String:
    value.m_string = std::string(reader.ReadString());
    break;
  case JsonReader::Type::Number:
    value.m_number = reader.ReadInteger();
    break;
  case JsonReader::Type::Bool:
    value.m_bool = reader.ReadBool();
    break;
  case JsonReader::Type::Null:
    reader.ReadNull();
    break;
  }
  return value;
}

} // namespace

// Members keep the file's order, and the first of two equal keys wins. A missing key fails the
// test but returns a null value, so a chain such as report["save"]["saved"] does not crash.
const Json& Json::operator[](std::string_view key) const {
  for (const auto& [name, value] : m_members)
    if (name == key)
      return value;
  ADD_FAILURE() << "no member \"" << key << "\"";
  return Null();
}

const Json& Json::operator[](size_t index) const {
  if (index < m_items.size())
    return m_items[index];
  ADD_FAILURE() << "no item " << index << " (of " << m_items.size() << ")";
  return Null();
}

// Unlike the lookup by key, this records no failure.
bool Json::Has(std::string_view key) const {
  return std::any_of(m_members.begin(), m_members.end(),
                     [&](const auto& member) { return member.first == key; });
}

std::vector<std::string> Json::Strings() const {
  std::vector<std::string> out;
  for (const Json& item : m_items)
    out.push_back(item.m_string);
  return out;
}

Json Json::Parse(std::string_view text) {
  try {
    JsonReader reader(text);
    Json value = ReadValue(reader);
    // Text after the first complete value is an error too.
    reader.ExpectEnd();
    return value;
  } catch (const JsonSyntaxError& e) {
    ADD_FAILURE() << "not JSON at " << e.GetOffset() << ": " << e.what() << "\n" << text;
    return Json();
  }
}

RpadminTest::RpadminTest() : m_dir(TestScratchPath("rpadmin-replace")) {
  // Clears what an interrupted earlier run may have left, which would otherwise show up in
  // Files().
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
  fs::copy_file(fs::path(RPADMIN_SOURCE_DIR) / "examples" / "sales.json", m_dir / "sales.json");
  m_original = Sample();
}

RpadminTest::~RpadminTest() {
  fs::remove_all(m_dir);
}

// env comes after the test mode setting, so it can override it, and args is put in unquoted, so
// the shell handles the quotes it holds.
Outcome RpadminTest::Rpad(const std::string& args, const std::string& env) const {
  const std::string command = "cd '" + m_dir.string() + "' && env RPADMIN_TEST_MODE=1 " + env +
                              " '" RPADMIN_EXE "' " + args + " > out.txt 2> err.txt";
  const int raw = std::system(command.c_str());
  // The status is -1 if the shell did not exit normally.
  Outcome run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(m_dir / "out.txt"),
              ReadAll(m_dir / "err.txt")};
  fs::remove(m_dir / "out.txt");
  fs::remove(m_dir / "err.txt");
  return run;
}

Json RpadminTest::RpadJson(const std::string& args, Outcome& run, const std::string& env) const {
  run = Rpad(args + " --report json", env);
  return Json::Parse(run.m_out);
}

// Changes one filter value in sales.json and returns the new text, for tests that need a
// repository differing from the sample.
std::string RpadminTest::EditOrdersFilter() const {
  std::string edited = Sample();
  const std::string filter = "<> 'CANCELLED'";
  const size_t at = edited.find(filter);
  EXPECT_NE(at, std::string::npos) << "the sample's filter is gone";
  if (at != std::string::npos)
    edited.replace(at, filter.size(), "<> 'VOID'");
  WriteAll(m_dir / "sales.json", edited);
  return edited;
}

std::vector<std::string> RpadminTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted to make comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

// A failed ASSERT or FAIL leaves only this function; the calling test goes on.
void ExpectFileMatchesReport(const fs::path& path, const Json& report) {
  SCOPED_TRACE("file " + path.string());
  std::unique_ptr<ACRepository> repository;
  try {
    repository = RepositoryFile::Load(path.string());
  } catch (const RepositoryFileError& e) {
    FAIL() << "the saved file does not load: " << e.what();
  }
  // Reports name objects by qualified name, so this map leads from a reported name to the loaded
  // object.
  std::map<std::string, Ref<ARpObject>> byName;
  for (const Ref<ARpObject>& object : repository->GetAllObjects())
    if (!object->GetName().IsEmpty())
      byName[ObjectPropertyUtil::GetQualifiedName(object).ToUtf8()] = object;
  const ARpGateway& gateway = *repository->GetGateway();

  // With an empty list the loop below would check nothing and pass.
  ASSERT_GT(report["rewritten"].Size(), 0u);
  for (const Json& rewritten : report["rewritten"].m_items) {
    const std::string name = rewritten["source"].m_string;
    SCOPED_TRACE("source " + name);
    auto found = byName.find(name);
    ASSERT_NE(found, byName.end());
    const SourceDefinition& definition =
        Ref<ALogicalTableSource>(found->second)->PeekSourceDefinition();
    const auto& mappings = definition.GetColumnMappings();
    ASSERT_EQ(mappings.size(), rewritten["mappings"].Size());
    // Compared by position, so the order of the mappings has to match as well.
    for (size_t i = 0; i < mappings.size(); ++i) {
      EXPECT_EQ(PrintExpr(mappings[i].first, gateway), rewritten["mappings"][i]["column"].m_string);
      EXPECT_EQ(PrintExpr(mappings[i].second, gateway), rewritten["mappings"][i]["after"].m_string);
    }
    EXPECT_EQ(PrintExpr(definition.GetFilter(), gateway), rewritten["filter"]["after"].m_string);
    std::vector<std::string> tables;
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      tables.push_back(
          ObjectPropertyUtil::GetQualifiedName(gateway.GetObject(node.GetNodeID())).ToUtf8());
    EXPECT_EQ(tables, rewritten["tables"]["after"].Strings());
  }
  // This list may be empty, as a replacement need not change a data type.
  for (const Json& change : report["dataTypes"].m_items) {
    SCOPED_TRACE("column " + change["column"].m_string);
    auto found = byName.find(change["column"].m_string);
    ASSERT_NE(found, byName.end());
    Ref<AAttributeDefn> definition =
        AAttributeDefn::GetAttributeDefn(Ref<AAttribute>(found->second));
    ASSERT_TRUE(definition);
    EXPECT_EQ(PrintExpr(definition->GetDataTypeExpr(), gateway), change["after"].m_string);
  }
}

} // namespace replacetest

#ifndef TESTS_APP_REPLACE_REPLACETESTSUPPORT_H
#define TESTS_APP_REPLACE_REPLACETESTSUPPORT_H

// Runs the built rpadmin in a scratch directory holding a copy of the sample
// repository, and reads its JSON reports.

#include "host/store/JsonReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace replacetest {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path);
void WriteAll(const fs::path& path, const std::string& text);

/// A JSON value read whole, for checking reports field by field.
struct Json {
  JsonReader::Type m_type = JsonReader::Type::Null;
  std::string m_string;
  int64_t m_number = 0;
  bool m_bool = false;
  std::vector<std::pair<std::string, Json>> m_members;
  std::vector<Json> m_items;

  /// The member `key`; a missing one fails the test and gives null.
  const Json& operator[](std::string_view key) const;
  const Json& operator[](size_t index) const;
  bool IsNull() const { return m_type == JsonReader::Type::Null; }
  bool Has(std::string_view key) const;
  size_t Size() const {
    return m_type == JsonReader::Type::Array ? m_items.size() : m_members.size();
  }
  /// The items of a string array.
  std::vector<std::string> Strings() const;
  /// Parses `text`; bad JSON fails the test and gives null.
  static Json Parse(std::string_view text);
};

struct Outcome {
  int m_status = -1;
  std::string m_out;
  std::string m_err;
};

/// A scratch directory with the sample repository copied in as sales.json.
class RpadminTest : public testing::Test {
protected:
  RpadminTest();
  ~RpadminTest() override;

  /// Runs `rpadmin ARGS` in the directory, with `env` (VAR=value ...) set.
  Outcome Rpad(const std::string& args, const std::string& env = "") const;
  /// Runs it with --report json and parses the report.
  Json RpadJson(const std::string& args, Outcome& run, const std::string& env = "") const;
  std::string Sample() const { return ReadAll(m_dir / "sales.json"); }
  /// Edits, as another program would, the filter that the sample's sources
  /// over ORDERS share; returns the file's new text.
  std::string EditOrdersFilter() const;
  /// The files of the directory, by name.
  std::vector<std::string> Files() const;

  fs::path m_dir;
  std::string m_original; ///< the sample's bytes
};

/// Checks that the repository file at `path` loads and that each source the
/// report says was rewritten now has the report's mappings, filter and join
/// graph tables, and each changed data type the report's new type.
void ExpectFileMatchesReport(const fs::path& path, const Json& report);

} // namespace replacetest

#endif

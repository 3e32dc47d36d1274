// rpadmin check with the repository rules: the problems by rule with their
// lines, as JSON and as a SARIF log, and --fail-on.

#include "ReplaceTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

namespace replacetest {
namespace {

// Runs the rpadmin check command on a sample repository and tests what the rules report as text,
// JSON and SARIF, and which exit status follows. BreakSample first saves a replacement that brings
// in an error, so tests that need one call it before check. The JSON report serves as the
// reference: the line numbers, the shortened text list and the SARIF results are compared with it.
// Line counts from 1, as the reports do, and reads the sample as it is on disk at that moment.
class CheckRules : public RpadminTest {
protected:
  // The sample with a new error: Amount's sources give a number and a string.
  void BreakSample() {
    const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                  "Sales.dbo.ORDERS_V2.Status --allow-new-problems");
    ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  }
  std::string Line(size_t n) const {
    std::istringstream in(Sample());
    std::string line;
    for (size_t i = 0; i < n && std::getline(in, line); ++i) {
    }
    return line;
  }
};

TEST_F(CheckRules, FailOnDecidesWhatProblemsMakeTheExitStatus) {
  // The sample holds warnings only.
  EXPECT_EQ(Rpad("check sales.json").m_status, 0);
  // The threshold is the lowest severity that fails the run: three warnings pass under error and
  // give exit 1 under warning.
  EXPECT_EQ(Rpad("check sales.json --fail-on error").m_status, 0);
  const Outcome warned = Rpad("check sales.json --fail-on warning");
  EXPECT_EQ(warned.m_status, 1);
  EXPECT_NE(warned.m_err.find("the rules found 3 warnings (--fail-on warning)"), std::string::npos)
      << warned.m_err;
  BreakSample();
  // Even an error leaves the exit status at 0 unless --fail-on is given; rule problems alone do
  // not fail a check.
  EXPECT_EQ(Rpad("check sales.json").m_status, 0);
  EXPECT_EQ(Rpad("check sales.json --fail-on error").m_status, 1);
  EXPECT_EQ(Rpad("check sales.json --no-rules").m_status, 0);
  // Exit 2 marks a command that cannot be carried out as given, apart from exit 1 for problems
  // found: fatal is not a level, and --fail-on has nothing to judge when --no-rules turns the
  // rules off.
  EXPECT_EQ(Rpad("check sales.json --fail-on fatal").m_status, 2);
  EXPECT_EQ(Rpad("check sales.json --fail-on error --no-rules").m_status, 2);
}

TEST_F(CheckRules, ListsProblemsByRuleWithTheLineOfTheirObject) {
  BreakSample();
  const Outcome text = Rpad("check sales.json");
  // The untouched sample has three warnings; after the replacement there are one error and two
  // warnings, so the total stays three while the severities shift.
  EXPECT_NE(text.m_out.find("Rules: 1 error, 2 warnings\n"
                            "error column-types-conflict: Sources give a logical column types of "
                            "different kinds\n  sales.json:"),
            std::string::npos)
      << text.m_out;

  const Outcome run = Rpad("check sales.json --report json");
  const Json report = Json::Parse(run.m_out);
  ASSERT_EQ(report["problems"].Size(), 3u);
  EXPECT_EQ(report["problemCounts"]["errors"].m_number, 1);
  EXPECT_EQ(report["problemCounts"]["warnings"].m_number, 2);
  for (const Json& problem : report["problems"].m_items) {
    // The line is where the object's item begins: a logical column's.
    const std::string& object = problem["object"].m_string;
    // The last part of the object's name is the column's own name, so a problem on Amount must
    // point to a line holding {"column": "Amount". This works because all three problems are about
    // logical columns, and it relies on the spacing of the saved file.
    const std::string own = problem["objectParts"].m_items.back().m_string;
    EXPECT_NE(
        Line(static_cast<size_t>(problem["line"].m_number)).find("{\"column\": \"" + own + "\""),
        std::string::npos)
        << object << " at line " << problem["line"].m_number;
  }
}

// A fault repeated in every table is listed twenty times a rule in text,
// the rest counted; --verbose and the JSON report list every one.
TEST_F(CheckRules, TextListsTwentyProblemsOfARuleAndCountsTheRest) {
  // The generator is expected in the same directory as the rpadmin executable. The fixed seed
  // gives the same repository on each run, and the single quotes keep paths with spaces whole in
  // the shell.
  const std::string gen = (fs::path(RPADMIN_EXE).parent_path() / "gen_repo").string();
  ASSERT_EQ(std::system(("'" + gen + "' --seed 7 --tables 40 --logical-tables 60 -o '" +
                         (m_dir / "many.json").string() + "' > /dev/null")
                            .c_str()),
            0);
  const Json report = Json::Parse(Rpad("check many.json --report json").m_out);
  std::map<std::string, size_t> byRule;
  for (const Json& problem : report["problems"].m_items)
    ++byRule[problem["rule"].m_string];
  // The rule broken most often is looked up from the JSON report, so the test does not depend on
  // which rule the generated repository breaks.
  const auto most =
      std::max_element(byRule.begin(), byRule.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  ASSERT_NE(most, byRule.end());
  // Twenty exactly would not do: the closing count line appears only when something is left out.
  ASSERT_GT(most->second, 20u) << "the fixture needs a rule broken more than twenty times";

  // Counts the lines indented by two spaces right after the rule's heading and stops at the first
  // line that is not. A missing heading gives 0, because a search starting at npos finds nothing.
  auto listed = [](const std::string& text, const std::string& rule) {
    const size_t heading = text.find(" " + rule + ": ");
    size_t lines = 0;
    for (size_t at = text.find('\n', heading);
         at != std::string::npos && text.compare(at + 1, 2, "  ") == 0;
         at = text.find('\n', at + 1))
      ++lines;
    return lines;
  };
  const std::string text = Rpad("check many.json").m_out;
  // For a rule broken 45 times, the text has twenty problems and the line "... and 25 more of this
  // rule", which is indented too, so 21 lines are counted.
  EXPECT_EQ(listed(text, most->first), 21u) << text; // twenty and the count
  EXPECT_NE(text.find("  ... and " + std::to_string(most->second - 20) + " more of this rule\n"),
            std::string::npos)
      << text;
  const std::string verbose = Rpad("check many.json --verbose").m_out;
  // With --verbose there is no count line, so the indented lines equal the number of problems in
  // the JSON report.
  EXPECT_EQ(listed(verbose, most->first), most->second);
  EXPECT_EQ(verbose.find("more of this rule"), std::string::npos);
}

TEST_F(CheckRules, SarifLogHasTheRequiredPropertiesAndOneResultPerProblem) {
  BreakSample();
  // Both reports come from the same unchanged file, so the problem at an index in one can be
  // compared with the result at that index in the other.
  const Json json = Json::Parse(Rpad("check sales.json --report json").m_out);
  const Outcome run = Rpad("check sales.json --report sarif");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  const Json log = Json::Parse(run.m_out);
  EXPECT_EQ(log["version"].m_string, "2.1.0");
  EXPECT_NE(log["$schema"].m_string.find("sarif-2.1.0"), std::string::npos);
  ASSERT_EQ(log["runs"].Size(), 1u);
  const Json& sarifRun = log["runs"][0];
  const Json& driver = sarifRun["tool"]["driver"];
  EXPECT_EQ(driver["name"].m_string, "rpadmin");
  // The ids are kept in the order the driver lists its rules, because ruleIndex in a result is a
  // position in that list.
  std::vector<std::string> ruleIds;
  for (const Json& rule : driver["rules"].m_items) {
    ruleIds.push_back(rule["id"].m_string);
    EXPECT_FALSE(rule["shortDescription"]["text"].m_string.empty());
    EXPECT_FALSE(rule["help"]["text"].m_string.empty());
  }
  const Json& results = sarifRun["results"];
  // Equal sizes are required before the loop, since it uses one index for both lists.
  ASSERT_EQ(results.Size(), json["problems"].Size());
  for (size_t i = 0; i < results.Size(); ++i) {
    const Json& result = results[i];
    const Json& problem = json["problems"][i];
    EXPECT_EQ(result["ruleId"].m_string, problem["rule"].m_string);
    // The index is checked against the list before it is used, so a wrong ruleIndex fails the test
    // instead of reading past the end.
    ASSERT_LT(static_cast<size_t>(result["ruleIndex"].m_number), ruleIds.size());
    EXPECT_EQ(ruleIds[static_cast<size_t>(result["ruleIndex"].m_number)], problem["rule"].m_string);
    EXPECT_EQ(result["level"].m_string, problem["severity"].m_string);
    EXPECT_EQ(result["message"]["text"].m_string, problem["message"].m_string);
    const Json& where = result["locations"][0];
    EXPECT_EQ(where["physicalLocation"]["artifactLocation"]["uri"].m_string, "sales.json");
    EXPECT_EQ(where["physicalLocation"]["region"]["startLine"].m_number, problem["line"].m_number);
    EXPECT_EQ(where["logicalLocations"][0]["fullyQualifiedName"].m_string,
              problem["object"].m_string);
  }
  EXPECT_TRUE(sarifRun["invocations"][0]["executionSuccessful"].m_bool);
}

// The unsupported version stands on the third line of broken.json, and that line must appear both
// in the message and in the region. The log must still be complete JSON on standard output
// although the command exits with 2.
TEST_F(CheckRules, SarifOfAFileThatIsNotValidSaysTheRunFailed) {
  WriteAll(m_dir / "broken.json",
           "{\n  \"format\": \"rpadmin-repository\",\n  \"version\": 9\n}\n");
  const Outcome run = Rpad("check sales.json broken.json --report sarif");
  EXPECT_EQ(run.m_status, 2);
  const Json log = Json::Parse(run.m_out);
  const Json& invocation = log["runs"][0]["invocations"][0];
  EXPECT_FALSE(invocation["executionSuccessful"].m_bool);
  ASSERT_EQ(invocation["toolExecutionNotifications"].Size(), 1u);
  const Json& note = invocation["toolExecutionNotifications"][0];
  EXPECT_NE(note["message"]["text"].m_string.find("broken.json:3"), std::string::npos);
  // The index counts the files in the order given on the command line from 0: sales.json is 0 and
  // broken.json is 1.
  EXPECT_EQ(note["locations"][0]["physicalLocation"]["artifactLocation"]["index"].m_number, 1);
  EXPECT_EQ(note["locations"][0]["physicalLocation"]["region"]["startLine"].m_number, 3);
}

} // namespace
} // namespace replacetest

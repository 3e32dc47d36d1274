// The problems an editing job reports for a change are those two whole runs
// of the rules tell, before and after: random replacements (and their
// reverts) on generated repositories.

#include "app/EditingJob.h"
#include "app/ProblemReport.h"
#include "app/WizardDrivers.h"
#include "host/model/ACRepository.h"
#include "host/rules/RepositoryRules.h"
#include "host/store/RepositoryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks that the problem changes an editing job reports match those found by running the rules
// over the whole repository before and after. Generate writes a random repository as JSON text
// from a seeded generator, and the same generator then picks the replacements made on it. Each
// round runs the rules, lets the job apply one replacement, runs the rules again and compares the
// two lists as sorted keys, so their order does not count. Rounds on one job build on each other,
// except where a replacement is reverted. A separate fixed repository checks how a source left on
// the old table is reported.
constexpr int kTables = 8;
constexpr int kColumns = 4;
// The calls to pick(5) index this array, so its length and that number must change together.
// INTEGER must stay first, because column C0 of every physical table takes entry 0.
const char* const kTypes[] = {"INTEGER", "VARCHAR(10)", "DECIMAL(12,2)", "DATE", "VARCHAR(20)"};

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}
std::string TableRef(int t) {
  return "[\"D\", \"s\", \"T" + std::to_string(t) + "\"]";
}
// The text goes inside a JSON string, so its quotes carry a backslash: ColumnText(1, 2) gives
// \"D\".\"s\".\"T1\".\"C2\", which parses to a quoted four-part name.
std::string ColumnText(int t, int c) {
  return "\\\"D\\\".\\\"s\\\".\\\"T" + std::to_string(t) + "\\\".\\\"C" + std::to_string(c) +
         "\\\"";
}

// A repository of kTables tables of the same column names with random types
// and joins, and logical tables whose sources map random columns of one or
// two tables, some with a filter, some with a stored type.
std::string Generate(std::mt19937& random) {
  // Gives 0 to n - 1, so n must be positive. The standard fixes the output of mt19937 for a seed,
  // so a failing seed can be run again; adding or moving a call changes everything drawn after it.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string out = "{\"format\": \"rpadmin-repository\", \"version\": 1, \"physical\": [{"
                    "\"database\": \"D\", \"schemas\": [{\"schema\": \"s\", \"tables\": [";
  for (int t = 0; t < kTables; ++t) {
    out += std::string(t ? "," : "") + "{\"table\": \"T" + std::to_string(t) +
           "\", \"kind\": \"table\", \"columns\": [";
    for (int c = 0; c < kColumns; ++c)
      out += std::string(c ? "," : "") + "{\"column\": \"C" + std::to_string(c) +
             "\", \"type\": " + Quoted(kTypes[c == 0 ? 0 : pick(5)]) + "}";
    out += "]}";
  }
  out += "]}]}], \"joins\": [";
  bool first = true;
  // With a < b each pair of different tables is tried once, 28 pairs for eight tables, and about a
  // third get a join. Both ends are C0, which is INTEGER everywhere, so no join mixes types.
  for (int a = 0; a < kTables; ++a)
    for (int b = a + 1; b < kTables; ++b)
      if (pick(3) == 0) {
        out += std::string(first ? "" : ",") + "{\"from\": [\"D\", \"s\", \"T" + std::to_string(a) +
               "\", \"C0\"], \"to\": [\"D\", \"s\", \"T" + std::to_string(b) + "\", \"C0\"]}";
        // Pairs are skipped at random, so the comma depends on whether a join was already written
        // and not on the loop index.
        first = false;
      }
  out += "], \"models\": [{\"model\": \"M\", \"tables\": [";
  for (int l = 0; l < 5; ++l) {
    out += std::string(l ? "," : "") + "{\"table\": \"L" + std::to_string(l) + "\", \"columns\": [";
    for (int x = 0; x < 3; ++x)
      out += std::string(x ? "," : "") + "{\"column\": \"X" + std::to_string(x) + "\"" +
             (pick(2) ? ", \"type\": " + Quoted(kTypes[pick(5)]) : std::string()) + "}";
    out += "], \"sources\": [";
    const int sources = 1 + pick(3);
    for (int s = 0; s < sources; ++s) {
      const int t1 = pick(kTables), t2 = pick(kTables);
      // Both tables are drawn even when one is used. A source lists the second only if it differs
      // from the first, so no source names the same table twice.
      const bool two = t1 != t2 && pick(2);
      out += std::string(s ? "," : "") + "{\"source\": \"S" + std::to_string(s) +
             "\", \"tables\": [" + TableRef(t1) + (two ? ", " + TableRef(t2) : "") +
             "], \"mappings\": [";
      for (int x = 0; x < 3; ++x) {
        // A mapping reads t2 only when the source lists it, so generated expressions never use an
        // unlisted table.
        const int t = two && pick(2) ? t2 : t1;
        std::string expr = ColumnText(t, pick(kColumns));
        // The addition ignores the column's type, so it can fall on a VARCHAR or DATE column as
        // well as on a number.
        if (pick(4) == 0)
          expr += " + 1";
        out += std::string(x ? "," : "") + "{\"column\": \"X" + std::to_string(x) +
               "\", \"expr\": \"" + expr + "\"}";
      }
      out += "]";
      // The filter reads t1, which is always listed, and compares it with a string whatever its
      // type.
      if (pick(3) == 0)
        out += ", \"filter\": \"" + ColumnText(t1, pick(kColumns)) + " = 'A'\"";
      out += "}";
    }
    out += "]}";
  }
  out += "]}]}";
  return out;
}

// The parts D, s and T1 give the text D.s.T1, without quotes, while m_parts keeps them apart.
GivenName Name(std::vector<std::string> parts) {
  GivenName name;
  for (const std::string& part : parts) {
    name.m_text += (name.m_text.empty() ? "" : ".") + part;
    name.m_parts.push_back(CString::FromUtf8(part));
  }
  return name;
}

// A problem as the comparison needs it, whatever list it came from.
std::vector<std::string> Keys(const std::vector<ReportProblem>& problems) {
  std::vector<std::string> keys;
  for (const ReportProblem& p : problems)
    keys.push_back(p.m_rule + " " + p.m_object.m_text + " " + p.m_message);
  // Sorting removes the order of the lists but keeps duplicates, so a problem reported twice does
  // not equal the same problem reported once.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The gateway turns the rules' own problems into report problems, so both sides are compared in
// the same form.
void ExpectSameAsWholeRuns(const Report& change, const ProblemChange& whole,
                           const ARpGateway& gateway) {
  EXPECT_EQ(Keys(change.m_newProblems), Keys(ToReportProblems(whole.m_added, gateway)));
  EXPECT_EQ(Keys(change.m_fixedProblems), Keys(ToReportProblems(whole.m_fixed, gateway)));
}

TEST(IncrementalRules, EqualTwoWholeRunsOnRandomReplacements) {
  int applied = 0, withChanges = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto job = EditingJob::Adopt("generated.json",
                                 RepositoryFile::Parse(Generate(random), "generated.json"));
    // The job is not reloaded between rounds: a replacement that is not reverted stays in the
    // repository the next round starts from. At most 72 rounds run in all, 12 seeds of six.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
      ReplaceRequest request;
      request.m_mode = pick(2) ? TableMode : ColumnMode;
      // The two tables are drawn independently and may be the same; a request the job does not
      // apply is handled below.
      const std::string oldTable = "T" + std::to_string(pick(kTables));
      const std::string newTable = "T" + std::to_string(pick(kTables));
      if (request.m_mode == TableMode) {
        request.m_old = Name({"D", "s", oldTable});
        request.m_new = Name({"D", "s", newTable});
      } else {
        request.m_old = Name({"D", "s", oldTable, "C" + std::to_string(pick(kColumns))});
        request.m_new = Name({"D", "s", newTable, "C" + std::to_string(pick(kColumns))});
      }
      const ARpGateway& gateway = *job->Repository().GetGateway();
      // The job edits this repository in place, so the first run must come before RunWizard and
      // the second after it.
      const Problems before = RunRules(job->Repository());
      const Report report = job->RunWizard(RequestDriver(request), {});
      const Problems after = RunRules(job->Repository());
      // A replacement that was not applied must leave the problems exactly as they were, order
      // included, since the lists are compared directly and not by key.
      if (report.m_outcome != ReportOutcome::Applied) {
        EXPECT_EQ(after, before);
        continue;
      }
      ++applied;
      ASSERT_TRUE(report.m_problemsChecked);
      const ProblemChange whole = CompareProblems(before, after);
      withChanges += !whole.m_added.empty() || !whole.m_fixed.empty();
      ExpectSameAsWholeRuns(report, whole, gateway);
      // This draw happens only after an applied replacement, so a change in what the job applies
      // also shifts the later requests of that seed.
      if (pick(3) == 0) {
        const RevertResult revert = job->Revert(report);
        ASSERT_TRUE(revert.m_done);
        const Problems reverted = RunRules(job->Repository());
        // A revert is a change of its own, from after to reverted: what the replacement added
        // should now be listed as fixed. The problems must also match those from before the
        // replacement.
        ExpectSameAsWholeRuns(revert.m_problems, CompareProblems(after, reverted), gateway);
        EXPECT_EQ(Keys(ToReportProblems(reverted, gateway)),
                  Keys(ToReportProblems(before, gateway)));
      }
    }
  }
  // The property was put to the test: replacements applied, and many of
  // them changed the problems.
  EXPECT_GE(applied, 20);
  // Without these floors the test would pass even if every request were refused or no replacement
  // touched a problem.
  EXPECT_GE(withChanges, 10);
}

} // namespace

namespace {

// S2 reads a column of T1 without T1 among its tables: the table mode, which
// finds a table's sources by their join graph, does not find it.
const char* const kReadsTheOldTableUnlisted = R"({"format": "rpadmin-repository", "version": 1,
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [
  {"table": "T1", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]},
  {"table": "T2", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]}]}]}],
"joins": [],
"models": [{"model": "M", "tables": [{"table": "L", "columns": [{"column": "X"}], "sources": [
  {"source": "S1", "tables": [["D", "s", "T1"]],
   "mappings": [{"column": "X", "expr": "\"D\".\"s\".\"T1\".\"A\""}]},
  {"source": "S2", "tables": [["D", "s", "T2"]],
   "mappings": [{"column": "X", "expr": "\"D\".\"s\".\"T1\".\"A\""}]}]}]}]}
)";

TEST(RemainingUses, ASourceTheModeDoesNotFindIsToldSo) {
  auto job = EditingJob::Adopt("unlisted.json",
                               RepositoryFile::Parse(kReadsTheOldTableUnlisted, "unlisted.json"));
  ReplaceRequest request;
  request.m_mode = TableMode;
  request.m_old = Name({"D", "s", "T1"});
  request.m_new = Name({"D", "s", "T2"});
  const Report& report = job->RunWizard(RequestDriver(request), {});
  ASSERT_EQ(report.m_outcome, ReportOutcome::Applied) << report.m_reason;
  ASSERT_TRUE(report.m_remainingChecked);
  // S1 and S2 both read T1, so two uses are counted before. Only S1 lists T1 and is repointed,
  // which leaves S2 as the one remaining use, with the reason it was passed over.
  EXPECT_EQ(report.m_usedBefore, 2u);
  EXPECT_EQ(report.m_repointed, 1u);
  ASSERT_EQ(report.m_remaining.size(), 1u);
  EXPECT_EQ(report.m_remaining[0].m_source.m_text, "\"M\".\"L\".\"S2\"");
  EXPECT_EQ(report.m_remaining[0].m_reason, "mode does not apply");
}

} // namespace

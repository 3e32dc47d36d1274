#include "ReplaceTestSupport.h"

#include <algorithm>
#include <regex>

namespace replacetest {
namespace {

using DiffCommand = RpadminTest;

const std::string kReplaceOrders = "replace table sales.json --old Sales.dbo.ORDERS --new "
                                   "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                                   "AMOUNT=TOTAL_AMOUNT";

// A source of a report (the replacement's "rewritten", the diff's
// "sources") as one line: its name, every mapping, its filter and tables.
std::string SourceLine(const Json& s) {
  std::string line = s["source"].m_string;
  for (const Json& m : s["mappings"].m_items)
    line +=
        " | " + m["column"].m_string + ": " + m["before"].m_string + " -> " + m["after"].m_string;
  line += " | filter: " + s["filter"]["before"].m_string + " -> " + s["filter"]["after"].m_string;
  line += " | tables:";
  for (const std::string& t : s["tables"]["before"].Strings())
    line += " " + t;
  line += " ->";
  for (const std::string& t : s["tables"]["after"].Strings())
    line += " " + t;
  return line;
}

std::vector<std::string> SourceLines(const Json& list) {
  std::vector<std::string> lines;
  for (const Json& s : list.m_items)
    lines.push_back(SourceLine(s));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> TypeLines(const Json& list) {
  std::vector<std::string> lines;
  for (const Json& d : list.m_items)
    lines.push_back(d["column"].m_string + ": " +
                    (d["before"].IsNull() ? "-" : d["before"].m_string) + " -> " +
                    (d["after"].IsNull() ? "-" : d["after"].m_string));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The sample without indentation, each table's "kind" before its name and
// each join's "to" before its "from": the same model in another layout.
std::string Relaid(const std::string& sample) {
  std::string text = std::regex_replace(sample, std::regex("\n +"), "\n");
  text =
      std::regex_replace(text, std::regex(R"x(("table": "[^"]*"), ("kind": "[a-z]*"))x"), "$2, $1");
  text = std::regex_replace(text, std::regex(R"x(\{("from": \[[^\]]*\]), ("to": \[[^\]]*\])\})x"),
                            "{$2, $1}");
  return text;
}

TEST_F(DiffCommand, SameModelInAnyLayoutIsNoDifference) {
  const std::string relaid = Relaid(m_original);
  ASSERT_NE(relaid, m_original);
  ASSERT_NE(relaid.find(R"("kind": "table", "table": "ORDERS")"), std::string::npos);
  WriteAll(m_dir / "relaid.json", relaid);
  for (const char* other : {"sales.json", "relaid.json", "- < relaid.json"}) {
    SCOPED_TRACE(other);
    const Outcome run = Rpad(std::string("diff sales.json ") + other + " --exit-code");
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    EXPECT_NE(run.m_out.find("No difference between the models"), std::string::npos) << run.m_out;
    Outcome json;
    const Json r = RpadJson(std::string("diff sales.json ") + other + " --exit-code", json);
    EXPECT_EQ(json.m_status, 0);
    EXPECT_FALSE(r["differ"].m_bool);
    EXPECT_EQ(r["summary"]["changed"].m_number, 0);
  }
}

// The diff of the file before and after the table replacement tells what
// the replacement's own report tells: the same sources with the same
// mappings, filters and tables, and the same data types; nothing else.
TEST_F(DiffCommand, TableReplacementAgreesWithItsReport) {
  Outcome replace;
  const Json report = RpadJson(kReplaceOrders + " -o replaced.json", replace);
  ASSERT_EQ(replace.m_status, 0) << replace.m_err;
  ASSERT_EQ(report["rewritten"].Size(), 4u);

  Outcome run;
  const Json diff = RpadJson("diff sales.json replaced.json --exit-code", run);
  EXPECT_EQ(run.m_status, 1) << "--exit-code: the models differ";
  EXPECT_TRUE(diff["differ"].m_bool);
  EXPECT_EQ(diff["added"].Size(), 0u);
  EXPECT_EQ(diff["removed"].Size(), 0u);
  EXPECT_EQ(diff["changed"].Size(), 0u);
  EXPECT_EQ(SourceLines(diff["sources"]), SourceLines(report["rewritten"]));
  EXPECT_EQ(TypeLines(diff["dataTypes"]), TypeLines(report["dataTypes"]));
  EXPECT_EQ(diff["summary"]["byKind"]["logicalTableSources"]["changed"].m_number, 4);

  // The text begins with the counts, and without --exit-code says 0.
  const Outcome text = Rpad("diff sales.json replaced.json");
  EXPECT_EQ(text.m_status, 0);
  EXPECT_EQ(text.m_out.substr(0, text.m_out.find("Changed")),
            "--- sales.json\n+++ replaced.json\nSummary: 0 added, 0 removed, 6 changed\n"
            "  logical columns: 2 changed\n  logical table sources: 4 changed\n");
}

TEST_F(DiffCommand, BadInputIsRefusedNamingTheFile) {
  WriteAll(m_dir / "broken.json", "{\"format\": ");
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"diff sales.json missing.json", "missing.json"},
      {"diff broken.json sales.json", "broken.json:1:"},
      {"diff sales.json", "give two files"},
      {"diff - - < sales.json", "A and B are both - : standard input can be read once only"},
      {"diff sales.json sales.json --report yaml", "--report takes text, json, markdown or html"},
      {"diff sales.json broken.json --report-file ./broken.json",
       "--report-file ./broken.json and B broken.json are the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Rpad(c.args);
    EXPECT_EQ(run.m_status, 2);
    EXPECT_NE(run.m_err.find(c.message), std::string::npos) << run.m_err;
    EXPECT_EQ(run.m_out, "");
  }
}

// Standard output that cannot take the report (a full disk) is a failure
// said on standard error, whatever the models: exit 0 would claim a report
// nobody got.
TEST_F(DiffCommand, ReportThatCannotBeWrittenIsNoSuccess) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  for (const char* args : {"sales.json sales.json", "sales.json sales.json --report json"}) {
    SCOPED_TRACE(args);
    const std::string command =
        "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' diff " + args + " > /dev/full 2> err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(ReadAll(m_dir / "err.txt").find("rpadmin diff: cannot write to standard output"),
              std::string::npos);
  }
}

} // namespace
} // namespace replacetest

namespace replacetest {
namespace {

using GitDriver = RpadminTest;

// git, set up as docs/review.md tells, shows the semantic diff of a
// replacement in git diff and git show (which, like git log -p, runs a
// driver only with --ext-diff), and of a file added.
TEST_F(GitDriver, GitDiffAndShowPrintTheModelDiff) {
  if (std::system("git --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "git is not installed";
  // git in the scratch directory alone: no configuration of the user's.
  const std::string git = "env HOME='" + m_dir.string() +
                          "' GIT_CONFIG_NOSYSTEM=1 GIT_PAGER=cat git -c user.name=Test "
                          "-c user.email=test@example.invalid ";
  auto sh = [&](const std::string& command) {
    return std::system(("cd '" + m_dir.string() + "' && " + command).c_str());
  };
  ASSERT_EQ(sh(git + "init -q . && " + git +
               "config diff.rpadmin.command '\"" RPADMIN_EXE
               "\" diff' && echo '*.json diff=rpadmin' > .gitattributes && " +
               git + "add sales.json .gitattributes && " + git + "commit -qm sample"),
            0);
  ASSERT_EQ(Rpad(kReplaceOrders).m_status, 0);
  ASSERT_EQ(sh(git + "diff > worktree.txt && " + git + "commit -qam replaced && " + git +
               "diff HEAD~1 HEAD > diff.txt && " + git + "show --ext-diff HEAD > show.txt"),
            0);
  const std::string worktree = ReadAll(m_dir / "worktree.txt");
  const std::string diff = ReadAll(m_dir / "diff.txt");
  const std::string show = ReadAll(m_dir / "show.txt");
  const std::string expected =
      "--- a/sales.json\n+++ b/sales.json\nSummary: 0 added, 0 removed, 6 changed\n";
  for (const std::string* out : {&worktree, &diff, &show}) {
    EXPECT_NE(out->find(expected), std::string::npos) << *out;
    EXPECT_NE(out->find("Changed source \"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\"\n"),
              std::string::npos);
    EXPECT_NE(out->find("Data type of \"Sales Analysis\".\"Orders\".\"Net Amount\": DECIMAL(12,2) "
                        "-> DECIMAL(15,2)\n"),
              std::string::npos);
    EXPECT_EQ(out->find("\"expr\""), std::string::npos) << "no text diff of the JSON";
  }
  EXPECT_NE(show.find("replaced"), std::string::npos) << "git show keeps the commit";

  // A file added: git passes /dev/null for the side without it.
  fs::copy_file(m_dir / "sales.json", m_dir / "copy.json");
  ASSERT_EQ(sh(git + "add copy.json && " + git + "commit -qm copy && " + git +
               "show --ext-diff HEAD > added.txt"),
            0);
  const std::string added = ReadAll(m_dir / "added.txt");
  EXPECT_NE(added.find("--- /dev/null\n+++ b/copy.json\n"), std::string::npos) << added;
  EXPECT_NE(added.find("Added database \"Sales\"\n"), std::string::npos);

  // Another JSON file the attributes match gets its line diff, and git
  // goes on.
  WriteAll(m_dir / "package.json", "{\"name\": \"x\"}\n");
  ASSERT_EQ(sh(git + "add package.json && " + git + "commit -qm package"), 0);
  WriteAll(m_dir / "package.json", "{\"name\": \"y\"}\n");
  ASSERT_EQ(sh(git + "diff > other.txt 2> other.err"), 0);
  EXPECT_EQ(ReadAll(m_dir / "other.txt"), "--- a/package.json\n+++ b/package.json\n@@ -1 +1 @@\n"
                                          "-{\"name\": \"x\"}\n+{\"name\": \"y\"}\n");
  const std::string why = ReadAll(m_dir / "other.err");
  EXPECT_NE(why.find("the line diff follows"), std::string::npos);
  // The message names the file in the repository, not git's temporary copy.
  EXPECT_EQ(why.rfind("rpadmin diff: package.json:", 0), 0u) << why;
  EXPECT_EQ(why.find("git-blob"), std::string::npos) << why;
}

} // namespace
} // namespace replacetest

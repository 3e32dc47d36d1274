/*
 * Runs the rpadmin executable through the shell and compares its exit status, standard output and
 * standard error with expected text. The base fixture sets up a scratch directory holding
 * sales.json; a test may add an altered copy there, then Rpad runs one command line in that
 * directory and returns an Outcome read back from out.txt and err.txt. The next run overwrites
 * those two files, but an Outcome holds its own copy, so results of several runs can be compared.
 * Parameterized fixtures send tables of command lines through one test body. Two tests build the
 * shell command themselves, because they redirect a stream to a device.
 */
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, not as an error, so a check that output
// is empty also passes if the file is absent. Binary mode keeps the bytes as they are, which the
// exact comparisons rely on.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one run left behind: the exit status, or -1 if the shell did not exit normally, and the
// full text of both output streams.
struct Outcome {
  int m_status;
  std::string m_out;
  std::string m_err;
};

// Runs rpadmin in a scratch directory of its own, the sample repository
// copied there as sales.json.
class Rpadmin : public testing::Test {
protected:
  Rpadmin() : m_dir(TestScratchPath("rpadmin-app")) {
    // Clears what an interrupted run may have left, since the destructor does not run when the
    // process is killed; removing a path that does not exist is no error. A derived fixture's
    // constructor runs after this one and can count on sales.json being there.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy_file(fs::path(RPADMIN_SOURCE_DIR) / "examples" / "sales.json", m_dir / "sales.json");
  }
  ~Rpadmin() override { fs::remove_all(m_dir); }

  // The arguments go into the shell command as they stand, so a caller quotes for the shell: a
  // name with double quotes, spaces or & needs single quotes around it. An empty string runs the
  // program with no arguments.
  Outcome Rpad(const std::string& args) const {
    // The cd comes first so that relative file names, in the arguments and in the redirections,
    // resolve inside the scratch directory. The redirections belong to rpadmin alone, and a failed
    // cd stops the command before it runs. RPADMIN_EXE has to expand to a string literal for the
    // concatenation to compile.
    std::string command =
        "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' " + args + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    // The raw value from system is a wait status, not an exit code, and has to be unpacked. The -1
    // also covers system itself failing, and no expected status can match it.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(m_dir / "out.txt"),
            ReadAll(m_dir / "err.txt")};
  }
  // Writes a copy of the sample with `find` replaced by `replace`.
  void Break(const std::string& find, const std::string& replace) const {
    std::string text = ReadAll(m_dir / "sales.json");
    // Just the first occurrence is replaced. A text that is not found fails the test, but the
    // ASSERT returns from Break alone, so the caller goes on without a new broken.json.
    size_t at = text.find(find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, find.size(), replace);
    std::ofstream(m_dir / "broken.json", std::ios::binary) << text;
  }

  fs::path m_dir;
};

TEST_F(Rpadmin, CheckCountsTheSample) {
  Outcome r = Rpad("check sales.json");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  EXPECT_EQ(r.m_err, "");
  EXPECT_NE(r.m_out.find("sales.json: valid repository file"), std::string::npos) << r.m_out;
  for (const char* row :
       {"  databases                      2\n", "  alias tables                   1\n",
        "  views                          1\n", "  business models                2\n",
        "  logical tables                11\n", "  logical table sources         16\n"})
    EXPECT_NE(r.m_out.find(row), std::string::npos) << row << "in\n" << r.m_out;
}

TEST_F(Rpadmin, CheckOfABrokenCopyNamesThePlace) {
  Break("\"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\"\"",
        "\"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATE\\\"\"");
  Outcome r = Rpad("check broken.json");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find("broken.json:241:"), std::string::npos) << r.m_err;
  EXPECT_NE(r.m_err.find(": models[0].tables[1].sources[0].mappings[5].expr: unknown object "
                         "\"Sales\".\"dbo\".\"ORDERS\".\"STATE\""),
            std::string::npos)
      << r.m_err;
}

// The sample with two expressions the grammar does not know, written as
// kept.json: a mapping (line 241) and a filter (line 202).
constexpr const char* kKeptFilter =
    "\"filter\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\" = 'COMPLETE' AND "
    "CURRENT_DATE  -  DURATION '1' DAY < \\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\"\"";

// Adds kept.json to the scratch directory. Neither replacement contains a line break, so line
// numbers in kept.json agree with those in sales.json.
class RpadminKept : public Rpadmin {
protected:
  RpadminKept() {
    std::string text = ReadAll(m_dir / "sales.json");
    // The ASSERT macros return from the enclosing function, which a constructor does not allow;
    // inside a lambda returning void they compile. The second search, from one past the first
    // match, makes sure the text occurs once, so the edit cannot land on another element with the
    // same expression.
    auto swap = [&](const std::string& find, const std::string& replace) {
      size_t at = text.find(find);
      ASSERT_NE(at, std::string::npos) << find;
      ASSERT_EQ(text.find(find, at + 1), std::string::npos) << find;
      text.replace(at, find.size(), replace);
    };
    // The column name is part of the search text to tell this mapping from others that may use the
    // same STATUS expression.
    swap("{\"column\": \"Order Status\", \"expr\": "
         "\"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\"\"}",
         "{\"column\": \"Order Status\", \"expr\": "
         "\"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\" MATCHES 'O%'\"}");
    swap("\"filter\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\" = 'COMPLETE'\"",
         kKeptFilter);
    std::ofstream(m_dir / "kept.json", std::ios::binary) << text;
  }
};

TEST_F(RpadminKept, CheckListsExpressionsKeptAsWrittenAsWarnings) {
  Outcome r = Rpad("check kept.json");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  EXPECT_EQ(r.m_err, "");
  EXPECT_NE(r.m_out.find("kept.json: valid repository file, 2 warnings\n"), std::string::npos)
      << r.m_out;
  EXPECT_NE(r.m_out.find("  logical table sources         16\n"
                         "warning: kept.json:202:109: models[0].tables[0].sources[2].filter: an "
                         "expression the grammar does not know, kept as written (expected '(' "
                         "after function name)\n"
                         "warning: kept.json:241:93: models[0].tables[1].sources[0].mappings[5]."
                         "expr: an expression the grammar does not know, kept as written "
                         "(expected an operator or end of expression)\n"),
            std::string::npos)
      << r.m_out;
}

TEST_F(RpadminKept, StrictCheckRefusesThemWithTheirPlaces) {
  Outcome r = Rpad("check --strict kept.json");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  // Compares the whole error output, so an extra line or another order fails. What the plain check
  // prints as warnings on standard output comes here as errors, closed by a line with their count.
  EXPECT_EQ(r.m_err,
            "rpadmin: kept.json:202:109: models[0].tables[0].sources[2].filter: an expression the "
            "grammar does not know, kept as written (expected '(' after function name)\n"
            "rpadmin: kept.json:241:93: models[0].tables[1].sources[0].mappings[5].expr: an "
            "expression the grammar does not know, kept as written (expected an operator or end "
            "of expression)\n"
            "rpadmin: kept.json: refused under --strict: 2 expressions kept as written\n");
  // A valid file passes the strict check as it passes the plain one.
  EXPECT_EQ(Rpad("check --strict sales.json").m_status, 0);
}

TEST_F(RpadminKept, ReplaceRewritesTheReferencesAndKeepsTheRestAsWritten) {
  // The single quotes are for the shell: they keep the space and the double quotes of the source
  // name within one argument.
  Outcome r = Rpad("replace column kept.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT --source "
                   "'\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\"' -o out.json");
  ASSERT_EQ(r.m_status, 0) << r.m_out << r.m_err;
  // Splits on line breaks for comparison by line. A final line break makes no extra entry, so
  // files differing just in that would compare equal.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  };
  const std::vector<std::string> before = lines(ReadAll(m_dir / "kept.json"));
  const std::vector<std::string> after = lines(ReadAll(m_dir / "out.json"));
  // Has to be an ASSERT, because the loop below indexes after by positions of before.
  ASSERT_EQ(before.size(), after.size());
  // Holds line numbers counted from 1, as rpadmin's messages count them, hence the i + 1.
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i])
      changed.push_back(i + 1);
  // The chosen source's two mappings and its filter, and the derived type of
  // a column they feed; the other kept expression (line 241) is untouched.
  EXPECT_EQ(changed, (std::vector<size_t>{160, 199, 200, 202}));
  std::string filter = kKeptFilter;
  filter.replace(filter.rfind("AMOUNT"), 6, "DISCOUNT");
  EXPECT_EQ(after[201], "              " + filter);
}

TEST_F(Rpadmin, ShowPrintsThePhysicalTree) {
  Outcome r = Rpad("show sales.json");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  // Entries that span lines check nesting as well as names: each level is indented by two more
  // spaces, so a database starts at 0, a schema at 2, a table at 4 and a column at 6.
  for (const char* line :
       {"Sales (database)\n  dbo (schema)\n    ORDERS (table)\n      ORDER_ID INTEGER\n",
        "    SHIP_DATES (alias)\n      DATE_ID INTEGER (alias)\n",
        "      LINE_AMOUNT DECIMAL(12,2) (derived)\n", "Warehouse (database)\n  inv (schema)\n",
        "    TOP_PRODUCTS (select)\n",
        "joins\n  \"Sales\".\"dbo\".\"ORDERS\".\"CUST_ID\" = "
        "\"Sales\".\"dbo\".\"CUSTOMERS\".\"CUST_ID\"\n"})
    EXPECT_NE(r.m_out.find(line), std::string::npos) << line;
}

TEST_F(Rpadmin, ShowUsesListsTheSourcesOfATable) {
  Outcome plain = Rpad("show sales.json --uses Sales.dbo.ORDERS");
  // The same object with every part quoted; the single quotes keep the shell from removing the
  // double ones. Both spellings must give identical output.
  Outcome quoted = Rpad("show sales.json --uses '\"Sales\".\"dbo\".\"ORDERS\"'");
  EXPECT_EQ(plain.m_status, 0) << plain.m_err;
  EXPECT_EQ(plain.m_out, quoted.m_out);
  // Mappings through the columns, the filter, and the join graph's node.
  EXPECT_NE(plain.m_out.find("\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\": mappings "
                             "(Order Status), join graph\n"),
            std::string::npos)
      << plain.m_out;
  EXPECT_NE(plain.m_out.find("\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\": mappings "
                             "(Amount), filter, join graph\n"),
            std::string::npos)
      << plain.m_out;
  // A closing quote followed by a colon ends the name of a listed source, so this rules out a
  // source named CUSTOMERS while still allowing the word elsewhere.
  EXPECT_EQ(plain.m_out.find("CUSTOMERS\":"), std::string::npos) << plain.m_out;
}

TEST_F(Rpadmin, ShowUsesOfAColumnCountsJoinsOfTheGraph) {
  Outcome r = Rpad("show sales.json --uses Sales.dbo.ORDERS.SHIP_DATE_ID");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  // Equality with the whole output shows that this column is used by one source, and there through
  // the join graph and not through a mapping or filter.
  EXPECT_EQ(r.m_out, "\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\": join graph\n");
}

// One wrong command line and a piece of the message it must cause. The name becomes part of the
// test's name, so it has to be unique within the table and made of letters, digits or underscores.
struct UsageCase {
  const char* name;
  const char* args;
  const char* message;
};

// Prints a case by its name in test output.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

class RpadminUsage : public Rpadmin, public testing::WithParamInterface<UsageCase> {};

// Usage errors share one shape: status 2, nothing on standard output, and an error text that gives
// the reason and mentions --help.
TEST_P(RpadminUsage, ExitsWithTwoAndSaysWhy) {
  Outcome r = Rpad(GetParam().args);
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find(GetParam().message), std::string::npos) << r.m_err;
  EXPECT_NE(r.m_err.find("--help"), std::string::npos) << r.m_err;
}

// A message that ends in a line break also proves that no suggestion follows: frobnicate and
// --frob resemble nothing known, while shwo must bring up show. In UsesBadEscape the single quotes
// keep the shell from reading & as its background operator.
INSTANTIATE_TEST_SUITE_P(
    , RpadminUsage,
    testing::Values(
        UsageCase{"NoCommand", "", "no command given"},
        UsageCase{"UnknownCommand", "frobnicate", "unknown command 'frobnicate'\n"},
        UsageCase{"NearCommand", "shwo", "unknown command 'shwo'; did you mean show?"},
        UsageCase{"NearOption", "check sales.json --strcit",
                  "unknown option --strcit; did you mean --strict?"},
        UsageCase{"CheckWithoutFile", "check", "no FILE given"},
        UsageCase{"ShowTwoFiles", "show a.json b.json", "more than one FILE"},
        UsageCase{"UnknownOption", "show sales.json --colour",
                  "unknown option --colour; did you mean --color?"},
        UsageCase{"ColorWithoutValue", "show sales.json --color", "--color needs a value"},
        UsageCase{"BadColor", "check sales.json --color=sometimes",
                  "--color takes auto, always or never, not 'sometimes'"},
        UsageCase{"QuietAndVerbose", "names sales.json -q --verbose",
                  "--quiet and --verbose cannot go together"},
        UsageCase{"UsesWithoutValue", "show sales.json --uses", "needs a value"},
        UsageCase{"NearProgramOption", "--versoin",
                  "unknown option --versoin; did you mean --version?"},
        UsageCase{"UnknownProgramOption", "--frob", "rpadmin: unknown option --frob\n"},
        UsageCase{"NearMode", "replace colum sales.json",
                  "replace takes column or table, not 'colum'; did you mean column?"},
        UsageCase{"HelpUnknownCommand", "help chek", "unknown command 'chek'; did you mean check?"},
        UsageCase{"CheckBadReport", "check sales.json --report xml",
                  "--report takes text, json or sarif, not 'xml'"},
        UsageCase{"RevertBadReportFormat", "revert sales.json --from r.json --report xml",
                  "--report takes text or json, not 'xml'"},
        UsageCase{"RevertJsonWithDiff", "revert sales.json --from r.json --report json --diff",
                  "--diff and --report json cannot go together"},
        UsageCase{"UsesBadName", "show sales.json --uses 'Sales.\"dbo'", "unterminated quote"},
        UsageCase{"UsesBadEscape", "show sales.json --uses 'Sales.dbo.U&\"A\\q\"'",
                  "in U&\"...\" a backslash starts \\XXXX, \\+XXXXXX or \\\\"},
        UsageCase{"NamesOfTwoKinds", "names sales.json --tables --sources",
                  "give one of --tables, --columns and --sources"}),
    [](const testing::TestParamInfo<UsageCase>& c) { return std::string(c.param.name); });

// One command line with its status and error text. An empty message is a demand of its own: the
// error output must then be empty.
struct ExitCase {
  const char* name;
  const char* args;
  int status;
  const char* message; // in the error output; empty: none
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

// One exit status per kind of outcome, whatever the command (docs/exit-codes.md).
class RpadminExitStatus : public Rpadmin, public testing::WithParamInterface<ExitCase> {};

TEST_P(RpadminExitStatus, IsTheOneOfItsKind) {
  // Puts two strings side by side without a comma, which is a JSON syntax error and not just a bad
  // reference. It is done for every case, though just those naming broken.json read it.
  Break("\"ORDERS_V2\"", "\"ORDERS_V2\" \"x\"");
  Outcome r = Rpad(GetParam().args);
  EXPECT_EQ(r.m_status, GetParam().status) << r.m_err;
  if (*GetParam().message)
    EXPECT_NE(r.m_err.find(GetParam().message), std::string::npos) << r.m_err;
  else
    EXPECT_EQ(r.m_err, "");
}

// The cases fall into three groups: 0 for work done, 1 for a request that a readable file cannot
// satisfy, such as an unknown object or a refused replacement, and 2 for a bad file or bad usage.
// Sales.DBO.ORDERS belongs to the second group, since a name that differs in case is not a match
// and merely earns a suggestion.
INSTANTIATE_TEST_SUITE_P(
    , RpadminExitStatus,
    testing::Values(
        ExitCase{"CheckDone", "check sales.json", 0, ""},
        ExitCase{"ShowDone", "show sales.json", 0, ""},
        ExitCase{"ReplaceDone",
                 "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                 "Sales.dbo.ORDERS_V2.TOTAL_AMOUNT --dry-run",
                 0, ""},
        ExitCase{"ShowUnknownObject", "show sales.json --uses Sales.dbo.ORDRES", 1,
                 "names no physical table or column in the repository; did you mean "
                 "\"Sales\".\"dbo\".\"ORDERS\"?"},
        ExitCase{"ShowUnknownSchemaNearButForCase", "show sales.json --uses Sales.DBO.ORDERS", 1,
                 "did you mean \"Sales\".\"dbo\".\"ORDERS\"?"},
        ExitCase{"ShowNotPhysical", "show sales.json --uses '\"Sales Analysis\"'", 1,
                 "is not a physical table or column"},
        ExitCase{
            "ReplaceUnknownObject",
            "replace table sales.json --old Sales.dbo.NOPE --new Sales.dbo.ORDERS_V2 --dry-run", 1,
            "names no object"},
        ExitCase{
            "ReplaceRefused",
            "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 --dry-run",
            1, "refused"},
        ExitCase{"CheckBadFile", "check broken.json", 2, "broken.json:"},
        ExitCase{"ShowBadFile", "show broken.json", 2, "broken.json:"},
        ExitCase{"ReplaceBadFile",
                 "replace table broken.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2", 2,
                 "broken.json:"},
        ExitCase{"CheckUsage", "check", 2, "no FILE given"},
        ExitCase{"ShowUsage", "show sales.json --uses 'Sales.\"dbo'", 2, "unterminated quote"},
        ExitCase{"ReplaceUsage", "replace table sales.json --old Sales.dbo.ORDERS", 2, "--new"},
        ExitCase{"WizardUsage", "wizard sales.json", 2, "--script"}),
    [](const testing::TestParamInfo<ExitCase>& c) { return std::string(c.param.name); });

struct FullOutputCase {
  const char* name;
  const char* args;
};

void PrintTo(const FullOutputCase& c, std::ostream* os) {
  *os << c.name;
}

// Standard output on a full disk: a command whose output is lost says so and
// does not exit 0, whatever it did.
class RpadminFullOutput : public Rpadmin, public testing::WithParamInterface<FullOutputCase> {};

// Rpad cannot be used here because it sends standard output to out.txt. Writes to /dev/full fail
// with ENOSPC, as on a disk without room.
TEST_P(RpadminFullOutput, IsAFailureSaidOnStandardError) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  const std::string command = "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' " +
                              GetParam().args + " > /dev/full 2> err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  // The same kinds of command exit 0 elsewhere in these tests when their output can be written, so
  // the 1 comes from the lost output.
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_NE(ReadAll(m_dir / "err.txt").find(": cannot write to standard output"), std::string::npos)
      << ReadAll(m_dir / "err.txt");
}

INSTANTIATE_TEST_SUITE_P(
    , RpadminFullOutput,
    testing::Values(FullOutputCase{"Check", "check sales.json --report json"},
                    FullOutputCase{"Show", "show sales.json"},
                    FullOutputCase{"ReplaceReport",
                                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                   "Sales.dbo.ORDERS_V2.TOTAL_AMOUNT --dry-run"}),
    [](const testing::TestParamInfo<FullOutputCase>& c) { return std::string(c.param.name); });

TEST_F(Rpadmin, VersionAndHelpOfOneCommand) {
  Outcome version = Rpad("--version");
  EXPECT_EQ(version.m_status, 0);
  // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
  // "starts with". The same idiom is used in the tests below.
  EXPECT_EQ(version.m_out.rfind("rpadmin ", 0), 0u);
  EXPECT_NE(version.m_out.find_first_of("0123456789"), std::string::npos) << version.m_out;
  for (const char* command : {"check", "show", "replace", "wizard"}) {
    SCOPED_TRACE(command);
    Outcome help = Rpad(std::string("help ") + command);
    EXPECT_EQ(help.m_status, 0);
    // Both ways of asking for a command's help must print the same text, so a change to one has to
    // reach the other.
    EXPECT_EQ(help.m_out, Rpad(std::string(command) + " --help").m_out);
    EXPECT_EQ(help.m_out.rfind(std::string("usage: rpadmin ") + command, 0), 0u) << help.m_out;
  }
}

// The usage text goes to standard error with status 2 here, whereas a request for help prints to
// standard output and exits 0.
TEST_F(Rpadmin, BareCommandPrintsUsageAndExitsTwo) {
  Outcome r = Rpad("");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find("usage: rpadmin COMMAND"), std::string::npos) << r.m_err;
  EXPECT_NE(r.m_err.find("exit status"), std::string::npos) << r.m_err;
}

TEST_F(Rpadmin, CheckReportsJson) {
  Outcome ok = Rpad("check sales.json --report json");
  EXPECT_EQ(ok.m_status, 0);
  // The comparison covers line breaks, indentation and key order, so rearranging the keys of the
  // report breaks it even where the JSON means the same.
  EXPECT_EQ(ok.m_out.rfind("{\n  \"command\": \"check\",\n  \"file\": \"sales.json\",\n"
                           "  \"valid\": true,\n  \"counts\": {\n    \"databases\": 2,\n",
                           0),
            0u)
      << ok.m_out;
  EXPECT_NE(ok.m_out.find("\"logicalTableSources\": "), std::string::npos) << ok.m_out;
  EXPECT_NE(ok.m_out.find("\"warnings\": [],\n  \"error\": null,\n  \"problems\": ["),
            std::string::npos);

  Break("\"ORDERS_V2\"", "\"ORDERS_V2\" \"x\"");
  // A file that fails to load still gives a JSON document on standard output: the counts are an
  // empty object, error is an object in place of null, and the status in the document agrees with
  // the exit status.
  Outcome bad = Rpad("check broken.json --report json");
  EXPECT_EQ(bad.m_status, 2);
  EXPECT_NE(
      bad.m_out.find("\"valid\": false,\n  \"counts\": {},\n  \"warnings\": [],\n  \"error\": {\n"
                     "    \"message\": \"broken.json:"),
      std::string::npos)
      << bad.m_out;
  EXPECT_NE(bad.m_out.find("\"exitStatus\": 2\n}"), std::string::npos) << bad.m_out;
}

// Several files are checked in order; the status is the worst of them, and
// JSON is an array of the documents of one file.
TEST_F(Rpadmin, CheckTakesSeveralFiles) {
  fs::copy_file(m_dir / "sales.json", m_dir / "b.json");
  // With --quiet the table of counts is left out, so one line per file remains.
  Outcome both = Rpad("check sales.json b.json --quiet");
  EXPECT_EQ(both.m_status, 0) << both.m_err;
  EXPECT_EQ(both.m_out, "sales.json: valid repository file\nb.json: valid repository file\n");

  Break("\"ORDERS_V2\"", "\"ORDERS_V2\" \"x\"");
  // The bad file comes first to show that it does not stop the run: the good one is still checked
  // and reported on standard output, while the status stays 2.
  Outcome one = Rpad("check broken.json sales.json");
  EXPECT_EQ(one.m_status, 2);
  EXPECT_NE(one.m_err.find("broken.json:"), std::string::npos) << one.m_err;
  EXPECT_EQ(one.m_out.rfind("sales.json: valid repository file\n  databases", 0), 0u) << one.m_out;

  Outcome json = Rpad("check sales.json broken.json --report json");
  EXPECT_EQ(json.m_status, 2);
  // Inside the array the documents are indented by two more spaces than when one file is reported
  // alone.
  EXPECT_EQ(json.m_out.rfind("[\n  {\n    \"command\": \"check\",\n    \"file\": \"sales.json\",\n"
                             "    \"valid\": true,\n",
                             0),
            0u)
      << json.m_out;
  EXPECT_NE(json.m_out.find("    \"exitStatus\": 0\n  },\n  {\n    \"command\": \"check\",\n"
                            "    \"file\": \"broken.json\",\n    \"valid\": false,\n"),
            std::string::npos)
      << json.m_out;
  // The expected ending is 26 characters long, counting its four line breaks; change the number
  // along with the text. Output shorter than that makes the subtraction wrap around, and substr
  // then throws.
  EXPECT_EQ(json.m_out.substr(json.m_out.size() - 26), "    \"exitStatus\": 2\n  }\n]\n");
}

TEST_F(Rpadmin, ShowReportsJson) {
  Outcome tree = Rpad("show sales.json --report json");
  EXPECT_EQ(tree.m_status, 0);
  EXPECT_EQ(tree.m_out.rfind("{\n  \"command\": \"show\",\n  \"file\": \"sales.json\",\n"
                             "  \"databases\": [\n",
                             0),
            0u);
  EXPECT_NE(tree.m_out.find("\n  \"error\": null,\n  \"exitStatus\": 0\n}\n"), std::string::npos);
  EXPECT_NE(tree.m_out.find("{\"name\": \"CUST_ID\", \"kind\": \"column\", \"type\": \"INTEGER\"}"),
            std::string::npos);
  // The name is given twice: as one quoted string, its quotes escaped for JSON, and as a plain
  // array of parts that a reader need not parse.
  EXPECT_NE(
      tree.m_out.find("\"from\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"CUST_ID\\\"\",\n"
                      "      \"fromParts\": [\"Sales\", \"dbo\", \"ORDERS\", \"CUST_ID\"],\n"),
      std::string::npos)
      << tree.m_out;

  Outcome uses = Rpad("show sales.json --uses Sales.dbo.ORDERS.CUST_ID --report json");
  EXPECT_EQ(uses.m_status, 0);
  EXPECT_NE(uses.m_out.find("\"objectParts\": [\"Sales\", \"dbo\", \"ORDERS\", \"CUST_ID\"],\n"),
            std::string::npos)
      << uses.m_out;
  EXPECT_NE(uses.m_out.find("\"sourceParts\": [\"Sales Analysis\", \"Orders\", \"ORDERS\"],\n"
                            "      \"uses\": [\"mappings (Customer ID)\"]"),
            std::string::npos)
      << uses.m_out;
  EXPECT_NE(uses.m_out.find("\n  \"error\": null,\n  \"exitStatus\": 0\n}\n"), std::string::npos);

  // What cannot be shown is JSON too, with its status, as check writes it.
  Outcome none = Rpad("show sales.json --uses Sales.dbo.NOPE --report json");
  // Status 1, since the file was read and just the name is unknown; the file missing below gives
  // 2. Both still write a document to standard output.
  EXPECT_EQ(none.m_status, 1);
  EXPECT_EQ(none.m_out.rfind("{\n  \"command\": \"show\",\n  \"file\": \"sales.json\",\n"
                             "  \"error\": {\n    \"message\": \"--uses Sales.dbo.NOPE names no",
                             0),
            0u)
      << none.m_out;
  EXPECT_NE(none.m_out.find("\n  \"exitStatus\": 1\n}\n"), std::string::npos);
  Outcome bad = Rpad("show nothing.json --report json");
  EXPECT_EQ(bad.m_status, 2);
  EXPECT_NE(bad.m_out.find("\n  \"exitStatus\": 2\n}\n"), std::string::npos) << bad.m_out;
}

TEST_F(Rpadmin, NamesAreListedAsTheCommandLineTakesThem) {
  Outcome physical = Rpad("names sales.json");
  EXPECT_EQ(physical.m_status, 0);
  // A table is followed by its columns, and parts are quoted only where needed: Sales.dbo.ORDERS
  // stands bare, while "Sales Analysis" in the next check has a space and needs quotes.
  EXPECT_EQ(physical.m_out.rfind("Sales.dbo.ORDERS\nSales.dbo.ORDERS.ORDER_ID\n", 0), 0u)
      << physical.m_out;
  Outcome sources = Rpad("names sales.json --sources");
  EXPECT_EQ(sources.m_status, 0);
  EXPECT_EQ(sources.m_out.rfind("\"Sales Analysis\".Orders.ORDERS\n", 0), 0u) << sources.m_out;
}

// check and show show their loading on a terminal, as the editing commands
// do, once the file is large enough; never on a pipe.
TEST_F(Rpadmin, CheckAndShowShowProgressOnATerminal) {
  std::string text = ReadAll(m_dir / "sales.json");
  // Adds 17 MiB, or 17,825,792 spaces, after the end of the document.
  text.append(17u << 20, ' '); // whitespace is valid JSON: a large, valid file
  std::ofstream(m_dir / "big.json", std::ios::binary) << text;
  // Opens a pseudoterminal so that rpadmin finds a real terminal on its standard error while the
  // test reads the other end. O_NOCTTY keeps it from becoming the test's controlling terminal. The
  // other end can be opened only after grantpt and unlockpt.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  for (const char* args : {"check big.json", "show big.json --report json"}) {
    SCOPED_TRACE(args);
    const std::string command =
        "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' " + args + " > out.txt 2> " + terminal;
    // Nothing reads the master while the command runs, so what it writes to the terminal has to
    // fit in the terminal's buffer, or the command would block and system would not return.
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Non-blocking mode lets the loop below end: once the text is used up, read gives 0 or an
    // error and does not wait for more.
    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<size_t>(n));
    EXPECT_NE(shown.find("loading big.json ("), std::string::npos) << shown;
    EXPECT_NE(shown.find("done in"), std::string::npos) << shown;
    EXPECT_EQ(Rpad(args).m_err, ""); // on a pipe: nothing
    // --quiet shows nothing even on a terminal.
    const std::string quiet = "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' " + args +
                              " --quiet > out.txt 2> " + terminal;
    EXPECT_EQ(std::system(quiet.c_str()), 0);
    // The loop above has emptied the terminal, so a byte read here could come only from the quiet
    // run.
    ssize_t n = ::read(master, buffer, sizeof buffer);
    // The clamp keeps a -1 from read from turning into a huge length when the message is built.
    EXPECT_LE(n, 0) << std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
  }
  ::close(master);
}

// --verbose tells every step with its time, whatever the file's size, also
// where standard error is no terminal: one closing line, never redrawn.
TEST_F(Rpadmin, VerboseTellsEachStepOnAPipe) {
  Outcome r = Rpad("check sales.json --verbose");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  EXPECT_EQ(r.m_err.rfind("loading sales.json (0.0 MiB) done in ", 0), 0u) << r.m_err;
  // A carriage return or an escape character would be the sign of a line being redrawn, which
  // makes no sense in a file.
  EXPECT_EQ(r.m_err.find('\r'), std::string::npos);
  EXPECT_EQ(r.m_err.find('\033'), std::string::npos);
}

TEST_F(Rpadmin, MissingFileIsBadInput) {
  // The fixture does not create nothing.json, so opening it fails. That counts as bad input with
  // status 2, like a file with broken content.
  Outcome r = Rpad("check nothing.json");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_NE(r.m_err.find("nothing.json: cannot open"), std::string::npos) << r.m_err;
}

TEST_F(Rpadmin, HelpForEveryCommand) {
  // Covers the general help and the help of single commands, by option and by command; asked for,
  // help is a success and goes to standard output.
  for (const char* args : {"--help", "check --help", "show --help", "help", "help help"}) {
    SCOPED_TRACE(args);
    Outcome r = Rpad(args);
    EXPECT_EQ(r.m_status, 0);
    EXPECT_EQ(r.m_out.rfind("usage: rpadmin", 0), 0u) << r.m_out;
  }
  EXPECT_EQ(Rpad("help help").m_out.rfind("usage: rpadmin help [COMMAND]\n", 0), 0u);
}

} // namespace

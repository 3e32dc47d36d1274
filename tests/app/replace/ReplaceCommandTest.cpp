/*
 * Runs the rpadmin program's replace and wizard commands on a scratch copy of the sample
 * repository and checks the exit status, report, error text and files left behind. Three
 * parameterized suites cover the outcomes: applied (exit 0), refused with a reason (exit 1) and
 * usage or input errors (exit 2). Single tests add injected failures, file locking and scripted
 * wizard runs. A test passes an argument string to Rpad, or to RpadJson to get the report parsed,
 * then compares Sample(), the present sales.json, with m_original, its text at the start. The
 * arguments go through a shell, so names holding double quotes or spaces are wrapped in single
 * quotes.
 */
#include "ReplaceTestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace replacetest {
namespace {

// A complete argument list without a trailing space, so tests that append options start them with
// a space.
const char* const kColumn =
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";
// CUST_ID and AMOUNT have no column of the same name in ORDERS_V2, so both pairs are needed when
// every source using ORDERS is rewritten; the UnpairedColumn case below shows the refusal when one
// is left out.
const char* const kTable = "replace table sales.json --old Sales.dbo.ORDERS --new "
                           "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID "
                           "--pair AMOUNT=TOTAL_AMOUNT";

using ReplaceCommand = RpadminTest;

// ---- Applied: dry run and for real ----------------------------------------------

struct AppliedCase {
  const char* name;
  const char* args;
  // Expected number of entries in the report's "rewritten" list, one for each source changed; the
  // dry run and the real run must agree on it.
  size_t rewritten;
};

// Prints a case by its name in test output.
void PrintTo(const AppliedCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case runs through all the TEST_P bodies of this suite, and googletest builds a new fixture
// for each run, so one case never sees the file another has saved.
class ReplaceApplied : public RpadminTest, public testing::WithParamInterface<AppliedCase> {};

TEST_P(ReplaceApplied, DryRunReportsAndLeavesTheFile) {
  Outcome run;
  Json report = RpadJson(std::string(GetParam().args) + " --dry-run", run);
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(report["outcome"].m_string, "applied");
  EXPECT_TRUE(report["dryRun"].m_bool);
  // A dry run does the whole replacement in its report, so it counts as many sources as a real run
  // does.
  EXPECT_EQ(report["rewritten"].Size(), GetParam().rewritten);
  EXPECT_FALSE(report["save"]["saved"].m_bool);
  EXPECT_EQ(Sample(), m_original);
  // Rpad deletes its own out.txt and err.txt before returning, so an extra name here would come
  // from the program.
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

TEST_P(ReplaceApplied, SavesWhatTheReportSays) {
  Outcome run;
  Json report = RpadJson(GetParam().args, run);
  // Stops here on a failed run, as the checks below would only repeat that failure in less clear
  // words.
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(report["outcome"].m_string, "applied");
  EXPECT_TRUE(report["save"]["saved"].m_bool);
  EXPECT_EQ(report["save"]["path"].m_string, "sales.json");
  EXPECT_EQ(report["rewritten"].Size(), GetParam().rewritten);
  EXPECT_NE(Sample(), m_original);
  // Loads the saved file again and compares its objects with the report; the checks above only
  // show that the text changed somewhere.
  ExpectFileMatchesReport(m_dir / "sales.json", report);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

TEST_P(ReplaceApplied, SavesTheSameBytesFromAFileInAnyLayout) {
  // A file as saved gets its unchanged items copied; the same repository
  // laid out otherwise (indented one more space, which the reader takes but
  // no item's text matches; or its fields in another order, which it reads
  // on one thread) is rendered whole. Both saves write the same bytes.
  std::string relaid;
  // Adds a space after each line break, so a line indented by two becomes indented by three. A
  // JSON string cannot hold a raw line break, so only the space between tokens changes and the
  // content stays the same.
  for (char c : m_original) {
    relaid += c;
    if (c == '\n')
      relaid += ' ';
  }
  const size_t models = m_original.find("  \"models\"");
  // The last closing brace at the start of a line ends the top-level object; the part from
  // "models" up to here is the last stretch of its members.
  const size_t end = m_original.rfind("\n}");
  ASSERT_NE(models, std::string::npos);
  const std::string head = m_original.substr(0, m_original.find("  \"physical\""));
  // Swaps two stretches of members. With the file as head, P, comma, line break, M, closing brace,
  // the result is head, M, comma, line break, P, closing brace. The "- 2" drops the comma and line
  // break that followed P, since P now comes last and a comma there would not be valid JSON. This
  // relies on "physical" standing before "models" in the sample.
  const std::string reordered = head + m_original.substr(models, end - models) + ",\n" +
                                m_original.substr(head.size(), models - head.size() - 2) + "\n}\n";
  WriteAll(m_dir / "relaid.json", relaid);
  WriteAll(m_dir / "reordered.json", reordered);
  // A file modified just before it is read is never copied from (its times
  // might not show a change made right after): these are dated back.
  for (const char* file : {"sales.json", "relaid.json", "reordered.json"})
    fs::last_write_time(m_dir / file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Runs the case on the given file and returns the bytes it saved. The result goes to a separate
  // output file, so the input stays as laid out above.
  auto run = [&](const std::string& file) {
    std::string args = GetParam().args;
    // Only the first "sales.json", the FILE argument, is replaced: for relaid.json, "replace
    // column sales.json --old" becomes "replace column relaid.json -o out-relaid.json --old".
    args.replace(args.find("sales.json"), std::strlen("sales.json"), file + " -o out-" + file);
    Outcome outcome = Rpad(args);
    EXPECT_EQ(outcome.m_status, 0) << file << ": " << outcome.m_err;
    return ReadAll(m_dir / ("out-" + file));
  };
  const std::string spliced = run("sales.json");
  // Without this check, three outputs that all left the repository unchanged could still be equal
  // and pass.
  EXPECT_NE(spliced, m_original);
  EXPECT_EQ(spliced, run("relaid.json"));
  EXPECT_EQ(spliced, run("reordered.json"));
}

// The empty first argument leaves out the instantiation prefix, and the lambda names each test
// after its case, so names must be unique and made of letters and digits. TableOfOneSource gives
// no partner for CUST_ID and is still applied: with --source only one source is rewritten, not
// four.
INSTANTIATE_TEST_SUITE_P(
    , ReplaceApplied,
    testing::Values(AppliedCase{"Column", kColumn, 4}, AppliedCase{"Table", kTable, 4},
                    AppliedCase{"TableOfOneSource",
                                "replace table sales.json --old Sales.dbo.ORDERS --new "
                                "Sales.dbo.ORDERS_V2 --pair AMOUNT=TOTAL_AMOUNT --source "
                                "'\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"'",
                                1}),
    [](const auto& param) { return std::string(param.param.name); });

// Of the four sources that kColumn rewrites, two are named here. ORDERS_BY_STORE is given without
// quotes and must come back in the report fully quoted.
TEST_F(ReplaceCommand, SourceLimitsTheRewriteToTheNamedSources) {
  Outcome run;
  Json report = RpadJson(std::string(kColumn) +
                             " --source '\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\""
                             "' --source '\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE'",
                         run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(
      report["sources"]["chosen"].Strings(),
      (std::vector<std::string>{"\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\"",
                                "\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\""}));
  // An ASSERT, because the next check indexes the list.
  ASSERT_EQ(report["rewritten"].Size(), 2u);
  EXPECT_EQ(report["rewritten"][0]["source"].m_string,
            "\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\"");
  ExpectFileMatchesReport(m_dir / "sales.json", report);
  // A source that was not named keeps the old column.
  const std::string saved = Sample();
  // Cuts out the saved text of the ORDERS source: from its own "source" key up to the next
  // "source" key, or to the end of the file if there is none.
  const size_t orders = saved.find("\"source\": \"ORDERS\"");
  const size_t next = saved.find("\"source\":", orders + 1);
  ASSERT_NE(orders, std::string::npos);
  // The column name is looked for with a backslash before each quote, as expressions are stored
  // inside JSON strings, where their quotes are escaped.
  EXPECT_NE(saved.substr(orders, next - orders).find("\\\"AMOUNT\\\""), std::string::npos);
}

TEST_F(ReplaceCommand, PairReplacesTheProposedPartner) {
  Outcome run;
  // Adds a third pair to the two in kTable. STATUS already has a partner by name, so this shows
  // that a pair given by hand wins over the proposed one.
  Json report = RpadJson(std::string(kTable) + " --pair STATUS=CHANNEL --dry-run", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Json& pair : report["pairs"].m_items)
    pairs.emplace_back(pair["old"].m_string, pair["new"].m_string);
  // Prefixes of the qualified names: o for columns of the old table, n for those of the new one.
  const std::string o = "\"Sales\".\"dbo\".\"ORDERS\".", n = "\"Sales\".\"dbo\".\"ORDERS_V2\".";
  // Map order (the old columns' order), with the pairs given by hand; STATUS
  // would have been paired with Status by name.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {o + "\"ORDER_ID\"", n + "\"ORDER_ID\""},
                       {o + "\"CUST_ID\"", n + "\"CUSTOMER_ID\""},
                       {o + "\"STATUS\"", n + "\"CHANNEL\""},
                       {o + "\"AMOUNT\"", n + "\"TOTAL_AMOUNT\""},
                       {o + "\"DISCOUNT\"", n + "\"DISCOUNT\""}}));
  // The closing text must show the pair by its short column names, not only the structured list.
  EXPECT_NE(report["finishText"].m_string.find("STATUS -> CHANNEL"), std::string::npos)
      << report["finishText"].m_string;
}

// Covers two ways to keep the old content: --backup copies it aside before the file is replaced,
// and -o writes the result elsewhere and leaves the input alone.
TEST_F(ReplaceCommand, BackupKeepsThePreviousFileAndOutputLeavesTheInput) {
  Outcome run = Rpad(std::string(kColumn) + " --backup");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(ReadAll(m_dir / "sales.json.bak"), m_original);
  EXPECT_NE(Sample(), m_original);
  EXPECT_NE(run.m_out.find("previous file kept as sales.json.bak"), std::string::npos) << run.m_out;

  // Puts the original text back, since the first run has rewritten the file; the second run must
  // start from the old table's columns and the comparison below needs an unchanged input.
  WriteAll(m_dir / "sales.json", m_original);
  Json report = RpadJson(std::string(kTable) + " -o result.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(report["save"]["path"].m_string, "result.json");
  ExpectFileMatchesReport(m_dir / "result.json", report);
}

// ---- Refused by a page: exit 1, nothing saved ------------------------------------

struct RefusalCase {
  const char* name;
  const char* args;
  // Expected value of the report's "refusedBy", such as "columns page".
  const char* page;
  // Each of these texts must appear both in the report's reason and on the error stream, so the
  // two cannot drift apart.
  std::vector<const char*> says;
};

// Prints a case by its name in test output.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplaceRefused : public RpadminTest, public testing::WithParamInterface<RefusalCase> {};

// A refusal still prints a full report, unlike a usage error, so the reason can be checked in the
// JSON as well as on the error stream.
TEST_P(ReplaceRefused, NamesThePageAndWhyAndSavesNothing) {
  Outcome run;
  Json report = RpadJson(GetParam().args, run);
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_EQ(report["outcome"].m_string, "refused");
  EXPECT_EQ(report["refusedBy"].m_string, GetParam().page);
  // The report repeats the exit status, and it must agree with what the process really returned.
  EXPECT_EQ(report["exitStatus"].m_number, 1);
  EXPECT_FALSE(report["save"]["saved"].m_bool);
  // The command line speaks of what the user was doing, never of pages.
  EXPECT_NE(run.m_err.find("refused while "), std::string::npos) << run.m_err;
  // The leading space makes this match the page names used in the report, such as "source page",
  // so none of them may leak into the error text.
  EXPECT_EQ(run.m_err.find(" page"), std::string::npos) << run.m_err;
  for (const char* text : GetParam().says) {
    EXPECT_NE(report["reason"].m_string.find(text), std::string::npos)
        << text << " in " << report["reason"].m_string;
    EXPECT_NE(run.m_err.find(text), std::string::npos) << text << " in " << run.m_err;
  }
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

// The cases cover refusals on the object, source and columns pages. In BrokenChainOfSeveral the
// spaces are part of the expected text, because the first column is padded to one width: ORDERS
// has 6 letters and 12 spaces, ORDERS_SHIPPED has 14 letters and 4 spaces, 18 in both. A change to
// the table's padding or to the longest source name means changing these strings too.
INSTANTIATE_TEST_SUITE_P(
    , ReplaceRefused,
    testing::Values(
        RefusalCase{"BrokenChain",
                    "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                    "--pair CUST_ID=CUSTOMER_ID --source "
                    "'\"Sales Analysis\".\"Order Lines\".ORDER_LINES'",
                    "source page",
                    {"\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\" cannot take the "
                     "replacement",
                     "would break its chain of joins",
                     "the tables \"Sales\".\"dbo\".\"ORDERS_V2\" and "
                     "\"Sales\".\"dbo\".\"ORDER_LINES\" would not form one chain of joins"}},
        // A refusal that holds for several sources is one table of them.
        RefusalCase{"BrokenChainOfSeveral",
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Warehouse.inv.STOCK.ON_HAND --source '\"Sales Analysis\".Orders.*'",
                    "source page",
                    {"3 of the chosen sources cannot take the replacement: replacing "
                     "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" by "
                     "\"Warehouse\".\"inv\".\"STOCK\".\"ON_HAND\" would break their chains of "
                     "joins:\n"
                     "  source                                        tables that would not join\n"
                     "  \"Sales Analysis\".\"Orders\".\"ORDERS\"            "
                     "\"Warehouse\".\"inv\".\"STOCK\", \"Sales\".\"dbo\".\"ORDERS\"\n",
                     "\n  \"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"    "
                     "\"Warehouse\".\"inv\".\"STOCK\", \"Sales\".\"dbo\".\"ORDERS\", "
                     "\"Sales\".\"dbo\".\"SHIP_DATES\""}},
        // The source still reads another column of the old table, so the old
        // table stays with the new one: those are the tables that would not
        // join up, as the source calculation found.
        RefusalCase{"BrokenChainKeepingTheOldTable",
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Warehouse.inv.STOCK.ON_HAND --source "
                    "'\"Sales Analysis\".Orders.ORDERS_SHIPPED'",
                    "source page",
                    {"the tables \"Warehouse\".\"inv\".\"STOCK\", \"Sales\".\"dbo\".\"ORDERS\" "
                     "and \"Sales\".\"dbo\".\"SHIP_DATES\" would not form one chain of joins"}},
        RefusalCase{"UnpairedColumn",
                    "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                    "--pair CUST_ID=CUSTOMER_ID",
                    "columns page",
                    {"the old column AMOUNT of \"Sales\".\"dbo\".\"ORDERS\" has no partner in "
                     "\"Sales\".\"dbo\".\"ORDERS_V2\"",
                     "ORDER_ID, CUSTOMER_ID, STORE_ID, order_date_id, SHIP_DATE_ID, Status, "
                     "TOTAL_AMOUNT, DISCOUNT and CHANNEL",
                     "--pair OLD=NEW"}},
        RefusalCase{"PairWithAnUnknownNewColumn",
                    "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                    "--pair AMOUNT=TOTAL",
                    "columns page",
                    {"--pair AMOUNT=TOTAL: \"Sales\".\"dbo\".\"ORDERS_V2\" has no column TOTAL",
                     "TOTAL_AMOUNT"}},
        RefusalCase{"TableInColumnMode",
                    "replace column sales.json --old Sales.dbo.ORDERS --new "
                    "Sales.dbo.ORDERS_V2.CHANNEL",
                    "object page",
                    {"\"Sales\".\"dbo\".\"ORDERS\", the object to replace, is a physical table, "
                     "not a physical column"}},
        RefusalCase{"ColumnInTableMode",
                    "replace table sales.json --old Sales.dbo.ORDERS --new "
                    "Sales.dbo.ORDERS_V2.CHANNEL",
                    "object page",
                    {"the replacement, is a physical column, not a physical table"}},
        RefusalCase{"AliasColumnInTableMode",
                    "replace table sales.json --old Sales.dbo.ORDERS --new "
                    "Sales.dbo.SHIP_DATES.DATE_ID",
                    "object page",
                    {"the replacement, is an alias column, not a physical table"}},
        RefusalCase{"SameObject",
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "'\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"'",
                    "object page",
                    {"the object to replace and its replacement are the same physical column"}},
        RefusalCase{"UnknownName",
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNTS --new "
                    "Sales.dbo.ORDERS.DISCOUNT",
                    "object page",
                    {"Sales.dbo.ORDERS.AMOUNTS names no object in the repository"}},
        RefusalCase{"UnusedColumn",
                    "replace column sales.json --old Sales.dbo.ORDERS_V2.CHANNEL --new "
                    "Sales.dbo.ORDERS.STATUS",
                    "object page",
                    {"no logical table source uses \"Sales\".\"dbo\".\"ORDERS_V2\"."
                     "\"CHANNEL\""}},
        RefusalCase{"SourceThatDoesNotContainIt",
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --source '\"Sales Analysis\".Customers.CUSTOMERS'",
                    "source page",
                    {"\"Sales Analysis\".\"Customers\".\"CUSTOMERS\" does not contain "
                     "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\""}}),
    [](const auto& param) { return std::string(param.param.name); });

// A name that names nothing is shown in the text report as it was given.
TEST_F(ReplaceCommand, TextReportShowsAnUnknownNameAsGiven) {
  // In the second row only the new name is unknown: the old one is found and shown fully quoted,
  // while the new one keeps its mix of quoted and bare parts. The single quotes around it are
  // taken off by the shell.
  const struct {
    const char* args;
    const char* header;
  } rows[] = {
      {"replace table sales.json --old Sales.dbo.NOPE --new Sales.dbo.ORDERS_V2",
       "Replace table Sales.dbo.NOPE by Sales.dbo.ORDERS_V2\n"},
      {"replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new '\"Sales\".dbo.ORDERS.NOPE'",
       "Replace column \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" by \"Sales\".dbo.ORDERS.NOPE\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    Outcome run = Rpad(row.args);
    EXPECT_EQ(run.m_status, 1) << run.m_err;
    // Takes the first line with its line break: a break at position 5 gives the first 6
    // characters. If the output has no line break, npos + 1 wraps to 0, and the empty result fails
    // the comparison.
    EXPECT_EQ(run.m_out.substr(0, run.m_out.find('\n') + 1), row.header);
  }
  EXPECT_EQ(Sample(), m_original);
}

// ---- Usage errors and bad input files: exit 2 ---------------------------------------

struct UsageCase {
  const char* name;
  const char* args;
  // Part of the message expected on the error stream; it need not be the whole text.
  const char* says;
};

// Prints a case by its name in test output.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplaceUsage : public RpadminTest, public testing::WithParamInterface<UsageCase> {
protected:
  // The base constructor has already made the scratch directory. broken.json and not-json.json
  // stop in the middle of a value, so they fail as JSON, while bad-script.json is well-formed and
  // fails only because of its button name.
  ReplaceUsage() {
    WriteAll(m_dir / "broken.json", "{\"format\": \"rpadmin-repository\", \"version\": 1,\n");
    WriteAll(m_dir / "bad-script.json", "[{\"action\": \"press\", \"button\": \"Onward\"}]");
    WriteAll(m_dir / "not-json.json", "[{\"action\": ");
  }
};

TEST_P(ReplaceUsage, ExitsWithTwoAndSavesNothing) {
  Outcome run = Rpad(GetParam().args);
  EXPECT_EQ(run.m_status, 2) << run.m_err;
  // The report goes to standard output, so an empty one shows that the command stopped before it
  // had anything to report.
  EXPECT_EQ(run.m_out, "");
  EXPECT_NE(run.m_err.find(GetParam().says), std::string::npos) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
}

// Many cases use names such as a.b.c.d that are not in the sample. An unknown name alone gives a
// refusal with exit 1, so exit 2 also shows that the usage error is found first. The same-file
// cases spell one path in two ways, ./r.txt and r.txt, so comparing the arguments as plain text
// would not be enough. In UnknownButton, 1:2 is the line and column of the action: the opening
// bracket is column 1 and the brace after it column 2.
INSTANTIATE_TEST_SUITE_P(
    , ReplaceUsage,
    testing::Values(
        UsageCase{"NoKind", "replace", "say what to replace: column or table"},
        UsageCase{"BadKind", "replace row sales.json --old a --new b", "not 'row'"},
        UsageCase{"NoFile", "replace column --old a --new b", "no FILE given"},
        UsageCase{"NoOld", "replace column sales.json --new Sales.dbo.ORDERS.AMOUNT",
                  "--old NAME is missing"},
        UsageCase{"PairInColumnMode",
                  "replace column sales.json --old a.b.c.d --new a.b.c.e "
                  "--pair X=Y",
                  "--pair is for replace table only"},
        UsageCase{"PairWithoutEquals", "replace table sales.json --old a.b.c --new a.b.d --pair X",
                  "--pair takes OLD=NEW"},
        UsageCase{"BadReport", "replace column sales.json --old a.b.c.d --new a.b.c.e --report xml",
                  "--report takes text, json, markdown or html"},
        UsageCase{"DiffWithJson",
                  "replace column sales.json --old a.b.c.d --new a.b.c.e --report json --diff",
                  "--diff-file writes it to a file"},
        UsageCase{
            "ReportFileOverTheRepository",
            "replace column sales.json --old a.b.c.d --new a.b.c.e --report-file ./sales.json",
            "--report-file ./sales.json and the repository file sales.json are the same file"},
        UsageCase{"DiffFileOverTheOutput",
                  "replace column sales.json --old a.b.c.d --new a.b.c.e -o out.json "
                  "--diff-file out.json",
                  "--diff-file out.json and -o out.json are the same file"},
        UsageCase{"DiffFileIsTheReportFile",
                  "replace column sales.json --old a.b.c.d --new a.b.c.e --report-file r.txt "
                  "--diff-file ./r.txt",
                  "--diff-file ./r.txt and --report-file r.txt are the same file"},
        UsageCase{"UnknownOption", "replace column sales.json --old a --new b --overwrite",
                  "unknown option --overwrite"},
        UsageCase{"BadName", "replace column sales.json --old 'Sales.\"dbo' --new a", "--help"},
        UsageCase{"MissingFile", "replace column none.json --old a.b.c.d --new a.b.c.e",
                  "none.json"},
        UsageCase{"BrokenFile", "replace column broken.json --old a.b.c.d --new a.b.c.e",
                  "broken.json:"},
        UsageCase{"WizardWithoutScript", "wizard sales.json", "--script ACTIONS.json is missing"},
        UsageCase{"MissingScript", "wizard sales.json --script none.json",
                  "cannot open the script"},
        UsageCase{"UnknownButton", "wizard sales.json --script bad-script.json",
                  "bad-script.json:1:2: actions[0]: \"press\" needs \"button\""},
        UsageCase{"ScriptNotJson", "wizard sales.json --script not-json.json", "not-json.json:1:"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReplaceCommand, HelpDescribesEachCommand) {
  for (const char* command : {"replace", "wizard"}) {
    Outcome run = Rpad(std::string(command) + " --help");
    EXPECT_EQ(run.m_status, 0);
    // Searching backwards from position 0 can match only at the very start, so this means that the
    // output begins with the usage line.
    EXPECT_EQ(run.m_out.rfind(std::string("usage: rpadmin ") + command, 0), 0u) << run.m_out;
    EXPECT_NE(run.m_out.find("exit status:"), std::string::npos);
  }
  Outcome all = Rpad("--help");
  // The spaces are part of the check: they pad both names to one width in the command list, and
  // keep the word from matching elsewhere in the text.
  EXPECT_NE(all.m_out.find("  replace   "), std::string::npos) << all.m_out;
  EXPECT_NE(all.m_out.find("  wizard    "), std::string::npos) << all.m_out;
}

// ---- Failures: the file on disk stays as it was ---------------------------------------

TEST_F(ReplaceCommand, FailureDuringTheApplyLeavesTheFileUntouched) {
  // The third argument of RpadJson is put before the program as environment settings; the number
  // after the colon picks which call of the named step fails.
  Outcome run;
  // The second source's store fails: the first was already rewritten in
  // memory, and none of it reaches the disk.
  Json report = RpadJson(kColumn, run, "RPADMIN_FAULT=SetSourceDefinition:2");
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_EQ(report["outcome"].m_string, "failed");
  EXPECT_FALSE(report["save"]["saved"].m_bool);
  ASSERT_EQ(report["messages"].Size(), 1u);
  EXPECT_EQ(report["messages"][0]["phase"].m_string, "apply");
  EXPECT_EQ(report["messages"][0]["icon"].m_string, "error");
  EXPECT_NE(report["messages"][0]["text"].m_string.find("SetSourceDefinition"), std::string::npos);
  // Lists the one source stored before the failure, out of the four kColumn would rewrite, even
  // though nothing was saved.
  EXPECT_EQ(report["rewritten"].Size(), 1u);
  EXPECT_NE(run.m_err.find("a failure was reported"), std::string::npos) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

// The save has several steps that can fail, and each one must leave the old file complete and
// remove what it had written beside it. The loop can reuse one directory because every pass has to
// leave it as it was.
TEST_F(ReplaceCommand, FailedSaveLeavesTheFileAndNoTemporaryFile) {
  for (const char* step : {"SaveWrite", "SaveSync", "SaveRename"}) {
    SCOPED_TRACE(step);
    Outcome run;
    Json report = RpadJson(kColumn, run, std::string("RPADMIN_FAULT=") + step + ":1");
    EXPECT_EQ(run.m_status, 1) << run.m_err;
    // The outcome speaks of the replacement in memory, which succeeded; that the save failed shows
    // only in the "save" part and the exit status.
    EXPECT_EQ(report["outcome"].m_string, "applied");
    EXPECT_FALSE(report["save"]["saved"].m_bool);
    EXPECT_NE(report["save"]["error"].m_string.find(step), std::string::npos);
    EXPECT_EQ(Sample(), m_original);
    EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
  }
}

TEST_F(ReplaceCommand, FaultHookNeedsTestMode) {
  // Rpad itself sets RPADMIN_TEST_MODE=1 ahead of these settings. env applies assignments from
  // left to right, so the 0 given here wins, the fault setting is ignored and the command
  // succeeds.
  Outcome run = Rpad(kColumn, "RPADMIN_TEST_MODE=0 RPADMIN_FAULT=SetSourceDefinition:1");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(Sample(), m_original);
}

TEST_F(ReplaceCommand, LockedFileIsRefusedAfterAShortWait) {
  // flock ties a lock to the open file, so a lock held through this descriptor conflicts with one
  // the program asks for through its own.
  const int fd = ::open((m_dir / "sales.json").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0); // a reader: writers must wait for it
  // Shortens the time the program waits for the lock, so the test does not have to sit through the
  // normal wait.
  Outcome run = Rpad(kColumn, "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("sales.json is in use by another rpadmin command"), std::string::npos)
      << run.m_err;
  EXPECT_EQ(run.m_out, "");
  // A dry run only reads: it shares the lock.
  Outcome dry = Rpad(std::string(kColumn) + " --dry-run", "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(dry.m_status, 0) << dry.m_err;
  ::close(fd);
  EXPECT_EQ(Sample(), m_original);
  // The lock went away with the descriptor, and the very same command now succeeds, which shows
  // that only the lock had stopped it.
  Outcome free = Rpad(kColumn, "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(free.m_status, 0) << free.m_err;
}

// ---- The wizard command's script ------------------------------------------------------

TEST_F(ReplaceCommand, ScriptDrivesThePagesAndRecordsWhatTheyShowed) {
  // Picks the two tables, tries two sources, pairs AMOUNT by hand and goes on to Finish.
  // ORDER_LINES cannot take the replacement, so its check is refused and the script carries on;
  // ORDERS_SHIPPED is then the only source chosen, and for it the AMOUNT pair is enough to let
  // Next through.
  WriteAll(m_dir / "actions.json", R"({"actions": [
    {"action": "combo", "control": 1496, "index": 1},
    {"action": "selectTree", "control": 1501, "path": ["Sales", "dbo", "ORDERS"]},
    {"action": "selectTree", "control": 1502, "path": ["Sales", "dbo", "ORDERS_V2"]},
    {"action": "press", "button": "Next"},
    {"action": "check", "control": 1000, "text": "ORDER_LINES"},
    {"action": "check", "control": 1000, "text": "ORDERS_SHIPPED"},
    {"action": "press", "button": "Next"},
    {"action": "selectItem", "control": 1505, "text": "AMOUNT"},
    {"action": "selectItem", "control": 1506, "text": "TOTAL_AMOUNT"},
    {"action": "click", "control": 1507},
    {"action": "press", "button": "Next"},
    {"action": "press", "button": "Next"},
    {"action": "press", "button": "Finish"}
  ]})");
  Outcome run;
  Json report = RpadJson("wizard sales.json --script actions.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(report["command"].m_string, "wizard");
  EXPECT_EQ(report["sources"]["chosen"].Strings(),
            std::vector<std::string>{"\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\""});
  // Checking the broken source was refused with a warning beep and the
  // explanation dialog, both on the source page.
  ASSERT_EQ(report["beeps"].Size(), 1u);
  EXPECT_EQ(report["beeps"][0]["phase"].m_string, "source page");
  EXPECT_EQ(report["beeps"][0]["sound"].m_string, "warning");
  // At least one, since later pages may add messages of their own; only the first is the refusal
  // looked at here.
  ASSERT_GE(report["messages"].Size(), 1u);
  EXPECT_EQ(report["messages"][0]["phase"].m_string, "source page");
  EXPECT_EQ(report["messages"][0]["kind"].m_string, "dialog");
  EXPECT_NE(report["messages"][0]["text"].m_string.find(
                "\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\""),
            std::string::npos);
  ExpectFileMatchesReport(m_dir / "sales.json", report);
}

// The option hides the sources that cannot take the replacement, so the
// broken ORDER_LINES is not on the source page to be checked. The command
// line turns it on, and so does the application's settings file.
TEST_F(ReplaceCommand, HideUnusableKeepsBrokenSourcesOffTheSourcePage) {
  // This script is a bare array of actions, where the test above wraps it in an object with an
  // "actions" member; both forms are accepted. It ends right after the check, because only the
  // answer to that step matters.
  WriteAll(m_dir / "actions.json", R"([
    {"action": "combo", "control": 1496, "index": 1},
    {"action": "selectTree", "control": 1501, "path": ["Sales", "dbo", "ORDERS"]},
    {"action": "selectTree", "control": 1502, "path": ["Sales", "dbo", "ORDERS_V2"]},
    {"action": "press", "button": "Next"},
    {"action": "check", "control": 1000, "text": "ORDER_LINES"}])");
  fs::create_directories(m_dir / "config" / "rpadmin");
  WriteAll(m_dir / "config" / "rpadmin" / "settings", "[Options]\nHideUnusableSources=1\n");
  // Points the program at a settings file inside the scratch directory, so the user's own settings
  // play no part in that run.
  const std::string withSettings = "XDG_CONFIG_HOME=" + (m_dir / "config").string();
  // Each pair turns the option on in one way only: first by the flag with no extra environment,
  // then by the settings file with no flag.
  for (const auto& [args, env] :
       {std::pair<std::string, std::string>{" --hide-unusable", ""}, {"", withSettings}}) {
    SCOPED_TRACE(args + env);
    Outcome run;
    Json report = RpadJson("wizard sales.json --dry-run --script actions.json" + args, run, env);
    EXPECT_EQ(run.m_status, 1);
    EXPECT_NE(run.m_err.find("ORDER_LINES"), std::string::npos) << run.m_err;
    // No beep, because the step fails for want of an item to check; a listed source that is
    // refused would beep.
    EXPECT_EQ(report["beeps"].Size(), 0u);
  }
  // Without it the broken source is listed, and checking it is refused with a beep.
  Outcome run;
  // The same script with neither flag nor settings file shows that the missing beep above came
  // from the option. A dry run leaves sales.json alone, so all three runs start from the same
  // repository.
  Json report = RpadJson("wizard sales.json --dry-run --script actions.json", run);
  EXPECT_EQ(report["beeps"].Size(), 1u);
}

// A step that cannot be done names its control as scripts name it, whether
// the script gave its name or its number.
TEST_F(ReplaceCommand, ScriptStepThatCannotBeDoneNamesItsControl) {
  // The first value carries its own quotes, so it goes into the script as a JSON string, and the
  // second goes in as a number.
  for (const char* control : {"\"columnToReplace\"", "1497"}) {
    SCOPED_TRACE(control);
    WriteAll(m_dir / "bad.json", std::string(R"([{"action": "selectTree", "control": )") + control +
                                     R"(, "path": ["Sales", "dbo", "NOPE"]}])");
    Outcome run = Rpad("wizard sales.json --script bad.json");
    EXPECT_EQ(run.m_status, 1);
    // Both spellings must give this same text. Steps are counted from 1 here, whereas a script
    // that fails to parse is reported by index, as actions[0].
    EXPECT_NE(run.m_err.find("step 1 (select Sales/dbo/NOPE in tree columnToReplace): tree "
                             "columnToReplace has no item \"NOPE\" under \"dbo\""),
              std::string::npos)
        << run.m_err;
  }
  EXPECT_EQ(Sample(), m_original);
}

TEST_F(ReplaceCommand, ScriptThatStopsEarlyOrPressesADisabledNextIsRefused) {
  // Selects only the object to replace, so the wizard is still on its first page, waiting for a
  // replacement, when the actions run out.
  WriteAll(m_dir / "short.json", R"([
    {"action": "selectTree", "control": 1497, "path": ["Sales", "dbo", "ORDERS", "AMOUNT"]}])");
  Outcome run = Rpad("wizard sales.json --script short.json");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find("the script ended while the wizard was on the object page: "
                           "no replacement is selected"),
            std::string::npos)
      << run.m_err;

  // Step 5 checks ORDERS, step 6 moves on to pairing the columns, and step 7 presses Next with no
  // pairs made. ORDERS uses both CUST_ID and AMOUNT, and neither has a partner by name, so Next is
  // disabled and the run is refused there.
  WriteAll(m_dir / "disabled.json", R"([
    {"action": "combo", "control": 1496, "index": 1},
    {"action": "selectTree", "control": 1501, "path": ["Sales", "dbo", "ORDERS"]},
    {"action": "selectTree", "control": 1502, "path": ["Sales", "dbo", "ORDERS_V2"]},
    {"action": "press", "button": "Next"},
    {"action": "check", "control": 1000, "text": "ORDERS"},
    {"action": "press", "button": "Next"},
    {"action": "press", "button": "Next"}])");
  run = Rpad("wizard sales.json --script disabled.json");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_NE(run.m_err.find(
                "refused while pairing the columns: step 7 (Next): the old columns CUST_ID and "
                "AMOUNT of \"Sales\".\"dbo\".\"ORDERS\" have no partner"),
            std::string::npos)
      << run.m_err;
  // Neither run was a dry one, so the unchanged file shows that a script which does not reach the
  // end saves nothing.
  EXPECT_EQ(Sample(), m_original);
}

} // namespace
} // namespace replacetest

/*
 * Runs the command-line tool on a sample repository and checks four things: which logical table
 * sources the selectors choose, what a refusal suggests for a name that matches nothing, whether
 * printed names can be given back as arguments, and what --diff shows. Each test builds a shell
 * command line, passes it to Rpad or RpadJson, and examines the exit status, the two output
 * streams or the JSON report. The runs work on files in the fixture's directory m_dir. Where a run
 * must not write, the test ends by comparing Sample(), the present text of sales.json, with
 * m_original.
 */
#include "ReplaceTestSupport.h"

#include <algorithm>
#include <sstream>

namespace replacetest {
namespace {

// Ends in --dry-run, so a test can append a space and more options and still expect sales.json to
// stay as it was.
const std::string kColumn = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                            "Sales.dbo.ORDERS.DISCOUNT --dry-run";
// Ends in a dot so that a quoted source name can be appended, whereas kByStore is already a
// complete name.
const std::string kOrders = "\"Sales Analysis\".\"Orders\".";
const std::string kByStore = "\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\"";

using Selectors = RpadminTest;

// One command line and the sources it must choose; the test appends `options` to kColumn.
struct ChosenCase {
  const char* name;
  const char* options;
  const char* list; ///< the text of list.txt
  // Compared as a whole vector with the report's list, so the order counts as well as the names.
  std::vector<std::string> chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChosenCase. A failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const ChosenCase& c, std::ostream* os) {
  *os << c.name;
}

class SelectorsChoose : public RpadminTest, public testing::WithParamInterface<ChosenCase> {};

TEST_P(SelectorsChoose, TheSourcesTheyMatch) {
  // Written for every case, even with empty text, so `options` decides alone whether the list is
  // used.
  WriteAll(m_dir / "list.txt", GetParam().list);
  Outcome run;
  Json report = RpadJson(kColumn + " " + GetParam().options, run);
  // Stops here on failure, since the report of a failed run would only add a misleading mismatch
  // below.
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(report["sources"]["chosen"].Strings(), GetParam().chosen);
}

// The empty first argument gives the suite no prefix, and the lambda makes each case's name part
// of the test name, so names must be unique and made of letters, digits or underscores. In the
// second case the two ? stand for the BY of ORDERS_BY_STORE. The third list has a comment, a blank
// line, spaces around a name and a carriage return before a newline, and still yields two sources.
// The last case reaches one source by both options and expects it once.
INSTANTIATE_TEST_SUITE_P(
    , SelectorsChoose,
    testing::Values(
        // The pattern chooses among the sources that contain AMOUNT, so
        // OPEN_ORDERS, which does not, is no refusal.
        ChosenCase{"Pattern",
                   "--source '\"Sales Analysis\".\"Orders\".*'",
                   "",
                   {kOrders + "\"ORDERS\"", kOrders + "\"ORDERS_COMPLETED\"",
                    kOrders + "\"ORDERS_SHIPPED\""}},
        ChosenCase{"OneCharacterWildcard",
                   "--source '\"Sales Analysis\".*.ORDERS_??_STORE'",
                   "",
                   {kByStore}},
        ChosenCase{
            "ListWithCommentsBlankLinesAndPatterns",
            "--sources-from list.txt",
            "# the shipped ones and every store\n\n  \"Sales Analysis\".Orders.ORDERS_SHIPPED  "
            "\r\n\"Sales Analysis\".\"Sales By Store\".*\n",
            {kOrders + "\"ORDERS_SHIPPED\"", kByStore}},
        ChosenCase{"ListAndSourceTogetherEachOnce",
                   "--source '\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE' "
                   "--sources-from list.txt",
                   "\"Sales Analysis\".\"Sales By Store\".*\n",
                   {kByStore}}),
    [](const auto& param) { return std::string(param.param.name); });

// The two kinds of refusal differ in exit status: 1 when a well-formed selector finds nothing in
// the repository, 2 when the list file itself cannot be used.
TEST_F(Selectors, RefuseWhatTheyCannotChooseAndNameTheNearest) {
  struct Case {
    const char* options;
    int status;
    std::string message;
  };
  WriteAll(m_dir / "empty.txt", "# nothing\n\n");
  WriteAll(m_dir / "bad.txt", "\"Sales Analysis\".Orders.ORDERS\n\"Sales Analysis\"..X\n");
  const Case cases[] = {
      {"--source '\"Sales Analysis\".\"Nothing\".*'", 1,
       "--source \"Sales Analysis\".\"Nothing\".* matches no source that contains "
       "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\""},
      {"--source '\"Sales Analysis\".Orders.ORDERS_SHIPED'", 1,
       "names no logical table source; did you mean " + kOrders + "\"ORDERS_SHIPPED\"?"},
      {"--sources-from empty.txt", 2, "empty.txt: names no source"},
      {"--sources-from bad.txt", 2, "bad.txt:2: "},
      {"--sources-from missing.txt", 2, "missing.txt: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Outcome run = Rpad(kColumn + " " + c.options);
    EXPECT_EQ(run.m_status, c.status) << run.m_err;
    EXPECT_NE(run.m_err.find(c.message), std::string::npos) << run.m_err;
  }
  // Checked once after all the cases: none of the refused runs may have touched the repository
  // file.
  EXPECT_EQ(Sample(), m_original);
}

// A name that names nothing gets what it could mean: the object wrong only
// in case (in any number of parts), the objects a bare or partial name ends,
// the nearest names at the first part that names nothing; a --pair gets
// hints for both sides, a --source pattern that matches nothing the nearest
// sources.
struct HintCase {
  // Becomes the last part of the test's name, so it must be unique among the cases.
  const char* name;
  const char* args;
  // A part of the error text, not the whole: the test searches for it.
  const char* hint;
};

void PrintTo(const HintCase& c, std::ostream* os) {
  *os << c.name;
}

class NameHint : public RpadminTest, public testing::WithParamInterface<HintCase> {};

// None of these command lines has --dry-run, so the unchanged file at the end shows that the
// refusal itself prevented the save.
TEST_P(NameHint, NamesWhatItCouldMean) {
  const Outcome run = Rpad(GetParam().args);
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_NE(run.m_err.find(GetParam().hint), std::string::npos) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
}

// A macro and not a std::string, because adjacent literals join at compile time and the fields of
// HintCase are plain pointers, which would dangle if taken from a temporary string. The trailing
// space separates the option that follows.
#define RPADMIN_TABLE "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
// The cases also fix how several suggestions are joined: two with "or", three with a comma and
// then "or". For a wrong new column name the message lists the columns of the table as well as the
// nearest one.
INSTANTIATE_TEST_SUITE_P(
    , NameHint,
    testing::Values(
        HintCase{"CaseWrongInOnePart",
                 "replace table sales.json --old Sales.dbo.orders --new Sales.dbo.ORDERS_V2",
                 "Sales.dbo.orders names no object in the repository; did you mean "
                 "\"Sales\".\"dbo\".\"ORDERS\"?"},
        HintCase{"CaseWrongInEveryPart",
                 "replace column sales.json --old sales.DBO.orders.amount --new "
                 "Sales.dbo.ORDERS.DISCOUNT",
                 "names no object in the repository; did you mean "
                 "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"?"},
        HintCase{"TypoInATable",
                 "replace column sales.json --old Sales.dbo.ORDRS.AMOUNT --new "
                 "Sales.dbo.ORDERS.DISCOUNT",
                 "did you mean \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"?"},
        HintCase{"BareTableName", "replace table sales.json --old ORDERS --new Sales.dbo.ORDERS_V2",
                 "ORDERS names no object in the repository; did you mean "
                 "\"Sales\".\"dbo\".\"ORDERS\"?"},
        HintCase{"PartialColumnName",
                 "replace column sales.json --old ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT",
                 "did you mean \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"?"},
        HintCase{"BareNameInTwoTables", "show sales.json --uses AMOUNT",
                 "--uses AMOUNT names no physical table or column in the repository; did you "
                 "mean \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" or "
                 "\"Sales\".\"dbo\".\"V_OPEN_ORDERS\".\"AMOUNT\"?"},
        HintCase{"UsesCaseWrongInEveryPart", "show sales.json --uses sales.dbo.orders.amount",
                 "did you mean \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"?"},
        HintCase{"PairOldSide", RPADMIN_TABLE "--pair AMMOUNT=TOTAL_AMOUNT",
                 "has no column AMMOUNT; did you mean \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"?"},
        HintCase{"PairNewSide", RPADMIN_TABLE "--pair AMOUNT=TOTAL_AMOUTN",
                 "\"Sales\".\"dbo\".\"ORDERS_V2\" has no column TOTAL_AMOUTN (its columns: "
                 "ORDER_ID, CUSTOMER_ID, STORE_ID, order_date_id, SHIP_DATE_ID, Status, "
                 "TOTAL_AMOUNT, DISCOUNT and CHANNEL); did you mean TOTAL_AMOUNT?"},
        HintCase{"SourceCaseWrong", RPADMIN_TABLE "--source '\"sales analysis\".orders.orders'",
                 "names no logical table source; did you mean "
                 "\"Sales Analysis\".\"Orders\".\"ORDERS\"?"},
        HintCase{"SourcePatternMatchingNothing",
                 RPADMIN_TABLE "--source '\"Sales Analysis\".Orders.ORDRS*'",
                 "matches no source that contains \"Sales\".\"dbo\".\"ORDERS\"; did you mean "
                 "\"Sales Analysis\".\"Orders\".\"ORDERS\", "
                 "\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\" or "
                 "\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"?"}),
    [](const auto& param) { return std::string(param.param.name); });
#undef RPADMIN_TABLE

// A word for the shell: `text` in single quotes.
std::string Quoted(const std::string& text) {
  // Inside single quotes the shell leaves double quotes, backslashes and wildcards alone; only a
  // single quote needs care. It closes the word, adds an escaped quote and opens the word again:
  // it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A final newline adds no empty line at the end, and empty text gives no lines, so each element
// can be used as one printed name.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// What rpadmin names prints is taken back by --uses, --old and --source as
// it is, a name with a control character (written U&"...\XXXX") and a
// source name with a wildcard character (escaped) included.
TEST_F(Selectors, NamesAreTakenBackControlCharactersIncluded) {
  // The doubled backslashes put JSON escapes, not raw control characters, into the file's text.
  // The inner loop searches from the start after each replacement, and it ends because neither
  // replacement contains the name it replaces.
  std::string text = Sample();
  for (auto [from, to] : {std::pair<std::string, std::string>{"DISCOUNT", "DIS\\u001bCOUNT"},
                          {"ORDERS_SHIPPED", "ORDERS\\u0007*SHIPPED"}})
    for (size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), to);
  WriteAll(m_dir / "odd.json", text);

  const Outcome names = Rpad("names odd.json");
  ASSERT_EQ(names.m_status, 0) << names.m_err;
  const std::vector<std::string> physical = Lines(names.m_out);
  // The name in the file holds the character 001B; it must be printed as a backslash and four
  // hexadecimal digits, with only that part of the name quoted.
  ASSERT_NE(std::find(physical.begin(), physical.end(), "Sales.dbo.ORDERS.U&\"DIS\\001BCOUNT\""),
            physical.end())
      << names.m_out;
  // Takes every printed line, tables and columns alike, so that no name in the listing is refused
  // by --uses.
  for (const std::string& name : physical) {
    const Outcome uses = Rpad("show odd.json --uses " + Quoted(name));
    EXPECT_EQ(uses.m_status, 0) << name << ": " << uses.m_err;
  }
  // Exit status 0 alone would not show that the right column was found, so this checks the
  // mappings that use it.
  const Outcome discount =
      Rpad("show odd.json --uses " + Quoted("Sales.dbo.ORDERS.U&\"DIS\\001BCOUNT\""));
  EXPECT_NE(discount.m_out.find(kOrders + "\"ORDERS\": mappings (Net Amount, Discount)\n"),
            std::string::npos)
      << discount.m_out;

  const Outcome sources = Rpad("names odd.json --sources");
  // Two escapes follow each other here: \0007 is the control character, and \* makes the star a
  // literal character instead of a wildcard.
  const std::string shipped = "\"Sales Analysis\".Orders.U&\"ORDERS\\0007\\*SHIPPED\"";
  ASSERT_NE(sources.m_out.find(shipped + "\n"), std::string::npos) << sources.m_out;
  Outcome run;
  const Json report = RpadJson("replace column odd.json --old Sales.dbo.ORDERS.AMOUNT --new " +
                                   Quoted("Sales.dbo.ORDERS.U&\"DIS\\001BCOUNT\"") +
                                   " --dry-run --source " + Quoted(shipped),
                               run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  // Exactly one rewritten source shows that the escaped star did not act as a pattern.
  ASSERT_EQ(report["rewritten"].Size(), 1u);
  // The report holds the decoded name: \a is the character 0007, and the star has no backslash.
  EXPECT_EQ(report["rewritten"][0]["sourceParts"].Strings(),
            (std::vector<std::string>{"Sales Analysis", "Orders", "ORDERS\a*SHIPPED"}));
}

// In table mode the completion offers tables only: names --tables.
TEST_F(Selectors, NamesOfTablesOrColumnsOnly) {
  const Outcome tables = Rpad("names sales.json --tables");
  ASSERT_EQ(tables.m_status, 0) << tables.m_err;
  // rfind with position 0 is a test of the prefix. ORDERS_V2 directly after ORDERS leaves no room
  // for a column between them.
  EXPECT_EQ(tables.m_out.rfind("Sales.dbo.ORDERS\nSales.dbo.ORDERS_V2\n", 0), 0u) << tables.m_out;
  const Outcome columns = Rpad("names sales.json --columns");
  EXPECT_EQ(columns.m_out.rfind("Sales.dbo.ORDERS.ORDER_ID\n", 0), 0u) << columns.m_out;
  // The newline in the search text matters: without it the name of the table would be found at the
  // start of its columns' lines.
  EXPECT_EQ(columns.m_out.find("Sales.dbo.ORDERS\n"), std::string::npos);
}

// ---- --diff ------------------------------------------------------------------------

using Diff = RpadminTest;

// The lines of `text` that start with `mark` but not with `mark` twice (the
// headers), without the mark.
std::vector<std::string> Marked(const std::string& text, char mark) {
  // For the mark '-', the line "-abc" gives "abc", while "--- sales.json" is skipped for its
  // second dash. A line that is the mark alone is skipped too.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // On a last line without a newline `end` is npos, and substr cuts the oversized length to what
    // is left.
    const std::string line = text.substr(start, end - start);
    if (line.size() > 1 && line[0] == mark && line[1] != mark)
      lines.push_back(line.substr(1));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

TEST_F(Diff, ShowsExactlyWhatTheSaveChanges) {
  // Limited to one source so that the number of changed lines is small and known.
  const std::string args = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                           "Sales.dbo.ORDERS.DISCOUNT --source "
                           "'\"Sales Analysis\".\"Orders\".ORDERS_SHIPPED' --diff";
  const Outcome dry = Rpad(args + " --dry-run");
  ASSERT_EQ(dry.m_status, 0) << dry.m_err;
  EXPECT_EQ(Sample(), m_original);
  // Requires the diff at the very start of the output, ahead of the text report.
  ASSERT_EQ(dry.m_out.rfind("--- sales.json\n+++ sales.json\n@@ ", 0), 0u) << dry.m_out;
  EXPECT_EQ(dry.m_out.find('\033'), std::string::npos) << "coloured, though not on a terminal";
  // The mapping and the derived type, each one line out and one line in.
  const std::vector<std::string> removed = Marked(dry.m_out, '-');
  const std::vector<std::string> added = Marked(dry.m_out, '+');
  ASSERT_EQ(removed.size(), 2u) << dry.m_out;
  ASSERT_EQ(added.size(), 2u) << dry.m_out;
  // The order follows the file: the derived type comes first, then the mapping, whose quotes are
  // still escaped as in the JSON text.
  EXPECT_NE(added[0].find("DECIMAL(13,2)"), std::string::npos);
  EXPECT_NE(added[1].find("\\\"DISCOUNT\\\""), std::string::npos);
  EXPECT_NE(dry.m_out.find("Dry run: nothing saved\n"), std::string::npos);

  // For real, the same diff, and the file is what it says.
  const Outcome saved = Rpad(args);
  ASSERT_EQ(saved.m_status, 0) << saved.m_err;
  // Only the part before the report's "Replace column" is compared, because the report of a dry
  // run has a line saying that nothing was saved.
  EXPECT_EQ(saved.m_out.substr(0, saved.m_out.find("Replace column")),
            dry.m_out.substr(0, dry.m_out.find("Replace column")));
  const std::string after = Sample();
  // The added newline makes the match run to the end of the line, so a longer line with the same
  // beginning does not count.
  for (const std::string& line : added)
    EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
  for (const std::string& line : removed) {
    // A removed line must be gone from the saved file and present in the original, which ties the
    // diff to both texts.
    EXPECT_EQ(after.find(line + "\n"), std::string::npos) << line;
    EXPECT_NE(m_original.find(line + "\n"), std::string::npos) << line;
  }
}

TEST_F(Diff, IsEmptyWhenNothingChangesAndRefusedWithJson) {
  // The old and the new column are the same, so the run is refused. The output must then begin
  // with the report, with no diff headers before it.
  const Outcome refused = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                               "Sales.dbo.ORDERS.AMOUNT --diff --dry-run");
  EXPECT_EQ(refused.m_status, 1);
  EXPECT_EQ(refused.m_out.rfind("Replace column", 0), 0u) << refused.m_out;
  // A failure part-way through the apply step changed part of the
  // repository in memory; that is never saved, so it is no diff either.
  const Outcome failed = Rpad(kColumn + " --diff", "RPADMIN_FAULT=SetSourceDefinition:2");
  EXPECT_EQ(failed.m_status, 1);
  EXPECT_EQ(failed.m_out.rfind("Replace column", 0), 0u) << failed.m_out;
  // Exit status 2 marks this as an error in the options, unlike the two runs above, which fail
  // with 1.
  const Outcome json = Rpad(kColumn + " --diff --report json");
  EXPECT_EQ(json.m_status, 2);
  EXPECT_NE(json.m_err.find("--diff and --report json cannot go together"), std::string::npos)
      << json.m_err;
}

} // namespace
} // namespace replacetest

// `-` as a file: standard input for FILE, --script, --sources-from and
// revert's --from, standard output for -o; and revert's old spellings.

#include "ReplaceTestSupport.h"

namespace replacetest {
namespace {

// Drives the command line through Rpad, whose argument string carries the shell redirections, and
// checks exit status, standard output and standard error separately. Several tests chain runs: one
// writes a file, script or report into the test's directory and later ones read it back, so their
// order matters and a failed early status ends the test. Sample() compared with m_original shows
// that the input file was left as it was. The last part is a table of command lines that must be
// refused with status 2 before anything is printed or saved.
constexpr const char* kTable = "--old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                               "--pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT";

using StandardStreams = RpadminTest;

// The repository read from standard input and written to standard output is
// the file a run on files saves; the report goes to standard error then.
TEST_F(StandardStreams, FileFromStandardInputResultToStandardOutput) {
  const Outcome saved = Rpad(std::string("replace table sales.json ") + kTable + " -o after.json");
  ASSERT_EQ(saved.m_status, 0) << saved.m_err;
  // Same options as the run above, so only the source and target of the bytes differ; a single
  // line of report text on standard output would break the comparison with after.json.
  const Outcome piped = Rpad(std::string("replace table - ") + kTable + " -o - < sales.json");
  ASSERT_EQ(piped.m_status, 0) << piped.m_err;
  EXPECT_EQ(piped.m_out, ReadAll(m_dir / "after.json"));
  EXPECT_NE(piped.m_err.find("Outcome: applied\n"), std::string::npos) << piped.m_err;
  EXPECT_NE(piped.m_err.find("Saved to standard output\n"), std::string::npos) << piped.m_err;
  EXPECT_EQ(Sample(), m_original);

  // The saved result goes back in as input, which also shows it is a valid repository file;
  // messages say "standard input" where a path would stand.
  const Outcome checked = Rpad("check - --quiet < after.json");
  EXPECT_EQ(checked.m_status, 0) << checked.m_err;
  EXPECT_EQ(checked.m_out, "standard input: valid repository file\n");
}

// A script and a list of sources read from standard input do what the same
// files do.
TEST_F(StandardStreams, ScriptAndSourceListFromStandardInput) {
  // run.json is the script for the replay below. That replay names no table or pair itself, so
  // equal output files mean the recording carried all the choices.
  const Outcome recorded =
      Rpad(std::string("replace table sales.json ") + kTable + " --record run.json -o a.json");
  ASSERT_EQ(recorded.m_status, 0) << recorded.m_err;
  const Outcome replayed = Rpad("wizard sales.json --script - -o b.json --quiet < run.json");
  ASSERT_EQ(replayed.m_status, 0) << replayed.m_err;
  EXPECT_EQ(ReadAll(m_dir / "b.json"), ReadAll(m_dir / "a.json"));

  // The entry leaves two of its three parts unquoted, while the report below spells the same
  // source with every part quoted, so the names are not matched as raw text.
  WriteAll(m_dir / "list.txt",
           "# the shipped orders only\n\"Sales Analysis\".Orders.ORDERS_SHIPPED\n");
  constexpr const char* kColumn = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT "
                                  "--new Sales.dbo.ORDERS.DISCOUNT";
  const Outcome listed =
      Rpad(std::string(kColumn) + " --sources-from - --dry-run --report json < list.txt");
  ASSERT_EQ(listed.m_status, 0) << listed.m_err;
  const Json report = Json::Parse(listed.m_out);
  // The size is asserted first because the next check indexes element 0; one listed name must give
  // exactly one rewritten source.
  ASSERT_EQ(report["rewritten"].Size(), 1u);
  EXPECT_EQ(report["rewritten"][0]["source"].m_string,
            "\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"");

  // The blank first line still counts: the unclosed quote stands on the second line, so the
  // message must say "standard input:2: ".
  WriteAll(m_dir / "bad.txt", "\n\"Sales Analysis\".\"Orders\n");
  const Outcome bad = Rpad(std::string(kColumn) + " --sources-from - --dry-run < bad.txt");
  EXPECT_EQ(bad.m_status, 2);
  EXPECT_NE(bad.m_err.find("standard input:2: "), std::string::npos) << bad.m_err;
}

// revert reads its report from --from (- for standard input) and prints in
// the --report format as every command does; the old spellings, --report
// REPORT.json and --report-format FORMAT, still work with a note.
TEST_F(StandardStreams, RevertFromStandardInputAndItsOldSpellings) {
  // With -o naming a file, standard output holds the JSON report alone and can be saved as
  // report.json. That report and after.json come from the same run, as the reverts below need.
  const Outcome replaced =
      Rpad(std::string("replace table sales.json ") + kTable + " -o after.json --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);

  // The current spelling must print no note, hence the empty standard error.
  const Outcome piped = Rpad("revert after.json --from - --dry-run --report json < report.json");
  ASSERT_EQ(piped.m_status, 0) << piped.m_err;
  EXPECT_EQ(piped.m_err, "");
  EXPECT_EQ(Json::Parse(piped.m_out)["report"].m_string, "standard input");

  // Here --report is followed by a file name, not a format, which selects the old meaning. Since
  // -o - gives standard output to the file, the notes and the JSON report share standard error.
  const Outcome old = Rpad("revert after.json --report report.json --report-format json -o -");
  ASSERT_EQ(old.m_status, 0) << old.m_err;
  EXPECT_EQ(old.m_out, m_original); // the file itself, on standard output
  EXPECT_NE(old.m_err.find("note: --report REPORT.json is now --from REPORT.json"),
            std::string::npos)
      << old.m_err;
  EXPECT_NE(old.m_err.find("note: --report-format FORMAT is now --report FORMAT"),
            std::string::npos)
      << old.m_err;
  // The notes come before the report, so parsing starts at the first brace that ends its line and
  // runs to the end of the text; nothing may follow the report.
  EXPECT_EQ(Json::Parse(old.m_err.substr(old.m_err.find("{\n")))["outcome"].m_string, "reverted");
}

// --color always colours the diff whatever NO_COLOR and TERM say, never
// leaves it plain, and auto (the default) colours no pipe.
TEST_F(StandardStreams, ColorChoiceHoldsForTheDiff) {
  const std::string diff = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                           "Sales.dbo.ORDERS.DISCOUNT --dry-run --diff";
  struct Case {
    const char* options;
    const char* env;
    bool coloured;
  };
  // The second case also covers the --option=value spelling, and the fourth, without an option,
  // covers the default.
  for (const Case& c :
       {Case{" --color always", "", true}, Case{" --color=always", "NO_COLOR=1 TERM=dumb", true},
        Case{" --color never", "", false}, Case{"", "", false},
        Case{" --color auto", "NO_COLOR=1", false}}) {
    SCOPED_TRACE(std::string(c.options) + " " + c.env);
    const Outcome run = Rpad(diff + c.options, c.env);
    ASSERT_EQ(run.m_status, 0) << run.m_err;
    // Without this check a run that printed no diff at all would pass as "not coloured". It also
    // requires the heading's text to stay unbroken by colour codes.
    EXPECT_NE(run.m_out.find("+++ sales.json"), std::string::npos) << run.m_out;
    EXPECT_EQ(run.m_out.find("\033[") != std::string::npos, c.coloured);
  }
}

// --quiet prints the result alone, in every editing command: what was
// replaced, how many sources, where the file went.
TEST_F(StandardStreams, QuietPrintsTheResultAlone) {
  // Shared by the replace and the apply run below, so both commands must word the same result
  // identically.
  const std::string replaced = "Replaced table \"Sales\".\"dbo\".\"ORDERS\" by "
                               "\"Sales\".\"dbo\".\"ORDERS_V2\": 4 of 5 sources re-pointed "
                               "(1 would break its chain of joins)\n";
  // --report-file takes the JSON away from standard output, leaving the two quiet lines there;
  // r.json then feeds both reverts.
  const Outcome replace = Rpad(std::string("replace table sales.json ") + kTable +
                               " -o after.json --quiet --report json --report-file r.json");
  ASSERT_EQ(replace.m_status, 0) << replace.m_err;
  EXPECT_EQ(replace.m_out, replaced + "Saved to after.json\n");
  EXPECT_EQ(replace.m_err, "");

  const Outcome revert = Rpad("revert after.json --from r.json --dry-run -q");
  ASSERT_EQ(revert.m_status, 0) << revert.m_err;
  EXPECT_EQ(revert.m_out, "Would revert 4 sources\nDry run: nothing saved\n");
  // The directory does not exist, so saving fails with status 1. rfind from position 0 is a
  // "starts with" test, which leaves the system's own error text after the path open.
  const Outcome unsaved = Rpad("revert after.json --from r.json -o /nonexist/x.json -q");
  EXPECT_EQ(unsaved.m_status, 1);
  EXPECT_EQ(unsaved.m_out.rfind("Not reverted: 4 sources (not saved: /nonexist/x.json: ", 0), 0u)
      << unsaved.m_out;

  // The three maps state the same table and column renames as kTable, which is why apply must
  // report the same counts.
  const Outcome plan =
      Rpad("plan sales.json --map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2 --map "
           "Sales.dbo.ORDERS.CUST_ID=Sales.dbo.ORDERS_V2.CUSTOMER_ID --map "
           "Sales.dbo.ORDERS.AMOUNT=Sales.dbo.ORDERS_V2.TOTAL_AMOUNT -o plan.json -q");
  ASSERT_EQ(plan.m_status, 0) << plan.m_err;
  const Outcome apply = Rpad("apply sales.json plan.json -o applied.json -q");
  ASSERT_EQ(apply.m_status, 0) << apply.m_err;
  EXPECT_EQ(apply.m_out, replaced + "Saved to applied.json\n");
}

// A run that applied in memory but was held back or not saved says so on
// its first line, --quiet or not; a dry run says it would apply.
TEST_F(StandardStreams, TextNeverClaimsAnUnsavedReplacement) {
  const std::string what = "table \"Sales\".\"dbo\".\"ORDERS\" by \"Sales\".\"dbo\".\"ORDERS_V2\"";
  const std::string replace = std::string("replace table sales.json ") + kTable;
  const std::string held = "held back: --require-complete: 4 of 5 sources re-pointed; 1 still "
                           "uses \"Sales\".\"dbo\".\"ORDERS\"";
  // No -o is given, so a save would go to sales.json itself; the comparison at the end of the test
  // proves that neither this run nor the next one wrote it.
  const Outcome quiet = Rpad(replace + " --allow-new-problems --require-complete -q");
  EXPECT_EQ(quiet.m_status, 1);
  EXPECT_EQ(quiet.m_out, "Not replaced: " + what + " (" + held + ")\nNothing saved\n");
  const Outcome text = Rpad(replace + " --allow-new-problems --require-complete");
  EXPECT_NE(text.m_out.find("Outcome: applied in memory, not saved (" + held + ")\n"),
            std::string::npos)
      << text.m_out;

  const Outcome unsaved = Rpad(replace + " --allow-new-problems -o /nonexist/x.json -q");
  EXPECT_EQ(unsaved.m_status, 1);
  EXPECT_EQ(unsaved.m_out.rfind("Not replaced: " + what + " (not saved: /nonexist/x.json: ", 0), 0u)
      << unsaved.m_out;

  const Outcome dry = Rpad(replace + " --dry-run");
  EXPECT_EQ(dry.m_status, 0) << dry.m_err;
  EXPECT_NE(dry.m_out.find("Outcome: applied (dry run, nothing saved)\n"), std::string::npos)
      << dry.m_out;
  const Outcome md = Rpad(replace + " --dry-run --report markdown");
  EXPECT_NE(md.m_out.find("**Outcome:** applied (dry run, nothing saved)\n"), std::string::npos)
      << md.m_out;
  EXPECT_EQ(Sample(), m_original);
}

// --verbose counts the sources it applies to in the right number.
TEST_F(StandardStreams, VerboseCountsOneSourceInTheSingular) {
  // The single quotes keep the double quotes and spaces of the source's name from the shell. The
  // open bracket in the expected text matters: "1 sources (" would not match it.
  const Outcome one =
      Rpad("replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
           "--pair AMOUNT=TOTAL_AMOUNT --source "
           "'\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE' --dry-run --verbose");
  EXPECT_EQ(one.m_status, 0) << one.m_err;
  EXPECT_NE(one.m_err.find("applying to 1 source ("), std::string::npos) << one.m_err;
}

// The Markdown and HTML reports count one source in the singular too.
TEST_F(StandardStreams, ReportsCountOneSourceInTheSingular) {
  const std::string replace = "replace column sales.json --old Sales.dbo.SHIP_DATES.CAL_DATE "
                              "--new Sales.dbo.SHIP_DATES.YEAR --dry-run --allow-new-problems";
  for (const char* format : {"markdown", "html"}) {
    SCOPED_TRACE(format);
    const Outcome run = Rpad(replace + " --report " + format);
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    EXPECT_NE(run.m_out.find("1 of 1 source re-pointed"), std::string::npos) << run.m_out;
    // The check above is met by one correct line; this one rejects a plural left anywhere else in
    // the report.
    EXPECT_EQ(run.m_out.find("1 of 1 sources"), std::string::npos) << run.m_out;
  }
}

// args is the whole command line after the program, message a part of the expected error. name
// becomes the end of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct StreamUsageCase {
  const char* name;
  const char* args;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise failures print the struct's raw bytes.
void PrintTo(const StreamUsageCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamUsage : public RpadminTest, public testing::WithParamInterface<StreamUsageCase> {};

TEST_P(StreamUsage, IsRefusedBeforeAnyWork) {
  const Outcome r = Rpad(GetParam().args);
  // Status 2 marks a refused command line, unlike the 1 of a run that worked but could not save.
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find(GetParam().message), std::string::npos) << r.m_err;
  EXPECT_EQ(Sample(), m_original);
}

// The empty prefix gives names such as StreamUsage.IsRefusedBeforeAnyWork/SaveOverStandardInput.
// In the last case "json" is read as a format, not as an old-style report file, so revert still
// lacks its --from.
INSTANTIATE_TEST_SUITE_P(
    , StreamUsage,
    testing::Values(StreamUsageCase{"SaveOverStandardInput",
                                    "replace column - --old Sales.dbo.ORDERS.AMOUNT --new "
                                    "Sales.dbo.ORDERS.DISCOUNT < sales.json",
                                    "FILE - is standard input, which cannot be saved over"},
                    StreamUsageCase{"DiffToStandardOutput",
                                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                    "Sales.dbo.ORDERS.DISCOUNT -o - --diff",
                                    "--diff and -o - cannot go together"},
                    StreamUsageCase{"BackupOfStandardOutput",
                                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                    "Sales.dbo.ORDERS.DISCOUNT -o - --backup",
                                    "--backup and -o - cannot go together"},
                    StreamUsageCase{
                        "ScriptAndFileBothStandardInput", "wizard - --script - --dry-run",
                        "FILE and --script are both - : standard input can be read once only"},
                    StreamUsageCase{"CheckStandardInputTwice", "check - sales.json -",
                                    "- is given more than once"},
                    StreamUsageCase{"RevertWithoutItsReport", "revert sales.json --report json",
                                    "--from REPORT.json is missing"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace replacetest

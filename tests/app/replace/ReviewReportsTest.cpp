#include "ReplaceTestSupport.h"

#include <chrono>
#include <regex>
#include <sstream>

namespace replacetest {
namespace {

using ReviewReports = RpadminTest;

const std::string kReplace = "replace table sales.json --old Sales.dbo.ORDERS --new "
                             "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                             "AMOUNT=TOTAL_AMOUNT --dry-run";

// The cells' separators of a Markdown table line: the pipes no backslash
// escapes.
size_t Pipes(const std::string& line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '|' && (i == 0 || line[i - 1] != '\\'))
      ++n;
  return n;
}

// Checks that every table of `markdown` has a header, a delimiter row and
// rows of as many cells; returns how many tables it holds.
size_t ExpectWellFormedTables(const std::string& markdown) {
  std::istringstream lines(markdown);
  std::vector<std::string> table;
  size_t tables = 0;
  auto end = [&] {
    if (table.empty())
      return;
    ++tables;
    EXPECT_GE(table.size(), 2u) << table[0];
    if (table.size() >= 2) {
      EXPECT_EQ(table[1].find_first_not_of("|-: "), std::string::npos) << table[1];
    }
    for (const std::string& row : table)
      EXPECT_EQ(Pipes(row), Pipes(table[0])) << row;
    table.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("|"))
      table.push_back(line);
    else
      end();
  }
  end();
  return tables;
}

TEST_F(ReviewReports, MarkdownShowsBeforeAndAfterAsTables) {
  const Outcome report = Rpad(kReplace + " --report markdown");
  ASSERT_EQ(report.m_status, 0) << report.m_err;
  EXPECT_GE(ExpectWellFormedTables(report.m_out), 6u) << report.m_out;
  EXPECT_NE(report.m_out.find("### Rewritten source `\"Sales Analysis\".\"Orders\".\"ORDERS\"`\n\n"
                              "| Logical column | Before | After |\n|---|---|---|\n"),
            std::string::npos)
      << report.m_out;
  EXPECT_NE(report.m_out.find("| `\"Sales Analysis\".\"Orders\".\"Amount\"` **(changed)** | "
                              "`\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"` | "
                              "`\"Sales\".\"dbo\".\"ORDERS_V2\".\"TOTAL_AMOUNT\"` |\n"),
            std::string::npos);

  ASSERT_EQ(Rpad(kReplace.substr(0, kReplace.find(" --dry-run")) + " -o replaced.json").m_status,
            0);
  const Outcome diff = Rpad("diff sales.json replaced.json --report markdown");
  ASSERT_EQ(diff.m_status, 0) << diff.m_err;
  EXPECT_GE(ExpectWellFormedTables(diff.m_out), 5u) << diff.m_out;
  EXPECT_NE(diff.m_out.find("| Kind | Added | Removed | Changed |\n|---|---:|---:|---:|\n"
                            "| logical columns |  |  | 2 |\n| logical table sources |  |  | 4 |\n"),
            std::string::npos)
      << diff.m_out;
}

// The HTML report is one file: nothing it names is fetched from elsewhere.
TEST_F(ReviewReports, HtmlIsOneSelfContainedPage) {
  ASSERT_EQ(Rpad(kReplace.substr(0, kReplace.find(" --dry-run")) + " -o replaced.json").m_status,
            0);
  for (const std::string& args :
       {kReplace + " --report html", std::string("diff sales.json replaced.json --report html")}) {
    SCOPED_TRACE(args);
    const Outcome run = Rpad(args);
    ASSERT_EQ(run.m_status, 0) << run.m_err;
    const std::string& html = run.m_out;
    EXPECT_TRUE(
        html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
    EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
    for (const char* outside : {"src=", "href=", "url(", "@import", "<script", "<link", "<img",
                                "<iframe", "http:", "https:"})
      EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_NE(
        html.find("&quot;Sales Analysis&quot;.&quot;Orders&quot;.&quot;ORDERS_COMPLETED&quot;"),
        std::string::npos);
  }
}

// --report-file and --diff-file give, from one run, the bytes of the runs
// that print the report and the diff.
TEST_F(ReviewReports, OneRunGivesTheBytesOfSeparateRuns) {
  const Outcome withDiff = Rpad(kReplace + " --diff");
  ASSERT_EQ(withDiff.m_status, 0) << withDiff.m_err;
  for (const char* format : {"json", "markdown", "html", "text"}) {
    SCOPED_TRACE(format);
    const Outcome alone = Rpad(kReplace + " --report " + format);
    ASSERT_EQ(alone.m_status, 0);
    const Outcome both = Rpad(kReplace + " --report " + format +
                              " --report-file report.out --diff-file change.diff");
    ASSERT_EQ(both.m_status, 0) << both.m_err;
    EXPECT_EQ(ReadAll(m_dir / "report.out"), alone.m_out);
    EXPECT_EQ(ReadAll(m_dir / "change.diff") + both.m_out, withDiff.m_out)
        << "the diff, then the text report";
  }
  EXPECT_EQ(Sample(), m_original);

  const Outcome diffJson = Rpad("diff sales.json sales.json --report json");
  const Outcome diffBoth = Rpad("diff sales.json sales.json --report json --report-file d.json");
  EXPECT_EQ(ReadAll(m_dir / "d.json"), diffJson.m_out);
  EXPECT_EQ(diffBoth.m_out, Rpad("diff sales.json sales.json").m_out);
}

// A run that applies nothing leaves an empty diff file, not an old one.
TEST_F(ReviewReports, DiffFileOfARefusedRunIsEmpty) {
  WriteAll(m_dir / "change.diff", "an old diff\n");
  const Outcome run = Rpad("replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.NONE "
                           "--dry-run --report json --report-file r.json --diff-file change.diff");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_EQ(ReadAll(m_dir / "change.diff"), "");
  EXPECT_EQ(Json::Parse(ReadAll(m_dir / "r.json"))["outcome"].m_string, "refused");
}

} // namespace
} // namespace replacetest

namespace replacetest {
namespace {

// --diff made from the spans a save copies (a file read a while after it
// was written) prints the bytes of the diff of the whole texts (a file just
// written, whose bytes are kept instead), for a dry run and a save.
TEST_F(ReviewReports, DiffFromSpansPrintsTheBytesOfTheWholeTexts) {
  fs::create_directory(m_dir / "aged");
  fs::create_directory(m_dir / "fresh");
  fs::copy_file(m_dir / "sales.json", m_dir / "aged" / "sales.json");
  fs::copy_file(m_dir / "sales.json", m_dir / "fresh" / "sales.json");
  fs::last_write_time(m_dir / "aged" / "sales.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const std::string replace = "replace table DIR/sales.json --old Sales.dbo.ORDERS --new "
                              "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                              "AMOUNT=TOTAL_AMOUNT --diff";
  for (const char* save : {" --dry-run", " -o DIR/out.json"}) {
    SCOPED_TRACE(save);
    std::string out[2];
    for (int i = 0; i < 2; ++i) {
      const std::string dir = i == 0 ? "aged" : "fresh";
      std::string args = replace + save;
      for (size_t at; (at = args.find("DIR")) != std::string::npos;)
        args.replace(at, 3, dir);
      const Outcome run = Rpad(args);
      ASSERT_EQ(run.m_status, 0) << run.m_err;
      out[i] = std::regex_replace(run.m_out, std::regex(dir + "/"), "DIR/");
    }
    EXPECT_NE(out[0].find("+++ DIR/"), std::string::npos) << out[0];
    EXPECT_EQ(out[0], out[1]);
  }
}

} // namespace
} // namespace replacetest

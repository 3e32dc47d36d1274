/*
 * Renders hand-built reports and searches the resulting text for exact pieces, so no repository or
 * wizard is involved. One replacement report, full of characters that have a meaning in markup, is
 * rendered as HTML and Markdown: the tests check that its texts come out escaped, that table rows
 * keep their number of cells and that nothing is listed twice. A second report, on the difference
 * between two models, is rendered in three formats to check that an empty value and a missing one
 * read differently. The expected pieces repeat the values of the two builder functions, so a
 * change there needs a change in the tests.
 */
#include "app/report/ReportFormat.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// A report whose names, expressions and messages hold what Markdown and
// HTML give a meaning to.
Report HostileReport() {
  // Pipes would split a table cell, backticks would end a code span, and angle brackets would open
  // a tag. Each kind is put in several fields, because names, expressions and messages are
  // rendered in different places.
  Report r;
  r.m_command = "replace";
  r.m_file = "a<b>.json";
  r.m_outcome = ReportOutcome::Applied;
  r.m_mode = "column";
  r.m_replace = ReportName::FromParts({"S", "d", "T|1", "<script>alert(1)</script>"});
  r.m_replaceWith = ReportName::FromParts({"S", "d", "T`2`", "C"});
  ReportSource source;
  source.m_source = ReportName::FromParts({"M", "L|x", "src"});
  // The first expression holds pipes and ends in a backtick, the second holds a tag; both must
  // survive inside a Markdown code span.
  source.m_mappings.push_back({ReportName::FromParts({"M", "L|x", "a`b"}), "'x|y' || `z`",
                               "'<img src=x onerror=alert(1)>'"});
  source.m_filterBefore = "\"S\".\"d\".\"T|1\".\"C\" = 'a|b'";
  r.m_rewritten.push_back(source);
  // The line break inside the message is there on purpose: in a table cell it has to become a
  // break tag, or it would end the row.
  r.m_messages.push_back({"apply", "message box", "warning", "see [here](http://x) & *bold*\n<b>"});
  r.m_problemsChecked = true;
  r.m_newProblems.push_back(
      {"rule|1", "error", ReportName::FromParts({"M", "L|x", "src"}), 0, "<script>x</script> | y"});
  r.m_remainingChecked = true;
  // Two used and one re-pointed give the summary "1 of 2 sources re-pointed." that the Markdown
  // test looks for.
  r.m_usedBefore = 2;
  r.m_repointed = 1;
  r.m_remaining.push_back({ReportName::FromParts({"M", "L", "<s>"}), "not chosen", "a|b", {}});
  return r;
}

// Counts the pipes that separate cells, leaving out those escaped with a backslash. A row of three
// cells has four, as it starts and ends with one.
size_t Pipes(const std::string& line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '|' && (i == 0 || line[i - 1] != '\\'))
      ++n;
  return n;
}

// Looks for the raw forms, which must be absent, and then for the escaped ones, so that a renderer
// which simply dropped the texts would fail too.
TEST(ReportHtml, EscapesEveryTextFromTheFiles) {
  const std::string html = ReportHtml(HostileReport());
  for (const char* raw : {"<script", "<img", "onerror=alert(1)>", "a<b>"})
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<td>new</td><td><code>rule|1</code></td><td>error</td>"), std::string::npos)
      << html;
  EXPECT_NE(
      html.find("<td>&quot;M&quot;.&quot;L&quot;.&quot;&lt;s&gt;&quot;</td><td>not chosen</td>"),
      std::string::npos);
  EXPECT_NE(html.find("&#39;&lt;img src=x onerror=alert(1)&gt;&#39;"), std::string::npos);
  EXPECT_NE(html.find("&amp; *bold*<br>&lt;b&gt;"), std::string::npos) << html;
}

TEST(ReportMarkdown, KeepsTablesWholeAndTextsPlain) {
  const std::string md = ReportMarkdown(HostileReport());
  // Every row of the source's table has its three cells.
  const size_t head = md.find("| Logical column | Before | After |");
  ASSERT_NE(head, std::string::npos) << md;
  size_t rows = 0;
  // Goes from line to line as long as a line starts with a pipe, which is where the table ends. An
  // unescaped pipe in a name would raise the count above four, and a raw line break would cut a
  // row short.
  for (size_t at = head; at < md.size() && md[at] == '|'; at = md.find('\n', at) + 1, ++rows)
    EXPECT_EQ(Pipes(md.substr(at, md.find('\n', at) - at)), 4u) << md.substr(at, 80);
  EXPECT_EQ(rows, 5u) << "head, delimiter, one mapping, filter, tables";
  // So has every row of the problems' and remaining sources' tables.
  for (const char* table :
       {"| | Rule | Severity | Object | Message |", "| Source | Reason | Detail |"}) {
    const size_t at = md.find(table);
    ASSERT_NE(at, std::string::npos) << table << "\n" << md;
    const size_t cells = Pipes(table);
    // Checks the heading, the delimiter and the single data row against the pipes of the heading
    // itself: six for the problems, four for the remaining sources.
    for (size_t row = at, n = 0; n < 3; row = md.find('\n', row) + 1, ++n)
      EXPECT_EQ(Pipes(md.substr(row, md.find('\n', row) - row)), cells) << md.substr(row, 80);
  }
  EXPECT_NE(md.find("1 of 2 sources re-pointed."), std::string::npos);
  // A code span is fenced past the backticks it holds; a pipe is escaped.
  EXPECT_NE(md.find("``\"M\".\"L\\|x\".\"a`b\"``"), std::string::npos) << md;
  EXPECT_NE(md.find("| `'<img src=x onerror=alert(1)>'` |"), std::string::npos);
  // The expression ends in a backtick, so the fence has two and is set off by spaces; otherwise
  // the last backtick would merge with the fence.
  EXPECT_NE(md.find("| `` 'x\\|y' \\|\\| `z` `` |"), std::string::npos) << md;
  // Outside code nothing is markup: no link, emphasis or HTML.
  EXPECT_NE(md.find("see \\[here\\](http://x) \\& \\*bold\\*<br>\\<b\\>"), std::string::npos) << md;
}

// Moves on by one character after each match, so overlapping matches count as well.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// A single replacement's report says each thing once: its problems, what
// held it back and the sources left on the old object.
TEST(ReportFormats, ListProblemsHeldBackAndRemainingOnce) {
  // Adds a reason for holding back and a kept problem to the shared report. The searched words
  // hold nothing that either format escapes, so the same ones serve for both.
  Report r = HostileReport();
  r.m_heldBack = "--require-complete";
  r.m_keptProblems.push_back({"plain-rule", "warning", ReportName::FromParts({"M", "L"}), 0, "m"});
  for (const auto& [format, text] :
       {std::pair{"Markdown", ReportMarkdown(r)}, std::pair{"HTML", ReportHtml(r)}}) {
    for (const char* once : {"Held back:", "re-pointed", "not chosen", "plain-rule"})
      EXPECT_EQ(Occurrences(text, once), 1u) << format << ": " << once << "\n" << text;
  }
}

// A model diff whose source lost a mapping that had an empty expression,
// and whose column gained a data type: an empty text and none are two
// things, and each row says which in every format.
DiffReport NoneAndEmpty() {
  DiffReport r;
  r.m_before = "a.json";
  r.m_after = "b.json";
  // For a property such as the type, an empty text stands for none, unlike in the mappings below.
  r.m_diff.m_changed.push_back({DiffKind::Column, {"D", "s", "T", "C"}, {{"type", "", "INTEGER"}}});
  DiffSource source;
  source.m_source = {"M", "L", "S"};
  // An expression is a flag and a text: true with an empty text is an expression that is empty,
  // and a default one is no expression at all. This mapping therefore goes from empty to none.
  source.m_mappings.push_back({{"M", "L", "Empty"}, {true, ""}, {}});
  source.m_mappings.push_back({{"M", "L", "Same"}, {true, "1"}, {true, "1"}});
  source.m_tablesBefore = source.m_tablesAfter = {{"D", "s", "T"}};
  r.m_diff.m_sources.push_back(source);
  return r;
}

// One output format with the exact text expected for the lost mapping and for the gained data
// type.
struct DiffFormatCase {
  const char* m_name;
  ReportFormat m_format;
  const char* m_lostMapping;
  const char* m_gainedType;
};

std::ostream& operator<<(std::ostream& os, const DiffFormatCase& c) {
  return os << c.m_name;
}

class DiffReportFormat : public testing::TestWithParam<DiffFormatCase> {};

// Both pieces are needed: the mapping shows empty turning into none, the type shows none turning
// into a value.
TEST_P(DiffReportFormat, TellsNoneFromEmpty) {
  const std::string out = RenderDiffReport(NoneAndEmpty(), GetParam().m_format);
  EXPECT_NE(out.find(GetParam().m_lostMapping), std::string::npos) << out;
  EXPECT_NE(out.find(GetParam().m_gainedType), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DiffReportFormat,
    testing::Values(
        DiffFormatCase{"Text", ReportFormat::Text,
                       "  \"M\".\"L\".\"Empty\":\n    before: (empty)\n    after:  (none)\n",
                       "  type: (none) -> INTEGER\n"},
        DiffFormatCase{"Markdown", ReportFormat::Markdown,
                       "| `\"M\".\"L\".\"Empty\"` **(changed)** | *(empty)* | *(none)* |",
                       "| type | *(none)* | `INTEGER` |"},
        DiffFormatCase{"Html", ReportFormat::Html,
                       "<tr class=\"changed\" bgcolor=\"#fff3d6\"><td>&quot;M&quot;.&quot;L&quot;."
                       "&quot;Empty&quot;</td><td><i>(empty)</i></td><td><i>(none)</i></td></tr>",
                       "<td>type</td><td><i>(none)</i></td><td><code>INTEGER</code></td>"}),
    [](const auto& p) { return std::string(p.param.m_name); });

} // namespace

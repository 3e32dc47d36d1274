/*
 * Checks the replacement of numbered inserts in format strings, first with a table of small
 * formats that pins down the grammar, then with real strings of the host's resources. For the
 * latter, an independent expansion written in the fixture computes the expected text from the same
 * resource string, so the tests hold when the wording changes as long as the inserts keep their
 * numbers. Position checks then confirm the order in which the inserts appear.
 */
#include "platform/CString.h"
#include "resources/HostResources.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct InsertCase {
  const char* name;
  std::u16string format;
  int inserts; ///< inserts "a1", "a2", ... "aN"
  std::u16string expected;
};

void PrintTo(const InsertCase& row, std::ostream* os) {
  *os << row.name;
}

class FormatInsertsTest : public testing::TestWithParam<InsertCase> {};

TEST_P(FormatInsertsTest, FillsPositionalInserts) {
  std::vector<CString> inserts;
  for (int i = 1; i <= GetParam().inserts; ++i)
    inserts.push_back(CString::FromUtf8("a" + std::to_string(i)));
  // Starts filled, so the case with an empty format shows that the old content is replaced, not
  // kept or appended to.
  CString out(u"previous content");
  out.FormatMessageV(GetParam().format, inserts);
  EXPECT_EQ(out.Str(), GetParam().expected);
}

// A number has at most two digits: "%123" with 12 inserts is insert 12 followed by the text "3". A
// number without an insert stays as written, as do "%0" and a percent sign at the end. "%%" gives
// one percent sign and "%n" a CR LF pair.
INSTANTIATE_TEST_SUITE_P(Grammar, FormatInsertsTest,
                         testing::Values(InsertCase{"InOrder", u"%1-%2", 2, u"a1-a2"},
                                         InsertCase{"OutOfOrderAndRepeated", u"%2%1%2", 2,
                                                    u"a2a1a2"},
                                         InsertCase{"TwoDigits", u"%10|%1", 10, u"a10|a1"},
                                         InsertCase{"NinetyNine", u"%99.", 99, u"a99."},
                                         InsertCase{"ThirdDigitIsText", u"%123", 12, u"a123"},
                                         InsertCase{"Percent", u"100%% %1", 1, u"100% a1"},
                                         InsertCase{"LineBreak", u"x%ny", 0, u"x\r\ny"},
                                         InsertCase{"MissingInsertStays", u"%1 %3", 2, u"a1 %3"},
                                         InsertCase{"ZeroIsText", u"%0", 1, u"%0"},
                                         InsertCase{"TrailingPercent", u"end%", 0, u"end%"},
                                         InsertCase{"Empty", u"", 3, u""}),
                         [](const auto& row) { return std::string(row.param.name); });

// The first insert looks like a format itself. It must come out literally, which holds if the
// format is read once and inserted text is not scanned again.
TEST(FormatMessageTest, InsertsAreNotExpandedAgain) {
  CString out;
  out.FormatMessage(CString(u"<%1><%2>"), CString(u"%2%n"), CString(u"x"));
  EXPECT_EQ(out, u"<%2%n><x>");
}

class HostMessageFormatTest : public testing::Test {
protected:
  // Runs before each test body, so the strings can be loaded by ID.
  HostMessageFormatTest() { InstallHostResources(); }

  // The text of string `id` with the inserts put in by hand, to compare with
  // what FormatMessage makes of it.
  static std::u16string Expand(unsigned id, const std::vector<std::u16string>& inserts) {
    CString format;
    EXPECT_TRUE(format.LoadString(id));
    std::u16string text = format.Str();
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
      // The bound check comes before the look ahead; a percent sign in the last place is copied as
      // plain text.
      if (text[i] == u'%' && i + 1 < text.size()) {
        char16_t next = text[i + 1];
        if (next == u'n') {
          out += u"\r\n";
          ++i;
          continue;
        }
        // Reads a single digit, so this helper serves formats with up to nine inserts; "%10" would
        // become insert 1 and a "0". "%%" is not reduced either.
        if (next >= u'1' && next <= u'9') {
          // `at` throws when the string asks for an insert the test did not give, so a changed
          // resource string fails the test instead of reading past the vector.
          out += inserts.at(static_cast<size_t>(next - u'1'));
          ++i;
          continue;
        }
      }
      out += text[i];
    }
    return out;
  }
};

TEST_F(HostMessageFormatTest, BrokenChainTakesFiveInserts) {
  CString text;
  text.FormatMessage(IDS_BROKEN_CHAIN, u"Physical Column", u"\"S\".\"dbo\".\"T\".\"A\"",
                     u"Physical Column", u"\"S\".\"dbo\".\"U\".\"B\"",
                     u"\"M\".\"L1\"\n\"M\".\"L2\"\n");
  EXPECT_EQ(text.Str(), Expand(IDS_BROKEN_CHAIN, {u"Physical Column", u"\"S\".\"dbo\".\"T\".\"A\"",
                                                  u"Physical Column", u"\"S\".\"dbo\".\"U\".\"B\"",
                                                  u"\"M\".\"L1\"\n\"M\".\"L2\"\n"}));
  // Each insert appears once, in its place, and nothing is left over.
  EXPECT_LT(text.Find(u"\"S\".\"dbo\".\"T\".\"A\""), text.Find(u"\"S\".\"dbo\".\"U\".\"B\""));
  // The last insert brings its own line ends, and the string adds nothing after it.
  EXPECT_TRUE(text.Str().ends_with(u"\"M\".\"L1\"\n\"M\".\"L2\"\n"));
  // None of the inserts contains a percent sign, so one found here would be a placeholder left
  // unfilled.
  EXPECT_EQ(text.Find(u"%"), -1);
}

TEST_F(HostMessageFormatTest, TableSummaryTakesFourInserts) {
  CString pairs;
  // Both old names map to the same new name, so the pairs can be told apart by their left side, as
  // in "A -> X" and "B -> X".
  for (auto [oldName, newName] : {std::pair{u"A", u"X"}, std::pair{u"B", u"X"}}) {
    CString line;
    line.FormatMessage(IDS_PAIR_LINE, oldName, newName);
    // The line end is part of the resource string; joining the lines needs no separator.
    EXPECT_TRUE(line.Str().ends_with(u"\r\n"));
    pairs += line;
  }
  CString text;
  // The joined lines go in as a single insert, however many pairs there are.
  text.FormatMessage(IDS_TABLE_SUMMARY, u"\"S\".\"T\"", u"\"S\".\"U\"", pairs, u"\"M\".\"L1\"\r\n");
  EXPECT_EQ(text.Str(), Expand(IDS_TABLE_SUMMARY,
                               {u"\"S\".\"T\"", u"\"S\".\"U\"", pairs.Str(), u"\"M\".\"L1\"\r\n"}));
  int table = text.Find(u"\"S\".\"T\"");
  int with = text.Find(u"\"S\".\"U\"");
  int firstPair = text.Find(u"A -> X");
  int secondPair = text.Find(u"B -> X");
  int source = text.Find(u"\"M\".\"L1\"");
  // Find gives -1 for a missing text. With the first position at 0 or more and each later one
  // strictly greater, the chain also proves that all five were found.
  EXPECT_GE(table, 0);
  EXPECT_LT(table, with);
  EXPECT_LT(with, firstPair);
  EXPECT_LT(firstPair, secondPair);
  EXPECT_LT(secondPair, source);
}

TEST_F(HostMessageFormatTest, ColumnSummaryWithNoSourceStillFormats) {
  CString text;
  // An empty insert counts as given: its placeholder vanishes, whereas a missing insert would
  // leave the placeholder in the text.
  text.FormatMessage(IDS_COLUMN_SUMMARY, u"\"T\".\"A\"", u"\"T\".\"B\"", u"");
  EXPECT_EQ(text.Str(), Expand(IDS_COLUMN_SUMMARY, {u"\"T\".\"A\"", u"\"T\".\"B\"", u""}));
  EXPECT_EQ(text.Find(u"%"), -1);
}

} // namespace

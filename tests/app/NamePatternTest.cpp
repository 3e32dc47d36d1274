/*
 * Checks how a pattern such as Sales.dbo.ORD* is parsed and matched against a qualified name. The
 * table of cases parses both texts and compares the result of Matches, and the plain tests cover
 * wildcard detection, part counting and the texts that Parse refuses with UsageError. Many texts
 * are raw strings, so their quotes and backslashes reach the parser as they stand.
 */
#include "app/NamePattern.h"

#include "app/Command.h"
#include "app/QualifiedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PatternCase {
  // Becomes the last piece of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* m_name;
  const char* m_pattern;
  const char* m_qualified; // the name, as a qualified name
  bool m_matches;
};

class NamePatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternTest, MatchesPartByPart) {
  const PatternCase& c = GetParam();
  const NamePattern pattern = NamePattern::Parse(c.m_pattern);
  EXPECT_EQ(pattern.Matches(ParseQualifiedName(c.m_qualified)), c.m_matches);
}

// In StarsBacktrack, a*b*c meets axbybc: the first star takes "x" and the second "yb", passing
// over a 'b' to reach the final 'c'. StarsInOrder fails because nothing follows the 'b' in acb.
// The character in QuestionIsOneCodePoint is four bytes long in UTF-8, yet one '?' covers it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamePatternTest,
    ::testing::Values(
        PatternCase{"StarTakesAWholePart", R"("Sales Analysis"."Orders".*)",
                    R"("Sales Analysis"."Orders"."LTS 1")", true},
        PatternCase{"StarNeverCrossesADot", R"("Sales Analysis".*)",
                    R"("Sales Analysis"."Orders"."LTS 1")", false},
        PatternCase{"PartsCompareExactly", R"("Sales Analysis"."Orders".*)",
                    R"("Sales Analysis"."Orders2"."LTS 1")", false},
        PatternCase{"CaseCounts", "sales.dbo.*", "Sales.dbo.ORDERS", false},
        PatternCase{"StarMayBeEmpty", "Sales.dbo.ORD*", "Sales.dbo.ORD", true},
        PatternCase{"StarInFront", "Sales.dbo.*_V2", "Sales.dbo.ORDERS_V2", true},
        PatternCase{"StarsBacktrack", "Sales.dbo.a*b*c", "Sales.dbo.axbybc", true},
        PatternCase{"StarsInOrder", "Sales.dbo.a*b*c", "Sales.dbo.acb", false},
        PatternCase{"QuestionIsOneCharacter", "Sales.dbo.ORDER?", "Sales.dbo.ORDERS", true},
        PatternCase{"QuestionIsNotNone", "Sales.dbo.ORDER?", "Sales.dbo.ORDER", false},
        PatternCase{"QuestionIsOneCodePoint", R"("x?".y)", "\"x\xF0\x9F\x98\x80\".y", true},
        PatternCase{"WildcardsInQuotes", R"("Sales *"."Ord?rs")", R"("Sales Analysis"."Orders")",
                    true},
        PatternCase{"EscapedStarIsAStar", R"(Sales.\*)", R"(Sales."*")", true},
        PatternCase{"EscapedStarIsNoWildcard", R"(Sales.\*)", "Sales.ORDERS", false},
        PatternCase{"OtherBackslashesStay", R"(Sales.a\b)", R"(Sales.a\b)", true}),
    [](const auto& param) { return std::string(param.param.m_name); });

TEST(NamePattern, TellsANameFromAPattern) {
  EXPECT_TRUE(NamePattern::Parse(R"("a*".b)").HasWildcards());
  EXPECT_TRUE(NamePattern::Parse("a.b?").HasWildcards());
  // The backslash takes the star's special meaning away, so this is a plain name.
  EXPECT_FALSE(NamePattern::Parse(R"(a.\*)").HasWildcards());
  // A dot inside quotes does not split, so the parts are "a.b", c and *.
  EXPECT_EQ(NamePattern::Parse(R"("a.b".c.*)").GetPartCount(), 3u);
}

TEST(NamePattern, RefusesBadText) {
  // In order: an empty part, an unclosed quote, a space in an unquoted name, no text, text after a
  // closing quote, and a byte that UTF-8 never uses.
  for (const char* bad : {"Sales..x", "\"open", "a b", "", "\"a\"b", "a.\xFF"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(NamePattern::Parse(bad), UsageError);
  }
}

} // namespace

/*
 * Checks two string helpers: comparison without regard to case, and decoding bytes in a given code
 * page. The comparison cases come from a table and concentrate on characters that simple upper or
 * lower casing gets wrong. The decoding tests cover UTF-8, a single-byte code page, malformed
 * input, null and a code page that is refused.
 */
#include "host/logic/BaseStringUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

struct MatchCase {
  const char* name;
  const char16_t* a;
  const char16_t* b;
  bool match;
};

// Prints a case by its name in test output.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

class CaseInsensitiveMatchTest : public testing::TestWithParam<MatchCase> {};

} // namespace

// Compares in both directions, since the result must not depend on which text comes first.
TEST_P(CaseInsensitiveMatchTest, FoldsCaseFully) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(BaseStringUtil::IsCaseInsensitiveMatch(c.a, c.b), c.match);
  EXPECT_EQ(BaseStringUtil::IsCaseInsensitiveMatch(c.b, c.a), c.match);
}

// Full folding may change the length: ß and ẞ both become "ss". The digraphs fold to the single
// character ǆ, which is not the two letters d and ž. Both small sigmas match the capital one,
// while the dotless ı stays apart from I. Accents count.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CaseInsensitiveMatchTest,
    testing::Values(MatchCase{"Ascii", u"ORDER_ID", u"order_id", true},
                    MatchCase{"AsciiDiffers", u"ORDER_ID", u"ORDER_ID2", false},
                    MatchCase{"SharpS", u"STRASSE", u"straße", true},
                    MatchCase{"SharpSCapital", u"STRAẞE", u"strasse", true},
                    MatchCase{"TitlecaseDigraph", u"ǅ", u"ǆ", true},
                    MatchCase{"UppercaseDigraph", u"Ǆ", u"ǅ", true},
                    MatchCase{"DigraphIsNotTwoLetters", u"ǅ", u"dž", false},
                    MatchCase{"FinalSigma", u"ΌΣΟΣ", u"όσος", true},
                    MatchCase{"DotlessIStaysApart", u"I", u"ı", false},
                    MatchCase{"Accents", u"ÉCOLE", u"école", true},
                    MatchCase{"AccentMatters", u"ecole", u"école", false},
                    MatchCase{"Empty", u"", u"", true}, MatchCase{"EmptyAndNot", u"", u"a", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(StringFromTest, DecodesTheSystemCodePage) {
  EXPECT_EQ(SystemUtility::GetMultiByteCodePage(), 65001u);
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break, the "e" would become part of \x9f.
  EXPECT_EQ(BaseStringUtil::StringFrom("stra\xc3\x9f"
                                       "e",
                                       65001),
            CString(u"straße"));
  // The byte 0xFF cannot occur in UTF-8; it becomes the replacement character and the text before
  // it is kept.
  EXPECT_EQ(BaseStringUtil::StringFrom("bad \xff", 65001), CString(u"bad \uFFFD"));
  EXPECT_TRUE(BaseStringUtil::StringFrom(nullptr, 65001).IsEmpty());
}

TEST(StringFromTest, DecodesOtherCodePagesOrRefuses) {
  // In code page 1252 the byte 0xE9 is é and 0x80 is the euro sign; neither would be valid UTF-8
  // here.
  EXPECT_EQ(BaseStringUtil::StringFrom("caf\xe9 \x80", 1252), CString(u"café €"));
  // The code page itself is refused, although the text is plain ASCII.
  EXPECT_THROW(BaseStringUtil::StringFrom("x", 4), std::invalid_argument);
}

#include "host/model/NameHash.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Spelling {
  const char* name;
  std::u16string_view utf16;
  std::string_view utf8;
};

void PrintTo(const Spelling& s, std::ostream* os) {
  *os << s.name;
}

class NameHashForms : public testing::TestWithParam<Spelling> {};

// A name read from a file as UTF-8 hashes and compares as the model's UTF-16
// copy of it does, so that it is looked up before or without widening.
TEST_P(NameHashForms, AgreeBetweenUtf8AndUtf16) {
  const Spelling& s = GetParam();
  ASSERT_TRUE(HashNameUtf8(s.utf8));
  EXPECT_EQ(*HashNameUtf8(s.utf8), HashName(s.utf16));
  EXPECT_TRUE(SameName(s.utf16, s.utf8));
  // One code point more, or the last one changed, is another name.
  const std::u16string longer = std::u16string(s.utf16) + u"x";
  EXPECT_FALSE(SameName(longer, s.utf8));
  EXPECT_NE(HashName(longer), HashName(s.utf16));
  if (!s.utf16.empty()) {
    std::u16string changed(s.utf16);
    changed.back() = changed.back() == u'A' ? u'B' : u'A';
    EXPECT_FALSE(SameName(changed, s.utf8));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , NameHashForms,
    testing::Values(Spelling{"Empty", u"", ""}, Spelling{"Ascii", u"ORDERS", "ORDERS"},
                    Spelling{"TwoBytes", u"Caf\u00e9", "Caf\xc3\xa9"},
                    Spelling{"ThreeBytes", u"\u20acuro", "\xe2\x82\xacuro"},
                    Spelling{"SurrogatePair", u"A\U0001F600", "A\xf0\x9f\x98\x80"}),
    [](const auto& c) { return std::string(c.param.name); });

struct Malformed {
  const char* name;
  std::string_view utf8;
};

class NameHashRefuses : public testing::TestWithParam<Malformed> {};

// Bytes that are no UTF-8 have no hash: a caller converts them the way the
// rest of the program does instead of guessing.
TEST_P(NameHashRefuses, BytesThatAreNotUtf8) {
  EXPECT_FALSE(HashNameUtf8(GetParam().utf8));
  EXPECT_FALSE(SameName(u"\ufffd", GetParam().utf8));
  EXPECT_FALSE(SameName(u"A\ufffd", GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(, NameHashRefuses,
                         testing::Values(Malformed{"LoneContinuation", "A\x80"},
                                         Malformed{"Overlong", "A\xc0\xaf"},
                                         Malformed{"Surrogate", "A\xed\xa0\x80"},
                                         Malformed{"Truncated", "A\xe2\x82"},
                                         Malformed{"BeyondUnicode", "A\xf4\x90\x80\x80"}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(NameHash, UnpairedSurrogateIsItsOwnCodeUnit) {
  const std::u16string lone = {u'A', char16_t(0xD800)};
  EXPECT_NE(HashName(lone), HashName(u"A"));
  EXPECT_NE(HashName(lone), HashName(std::u16string{u'A', char16_t(0xDC00)}));
  EXPECT_FALSE(SameName(lone, "A\xed\xa0\x80"));
}

} // namespace

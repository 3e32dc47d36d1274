/*
 * Exercises a pull reader for JSON: the caller opens an array or object, asks for the next item or
 * key until there is none, reads or skips each value in between, and ends with ExpectEnd.
 * Malformed text surfaces as JsonSyntaxError, whose offset counts bytes. The faster paths are held
 * to slower ones: Skim to SkipValue and a byte-by-byte brace count, the wide block masks to the
 * portable ones. Random inputs use fixed seeds, so a failing round can be repeated.
 */
#include "host/store/JsonReader.h"

#include "host/store/JsonBlocks.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace {

TEST(JsonReader, UnescapesOnlyWhenNeeded) {
  JsonReader r(R"(["plain", "a\"b\\c\/\n\u00e9\ud83d\ude00"])");
  r.BeginArray();
  ASSERT_TRUE(r.NextItem());
  JsonRawString plain = r.ReadRawString();
  EXPECT_FALSE(plain.m_escaped);
  EXPECT_EQ(plain.m_content, "plain");
  ASSERT_TRUE(r.NextItem());
  EXPECT_EQ(r.ReadString(), "a\"b\\c/\n\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_FALSE(r.NextItem());
  r.ExpectEnd();
}

TEST(JsonReader, UnescapesEscapesAmongRunsOfEveryLength) {
  struct Piece {
    const char* m_escaped;
    const char* m_plain;
  };
  const Piece pieces[] = {{"\\\"", "\""},
                          {"\\\\", "\\"},
                          {"\\/", "/"},
                          {"\\n", "\n"},
                          {"\\b\\f\\r\\t", "\b\f\r\t"},
                          {"\\u00e9", "\xc3\xa9"},
                          {"\\u20ac", "\xe2\x82\xac"},
                          {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"}};
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string escaped, plain;
    // Each turn adds 0 to 19 plain letters and one escape until at least 70 bytes stand, so
    // escapes fall at varied distances; the run added after the loop varies the plain tail from 0
    // to 39.
    while (escaped.size() < 70) {
      const std::string run(random() % 20, static_cast<char>('a' + random() % 26));
      const Piece& piece = pieces[random() % std::size(pieces)];
      escaped += run + piece.m_escaped;
      plain += run + piece.m_plain;
    }
    const std::string run(random() % 40, 'z');
    escaped += run;
    plain += run;
    SCOPED_TRACE(escaped);
    const std::string text = "\"" + escaped + "\"";
    JsonReader r(text);
    EXPECT_EQ(r.ReadString(), plain);
    std::string out = "kept ";
    JsonReader::Unescape(escaped, out);
    EXPECT_EQ(out, "kept " + plain);
  }
}

TEST(JsonReader, UnescapeRefusesAnUnpairedSurrogateAndLeavesWhatWasThere) {
  // The bad escape starts at 39: 37 letters plus the two bytes of \n. The base offset 100 is added
  // to that, so the error reports 139. The part decoded before the error must not stay in the
  // output.
  const std::string content = std::string(37, 'a') + "\\n\\ud83dx";
  std::string out = "kept";
  try {
    JsonReader::Unescape(content, out, 100);
    FAIL() << "accepted";
  } catch (const JsonSyntaxError& e) {
    EXPECT_EQ(e.GetOffset(), 100u + 39u);
  }
  EXPECT_EQ(out, "kept");
}

TEST(JsonReader, RefusesUnpairedSurrogateWithItsOffset) {
  // Two spaces, the opening quote and ab take offsets 0 to 4, so the error points at the
  // backslash, 5.
  JsonReader r(R"(  "ab\ud83d")");
  try {
    r.ReadString();
    FAIL() << "accepted";
  } catch (const JsonSyntaxError& e) {
    EXPECT_EQ(e.GetOffset(), 5u);
  }
}

TEST(JsonReader, SkipsNestedValues) {
  JsonReader r(R"({"a": [1, -2.5e3, {"b": [true, false, null]}, []], "c": "d"})");
  r.BeginObject();
  std::string_view key;
  ASSERT_TRUE(r.NextKey(key));
  EXPECT_EQ(key, "a");
  r.SkipValue();
  ASSERT_TRUE(r.NextKey(key));
  EXPECT_EQ(key, "c");
  EXPECT_EQ(r.ReadString(), "d");
  EXPECT_FALSE(r.NextKey(key));
  r.ExpectEnd();
}

// Objects opened outside strings in `text`, counted one byte at a time.
size_t BracesOutsideStrings(std::string_view text) {
  size_t braces = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    // The byte after a backslash in a string is passed over whatever it is: \" does not end the
    // string, and the second of two backslashes escapes nothing.
    if (escaped)
      escaped = false;
    else if (inString && c == '\\')
      escaped = true;
    else if (c == '"')
      inString = !inString;
    else if (!inString && c == '{')
      ++braces;
  }
  return braces;
}

TEST(JsonReader, SkimFindsTheEndOfAValueAsSkipValueDoes) {
  // Each value is tried after every offset within a 64-byte block, so that
  // quotes, escapes and brackets fall on either side of block edges.
  const std::string longName(70, 'x');
  // 130 backslashes make 65 escaped pairs, so the quote after them closes the string; with 129 the
  // last one escapes the quote, and }] still belongs to the string.
  const std::string values[] = {
      "{}",
      "[]",
      R"({"a": [1, {"b": "}]"}], "c": "{["})",
      R"({"q": "say \"hi\" {", "n": [{}, {}, [{}]]})",
      R"({"back": "\\\\", "x": "\\\"]", "y": {"z": "\\"}})",
      R"(["\u007b", "\\u007d", {"k": "]]]]"}])",
      "{\"" + longName + "\": \"" + longName + "}\", \"n\": [" + "1" + "]}",
      "{\"" + std::string(63, 'y') + "\\\\\": {\"" + std::string(64, ']') + "\": 1}}",
      // Runs of backslashes longer than a block, even and odd.
      "{\"k\": \"" + std::string(130, '\\') + "\", \"v\": [{}]}",
      "{\"k\": \"" + std::string(129, '\\') + "\"}]\", \"v\": {}}",
  };
  for (const std::string& value : values) {
    for (size_t pad = 0; pad < 64; ++pad) {
      SCOPED_TRACE(value + " after " + std::to_string(pad) + " spaces");
      // The text goes on after the value, so a skim that misses the end gives another position.
      // Positions count from the start of the whole text, padding included.
      const std::string text = std::string(pad, ' ') + value + ", [1]" + std::string(80, ' ');
      JsonReader reference(text);
      reference.SkipValue();
      size_t braces = 0;
      EXPECT_EQ(JsonReader::Skim(text, pad, braces), reference.Position());
      EXPECT_EQ(braces, BracesOutsideStrings(value));
    }
  }
}

// The skim and the structural index find and count brackets either way, as
// the processor allows; both ways must agree.
TEST(JsonBlocks, CountsBitsAlikeEitherWay) {
  std::mt19937_64 random(9);
  std::vector<uint64_t> values = {0, ~uint64_t(0), uint64_t(1) << 63, 1, 0x8000000000000001ull};
  for (int i = 0; i < 1000; ++i)
    values.push_back(random() & random()); // sparse, as brackets are
  for (uint64_t v : values) {
    int expected = 0;
    for (int b = 0; b < 64; ++b)
      expected += static_cast<int>(v >> b & 1);
    EXPECT_EQ(JsonBlocks::CountBits<false>(v), expected) << v;
    EXPECT_EQ(JsonBlocks::CountBits<true>(v), expected) << v;
  }
}

TEST(JsonBlocks, FindsTheSameBytesEitherWay) {
  if (!JsonBlocks::HasWideInstructions())
    GTEST_SKIP() << "the processor has no wide form";
  // \xfb, \xfd, \xdb and \xdd are the four brackets with the top bit set; a comparison that
  // ignored that bit would take them for brackets.
  static constexpr char kBytes[] = "\"\\{}[]x \xfb\xfd\xdb\xdd\x7b\x5b";
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    char block[64];
    for (char& c : block)
      c = kBytes[random() % (sizeof kBytes - 1)];
    const JsonBlocks::Masks portable = JsonBlocks::MasksAt(block);
    const JsonBlocks::Masks wide = JsonBlocks::MasksAtWide(block);
    EXPECT_EQ(wide.m_quotes, portable.m_quotes);
    EXPECT_EQ(wide.m_backslashes, portable.m_backslashes);
    EXPECT_EQ(wide.m_braces, portable.m_braces);
    EXPECT_EQ(wide.m_opens, portable.m_opens);
    EXPECT_EQ(wide.m_closes, portable.m_closes);
    // '{' and '[' differ in the bit 0x20 alone (0x7B and 0x5B), as do '}' and ']', so one folded
    // comparison can find both; it must agree with the masks.
    EXPECT_EQ(portable.m_opens, JsonBlocks::MatchesFolded(block, '{'));
    EXPECT_EQ(portable.m_closes, JsonBlocks::MatchesFolded(block, '}'));
  }
}

TEST(JsonReader, SkimReportsATextThatEndsFirst) {
  size_t braces = 0;
  // In the second text the ] lies inside a string, and in the third the escaped quote keeps the
  // string open to the end, so neither value is closed.
  for (std::string_view text : {"{\"a\": [1, 2]", "[\"]\"", "{\"a\": \"}\\\"}", "x", ""})
    EXPECT_EQ(JsonReader::Skim(text, 0, braces), SIZE_MAX) << text;
}

TEST(JsonReader, RefusesMalformedNumbersAndLiterals) {
  for (std::string_view text : {"01", "-", "1.", "1e", "tru", "nul", "[1 2]", "{\"a\" 1}"}) {
    SCOPED_TRACE(text);
    JsonReader r(text);
    // Either call may throw: if the 0 of 01 were taken as a complete number, the 1 left over would
    // still stop ExpectEnd.
    EXPECT_THROW(
        {
          r.SkipValue();
          r.ExpectEnd();
        },
        JsonSyntaxError);
  }
}

TEST(JsonReader, LocatesInCharactersOnTheLine) {
  std::string_view text = "ab\n\xc3\xa9x\ny";
  TextPosition p = JsonReader::Locate(text, 5); // the x after é
  EXPECT_EQ(p.m_line, 2u);
  EXPECT_EQ(p.m_column, 2u);
  p = JsonReader::Locate(text, 7);
  EXPECT_EQ(p.m_line, 3u);
  EXPECT_EQ(p.m_column, 1u);
}

// White space runs of every length up to a few blocks, then what follows.
struct AfterSpace {
  const char* m_name;
  std::string m_follower;
  bool m_isValue;
};

class JsonReaderWhiteSpace : public testing::TestWithParam<AfterSpace> {};

TEST_P(JsonReaderWhiteSpace, StopsAtTheFirstByteThatIsNotWhiteSpace) {
  static constexpr char kSpace[] = "  \n \t  \r\n   ";
  for (size_t n = 0; n <= 40; ++n) {
    std::string text;
    for (size_t k = 0; k < n; ++k)
      text += kSpace[k % (sizeof kSpace - 1)];
    text += GetParam().m_follower;
    SCOPED_TRACE(n);
    JsonReader r(text);
    EXPECT_EQ(r.Offset(), n);
    // A second reader, so that the value or the error is also reached without a call to Offset
    // first.
    JsonReader fresh(text);
    if (GetParam().m_isValue) {
      EXPECT_EQ(fresh.ReadInteger(), 7);
      continue;
    }
    try {
      fresh.Peek();
      ADD_FAILURE() << "accepted";
    } catch (const JsonSyntaxError& e) {
      EXPECT_EQ(e.GetOffset(), n);
    }
  }
}

// The 7 after the vertical tab and the form feed would be read if these were skipped as white
// space, so the refusal at n shows that the reader stopped on them.
INSTANTIATE_TEST_SUITE_P(Followers, JsonReaderWhiteSpace,
                         testing::Values(AfterSpace{"Value", "7 ", true},
                                         AfterSpace{"ControlByte", "\x01", false},
                                         AfterSpace{"VerticalTab", "\v7", false},
                                         AfterSpace{"FormFeed", "\f7", false},
                                         AfterSpace{"EndOfText", "", false}),
                         [](const testing::TestParamInfo<AfterSpace>& param) {
                           return std::string(param.param.m_name);
                         });

} // namespace

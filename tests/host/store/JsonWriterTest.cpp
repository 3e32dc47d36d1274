/*
 * Checks the exact text that JsonBlock and JsonWriter append to a string. A block lays out each
 * Key or Item and hands back the writer for the value; a nested block opens on that writer with
 * its parent's ChildDepth and is ended before the parent goes on. The string cases check escaping
 * and the replacement of ill-formed UTF-8 and UTF-16, the output being UTF-8 for both.
 */
#include "host/store/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonBlock, EmptyBlocksCloseOnTheirLine) {
  std::string out;
  JsonWriter w(out);
  JsonBlock top = JsonBlock::Object(w, 0);
  JsonBlock::Array(top.Key("none"), top.ChildDepth()).End();
  JsonBlock::Object(top.Key("nothing"), top.ChildDepth()).End();
  top.End();
  EXPECT_EQ(out, "{\n  \"none\": [],\n  \"nothing\": {}\n}");
}

TEST(JsonBlock, LinesNestOneLevelPerBlock) {
  std::string out;
  JsonWriter w(out);
  JsonBlock top = JsonBlock::Object(w, 0);
  top.Key("n").Integer(-3);
  JsonBlock list = JsonBlock::Array(top.Key("list"), top.ChildDepth());
  list.Item().Bool(true);
  JsonBlock item = JsonBlock::Object(list.Item(), list.ChildDepth());
  item.Key("x").Null();
  item.End();
  list.End();
  top.End();
  EXPECT_EQ(out, "{\n"
                 "  \"n\": -3,\n"
                 "  \"list\": [\n"
                 "    true,\n"
                 "    {\n"
                 "      \"x\": null\n"
                 "    }\n"
                 "  ]\n"
                 "}");
}

TEST(JsonBlock, InlineBlocksAndSameLineMembersStayOnOneLine) {
  std::string out;
  JsonWriter w(out);
  // Depth 2 stands for a block already nested: its members are indented six spaces and its closing
  // brace four, while the opening brace goes where the output stands, without indentation.
  JsonBlock top = JsonBlock::Object(w, 2);
  top.Key("table").String("T");
  top.SameLineKey("kind").String("view");
  JsonBlock column =
      JsonBlock::Object(top.Key("column"), top.ChildDepth(), JsonBlock::Layout::Inline);
  column.Key("name").String("C");
  JsonBlock path =
      JsonBlock::Array(column.Key("path"), column.ChildDepth(), JsonBlock::Layout::Inline);
  path.Item().String("a");
  path.Item().String("b");
  path.End();
  column.End();
  top.End();
  EXPECT_EQ(out, "{\n"
                 "      \"table\": \"T\", \"kind\": \"view\",\n"
                 "      \"column\": {\"name\": \"C\", \"path\": [\"a\", \"b\"]}\n"
                 "    }");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlsInBothEncodings) {
  std::string utf8, utf16;
  JsonWriter(utf8).String(std::string_view("a\"b\\c\n\x01\xC3\xA9"));
  JsonWriter(utf16).String(std::u16string_view(u"a\"b\\c\n\x01\u00e9"));
  EXPECT_EQ(utf8, "\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\"");
  EXPECT_EQ(utf16, utf8);
  std::string lone;
  // A surrogate without its partner has no UTF-8 form, so U+FFFD (EF BF BD) takes its place and
  // the y after it is kept.
  JsonWriter(lone).String(std::u16string_view(u"x\xD800y"));
  EXPECT_EQ(lone, "\"x\xEF\xBF\xBDy\"");
}

struct Utf8Case {
  const char* name;
  std::string_view in;
  std::string_view out;
};

class JsonWriterUtf8 : public testing::TestWithParam<Utf8Case> {};

// Well-formed sequences pass as they are; any other byte becomes U+FFFD.
TEST_P(JsonWriterUtf8, KeepsWellFormedTextAndReplacesEveryOtherByte) {
  std::string out;
  JsonWriter(out).String(GetParam().in);
  EXPECT_EQ(out, "\"" + std::string(GetParam().out) + "\"");
}

// Replacement goes byte by byte, not by sequence: E2 82, a three-byte character cut short, gives
// two U+FFFD, and the encoded surrogate ED A0 80 gives three. The byte after a bad one is judged
// afresh, so the dot after E9 is kept and the line feed after FF is still escaped.
INSTANTIATE_TEST_SUITE_P(
    , JsonWriterUtf8,
    testing::Values(Utf8Case{"FourBytes", "a\xF0\x9F\x98\x80!", "a\xF0\x9F\x98\x80!"},
                    Utf8Case{"Latin1Byte", "caf\xE9.json", "caf\xEF\xBF\xBD.json"},
                    Utf8Case{"StrayContinuation", "\x80x", "\xEF\xBF\xBDx"},
                    Utf8Case{"CutShort", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
                    Utf8Case{"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                    Utf8Case{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                    Utf8Case{"ControlAfterBadByte", "\xFF\n", "\xEF\xBF\xBD\\n"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace

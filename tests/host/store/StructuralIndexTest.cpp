#include "host/store/StructuralIndex.h"

#include "host/store/JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs each job on a thread of its own, all at once.
void OnThreads(size_t jobs, const std::function<void(size_t)>& job) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs; ++i)
    threads.emplace_back(job, i);
  for (std::thread& t : threads)
    t.join();
}

// The offset and depth of every bracket that opens outside strings, found
// one byte at a time.
struct Opening {
  size_t m_at;
  int m_depth;
};
std::vector<Opening> Openings(std::string_view text) {
  std::vector<Opening> found;
  int depth = 0;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped)
      escaped = false;
    else if (inString && c == '\\')
      escaped = true;
    else if (c == '"')
      inString = !inString;
    else if (!inString && (c == '{' || c == '['))
      found.push_back({i, depth++});
    else if (!inString && (c == '}' || c == ']'))
      --depth;
  }
  return found;
}

const std::string kLong(70, 'x');

struct Document {
  const char* m_name;
  std::string m_value; // placed at several depths of a document
};

const Document kDocuments[] = {
    {"EmptyValues", "[{}, [], {\"a\": []}]"},
    {"BracketsInStrings", R"({"a": [1, {"b": "}]"}], "c": "{["})"},
    {"EscapedQuotes", R"({"q": "say \"hi\" {", "n": [{}, {}, [{}]]})"},
    {"EscapedBackslashes", R"({"back": "\\\\", "x": "\\\"]", "y": {"z": "\\"}})"},
    {"UnicodeEscapes", R"(["\u007b", "\\u007d", {"k": "]]]]"}])"},
    {"LongStrings", "{\"" + kLong + "\": \"" + kLong + "}\", \"n\": [1]}"},
    {"BackslashRunsLongerThanABlock", "{\"k\": \"" + std::string(130, '\\') +
                                          "\", \"v\": [{}], \"w\": \"" + std::string(129, '\\') +
                                          "\"}]\"}"},
    {"Utf8InStrings", "{\"n\": \"caf\xc3\xa9 {\", \"m\": [\"\xe2\x82\xac]\"]}"},
};

struct Case {
  const Document* m_document;
  size_t m_partBytes;
};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.m_document->m_name) + "InParts" +
         std::to_string(info.param.m_partBytes);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Document& document : kDocuments)
    for (size_t part : {1, 7, 64, 100, 4096})
      cases.push_back({&document, part});
  return cases;
}

class StructuralIndexTest : public testing::TestWithParam<Case> {};

TEST_P(StructuralIndexTest, FindsWhatSkimFindsAtTheDepthsAskedFor) {
  const std::string& value = GetParam().m_document->m_value;
  // The value at depths 1, 3 and 5, and at 2 and 4 inside an array.
  const std::string text = "{\"a\": " + value + ", \"b\": [" + value +
                           ", {\"c\": [{\"d\": " + value + "}, " + value + "]}], \"e\": \"" +
                           kLong + "\\\\\"}\n";
  const std::vector<int> depths{1, 2, 4, 5};
  const StructuralIndex index(text, depths, GetParam().m_partBytes, OnThreads);
  EXPECT_EQ(index.AllBraces(), static_cast<size_t>(std::count(text.begin(), text.end(), '{')));
  size_t indexed = 0;
  for (const Opening& opening : Openings(text)) {
    SCOPED_TRACE("at " + std::to_string(opening.m_at));
    const std::optional<StructuralIndex::End> found = index.Find(opening.m_at);
    if (std::find(depths.begin(), depths.end(), opening.m_depth) == depths.end()) {
      EXPECT_FALSE(found) << "depth " << opening.m_depth;
      continue;
    }
    ++indexed;
    size_t braces = 0;
    const size_t end = JsonReader::Skim(text, opening.m_at, braces);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->m_end, end);
    EXPECT_EQ(found->m_braces, braces);
  }
  EXPECT_GE(indexed, 4u);
  // Nothing opens where no bracket is.
  EXPECT_FALSE(index.Find(1));
  EXPECT_FALSE(index.Find(text.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(Documents, StructuralIndexTest, testing::ValuesIn(AllCases()), CaseName);

TEST(StructuralIndex, FindsNoEndForAValueTheTextDoesNotClose) {
  for (std::string_view text : {"[{\"a\": [1, 2]", "[[\"]\"", "[{\"a\": \"}\\\"}", "[{"}) {
    SCOPED_TRACE(text);
    for (size_t part : {1, 3, 64}) {
      const StructuralIndex index(text, {1}, part, OnThreads);
      EXPECT_FALSE(index.Find(1));
    }
  }
}

TEST(StructuralIndex, KeepsNoDepthOutsideItsRange) {
  const StructuralIndex index("[[]]", {-1, 64, 0}, 1, OnThreads);
  ASSERT_TRUE(index.Find(0));
  EXPECT_EQ(index.Find(0)->m_end, 4u);
  EXPECT_FALSE(index.Find(1));
}

} // namespace

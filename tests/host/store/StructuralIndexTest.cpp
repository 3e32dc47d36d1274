#include "host/store/StructuralIndex.h"

#include "host/store/JsonReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

// What the index must find, one byte at a time over any text, valid or not:
// a backslash escapes the quote or backslash after it, inside strings or
// out (a bracket after one, outside strings, is still a bracket); a bracket
// outside strings opens at the depth before it or closes to the depth after
// it; the end of a value that opens at an indexed depth is the next bracket
// at that depth, when that one closes.
std::vector<std::optional<StructuralIndex::End>> Ends(std::string_view text,
                                                      const std::vector<int>& depths) {
  struct Event {
    size_t m_at;
    bool m_open;
    size_t m_bracesBefore; // '{' outside strings before it
  };
  const auto indexed = [&](long depth) {
    return std::find(depths.begin(), depths.end(), depth) != depths.end();
  };
  std::vector<std::vector<Event>> byDepth(64);
  long depth = 0;
  size_t braces = 0;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool wasEscaped = escaped;
    escaped = false;
    if (c == '\\' && !wasEscaped) {
      escaped = true;
    } else if (c == '"' && !wasEscaped) {
      inString = !inString;
    } else if (!inString && (c == '{' || c == '[')) {
      if (indexed(depth))
        byDepth[static_cast<size_t>(depth)].push_back({i, true, braces});
      braces += c == '{';
      ++depth;
    } else if (!inString && (c == '}' || c == ']')) {
      if (indexed(--depth))
        byDepth[static_cast<size_t>(depth)].push_back({i, false, braces});
    }
  }
  std::vector<std::optional<StructuralIndex::End>> ends(text.size());
  for (const std::vector<Event>& events : byDepth)
    for (size_t k = 0; k < events.size(); ++k)
      if (events[k].m_open && k + 1 < events.size() && !events[k + 1].m_open)
        ends[events[k].m_at] = StructuralIndex::End{
            events[k + 1].m_at + 1, events[k + 1].m_bracesBefore - events[k].m_bracesBefore};
  return ends;
}

// Runs the jobs one after another, last first: the index must not depend on
// their order.
void Backwards(size_t jobs, const std::function<void(size_t)>& job) {
  for (size_t i = jobs; i-- > 0;)
    job(i);
}

// Bytes drawn from those the index looks at, and a few it passes over.
std::string RandomBytes(std::mt19937& random) {
  static constexpr char kAlphabet[] = "{}[]\"\\ x\n{[";
  std::string text(std::uniform_int_distribution<size_t>(0, 3000)(random), ' ');
  for (char& c : text)
    c = kAlphabet[std::uniform_int_distribution<size_t>(0, sizeof kAlphabet - 2)(random)];
  return text;
}

// Nested arrays and objects, up to `deepest` levels, with strings full of
// brackets, quotes and backslash runs: long stretches below the depths
// indexed, as in a repository's columns, that the second read passes over.
void AppendValue(std::mt19937& random, int depth, int deepest, std::string& out) {
  const auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  if (depth >= deepest || roll(4) == 0) {
    out += '"';
    for (int n = roll(40); n > 0; --n) {
      static constexpr const char* kPieces[] = {"a", "{", "]", "\\\"", "\\\\", "\\\\\\\"", " "};
      out += kPieces[roll(7)];
    }
    if (roll(8) == 0)
      out += std::string(2 * static_cast<size_t>(roll(70)), '\\');
    out += '"';
    return;
  }
  const bool object = roll(2) == 0;
  out += object ? '{' : '[';
  for (int n = roll(4); n > 0; --n) {
    if (object)
      out += "\"k\": ";
    AppendValue(random, depth + 1, deepest, out);
    out += n > 1 ? ", " : "";
  }
  out += object ? '}' : ']';
}

std::string NestedValues(std::mt19937& random) {
  std::string text;
  while (text.size() < 2000)
    AppendValue(random, 0, 12, text);
  // Now and then a value left open or closed once too often.
  if (random() % 4 == 0)
    text.resize(random() % text.size());
  return text;
}

struct RandomCase {
  const char* m_name;
  std::string (*m_text)(std::mt19937&);
};

testing::AssertionResult Same(const std::optional<StructuralIndex::End>& found,
                              const std::optional<StructuralIndex::End>& expected) {
  if (found.has_value() != expected.has_value())
    return testing::AssertionFailure() << (found ? "found an end" : "found no end");
  if (found && (found->m_end != expected->m_end || found->m_braces != expected->m_braces))
    return testing::AssertionFailure()
           << "found " << found->m_end << " (" << found->m_braces << " braces), expected "
           << expected->m_end << " (" << expected->m_braces << ")";
  return testing::AssertionSuccess();
}

class StructuralIndexOnRandomTexts : public testing::TestWithParam<RandomCase> {};

TEST_P(StructuralIndexOnRandomTexts, FindsTheEndsAByteAtATimeReadFinds) {
  const std::vector<std::vector<int>> depthSets{{0}, {1, 2, 4}, {2, 4, 6}, {3, 9}};
  std::mt19937 random(27);
  for (int round = 0; round < 150; ++round) {
    const std::string text = GetParam().m_text(random);
    for (const std::vector<int>& depths : depthSets) {
      const std::vector<std::optional<StructuralIndex::End>> ends = Ends(text, depths);
      for (size_t part : {1, 7, 64, 100, 1000, 100000}) {
        for (StructuralIndex::Counting how :
             {StructuralIndex::Counting::Fastest, StructuralIndex::Counting::Portable}) {
          const StructuralIndex index(text, depths, part, Backwards, how);
          ASSERT_EQ(index.AllBraces(),
                    static_cast<size_t>(std::count(text.begin(), text.end(), '{')));
          const auto where = [&](size_t at) {
            return "round " + std::to_string(round) + ", part " + std::to_string(part) + ", at " +
                   std::to_string(at);
          };
          for (size_t at = 0; at < text.size(); ++at)
            ASSERT_TRUE(Same(index.Find(at), ends[at])) << where(at);
          if (how != StructuralIndex::Counting::Fastest)
            continue;
          // Through a cursor, in order (as a reader goes through an array's
          // items) and out of order (a cursor left elsewhere).
          StructuralIndex::Cursor cursor;
          for (size_t at = 0; at < text.size(); ++at)
            ASSERT_TRUE(Same(index.Find(at, cursor), ends[at])) << where(at) << ", in order";
          for (size_t k = 0; k < text.size(); ++k) {
            const size_t at = k * 7919 % text.size();
            ASSERT_TRUE(Same(index.Find(at, cursor), ends[at])) << where(at) << ", out of order";
          }
        }
      }
    }
  }
}

std::string RandomCaseName(const testing::TestParamInfo<RandomCase>& info) {
  return info.param.m_name;
}

INSTANTIATE_TEST_SUITE_P(Texts, StructuralIndexOnRandomTexts,
                         testing::Values(RandomCase{"RandomBytes", RandomBytes},
                                         RandomCase{"NestedValues", NestedValues}),
                         RandomCaseName);

} // namespace

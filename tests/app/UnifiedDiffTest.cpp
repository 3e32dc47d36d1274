/*
 * Tests UnifiedDiff in three ways: against fixed expected output, by applying the diff back to the
 * first text, and by comparing its two forms with each other. The form that takes strings is
 * checked first, with Apply as an independent reader that rebuilds the second text from the hunks.
 * The form that takes an open file and a list of pieces is then held to the same bytes as the
 * string form. DiffFileFixture supplies the open file, and Pieced builds the pieces and their
 * plain text side by side.
 */
#include "app/UnifiedDiff.h"

#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct DiffCase {
  // Becomes the suffix of the generated test name, so it has to be unique in the list and made of
  // letters and digits.
  const char* m_name;
  std::string m_before, m_after;
  std::string m_diff; // as `diff -u --label before --label after` writes it
};

class UnifiedDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiffTest, WritesWhatDiffWrites) {
  const DiffCase& c = GetParam();
  EXPECT_EQ(UnifiedDiff(c.m_before, c.m_after, "before", "after"), c.m_diff);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedDiffTest,
    ::testing::Values(
        DiffCase{"Equal", "a\nb\n", "a\nb\n", ""},
        DiffCase{"OneLineInTheMiddle", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n",
                 "l1\nl2\nl3\nl4\nfive\nl6\nl7\nl8\nl9\nl10\n",
                 "--- before\n+++ after\n@@ -2,7 +2,7 @@\n l2\n l3\n l4\n-l5\n+five\n l6\n l7\n "
                 "l8\n"},
        DiffCase{
            "FirstAndLastLines", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n",
            "--- before\n+++ after\n@@ -1,4 +1,4 @@\n-a\n+A\n b\n c\n d\n@@ -7,4 +7,4 @@\n g\n "
            "h\n i\n-j\n+J\n"},
        DiffCase{"NearChangesShareAHunk", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
                 "1\nX\n3\n4\n5\n6\n7\nY\n9\n",
                 "--- before\n+++ after\n@@ -1,9 +1,9 @@\n 1\n-2\n+X\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n "
                 "9\n"},
        DiffCase{"NoNewlineAtEnd", "a\nb\nc", "a\nb\nc\n",
                 "--- before\n+++ after\n@@ -1,3 +1,3 @@\n a\n b\n-c\n\\ No newline at end of "
                 "file\n+c\n"},
        DiffCase{"FromEmpty", "", "x\ny\n", "--- before\n+++ after\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
        DiffCase{"ToEmpty", "x\ny\n", "", "--- before\n+++ after\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
        DiffCase{"InsertOnly", "a\nb\nc\nd\n", "a\nb\nnew\nc\nd\n",
                 "--- before\n+++ after\n@@ -1,4 +1,5 @@\n a\n b\n+new\n c\n d\n"}),
    [](const auto& param) { return std::string(param.param.m_name); });

// Applies a unified diff to `before`, checking each hunk's counts and
// context against the text.
std::string Apply(const std::string& before, const std::string& diff) {
  if (diff.empty())
    return before;
  std::vector<std::string> lines;
  std::istringstream in(before);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line + "\n");
  // The loop above gives every line a newline, so the last one loses it again when the text had
  // none: "a\nb" becomes "a\n" and "b".
  if (!before.empty() && before.back() != '\n')
    lines.back().pop_back();
  std::vector<std::string> out;
  size_t next = 0; // the next line of `before` not yet copied
  std::istringstream d(diff);
  std::string line;
  std::getline(d, line);
  EXPECT_EQ(line.rfind("--- ", 0), 0u);
  std::getline(d, line);
  EXPECT_EQ(line.rfind("+++ ", 0), 0u);
  while (std::getline(d, line)) {
    unsigned a = 0, as = 1, b = 0, bs = 1;
    // A count of 1 is left out of the header, as in "@@ -1 +1 @@", and then fewer than four
    // numbers match.
    if (std::sscanf(line.c_str(), "@@ -%u,%u +%u,%u @@", &a, &as, &b, &bs) != 4) {
      as = bs = 1;
      // The order settles which count was left out: "-1,4 +1" gives three numbers at the first
      // try, while "-3 +3,2" stops after one there and gives three at the second.
      const bool ok = std::sscanf(line.c_str(), "@@ -%u,%u +%u @@", &a, &as, &b) == 3 ||
                      std::sscanf(line.c_str(), "@@ -%u +%u,%u @@", &a, &b, &bs) == 3 ||
                      std::sscanf(line.c_str(), "@@ -%u +%u @@", &a, &b) == 2;
      EXPECT_TRUE(ok) << line;
    }
    // Header lines count from 1, so "-2,7" starts at index 1. With a count of 0 the number names
    // the line before the hunk, so it is already the index: "-0,0" starts at 0.
    const size_t start = as == 0 ? a : a - 1;
    EXPECT_GE(start, next) << line;
    for (; next < start; ++next)
      out.push_back(lines[next]);
    // The same rule on the other side: for "+2,7" exactly one line must have been written before
    // the hunk.
    EXPECT_EQ(out.size(), bs == 0 ? b : b - 1) << line;
    unsigned seenA = 0, seenB = 0;
    // The header's counts end the hunk, not the marks. A context line counts on both sides, so
    // "-2,7 +2,7" with one line changed takes eight lines of diff.
    while (seenA < as || seenB < bs) {
      EXPECT_TRUE(std::getline(d, line));
      const char mark = line[0];
      std::string text = line.substr(1) + "\n";
      // The backslash note belongs to the line just read, so that line loses the newline added
      // above. Its mark and text are taken first because reading the note overwrites `line`.
      if (d.peek() == '\\') {
        std::getline(d, line);
        text.pop_back();
      }
      if (mark != '+') {
        EXPECT_LT(next, lines.size());
        EXPECT_EQ(lines[next], text);
        ++next;
        ++seenA;
      }
      if (mark != '-') {
        out.push_back(text);
        ++seenB;
      }
    }
  }
  // Whatever follows the last hunk is unchanged and not in the diff.
  for (; next < lines.size(); ++next)
    out.push_back(lines[next]);
  std::string result;
  for (const std::string& l : out)
    result += l;
  return result;
}

TEST(UnifiedDiff, RandomEditsApplyBackToTheAfterText) {
  // A fixed seed makes every run use the same texts, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    std::string before, after;
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      // Four letters make many equal lines, so several alignments are possible. That is why the
      // diff is applied rather than compared with a fixed text.
      const std::string line(1, static_cast<char>('a' + random() % 4));
      before += line + "\n";
      switch (random() % 6) {
      case 0: // dropped
        break;
      case 1: // changed
        after += "x\n";
        break;
      case 2: // one added after
        after += line + "\nb\n";
        break;
      default:
        after += line + "\n";
      }
    }
    if (random() % 5 == 0 && !after.empty())
      after.pop_back();
    SCOPED_TRACE("round " + std::to_string(round) + "\nbefore:\n" + before + "\nafter:\n" + after);
    // Context runs from 0 to 3; with 0, a pure insertion or deletion gives a header with a zero
    // count.
    const std::string diff = UnifiedDiff(before, after, "b", "a", {static_cast<int>(random() % 4)});
    EXPECT_EQ(diff.empty(), before == after);
    EXPECT_EQ(Apply(before, diff), after) << diff;
  }
}

TEST(UnifiedDiff, FewChangesInALongTextGiveOneHunkEach) {
  std::string before, after;
  for (int i = 0; i < 200000; ++i) {
    // Long runs of repeated lines, as in a repository file, around unique ones.
    const std::string line =
        i % 7 == 0 ? "      {\"column\": \"C" + std::to_string(i) + "\"},\n" : "      ]\n";
    before += line;
    // None of these indexes, nor 120000, is a multiple of 7, so each edit falls on one of the
    // repeated lines.
    if (i == 5 || i == 70001 || i == 199995)
      after += "      {\"column\": \"changed\"},\n";
    else if (i == 120000)
      after += line + "      {\"column\": \"added\"},\n";
    else
      after += line;
  }
  const std::string diff = UnifiedDiff(before, after, "b", "a");
  size_t hunks = 0;
  // The newline in the pattern ties the match to the start of a line; the first hunk has one too,
  // from the "+++" line.
  for (size_t at = diff.find("\n@@ "); at != std::string::npos; at = diff.find("\n@@ ", at + 1))
    ++hunks;
  EXPECT_EQ(hunks, 4u) << diff;
  EXPECT_EQ(Apply(before, diff), after);
}

TEST(UnifiedDiff, ColoursOnlyWhenAsked) {
  const std::string plain = UnifiedDiff("a\n", "b\n", "x", "y");
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  const std::string coloured = UnifiedDiff("a\n", "b\n", "x", "y", {3, true});
  EXPECT_EQ(coloured, "\x1b[1m--- x\x1b[0m\n\x1b[1m+++ y\x1b[0m\n\x1b[36m@@ -1 +1 @@\x1b[0m\n"
                      "\x1b[31m-a\x1b[0m\n\x1b[32m+b\x1b[0m\n");
}

// A file of `text` in a scratch directory, open for reading.
class DiffFileFixture {
public:
  explicit DiffFileFixture(const std::string& text) : m_dir("unified-diff") {
    const std::string path = (m_dir / "before.json").string();
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the file is opened below.
    std::ofstream(path, std::ios::binary) << text;
    m_file.m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_file.m_size = text.size();
    m_file.m_name = path;
  }
  ~DiffFileFixture() { ::close(m_file.m_fd); }
  const DiffFile& File() const { return m_file; }

private:
  ScratchDirectory m_dir;
  DiffFile m_file;
};

// A text made of pieces as a save makes it, the same bytes whole.
struct Pieced {
  PiecedText m_pieces;
  std::string m_whole;
  void Copy(const std::string& before, size_t from, size_t to) {
    // Takes a start and a length, where this method takes a start and an end.
    m_pieces.Copy(from, to - from);
    m_whole += before.substr(from, to - from);
  }
  void Render(const std::string& text) {
    m_pieces.Append(text);
    m_whole += text;
  }
};

// The diff of a file against pieces of it gives the bytes of the diff of the
// two whole texts: changes at piece edges, rendered text equal to the file's
// (so unread and read comparisons meet), a last line without a newline, and
// texts of many blocks, so that lines are counted across blocks and cores.
TEST(UnifiedDiff, PiecesOfTheFileGiveTheBytesOfTheWholeTexts) {
  std::mt19937 random(5);
  for (int round = 0; round < 42; ++round) {
    const bool large = round >= 40;
    const size_t lines = large ? 200000 + random() % 40000 : random() % 300;
    std::string before;
    for (size_t i = 0; i < lines; ++i)
      before += random() % 3 == 0
                    ? "      ]\n"
                    : "      {\"column\": \"C" + std::to_string(random() % 50) + "\"},\n";
    if (random() % 4 == 0 && !before.empty())
      before.pop_back();
    DiffFileFixture file(before);
    Pieced after;
    size_t at = 0;
    while (at < before.size()) {
      // Each piece runs to the end of a line at or after a random point, or to the end of the
      // text, so every step moves forward.
      const size_t nl = before.find('\n', at + random() % (large ? 100000 : 4000));
      const size_t to = nl == std::string::npos ? before.size() : nl + 1;
      // In large rounds seven draws of eight copy outright; the rest, like the small rounds,
      // choose among five, where 3 and 4 both copy.
      switch (large && random() % 8 != 0 ? 3 : random() % 5) {
      case 0: // rendered as it was
        after.Render(before.substr(at, to - at));
        break;
      case 1: // rendered otherwise
        // Half the piece may stop in the middle of a line, which the next piece then continues.
        after.Render("      {\"column\": \"NEW\"},\n" + before.substr(at, (to - at) / 2));
        break;
      case 2: // left out
        break;
      default:
        after.Copy(before, at, to);
      }
      at = to;
    }
    if (random() % 3 == 0)
      after.Render("]\n");
    SCOPED_TRACE("round " + std::to_string(round));
    const DiffOptions options{static_cast<int>(random() % 4), false, random() % 2 == 0};
    EXPECT_EQ(UnifiedDiff(file.File(), after.m_pieces, "b", "a", options),
              UnifiedDiff(before, after.m_whole, "b", "a", options));
  }
}

TEST(UnifiedDiff, FileShorterThanItsPiecesIsRefused) {
  DiffFileFixture file("a\nb\n");
  PiecedText after;
  // Asks for bytes 2 to 12 of a file of 4.
  after.Copy(2, 10);
  EXPECT_THROW(UnifiedDiff(file.File(), after, "b", "a"), std::runtime_error);
  DiffFile longer = file.File();
  longer.m_size = 1 << 20; // the file shrank since
  PiecedText other;
  // Nothing is copied from the file here, so the refusal comes from its stated size alone.
  other.Append("x\n");
  EXPECT_THROW(UnifiedDiff(longer, other, "b", "a"), std::runtime_error);
}

} // namespace

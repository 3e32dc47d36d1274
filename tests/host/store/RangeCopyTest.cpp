/*
 * Checks RangeCopy, which takes spans of one descriptor and lays them at given offsets of another,
 * on the calling thread or on several others. Each test body runs once per CopyCase, so thread
 * count, range size, pacing and the way of copying vary while the expectations stay the same. The
 * fixture makes the source file and opens both descriptors; a test queues spans with Add, ends
 * with Finish or Stop, and compares the outcome with what it holds in memory.
 */
#include "host/store/RangeCopy.h"

#include "host/model/FaultInjection.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CopyCase {
  const char* m_name;
  size_t m_threads;
  // Spans longer than this are cut: 120,000 bytes at 4096 make at least 30 ranges, while 1 << 20
  // exceeds the whole source and cuts nothing.
  uint64_t m_rangeBytes;
  bool m_byReadAndWrite; // the kernel refuses to copy
  size_t m_paced = 0;
};

void PrintTo(const CopyCase& c, std::ostream* out) {
  *out << c.m_name;
}

std::string CaseName(const testing::TestParamInfo<CopyCase>& info) {
  return info.param.m_name;
}

// A file of random bytes copied in spans into a new file, the text between
// the spans written by the caller meanwhile, as a save does.
class RangeCopyTest : public testing::TestWithParam<CopyCase> {
protected:
  RangeCopyTest() : m_dir("rpadmin-range-copy"), m_inPath(m_dir / "in"), m_outPath(m_dir / "out") {
    std::mt19937 random(5);
    m_source.resize(300'000);
    for (char& c : m_source)
      c = static_cast<char>(random());
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // opened for reading.
    std::ofstream(m_inPath, std::ios::binary) << m_source;
    m_in = ::open(m_inPath.c_str(), O_RDONLY | O_CLOEXEC);
    m_out = ::open(m_outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~RangeCopyTest() override {
    // The armed fault is not held by the fixture, so it must be cleared here or it could reach
    // later tests.
    FaultInjection::Reset();
    ::close(m_in);
    ::close(m_out);
  }
  void SetUp() override {
    ASSERT_GE(m_in, 0);
    ASSERT_GE(m_out, 0);
    if (GetParam().m_byReadAndWrite)
      FaultInjection::Arm("CopyFileRange", 1, [] { throw std::runtime_error("not here"); });
  }

  // Writes `text` at `at` of the new file, as the caller's own pieces.
  void Write(const std::string& text, uint64_t at) {
    // pwrite takes its own offset and leaves the descriptor's position alone, so it can run while
    // copying threads use the same descriptor.
    ASSERT_EQ(::pwrite(m_out, text.data(), text.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(text.size()));
  }

  ScratchDirectory m_dir;
  fs::path m_inPath, m_outPath;
  std::string m_source;
  int m_in = -1, m_out = -1;
};

TEST_P(RangeCopyTest, SpansLandAtTheirPlacesBetweenTheWritersPieces) {
  const CopyCase& c = GetParam();
  // Spans of the source out of order of their offsets in it, of sizes a
  // range cuts into several, one, or a part of one.
  const std::vector<std::pair<uint64_t, uint64_t>> spans = {
      {1000, 120'000}, {250'000, 50'000}, {0, 1}, {130'000, 4096}, {140'000, 77'777}};
  std::string expected;
  uint64_t copied = 0;
  {
    RangeCopy copy(m_in, m_out, c.m_threads, c.m_rangeBytes, c.m_paced);
    for (size_t i = 0; i < spans.size(); ++i) {
      const std::string piece = "<piece " + std::to_string(i) + ">";
      ASSERT_NO_FATAL_FAILURE(Write(piece, expected.size()));
      expected += piece;
      const auto [from, length] = spans[i];
      // The destination is the length of the expected text so far: 9 bytes of piece 0, then
      // 120,000 copied, so piece 1 goes to 120,009.
      ASSERT_TRUE(copy.Add(from, expected.size(), length));
      expected += m_source.substr(from, length);
      copied += length;
    }
    ASSERT_EQ(copy.Finish(), RangeCopy::Result::Copied);
    EXPECT_EQ(copy.Queued(), copied);
  }
  const std::string written = ReadAll(m_outPath);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected)
      << "first difference at byte "
      << std::mismatch(written.begin(), written.end(), expected.begin()).first - written.begin();
}

TEST_P(RangeCopyTest, SourceEndingEarlyAbandonsTheCopy) {
  const CopyCase& c = GetParam();
  RangeCopy copy(m_in, m_out, c.m_threads, c.m_rangeBytes, c.m_paced);
  ASSERT_TRUE(copy.Add(0, 0, 100'000));
  // Past the end of the source: it shrank since its layout was read.
  ASSERT_TRUE(copy.Add(290'000, 100'000, 20'000));
  EXPECT_EQ(copy.Finish(), RangeCopy::Result::Abandoned);
  EXPECT_FALSE(copy.Add(0, 120'000, 10));
}

TEST_P(RangeCopyTest, NewFileThatCannotBeWrittenFailsWithItsError) {
  const CopyCase& c = GetParam();
  // Opening the new file a second time for reading only makes writes through this descriptor fail
  // with EBADF, whichever way the bytes are copied.
  const int readOnly = ::open(m_outPath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  {
    RangeCopy copy(m_in, readOnly, c.m_threads, c.m_rangeBytes, c.m_paced);
    ASSERT_TRUE(copy.Add(0, 0, 50'000));
    EXPECT_EQ(copy.Finish(), RangeCopy::Result::WriteFailed);
    EXPECT_EQ(copy.Error(), EBADF);
  }
  ::close(readOnly);
}

TEST_P(RangeCopyTest, StopLeavesAGaplessBeginningCopied) {
  const CopyCase& c = GetParam();
  RangeCopy copy(m_in, m_out, c.m_threads, c.m_rangeBytes, c.m_paced);
  ASSERT_TRUE(copy.Add(0, 0, m_source.size()));
  // With threads, how far copying got depends on timing, so just the bound and the bytes of the
  // returned prefix are checked.
  const uint64_t prefix = copy.Stop();
  ASSERT_LE(prefix, m_source.size());
  // On the caller, everything was copied before Stop.
  if (c.m_threads == 0) {
    EXPECT_EQ(prefix, m_source.size());
  }
  const std::string written = ReadAll(m_outPath);
  ASSERT_GE(written.size(), prefix);
  EXPECT_TRUE(std::string_view(written).substr(0, prefix) ==
              std::string_view(m_source).substr(0, prefix));
  EXPECT_FALSE(copy.Add(0, 0, 10));
}

INSTANTIATE_TEST_SUITE_P(, RangeCopyTest,
                         testing::Values(CopyCase{"OnTheCaller", 0, 16'384, false},
                                         CopyCase{"OneThreadSmallRanges", 1, 4096, false},
                                         CopyCase{"ThreeThreadsSmallRanges", 3, 4096, false},
                                         CopyCase{"ThreeThreadsOneRangeEach", 3, 1 << 20, false},
                                         CopyCase{"PacedByTheDisk", 1, 4096, false, 2},
                                         CopyCase{"ByReadAndWriteOnTheCaller", 0, 16'384, true},
                                         CopyCase{"ByReadAndWriteOnThreeThreads", 3, 4096, true}),
                         CaseName);

} // namespace

/*
 * Checks Sha256 against known digests and against itself, with processor instructions switched on
 * and off and with input cut into different pieces. The switch is static, shared by every Sha256
 * object, so the tests set it before hashing.
 */
#include "app/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// Feeds the text in steps of piece bytes, the last one shorter. A piece of 0 would loop forever on
// non-empty text; empty text never calls Update.
std::string Digest(const std::string& text, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < text.size(); at += piece)
    hash.Update(text.data() + at, std::min(piece, text.size() - at));
  return hash.HexDigest();
}

// The published test vectors, with and without the processor's
// instructions, given whole and in pieces that straddle the blocks.
TEST(Sha256, GivesThePublishedDigestsEitherWay) {
  // The 56-byte text leaves no room for padding and length in its 64-byte block, forcing a second
  // one.
  const std::pair<std::string, std::string> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Remembered so the switch can be put back afterwards.
  const bool fast = Sha256::UsesProcessorInstructions();
  for (const bool use : {false, true}) {
    Sha256::UseProcessorInstructions(use);
    for (const auto& [text, digest] : vectors)
      for (const size_t piece : {size_t(1), size_t(63), size_t(64), size_t(100000)}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes in pieces of " + std::to_string(piece));
        EXPECT_EQ(Digest(text, piece), digest);
      }
  }
  Sha256::UseProcessorInstructions(fast);
}

TEST(Sha256, OfAFileIsItsBytesDigestWhateverItsOffset) {
  std::mt19937 random(7);
  std::string text(3 << 20, '\0');
  for (char& c : text)
    c = static_cast<char>(random());
  char path[] = "/tmp/rpadmin-sha256-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // The write left the offset at the end, so a match shows that hashing starts at the file's
  // beginning.
  EXPECT_EQ(Sha256OfDescriptor(fd), Digest(text, text.size()));
  Sha256::UseProcessorInstructions(false);
  // 4097 is 64 blocks plus one byte, so successive pieces start at shifting block positions.
  const std::string portable = Digest(text, 4097);
  Sha256::UseProcessorInstructions(true);
  EXPECT_EQ(Sha256OfDescriptor(fd), portable);
  ::close(fd);
  ::unlink(path);
}

} // namespace

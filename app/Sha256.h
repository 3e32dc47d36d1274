#ifndef APP_SHA256_H
#define APP_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The SHA-256 of bytes given piece by piece, as `sha256sum` prints it: 64
/// lower-case hexadecimal digits. Uses the processor's SHA instructions
/// where it has them.
class Sha256 {
public:
  Sha256();
  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  /// The digest of everything given; the object is spent afterwards.
  std::string HexDigest();

  /// For tests: whether the processor's instructions are used, and to turn
  /// them off (false) or back on where there are any.
  static bool UsesProcessorInstructions();
  static void UseProcessorInstructions(bool use);

private:
  uint32_t m_state[8];
  uint8_t m_block[64];
  size_t m_filled = 0;
  uint64_t m_length = 0;
};

/// The SHA-256 of the whole file open as `fd`, read from its start (pread,
/// the offset left alone); empty when it cannot be read.
std::string Sha256OfDescriptor(int fd);

#endif

/*
 * Computes SHA-256 digests of data fed in pieces, and of a whole open file. Update gathers input
 * into 64-byte blocks and passes them to Blocks, which picks the processor's SHA instructions or
 * the portable loop by one process-wide flag. HexDigest feeds the padding through Update too, then
 * prints the state. Both block functions take and leave the state as the same eight words, so they
 * can be exchanged between any two calls.
 */
#include "app/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t Rotate(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void PortableBlocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    // Words are big-endian whatever the machine: bytes 61 62 63 80 become 0x61626380.
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
             uint32_t(data[4 * i + 2]) << 8 | uint32_t(data[4 * i + 3]);
    // Each further word comes from four earlier ones; w[16] is made from w[0], w[1], w[9] and
    // w[14]. The sums wrap modulo 2^32, as the algorithm wants.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5],
             g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                          ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 =
          (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the state it started from, which chains the blocks; hence the
    // work on copies a to h.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)
// The same with the processor's SHA extensions: four rounds per pair of
// instructions, the message schedule in between.
__attribute__((target("sha,sse4.1"))) void ShaExtensionBlocks(uint32_t state[8],
                                                              const uint8_t* data, size_t blocks) {
  // Reverses the bytes within each 32-bit lane, doing for four words at once what the shifts do in
  // PortableBlocks.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // The round instructions want the state split as ABEF and CDGH, not in the order of the array;
  // the shuffles after the loop undo this.
  tmp = _mm_shuffle_epi32(tmp, 0xB1);               // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);         // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8); // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);      // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i msg[4];
    // Each pass does four rounds. `msg` is a ring of the last four groups of schedule words:
    // groups 0 to 3 are loaded from the data, later ones are finished one pass ahead.
    for (int g = 0; g < 16; ++g) {
      __m128i& current = msg[g % 4];
      if (g < 4)
        current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                                   byteSwap);
      __m128i m =
          _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      // Two rounds turn the old ABEF into the new CDGH, so the two variables swap roles here and
      // swap back in the second call.
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      // Finishes the words of group g + 1, the last being group 15. This must come before the msg1
      // step below, which overwrites the previous group that is still needed here unchanged.
      if (g >= 3 && g <= 14) {
        __m128i& next = msg[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, msg[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
      }
      // The instruction reads its two round inputs from the low half, so the upper two are moved
      // down.
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
      // Starts the words needed three passes later; after pass 12 there is no such group left.
      if (g >= 1 && g <= 12) {
        __m128i& previous = msg[(g + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
      }
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);       // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);    // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0); // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);    // ABEF
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// Both features are asked for because ShaExtensionBlocks is compiled for both; running it without
// them would be an illegal instruction.
bool HasShaExtensions() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
}
#else
bool HasShaExtensions() {
  return false;
}
#endif

bool s_useExtensions = HasShaExtensions();

void Blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
#if defined(__x86_64__)
  if (s_useExtensions) {
    ShaExtensionBlocks(state, data, blocks);
    return;
  }
#endif
  PortableBlocks(state, data, blocks);
}

} // namespace

Sha256::Sha256()
    : m_state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      m_block{} {}

// Between calls `m_filled` stays below 64. With 10 bytes held, 100 more first complete a block
// with 54, and the remaining 46 are kept for later.
void Sha256::Update(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_length += size;
  if (m_filled > 0) {
    const size_t take = std::min(size, sizeof m_block - m_filled);
    std::memcpy(m_block + m_filled, bytes, take);
    m_filled += take;
    bytes += take;
    size -= take;
    if (m_filled < sizeof m_block)
      return;
    Blocks(m_state, m_block, 1);
    m_filled = 0;
  }
  // Whole blocks are hashed straight from the caller's memory, without passing through `m_block`.
  if (size >= 64) {
    Blocks(m_state, bytes, size / 64);
    bytes += size / 64 * 64;
    size %= 64;
  }
  std::memcpy(m_block, bytes, size);
  m_filled = size;
}

std::string Sha256::HexDigest() {
  // Taken before the padding goes through Update, which adds to `m_length`.
  const uint64_t bits = m_length * 8;
  uint8_t tail[72] = {0x80};
  // Pads to 8 bytes short of a block's end, leaving room for the length. With 3 bytes held `pad`
  // is 53 and the total 64; with 60 held the length no longer fits, so `pad` is 60 and the total
  // 128. The longest tail, at 56 held, is 64 + 8 bytes and just fills `tail`.
  const size_t pad = (m_filled < 56 ? 56 : 120) - m_filled;
  for (int i = 0; i < 8; ++i)
    tail[pad + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  const uint64_t length = m_length;
  Update(tail, pad + 8);
  m_length = length;
  static const char kHex[] = "0123456789abcdef";
  std::string digest;
  for (uint32_t word : m_state)
    for (int shift = 28; shift >= 0; shift -= 4)
      digest += kHex[(word >> shift) & 0xF];
  return digest;
}

bool Sha256::UsesProcessorInstructions() {
  return s_useExtensions;
}

// Asking for the instructions has no effect on a processor without them.
void Sha256::UseProcessorInstructions(bool use) {
  s_useExtensions = use && HasShaExtensions();
}

// Short reads are fine, since the offset advances by what was read. An empty file gives the digest
// of no bytes, so an empty string always means a failed read.
std::string Sha256OfDescriptor(int fd) {
  Sha256 hash;
  std::vector<char> buffer(size_t(1) << 20);
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return {};
    if (n == 0)
      return hash.HexDigest();
    hash.Update(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
}

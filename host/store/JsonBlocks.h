#ifndef HOST_STORE_JSONBLOCKS_H
#define HOST_STORE_JSONBLOCKS_H

// Bit masks over blocks of 64 bytes of JSON text, shared by the reader's
// skim and the structural index.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace JsonBlocks {

// Bit i of the result is set when byte i of the 64 at p is `c`.
inline uint64_t Matches(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(c);
  uint64_t out = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + ptrdiff_t(16) * k));
    out |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, v))))
           << (16 * k);
  }
  return out;
#else
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i)
    out |= static_cast<uint64_t>(p[i] == c) << i;
  return out;
#endif
}

// Bit i set when byte i of the 64 at p is `c` once bit 5 (0x20) is set in
// both: '{' matches '[' as well, '}' matches ']'.
inline uint64_t MatchesFolded(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi8(static_cast<char>(c | 0x20));
  const __m128i fold = _mm_set1_epi8(0x20);
  uint64_t out = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + ptrdiff_t(16) * k));
    out |= static_cast<uint64_t>(static_cast<uint16_t>(
               _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, fold), v))))
           << (16 * k);
  }
  return out;
#else
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i)
    out |= static_cast<uint64_t>((p[i] | 0x20) == (c | 0x20)) << i;
  return out;
#endif
}

// The number of bits set, without relying on a population count instruction
// the target may lack.
inline size_t BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<size_t>((x * 0x0101010101010101ull) >> 56);
}

// Bit i set when an odd number of bits 0..i of `x` are: with quotes as `x`,
// the bytes from an opening quote up to (not including) its closing quote.
inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Bit i set when byte i is escaped: it follows an odd run of backslashes.
// `carry` tells whether the first byte is (the previous block ended in an
// odd run) and is set for the next block.
inline uint64_t EscapedBytes(uint64_t backslashes, bool& carry) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t first = carry ? 1 : 0;
  // An escaped backslash starts no run of its own.
  const uint64_t b = backslashes & ~first;
  const uint64_t starts = b & ~(b << 1);
  // Adding a run's first bit clears the run and sets the bit just past it,
  // which is escaped when the run's length is odd: when its end and start
  // differ in parity.
  const uint64_t endsOfEven = (b + (starts & kEven)) & ~b;
  uint64_t sum;
  carry = __builtin_add_overflow(b, starts & ~kEven, &sum);
  const uint64_t endsOfOdd = sum & ~b;
  return (endsOfEven & ~kEven) | (endsOfOdd & kEven) | first;
}

// Bit i of each mask set when byte i of the 64 at p is a quote, a
// backslash, '{', '{' or '[', '}' or ']'; each 16 bytes loaded once.
struct Masks {
  uint64_t m_quotes, m_backslashes, m_braces, m_opens, m_closes;
};
[[gnu::always_inline]] inline Masks MasksAt(const char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i brace = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  // With bit 5 set, '[' reads as '{' and ']' as '}'.
  const __m128i fold = _mm_set1_epi8(0x20);
  Masks m{0, 0, 0, 0, 0};
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + ptrdiff_t(16) * k));
    const __m128i folded = _mm_or_si128(bytes, fold);
    const auto mask = [&](__m128i matches) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(matches))) << (16 * k);
    };
    m.m_quotes |= mask(_mm_cmpeq_epi8(bytes, quote));
    m.m_backslashes |= mask(_mm_cmpeq_epi8(bytes, backslash));
    m.m_braces |= mask(_mm_cmpeq_epi8(bytes, brace));
    m.m_opens |= mask(_mm_cmpeq_epi8(folded, brace));
    m.m_closes |= mask(_mm_cmpeq_epi8(folded, close));
  }
  return m;
#else
  return Masks{Matches(p, '"'), Matches(p, '\\'), Matches(p, '{'), MatchesFolded(p, '{'),
               MatchesFolded(p, '}')};
#endif
}

// The bits set in `bits`: with the processor's population count, or
// portably (BitCount).
template <bool kWide> [[gnu::always_inline]] inline int CountBits(uint64_t bits) {
  if constexpr (kWide)
    return __builtin_popcountll(bits);
  else
    return static_cast<int>(BitCount(bits));
}

// JSON_BLOCKS_WIDE marks a function that may use the wide forms below
// (CountBits<true>, MasksWith<true>): it is compiled for processors with
// 32-byte comparisons and a population count, and called only where
// HasWideInstructions() says the processor has both.
#if defined(__x86_64__) && defined(__GNUC__)
#define JSON_BLOCKS_WIDE [[gnu::target("avx2,popcnt"), gnu::flatten]]
inline bool HasWideInstructions() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
}
// Bit i set when byte i of the 32 in `bytes` is the byte of `c`.
[[gnu::target("avx2")]] inline uint64_t MatchesWide(__m256i bytes, __m256i c) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, c)));
}
// MasksAt with two 32-byte loads.
[[gnu::target("avx2")]] inline Masks MasksAtWide(const char* p) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i brace = _mm256_set1_epi8('{');
  const __m256i close = _mm256_set1_epi8('}');
  const __m256i fold = _mm256_set1_epi8(0x20);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i lowFolded = _mm256_or_si256(low, fold);
  const __m256i highFolded = _mm256_or_si256(high, fold);
  return Masks{MatchesWide(low, quote) | MatchesWide(high, quote) << 32,
               MatchesWide(low, backslash) | MatchesWide(high, backslash) << 32,
               MatchesWide(low, brace) | MatchesWide(high, brace) << 32,
               MatchesWide(lowFolded, brace) | MatchesWide(highFolded, brace) << 32,
               MatchesWide(lowFolded, close) | MatchesWide(highFolded, close) << 32};
}
#else
#define JSON_BLOCKS_WIDE
inline bool HasWideInstructions() {
  return false;
}
inline Masks MasksAtWide(const char* p) {
  return MasksAt(p);
}
#endif

// The masks of the 64 bytes at p, in the wide form or portably.
template <bool kWide> [[gnu::always_inline]] inline Masks MasksWith(const char* p) {
  if constexpr (kWide)
    return MasksAtWide(p);
  else
    return MasksAt(p);
}

// The bytes of the block with masks `m` that lie in a string (opening quotes
// included, closing ones not); `inString` and `escaped` tell whether the
// block's first byte is in a string and escaped, and are set for the next.
[[gnu::always_inline]] inline uint64_t StringBytes(const Masks& m, bool& inString, bool& escaped) {
  uint64_t quotes = m.m_quotes;
  if (m.m_backslashes != 0 || escaped)
    quotes &= ~EscapedBytes(m.m_backslashes, escaped);
  uint64_t inside = PrefixXor(quotes);
  if (inString)
    inside = ~inside;
  inString = inside >> 63;
  return inside;
}

} // namespace JsonBlocks

#endif

#ifndef HOST_STORE_UTF8_H
#define HOST_STORE_UTF8_H

#include <cstddef>

/// The length of the well-formed UTF-8 sequence at `p` (not past `end`), or
/// 0 when none starts there: a stray continuation byte, an overlong form, a
/// surrogate, a code point beyond U+10FFFF or a sequence cut short.
inline size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  if (b < 0x80)
    return 1;
  const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || static_cast<size_t>(end - p) < n)
    return 0;
  for (size_t k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80)
      return 0;
  if (n == 3 && ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0)))
    return 0; // overlong, or a surrogate
  if (n == 4 && ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90)))
    return 0; // overlong, or beyond U+10FFFF
  return n;
}

#endif

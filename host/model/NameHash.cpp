#include "host/model/NameHash.h"

namespace {

// One multiply per code point: the code points enter at the low bits, which
// the multiply spreads upwards; the final mix brings the high bits down, so
// that the low bits (a table's home slot) depend on every code point.
constexpr uint64_t kStart = 0xCBF29CE484222325ull;
constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

inline uint64_t Step(uint64_t h, uint32_t codePoint) {
  return (h ^ codePoint) * kStep;
}

inline uint32_t Finish(uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

inline bool IsSurrogate(char16_t unit) {
  return (unit & 0xF800) == 0xD800;
}

// The code point of `name` at `i`, a surrogate, moving `i` past it; an
// unpaired surrogate stands for itself.
uint32_t Paired(std::u16string_view name, size_t& i) {
  const char16_t unit = name[i++];
  if (unit <= 0xDBFF && i < name.size() && name[i] >= 0xDC00 && name[i] <= 0xDFFF)
    return 0x10000u + ((unit - 0xD800u) << 10) + (name[i++] - 0xDC00u);
  return unit;
}

// Decodes the code point of well-formed UTF-8 at `text[i]`, a byte from
// 0x80 up, and moves `i` past it; false, `i` unchanged, when the bytes there
// are not well-formed.
bool DecodeWide(std::string_view text, size_t& i, uint32_t& codePoint) {
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (extra == 0 || b >= 0xF5 || i + extra >= text.size())
    return false;
  uint32_t cp = extra == 3 ? (b & 0x07u) : extra == 2 ? (b & 0x0Fu) : (b & 0x1Fu);
  for (size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80)
      return false;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return false;
  codePoint = cp;
  i += extra + 1;
  return true;
}

} // namespace

uint32_t HashName(std::u16string_view name) {
  uint64_t h = kStart;
  for (size_t i = 0; i < name.size();) {
    const char16_t unit = name[i];
    if (!IsSurrogate(unit)) {
      h = Step(h, unit);
      ++i;
      continue;
    }
    h = Step(h, Paired(name, i));
  }
  return Finish(h);
}

std::optional<uint32_t> HashNameUtf8(std::string_view name) {
  uint64_t h = kStart;
  for (size_t i = 0; i < name.size();) {
    uint32_t codePoint = static_cast<unsigned char>(name[i]);
    if (codePoint < 0x80)
      ++i;
    else if (!DecodeWide(name, i, codePoint))
      return std::nullopt;
    h = Step(h, codePoint);
  }
  return Finish(h);
}

bool SameName(std::u16string_view name, std::string_view utf8) {
  // Every code unit takes a byte at least; an ASCII last byte is the last
  // code unit, where names alike mostly differ.
  if (name.size() > utf8.size() || name.empty() != utf8.empty())
    return false;
  if (!utf8.empty() && static_cast<unsigned char>(utf8.back()) < 0x80 &&
      name.back() != static_cast<unsigned char>(utf8.back()))
    return false;
  size_t i = 0;
  for (size_t j = 0; j < utf8.size();) {
    if (i == name.size())
      return false;
    uint32_t codePoint = static_cast<unsigned char>(utf8[j]);
    if (codePoint < 0x80) {
      if (name[i] != codePoint)
        return false;
      ++i;
      ++j;
      continue;
    }
    if (!DecodeWide(utf8, j, codePoint))
      return false;
    const uint32_t unit = IsSurrogate(name[i]) ? Paired(name, i) : name[i++];
    if (unit != codePoint)
      return false;
  }
  return i == name.size();
}

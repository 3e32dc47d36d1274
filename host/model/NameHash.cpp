#include "host/model/NameHash.h"

namespace {

// One step per code point, and a final mix so that the low bits (a table's
// home slot) depend on every code point.
constexpr uint64_t kStart = 0xCBF29CE484222325ull;
constexpr uint64_t kStep = 0x9E3779B97F4A7C15ull;

uint64_t Step(uint64_t h, uint32_t codePoint) {
  return (h ^ codePoint) * kStep;
}

uint32_t Finish(uint64_t h) {
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

bool IsHigh(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes the code point of well-formed UTF-8 at `text[i]` and moves `i`
// past it; false, `i` unchanged, when the bytes there are not well-formed.
bool Decode(std::string_view text, size_t& i, uint32_t& codePoint) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    codePoint = b;
    ++i;
    return true;
  }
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

// The code point of `name` at `i`, moving `i` past it.
uint32_t Next(std::u16string_view name, size_t& i) {
  const char16_t unit = name[i++];
  if (IsHigh(unit) && i < name.size() && IsLow(name[i]))
    return 0x10000u + ((unit - 0xD800u) << 10) + (name[i++] - 0xDC00u);
  return unit;
}

} // namespace

uint32_t HashName(std::u16string_view name) {
  uint64_t h = kStart;
  for (size_t i = 0; i < name.size();)
    h = Step(h, Next(name, i));
  return Finish(h);
}

std::optional<uint32_t> HashNameUtf8(std::string_view name) {
  uint64_t h = kStart;
  for (size_t i = 0; i < name.size();) {
    uint32_t codePoint;
    if (!Decode(name, i, codePoint))
      return std::nullopt;
    h = Step(h, codePoint);
  }
  return Finish(h);
}

bool SameName(std::u16string_view name, std::string_view utf8) {
  size_t i = 0, j = 0;
  while (i < name.size() && j < utf8.size()) {
    uint32_t codePoint;
    if (!Decode(utf8, j, codePoint) || Next(name, i) != codePoint)
      return false;
  }
  return i == name.size() && j == utf8.size();
}

/*
 * Reads JSON from a text in memory, front to back, checking the grammar as the caller asks for
 * each part. A caller opens a container with BeginObject or BeginArray, then takes turns between
 * NextKey or NextItem and one read or skip of a value, until the former returns false. Between
 * calls the reader keeps its position, the offset of the last token and a flag for a container
 * just opened, but no stack of containers, so the caller must pair the calls itself. Strings are
 * views of the text, or of one scratch buffer when they hold escapes. Faults are thrown with a
 * byte offset, which Locate turns into line and column. Skim stands apart: it finds a container's
 * end by counting brackets and checks no grammar.
 */
#include "host/store/JsonReader.h"

#include "host/store/JsonBlocks.h"
#include "host/store/Utf8.h"
#include "platform/CString.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Byte classes inside a string: plain bytes run on, the others need a look.
enum : uint8_t { Plain, Quote, Backslash, Control, High };

// Built at compile time. Entries start as zero, which is Plain, so only the exceptions are set;
// 0x7F stays Plain, as JSON allows it unescaped.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c)
    t[c] = Control;
  for (int c = 0x80; c < 0x100; ++c)
    t[c] = High;
  t['"'] = Quote;
  t['\\'] = Backslash;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClasses();

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The four bytes must already be known to be hexadecimal digits: a -1 from HexValue would set
// every bit of the result. "20AC" gives 0x20AC.
uint32_t Hex4(const char* p) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k)
    v = (v << 4) | static_cast<uint32_t>(HexValue(p[k]));
  return v;
}

// Writes code point `cp` in UTF-8 at w; returns the end.
char* WriteUtf8(char* w, uint32_t cp) {
  // The lead byte's high bits tell the sequence's length, and each later byte carries six bits:
  // 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC. Surrogates are not refused here; Unescape does
  // that before it calls.
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

// Words for what stands at p, for the end of a "found ..." message. Bytes outside printable ASCII
// are shown in hexadecimal, so that a message never carries half a UTF-8 sequence.
std::string Describe(const char* p, const char* end) {
  if (p >= end)
    return "end of input";
  if (end - p >= 3 && std::string_view(p, 3) == "\xEF\xBB\xBF")
    return "a UTF-8 byte order mark (bytes EF BB BF), which a JSON file here must not have";
  // Unsigned, or a byte from 0x80 up could be negative and print with leading FFs.
  auto c = static_cast<unsigned char>(*p);
  if (c >= 0x20 && c < 0x7F)
    return std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", c);
  return std::string("byte ") + buf;
}

} // namespace

// Does not return: callers go on as if the check had passed, and Peek and the switch in ScanString
// have no other way out of their failing cases.
void JsonReader::Fail(const char* at, const std::string& message) const {
  throw JsonSyntaxError(static_cast<size_t>(at - m_begin), message);
}

// Returns the next byte that is not white space and leaves the position on it. Only the end of the
// input fails here; a stray control byte takes the slower path and is returned like any other, for
// the caller to refuse.
inline char JsonReader::Expect(const char* what) {
  // No white space byte is above ' ', and every byte above it is a token's.
  if (m_pos < m_end)
    if (const char c = *m_pos; static_cast<unsigned char>(c) > 0x20)
      return c;
  return ExpectAfterSpace(what);
}

void JsonReader::SkipSpace() {
  // Sixteen bytes at a time: an indented line's run of spaces in a step or
  // two, a single space in one.
#if defined(__SSE2__)
  while (m_end - m_pos >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_pos));
    const __m128i space = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    // Bit i is set when byte i is not white space. For a newline, four spaces and a quote the
    // lowest set bit is 5, so the position moves on by five. The test for zero must come first, as
    // counting the trailing zeros of 0 is undefined.
    const auto other = static_cast<unsigned>(_mm_movemask_epi8(space)) ^ 0xFFFFu;
    if (other != 0) {
      m_pos += __builtin_ctz(other);
      return;
    }
    m_pos += 16;
  }
#endif
  // The last bytes, fewer than sixteen, go one by one, since a whole load would read past the end
  // of the text.
  while (m_pos < m_end) {
    const char c = *m_pos;
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      return;
    ++m_pos;
  }
}

// Moves the position past white space first, so the result is where the next token starts, or the
// text's length when none is left.
size_t JsonReader::Offset() {
  SkipSpace();
  return static_cast<size_t>(m_pos - m_begin);
}

char JsonReader::ExpectAfterSpace(const char* what) {
  SkipSpace();
  if (m_pos >= m_end)
    Fail(m_pos, std::string("expected ") + what + ", found end of input");
  return *m_pos;
}

// Takes nothing but white space. The type is judged by the first byte alone: "txt" passes as Bool
// here and is refused only once ScanLiteral compares the whole word.
JsonReader::Type JsonReader::Peek() {
  char c = Expect("a value");
  m_last = static_cast<size_t>(m_pos - m_begin);
  switch (c) {
  case '{':
    return Type::Object;
  case '[':
    return Type::Array;
  case '"':
    return Type::String;
  case 't':
  case 'f':
    return Type::Bool;
  case 'n':
    return Type::Null;
  default:
    if (c == '-' || (c >= '0' && c <= '9'))
      return Type::Number;
    Fail(m_pos, "expected a value, found " + Describe(m_pos, m_end));
  }
}

void JsonReader::BeginObject() {
  if (Expect("'{'") != '{')
    Fail(m_pos, "expected '{', found " + Describe(m_pos, m_end));
  m_last = static_cast<size_t>(m_pos - m_begin);
  ++m_pos;
  // Lets the first key come without a comma. BeginArray does the same for the first item.
  m_afterOpen = true;
}

// Reads up to and including the colon, leaving the position before the value. The key is a view of
// the text, or of the scratch buffer when it holds escapes; the latter lasts only until the next
// key or string with escapes is read.
bool JsonReader::NextKey(std::string_view& key) {
  char c = Expect("a key or '}'");
  if (c == '}') {
    ++m_pos;
    // Cleared for the enclosing container too: after an empty object inside an array, the array
    // must see a comma or its own end.
    m_afterOpen = false;
    return false;
  }
  if (!m_afterOpen) {
    if (c != ',')
      Fail(m_pos, "expected ',' or '}', found " + Describe(m_pos, m_end));
    ++m_pos;
    c = Expect("a key");
  }
  m_afterOpen = false;
  // Also refuses a comma right after '{' and one right before '}', as neither is a quote.
  if (c != '"')
    Fail(m_pos, "expected a key in double quotes, found " + Describe(m_pos, m_end));
  m_last = static_cast<size_t>(m_pos - m_begin);
  size_t keyOffset = m_last;
  JsonRawString raw = ScanString();
  if (raw.m_escaped) {
    m_scratch.clear();
    // The content starts one byte after the key's opening quote, hence the + 1, so that a fault is
    // placed at the escape itself.
    Unescape(raw.m_content, m_scratch, keyOffset + 1);
    key = m_scratch;
  } else {
    key = raw.m_content;
  }
  if (Expect("':'") != ':')
    Fail(m_pos, "expected ':' after the key, found " + Describe(m_pos, m_end));
  ++m_pos;
  m_last = keyOffset;
  return true;
}

void JsonReader::BeginArray() {
  if (Expect("'['") != '[')
    Fail(m_pos, "expected '[', found " + Describe(m_pos, m_end));
  m_last = static_cast<size_t>(m_pos - m_begin);
  ++m_pos;
  m_afterOpen = true;
}

// Leaves the position at the item, which the caller must read or skip before the next call. In
// "[1,]" the second call returns true, and it is the read of the value that then fails at ']'.
bool JsonReader::NextItem() {
  char c = Expect("a value or ']'");
  if (c == ']') {
    ++m_pos;
    m_afterOpen = false;
    return false;
  }
  if (!m_afterOpen) {
    if (c != ',')
      Fail(m_pos, "expected ',' or ']', found " + Describe(m_pos, m_end));
    ++m_pos;
    Expect("a value");
  }
  m_afterOpen = false;
  m_last = static_cast<size_t>(m_pos - m_begin);
  return true;
}

// Checks a string without decoding it and returns the content between its quotes. Having passed
// here, every escape is complete and well formed, which Unescape relies on. Surrogates are not
// paired up here, so a raw read or a skip accepts a lone one.
JsonRawString JsonReader::ScanString() {
  // At the opening quote.
  const char* start = ++m_pos;
  bool escaped = false;
  const char* p = m_pos;
  for (;;) {
#if defined(__SSE2__)
    // Skip sixteen plain ASCII bytes at a time.
    while (m_end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
          _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))); // signed: also catches bytes >= 0x80
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        p += __builtin_ctz(static_cast<unsigned>(mask));
        if (*p == '"') { // most strings end before any other special byte
          m_pos = p + 1;
          return {std::string_view(start, static_cast<size_t>(p - start)), escaped};
        }
        // Another special byte: the code below deals with it, then the outer loop comes back to
        // whole blocks.
        break;
      }
      p += 16;
    }
#endif
    while (p < m_end && kClass[static_cast<unsigned char>(*p)] == Plain)
      ++p;
    // Placed at the opening quote, since the end of the text would say little about which string
    // was left open.
    if (p >= m_end)
      Fail(start - 1, "unterminated string");
    switch (kClass[static_cast<unsigned char>(*p)]) {
    case Quote: {
      m_pos = p + 1;
      return {std::string_view(start, static_cast<size_t>(p - start)), escaped};
    }
    case Backslash: {
      escaped = true;
      if (p + 1 >= m_end)
        Fail(start - 1, "unterminated string");
      char e = p[1];
      if (e == 'u') {
        // The length is tested first, so that the digits are never looked for past the end.
        if (m_end - p < 6 || HexValue(p[2]) < 0 || HexValue(p[3]) < 0 || HexValue(p[4]) < 0 ||
            HexValue(p[5]) < 0)
          Fail(p, "invalid \\u escape: expected four hexadecimal digits");
        p += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        p += 2;
      } else {
        Fail(p, "invalid escape '\\" + std::string(1, e) + "' in a string");
      }
      break;
    }
    case Control:
      Fail(p, "control character in a string (escape it)");
    case High: {
      // The length is 0 for an invalid or cut sequence, which would otherwise leave p where it is.
      size_t n = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p),
                                    reinterpret_cast<const unsigned char*>(m_end));
      if (n == 0)
        Fail(p, "invalid UTF-8 in a string");
      p += n;
      break;
    }
    default:
      ++p;
    }
  }
}

JsonRawString JsonReader::ReadRawString() {
  if (Expect("a string") != '"')
    Fail(m_pos, "expected a string, found " + Describe(m_pos, m_end));
  m_last = static_cast<size_t>(m_pos - m_begin);
  m_afterOpen = false;
  return ScanString();
}

// The result lasts like a key's: when it comes from the scratch buffer, the next string or key
// with escapes overwrites it.
std::string_view JsonReader::ReadString() {
  JsonRawString raw = ReadRawString();
  if (!raw.m_escaped)
    return raw.m_content;
  m_scratch.clear();
  Unescape(raw.m_content, m_scratch, m_last + 1);
  return m_scratch;
}

void JsonReader::ScanNumber() {
  const char* p = m_pos;
  if (p < m_end && *p == '-')
    ++p;
  if (p >= m_end || *p < '0' || *p > '9')
    Fail(m_pos, "invalid number");
  // A leading zero stands alone. In "012" the number ends after the 0, and the next call fails at
  // the 1, where it wants a comma or a closing bracket.
  if (*p == '0') {
    ++p;
  } else {
    while (p < m_end && *p >= '0' && *p <= '9')
      ++p;
  }
  if (p < m_end && *p == '.') {
    ++p;
    if (p >= m_end || *p < '0' || *p > '9')
      Fail(m_pos, "invalid number: expected a digit after '.'");
    while (p < m_end && *p >= '0' && *p <= '9')
      ++p;
  }
  if (p < m_end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < m_end && (*p == '+' || *p == '-'))
      ++p;
    if (p >= m_end || *p < '0' || *p > '9')
      Fail(m_pos, "invalid number: expected a digit in the exponent");
    while (p < m_end && *p >= '0' && *p <= '9')
      ++p;
  }
  m_pos = p;
}

int64_t JsonReader::ReadInteger() {
  if (Peek() != Type::Number)
    Fail(m_pos, "expected an integer, found " + Describe(m_pos, m_end));
  const char* start = m_pos;
  ScanNumber();
  m_afterOpen = false;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(start, m_pos, value);
  // "1.5" and "1e3" are valid numbers, but the conversion stops at the '.' or the 'e', short of
  // the scanned end, and so they are refused. A value outside 64 bits, such as
  // 9223372036854775808, fails through the error code.
  if (ec != std::errc() || end != m_pos)
    Fail(start, "expected an integer, found " + std::string(start, m_pos));
  return value;
}

// Compares only the word's own length: in "truex" the x is left for the next call to refuse.
void JsonReader::ScanLiteral(std::string_view word) {
  if (static_cast<size_t>(m_end - m_pos) < word.size() ||
      std::memcmp(m_pos, word.data(), word.size()) != 0)
    Fail(m_pos, "expected a value, found " + Describe(m_pos, m_end));
  m_pos += word.size();
}

bool JsonReader::ReadBool() {
  if (Peek() != Type::Bool)
    Fail(m_pos, "expected true or false, found " + Describe(m_pos, m_end));
  bool value = *m_pos == 't';
  ScanLiteral(value ? "true" : "false");
  m_afterOpen = false;
  return value;
}

void JsonReader::ReadNull() {
  if (Peek() != Type::Null)
    Fail(m_pos, "expected null, found " + Describe(m_pos, m_end));
  ScanLiteral("null");
  m_afterOpen = false;
}

void JsonReader::SkipValue() {
  // Iterative, so that deep nesting cannot exhaust the stack.
  std::vector<bool> open; // true: an object
  // Takes a whole scalar, or just the opening bracket of a container, which it notes in `open` for
  // the loop below to finish.
  auto readOne = [&] {
    switch (Peek()) {
    case Type::Object:
      BeginObject();
      open.push_back(true);
      break;
    case Type::Array:
      BeginArray();
      open.push_back(false);
      break;
    case Type::String:
      ReadRawString();
      break;
    case Type::Number:
      // Scanned rather than read with ReadInteger, which would refuse fractions, exponents and
      // large values that are valid here.
      ScanNumber();
      m_afterOpen = false;
      break;
    case Type::Bool:
      ReadBool();
      break;
    case Type::Null:
      ReadNull();
      break;
    }
  };
  readOne();
  while (!open.empty()) {
    std::string_view key;
    // The innermost container decides which call comes next. For {"a":[1]} the stack grows to
    // object and array, the array ends and is popped, then the object, and the empty stack ends
    // the skip.
    bool more = open.back() ? NextKey(key) : NextItem();
    if (!more) {
      open.pop_back();
      continue;
    }
    readOne();
  }
}

using namespace JsonBlocks;

namespace {

// Returns the offset just past the bracket that closes the container at `offset`, or SIZE_MAX when
// none starts there or the text ends first. Adds to `openBraces` each '{' outside strings, the
// container's own included; the sum is changed even when the end is not found. Brackets are not
// matched by kind, so "[}" counts as closed.
template <bool kWide>
[[gnu::always_inline]] inline size_t SkimWith(std::string_view text, size_t offset,
                                              size_t& openBraces) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + offset;
  if (offset >= text.size() || (*p != '{' && *p != '['))
    return SIZE_MAX;
  size_t depth = 0;
  // Carried from block to block and on into the byte loop, as a string or an escape may cross the
  // border.
  bool inString = false, escaped = false;
  // One byte at a time: blocks with a backslash, and the tail.
  auto scalar = [&](const char* stop) -> const char* {
    for (; p < stop; ++p) {
      const char c = *p;
      if (inString) {
        if (escaped)
          escaped = false;
        else if (c == '\\')
          escaped = true;
        else if (c == '"')
          inString = false;
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        openBraces += c == '{';
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0)
          return p + 1;
      }
    }
    return nullptr;
  };
  while (end - p >= 64) {
    const Masks m = MasksWith<kWide>(p);
    const uint64_t inside = StringBytes(m, inString, escaped);
    const uint64_t braces = m.m_braces & ~inside;
    const uint64_t opens = m.m_opens & ~inside;
    const uint64_t closes = m.m_closes & ~inside;
    const auto closeCount = static_cast<size_t>(CountBits<kWide>(closes));
    // Even if every closing bracket came before the opening ones, the depth would stay above zero,
    // so the container cannot end in this block and counts are enough. With depth 3, two closing
    // and four opening brackets leave 5. The first block never passes, as the depth is still 0.
    if (closeCount < depth) {
      // The difference may wrap below zero, but the unsigned sum comes out right: depth 3 with no
      // opening and two closing brackets gives 1.
      depth += static_cast<size_t>(CountBits<kWide>(opens)) - closeCount;
      openBraces += static_cast<size_t>(CountBits<kWide>(braces));
      p += 64;
      continue;
    }
    // The value may end in this block: follow its brackets in order.
    for (uint64_t marks = opens | closes; marks != 0; marks &= marks - 1) {
      const int i = __builtin_ctzll(marks);
      if (opens >> i & 1) {
        ++depth;
        openBraces += braces >> i & 1;
      } else if (--depth == 0) {
        // Returning here leaves out the braces that follow the container in the same block.
        return static_cast<size_t>(p + i + 1 - begin);
      }
    }
    p += 64;
  }
  if (const char* found = scalar(end))
    return static_cast<size_t>(found - begin);
  return SIZE_MAX;
}

size_t SkimPortably(std::string_view text, size_t offset, size_t& openBraces) {
  return SkimWith<false>(text, offset, openBraces);
}

JSON_BLOCKS_WIDE size_t SkimWide(std::string_view text, size_t offset, size_t& openBraces) {
  return SkimWith<true>(text, offset, openBraces);
}

} // namespace

size_t JsonReader::Skim(std::string_view text, size_t offset, size_t& openBraces) {
  // Both forms give the same result; the processor must be asked first, as the wide one uses
  // instructions it may lack.
  return HasWideInstructions() ? SkimWide(text, offset, openBraces)
                               : SkimPortably(text, offset, openBraces);
}

// For use after the outermost value: the other reads stop at the end of their value, so a second
// document behind the first would go unnoticed without this.
void JsonReader::ExpectEnd() {
  SkipSpace();
  if (m_pos != m_end)
    Fail(m_pos, "unexpected " + Describe(m_pos, m_end) + " after the document");
}

// Appends the decoded content to `out`, keeping what was there. The content must have passed
// ScanString and must not lie in `out`, which is resized. `baseOffset` is the place of the
// content's first byte in the text, used only to place a fault.
void JsonReader::Unescape(std::string_view content, std::string& out, size_t baseOffset) {
  // Written in place: no escape is shorter than what it stands for, so the
  // text never outgrows the room of the content's length.
  const size_t start = out.size();
  out.resize(start + content.size());
  char* w = out.data() + start;
  const char* p = content.data();
  const char* end = p + content.size();
  const auto refuse = [&](const char* at) {
    // Takes back what was appended, so that `out` is as the caller gave it when the error is
    // thrown.
    out.resize(start);
    throw JsonSyntaxError(baseOffset + static_cast<size_t>(at - content.data()),
                          "invalid \\u escape: unpaired surrogate");
  };
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes copied at a time up to the next backslash (the room
    // written ahead of w is never past the content's length).
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      const auto mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
      // All sixteen bytes were stored, but w advances only to the backslash, so the surplus is
      // overwritten by what follows or cut off at the end.
      if (mask != 0) {
        const int n = __builtin_ctz(mask);
        p += n;
        w += n;
        break;
      }
      p += 16;
      w += 16;
    }
#endif
    while (p < end && *p != '\\')
      *w++ = *p++;
    if (p >= end)
      break;
    // There is always a byte after the backslash, as ScanString refuses a string that ends in a
    // lone one.
    const char e = p[1];
    switch (e) {
    case 'b':
      *w++ = '\b';
      break;
    case 'f':
      *w++ = '\f';
      break;
    case 'n':
      *w++ = '\n';
      break;
    case 'r':
      *w++ = '\r';
      break;
    case 't':
      *w++ = '\t';
      break;
    case 'u': {
      uint32_t cp = Hex4(p + 2);
      // A low surrogate is valid only as the second half of a pair, which the branch below
      // consumes together with the first.
      if (cp >= 0xDC00 && cp <= 0xDFFF)
        refuse(p);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end - p < 12 || p[6] != '\\' || p[7] != 'u')
          refuse(p);
        const uint32_t low = Hex4(p + 8);
        if (low < 0xDC00 || low > 0xDFFF)
          refuse(p);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        p += 6;
      }
      w = WriteUtf8(w, cp);
      p += 6;
      continue;
    }
    default: // '"', '\\', '/'
      *w++ = e;
    }
    p += 2;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

// Scans from the start of the text, so the cost grows with the offset; meant for reporting a
// fault, not for each value. Only '\n' ends a line, which makes "\r\n" one break. In "a\nbc",
// offset 3 adds one to the line and one to the column.
TextPosition JsonReader::Locate(std::string_view text, size_t offset) {
  TextPosition pos;
  // An offset past the end is taken as the end.
  if (offset > text.size())
    offset = text.size();
  size_t lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.m_line;
      lineStart = i + 1;
    }
  }
  // Columns count characters: skip UTF-8 continuation bytes.
  for (size_t i = lineStart; i < offset; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
      ++pos.m_column;
  return pos;
}

/*
 * Renders strings and integers as JSON text at the end of the writer's buffer. Both String
 * overloads copy runs of plain ASCII whole and stop only at a character that needs work:
 * EscapeAscii handles the ones JSON forbids inside quotes, and the rest go out as UTF-8. Malformed
 * input is replaced by U+FFFD instead of being reported, so the closing quote is still written
 * after it.
 */
#include "host/store/JsonWriter.h"

#include "host/store/Utf8.h"

#include <charconv>

namespace {

// DEL (0x7F) passes unescaped, since JSON reserves only the characters below 0x20, the quote and
// the backslash.
constexpr bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

} // namespace

void JsonWriter::EscapeAscii(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
  case '"':
    m_out->append("\\\"");
    return;
  case '\\':
    m_out->append("\\\\");
    return;
  case '\b':
    m_out->append("\\b");
    return;
  case '\f':
    m_out->append("\\f");
    return;
  case '\n':
    m_out->append("\\n");
    return;
  case '\r':
    m_out->append("\\r");
    return;
  case '\t':
    m_out->append("\\t");
    return;
  default: {
    auto u = static_cast<unsigned char>(c);
    char buf[6] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
    m_out->append(buf, sizeof buf);
  }
  }
}

void JsonWriter::String(std::string_view utf8) {
  std::string& out = *m_out;
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80 && !NeedsEscape(*p))
      ++p;
    out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
    if (p == end)
      break;
    if (*p < 0x80) {
      EscapeAscii(static_cast<char>(*p++));
    } else if (const size_t n = Utf8SequenceLength(p, end)) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      // Bytes that are not UTF-8 (a file name from the command line) would
      // make the document unreadable: each becomes U+FFFD.
      out.append("\xEF\xBF\xBD");
      // Moving on by one byte, not more, lets a well-formed sequence that starts right after the
      // bad byte survive.
      ++p;
    }
  }
  out.push_back('"');
}

void JsonWriter::String(std::u16string_view utf16) {
  std::string& out = *m_out;
  out.push_back('"');
  size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    // Plain ASCII, nearly all of a repository's names, narrows a run at once.
    size_t run = i;
    while (run < n && utf16[run] < 0x80 && !NeedsEscape(static_cast<unsigned char>(utf16[run])))
      ++run;
    if (run > i) {
      const size_t at = out.size();
      out.resize(at + (run - i));
      for (size_t k = i; k < run; ++k)
        out[at + k - i] = static_cast<char>(utf16[k]);
      // The loop's own ++i then lands on the first character after the run.
      i = run - 1;
      continue;
    }
    uint32_t c = utf16[i];
    if (c < 0x80) {
      if (NeedsEscape(static_cast<unsigned char>(c)))
        EscapeAscii(static_cast<char>(c));
      else
        out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as
      // F0 9F 98 80.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
      // Steps over the low half, which would otherwise be taken for an unpaired surrogate.
      ++i;
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  out.push_back('"');
}

void JsonWriter::Integer(int64_t value) {
  // The longest value, the minimum of int64_t, takes 20 characters, so the conversion cannot run
  // out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  m_out->append(buf, end);
}

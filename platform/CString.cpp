/*
 * Converts text between UTF-8 bytes and UTF-16 code units, and fills numbered inserts into message
 * formats. Both directions work code point by code point and put U+FFFD in place of what can't be
 * decoded, so malformed input doesn't make a conversion fail. ToUtf8 and stream output go through
 * the string overload of AppendUtf8, which hands whatever follows the leading ASCII to the code
 * point overload.
 */
#include "platform/CString.h"

#include "platform/ResourceModule.h"

#include <ostream>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // Leaves a 20-bit value to split into two 10-bit halves: U+1F600 becomes 0xF600, giving 0xD83D
  // and 0xDE00.
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

CString CString::FromUtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // A stray continuation byte (0x80 to 0xBF) gets -1, which makes ok false below and so never
    // indexes kMin.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    char32_t cp = extra == 3 ? (b & 0x07) : extra == 2 ? (b & 0x0F) : (b & 0x1F);
    bool ok = extra > 0 && b < 0xF5;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + static_cast<size_t>(k) >= in.size()) {
        ok = false;
        break;
      }
      auto c = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (c & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond Unicode.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // For example, C0 80 decodes to 0, below the 0x80 minimum for two bytes.
    if (ok && (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      out += static_cast<char16_t>(kReplacement);
      // Only the lead byte is skipped, so a valid byte after a broken sequence survives: E2 41
      // gives U+FFFD and then A.
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return CString(std::move(out));
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  // Names are nearly always ASCII: a run of it narrows in one pass.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80)
    ++ascii;
  const size_t at = out.size();
  out.resize(at + ascii);
  for (size_t i = 0; i < ascii; ++i)
    out[at + i] = static_cast<char>(text[i]);
  for (size_t i = ascii; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate counts only with a low one right after it; the pair takes two units, hence
    // the extra step of i.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
}

std::string CString::ToUtf8() const {
  std::string out;
  out.reserve(m_text.size());
  AppendUtf8(out, m_text);
  return out;
}

bool CString::LoadString(unsigned id) {
  auto text = ResourceModule::FindString(id);
  if (!text) {
    m_text.clear();
    return false;
  }
  m_text.assign(text->begin(), text->end());
  return true;
}

void CString::FormatMessageV(std::u16string_view format, std::span<const CString> inserts) {
  std::u16string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    char16_t c = format[i];
    if (c != u'%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char16_t next = format[i + 1];
    if (next == u'%') {
      out += u'%';
      ++i;
    } else if (next == u'n') {
      out += u"\r\n";
      ++i;
    } else if (next >= u'1' && next <= u'9') {
      // A second digit is taken whenever present, so %10 means insert 10 and not insert 1 followed
      // by 0.
      size_t number = static_cast<size_t>(next - u'0');
      size_t len = 1;
      if (i + 2 < format.size() && format[i + 2] >= u'0' && format[i + 2] <= u'9') {
        number = number * 10 + static_cast<size_t>(format[i + 2] - u'0');
        len = 2;
      }
      if (number <= inserts.size()) {
        // Insert text is copied without being scanned, so a percent sign inside it stays literal.
        out += inserts[number - 1].m_text;
      } else {
        out.append(format.substr(i, len + 1));
      }
      i += len;
    } else {
      out += c;
    }
  }
  // Stored only now, since format or an insert may refer to this string's own text.
  m_text = std::move(out);
}

int CString::Find(std::u16string_view what, int start) const {
  // A negative start searches from the beginning; one past the end finds nothing.
  auto pos = m_text.find(what, static_cast<size_t>(start < 0 ? 0 : start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

std::ostream& operator<<(std::ostream& os, const CString& s) {
  return os << s.ToUtf8();
}

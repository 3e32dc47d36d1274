/*
 * Splits a dotted name into its parts, decoding quotes and escapes on the way. ParseQualifiedName
 * walks the text once with a single index, which ReadUnicodeEscape moves on as well; the code
 * points it reads are added to the part by AppendUtf8. Each breach of the syntax throws the
 * UsageError that the lambda `bad` words.
 */
#include "app/QualifiedName.h"

#include "app/Command.h"
#include "app/ShownName.h"

#include <cstdlib>

// Changes `i` and `code` only on success, so after a false return the caller still stands at the
// backslash.
bool ReadUnicodeEscape(std::string_view text, size_t& i, char32_t& code) {
  // At the backslash: \XXXX or \+XXXXXX.
  const bool longForm = i + 1 < text.size() && text[i + 1] == '+';
  const size_t digits = longForm ? 6 : 4;
  const size_t from = i + (longForm ? 2 : 1);
  if (from + digits > text.size())
    return false;
  uint32_t value = 0;
  for (size_t k = from; k < from + digits; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0)
      return false;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // Surrogates are refused even in pairs: a character above U+FFFF has to be written in the
  // six-digit form.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  code = value;
  i = from + digits;
  return true;
}

// The lead byte tells the length and each further byte carries six bits: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::vector<CString> ParseQualifiedName(std::string_view text, std::string_view option) {
  std::vector<CString> parts;
  auto bad = [&](const std::string& why) {
    return UsageError((option.empty() ? "" : std::string(option) + ": ") + "bad qualified name '" +
                      ShownName(text) + "': " + why);
  };
  size_t i = 0;
  for (;;) {
    std::string part;
    // U&"...": a quoted part with escapes, as rpadmin names writes a part
    // that holds a control character.
    const bool escapes = text.substr(i).starts_with("U&\"") || text.substr(i).starts_with("u&\"");
    // Leaves `i` on the opening quote, so both quoted forms share the loop below.
    if (escapes)
      i += 2;
    if (i < text.size() && text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size())
          throw bad("unterminated quote");
        if (text[i] == '"') {
          // A doubled quote is one quote of the part and does not end it: "a""b" gives a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (escapes && text[i] == '\\') {
          char32_t code = 0;
          if (i + 1 < text.size() && text[i + 1] == '\\') {
            part += '\\';
            i += 2;
          } else if (ReadUnicodeEscape(text, i, code)) {
            AppendUtf8(part, code);
          } else {
            throw bad("in U&\"...\" a backslash starts \\XXXX, \\+XXXXXX or \\\\");
          }
          continue;
        }
        part += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != '.') {
        char c = text[i];
        if (c == '"' || c == ' ' || c == '\t')
          throw bad("quote a part that holds a quote or a space");
        part += c;
        ++i;
      }
    }
    // Catches empty text, "" and two dots in a row.
    if (part.empty())
      throw bad("empty part");
    parts.push_back(CString::FromUtf8(part));
    if (i == text.size())
      return parts;
    if (text[i] != '.')
      throw bad("expected '.' after a quoted part");
    // After a trailing dot `i` equals the size, which substr accepts; the next round then finds an
    // empty part and throws.
    ++i;
  }
}

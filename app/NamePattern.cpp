/*
 * Turns a dotted name glob into one list of elements per part and matches names against it part by
 * part. Parse settles for each character whether it is literal or a wildcard, so matching never
 * deals with quotes or escapes. Matches compares the part counts and passes each part to
 * MatchesPart, which first turns the UTF-16 name into code points, so that `?` takes a whole
 * character and not half of a surrogate pair.
 */
#include "app/NamePattern.h"

#include "app/Command.h"
#include "app/QualifiedName.h"
#include "app/ShownName.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

// U16_NEXT itself moves `i` on by one or two units, so the loop has no step and text.size() is an
// upper bound for the reserve. An unpaired surrogate is kept as its own value.
std::u32string CodePoints(std::u16string_view text) {
  std::u32string points;
  points.reserve(text.size());
  for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n;) {
    UChar32 c;
    U16_NEXT(text.data(), i, n, c);
    points.push_back(static_cast<char32_t>(c));
  }
  return points;
}

} // namespace

NamePattern NamePattern::Parse(std::string_view text) {
  NamePattern pattern;
  pattern.m_text = std::string(text);
  auto bad = [&](const std::string& why) {
    return UsageError("bad name pattern '" + ShownName(text) + "': " + why);
  };
  const int32_t n = static_cast<int32_t>(text.size());
  auto next = [&](int32_t& i) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0)
      throw bad("not UTF-8");
    return static_cast<char32_t>(c);
  };
  int32_t i = 0;
  for (;;) {
    std::vector<Element> part;
    // One character of a part, with its escape; `end` says where the part stops.
    auto take = [&](auto&& end) {
      while (i < n && !end()) {
        char32_t c = next(i);
        // `a\*` gives the literals `a` and `*`; in `a\b`, or at the end of the text, the backslash
        // is pushed as itself.
        if (c == U'\\' && i < n && (text[i] == '*' || text[i] == '?' || text[i] == '\\')) {
          part.push_back({Kind::Char, static_cast<char32_t>(text[i++])});
          continue;
        }
        part.push_back({c == U'*' ? Kind::Any : c == U'?' ? Kind::One : Kind::Char, c});
      }
    };
    // U&"...": escapes as in a qualified name (\XXXX, \+XXXXXX, \\), and
    // \* and \? for the characters themselves.
    const std::string_view rest = text.substr(static_cast<size_t>(i));
    // The quote is part of the test: U&x without one is read as a plain part.
    const bool escapes = rest.starts_with("U&\"") || rest.starts_with("u&\"");
    if (escapes)
      i += 2;
    if (i < n && text[i] == '"') {
      ++i;
      for (;;) {
        if (escapes) {
          while (i < n && text[i] != '"') {
            if (text[i] != '\\') {
              const char32_t c = next(i);
              part.push_back({c == U'*' ? Kind::Any : c == U'?' ? Kind::One : Kind::Char, c});
              continue;
            }
            if (i + 1 < n && (text[i + 1] == '\\' || text[i + 1] == '*' || text[i + 1] == '?')) {
              part.push_back({Kind::Char, static_cast<char32_t>(text[i + 1])});
              i += 2;
              continue;
            }
            size_t at = static_cast<size_t>(i);
            char32_t code = 0;
            if (!ReadUnicodeEscape(text, at, code))
              throw bad("in U&\"...\" a backslash starts \\XXXX, \\+XXXXXX, \\\\, \\* or \\?");
            i = static_cast<int32_t>(at);
            part.push_back({Kind::Char, code});
          }
        } else {
          take([&] { return text[i] == '"'; });
        }
        if (i >= n)
          throw bad("unterminated quote");
        // A doubled quote is one literal quote and the part goes on: `"a""b"` gives a, ", b.
        if (i + 1 < n && text[i + 1] == '"') {
          part.push_back({Kind::Char, U'"'});
          i += 2;
          continue;
        }
        ++i;
        break;
      }
    } else {
      take([&] {
        if (text[i] == '"' || text[i] == ' ' || text[i] == '\t')
          throw bad("quote a part that holds a quote or a space");
        return text[i] == '.';
      });
    }
    // Catches an empty text, a bare `""`, and a trailing dot, after which `i` already equals `n`.
    if (part.empty())
      throw bad("empty part");
    pattern.m_parts.push_back(std::move(part));
    if (i == n)
      return pattern;
    if (text[i] != '.')
      throw bad("expected '.' after a quoted part");
    ++i;
  }
}

// The kinds are not looked at: a wildcard would come out as a plain `*` or `?`, so ask
// HasWildcards first.
std::vector<CString> NamePattern::LiteralParts() const {
  std::vector<CString> parts;
  for (const auto& part : m_parts) {
    std::string text;
    for (const Element& e : part)
      AppendUtf8(text, e.m_char);
    parts.push_back(CString::FromUtf8(text));
  }
  return parts;
}

bool NamePattern::HasWildcards() const {
  for (const auto& part : m_parts)
    for (const Element& e : part)
      if (e.m_kind != Kind::Char)
        return true;
  return false;
}

bool NamePattern::MatchesPart(size_t index, std::u16string_view name) const {
  const std::vector<Element>& p = m_parts[index];
  const std::u32string s = CodePoints(name);
  // Greedy matching that goes back to the last `*` on a mismatch.
  size_t pi = 0, si = 0, star = std::u32string::npos, resume = 0;
  // For `*ab` on `aab`, the star first takes nothing and `a` matches, then `b` meets the second
  // `a`. The scan returns to just after the star with `resume` raised to 1, and `ab` matches from
  // there.
  while (si < s.size()) {
    if (pi < p.size() && p[pi].m_kind == Kind::Any) {
      star = pi++;
      resume = si;
    } else if (pi < p.size() && (p[pi].m_kind == Kind::One ||
                                 (p[pi].m_kind == Kind::Char && p[pi].m_char == s[si]))) {
      ++pi;
      ++si;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  // The name is used up; only stars may remain, since they can match nothing.
  while (pi < p.size() && p[pi].m_kind == Kind::Any)
    ++pi;
  return pi == p.size();
}

bool NamePattern::Matches(std::span<const CString> parts) const {
  // Equal counts also keep `i` within m_parts, which MatchesPart does not check.
  if (parts.size() != m_parts.size())
    return false;
  for (size_t i = 0; i < parts.size(); ++i)
    if (!MatchesPart(i, parts[i].View()))
      return false;
  return true;
}

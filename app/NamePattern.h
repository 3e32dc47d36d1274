#ifndef APP_NAMEPATTERN_H
#define APP_NAMEPATTERN_H

#include "platform/CString.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

/// A glob over qualified names, such as `"Sales Analysis"."Orders".*`. It is
/// written like a qualified name (parts joined by dots, each quoted or
/// plain) and matches part by part: a name matches when it has as many parts
/// and each part matches. In a part, quoted or plain, `*` stands for any run
/// of characters (none included) and `?` for exactly one character; neither
/// reaches across a dot between parts. A backslash before `*`, `?` or `\`
/// makes it an ordinary character; other backslashes are themselves. A part
/// may also be U&"..." as in a qualified name (QualifiedName.h), where
/// `\*` and `\?` are the characters themselves too.
/// Characters compare exactly, as names are looked up.
class NamePattern {
public:
  /// Parses `text`; bad text throws UsageError.
  static NamePattern Parse(std::string_view text);

  size_t GetPartCount() const { return m_parts.size(); }
  /// Whether any part holds a wildcard (else the pattern is one name).
  bool HasWildcards() const;
  /// The parts of a pattern without wildcards: the one name it matches,
  /// its escapes undone.
  std::vector<CString> LiteralParts() const;
  /// Whether part `i` of the pattern matches `name`.
  bool MatchesPart(size_t i, std::u16string_view name) const;
  /// Whether the name made of `parts` matches.
  bool Matches(std::span<const CString> parts) const;
  /// The text the pattern was parsed from.
  const std::string& GetText() const { return m_text; }

private:
  enum class Kind : char { Char, Any, One };
  struct Element {
    Kind m_kind;
    char32_t m_char;
  };
  std::string m_text;
  std::vector<std::vector<Element>> m_parts;
};

#endif

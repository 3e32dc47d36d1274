#ifndef PLATFORM_CSTRING_H
#define PLATFORM_CSTRING_H

#include <compare>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

/// A wide string of UTF-16 code units. Comparison is by code unit value;
/// conversion to UTF-8 happens only at files and terminals.
class CString {
public:
  CString() = default;
  CString(const char16_t* text) : m_text(text ? text : u"") {}
  CString(std::u16string text) : m_text(std::move(text)) {}
  explicit CString(std::u16string_view text) : m_text(text) {}

  /// Decodes UTF-8; invalid sequences become U+FFFD.
  static CString FromUtf8(std::string_view utf8);
  /// Encodes as UTF-8; unpaired surrogates become U+FFFD.
  std::string ToUtf8() const;

  /// Loads string `id` of the resource module. Returns false, leaving the
  /// string empty, when the module has no such string.
  bool LoadString(unsigned id);

  /// Replaces the content by `format` with its positional inserts filled:
  /// %1 to %99 take inserts[0] to inserts[98], %% gives a percent sign and
  /// %n a line break (CR LF). An insert number beyond `inserts` stays as is.
  void FormatMessageV(std::u16string_view format, std::span<const CString> inserts);
  template <class... Inserts> void FormatMessage(const CString& format, const Inserts&... inserts) {
    const CString list[] = {CString(inserts)..., CString()};
    FormatMessageV(format.m_text, std::span<const CString>(list, sizeof...(Inserts)));
  }
  /// As above, with the format loaded as string `formatId` of the resource module.
  template <class... Inserts> void FormatMessage(unsigned formatId, const Inserts&... inserts) {
    CString format;
    format.LoadString(formatId);
    FormatMessage(format, inserts...);
  }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  const char16_t* GetString() const { return m_text.c_str(); }
  operator const char16_t*() const { return m_text.c_str(); }
  const std::u16string& Str() const { return m_text; }
  std::u16string_view View() const { return m_text; }
  char16_t operator[](int i) const { return m_text[static_cast<size_t>(i)]; }
  int Find(std::u16string_view what, int start = 0) const;

  CString& operator+=(const CString& s) {
    m_text += s.m_text;
    return *this;
  }
  CString& operator+=(const char16_t* s) {
    m_text += s;
    return *this;
  }
  CString& operator+=(char16_t c) {
    m_text += c;
    return *this;
  }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, const char16_t* b) { return a += b; }

  friend bool operator==(const CString& a, const CString& b) = default;
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return a.m_text <=> b.m_text;
  }
  friend bool operator==(const CString& a, const char16_t* b) { return a.m_text == b; }

private:
  std::u16string m_text;
};

/// Appends the UTF-8 encoding of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);
/// Appends UTF-16 `text` encoded as UTF-8; unpaired surrogates become U+FFFD.
void AppendUtf8(std::string& out, std::u16string_view text);

/// Prints as UTF-8 (for diagnostics and test output).
std::ostream& operator<<(std::ostream& os, const CString& s);

#endif

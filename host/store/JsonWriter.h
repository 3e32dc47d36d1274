#ifndef HOST_STORE_JSONWRITER_H
#define HOST_STORE_JSONWRITER_H

#include <cstdint>
#include <string>
#include <string_view>

/// Appends JSON text to one growing buffer. Strings are escaped the same way
/// every time (quote, backslash and control characters only; other
/// characters as UTF-8), so equal content always gives equal bytes.
class JsonWriter {
public:
  explicit JsonWriter(std::string& out) : m_out(&out) {}

  /// Appends text as it is (punctuation, indentation).
  void Raw(std::string_view text) { m_out->append(text); }
  void Raw(char c) { m_out->push_back(c); }
  /// Appends a quoted, escaped string from UTF-8.
  void String(std::string_view utf8);
  /// Appends a quoted, escaped string from UTF-16; an unpaired surrogate
  /// becomes U+FFFD.
  void String(std::u16string_view utf16);
  void Integer(int64_t value);
  /// Appends a newline and `depth` levels of two-space indentation.
  void NewLine(int depth) {
    m_out->push_back('\n');
    m_out->append(static_cast<size_t>(depth) * 2, ' ');
  }

  std::string& Buffer() { return *m_out; }

private:
  void EscapeAscii(char c);
  std::string* m_out;
};

#endif

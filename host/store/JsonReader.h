#ifndef HOST_STORE_JSONREADER_H
#define HOST_STORE_JSONREADER_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

/// A string value as it stands in the text: its content between the quotes,
/// already checked, and whether it holds escapes that Unescape must resolve.
struct JsonRawString {
  std::string_view m_content;
  bool m_escaped = false;
};

/// A syntax error at a byte offset of the text.
class JsonSyntaxError : public std::runtime_error {
public:
  JsonSyntaxError(size_t offset, const std::string& message)
      : std::runtime_error(message), m_offset(offset) {}
  size_t GetOffset() const { return m_offset; }

private:
  size_t m_offset;
};

/// A 1-based line and column (in characters) of a place in a text.
struct TextPosition {
  size_t m_line = 1;
  size_t m_column = 1;
};

/// A pull reader over a JSON text held in memory. The caller says what it
/// expects next (an object, a key, a string...) and the reader checks it in a
/// single pass, without building a tree. Strings come back as views into the
/// text when they hold no escapes, otherwise unescaped into a scratch buffer
/// that the next read reuses. Every failure throws JsonSyntaxError.
class JsonReader {
public:
  enum class Type { Object, Array, String, Number, Bool, Null };

  explicit JsonReader(std::string_view text)
      : m_begin(text.data()), m_pos(text.data()), m_end(text.data() + text.size()) {}

  /// The type of the next value, without reading it.
  Type Peek();
  /// Reads the opening brace of an object.
  void BeginObject();
  /// Reads the next key of the current object and its colon; false (and the
  /// closing brace read) when the object ends.
  bool NextKey(std::string_view& key);
  /// Reads the opening bracket of an array.
  void BeginArray();
  /// Moves to the next item of the current array; false (and the closing
  /// bracket read) when the array ends.
  bool NextItem();
  /// Reads a string value, unescaped.
  std::string_view ReadString();
  /// Reads a string value, checked but left escaped.
  JsonRawString ReadRawString();
  /// Reads an integer value that fits in 64 bits.
  int64_t ReadInteger();
  bool ReadBool();
  void ReadNull();
  /// Reads and discards the next value, whatever it is.
  void SkipValue();
  /// Checks that only white space follows.
  void ExpectEnd();
  /// Moves to `offset` of the text, as if the value before it had just been
  /// read, or with `atFirstItem` an array's opening bracket (for readers that
  /// skipped ahead with Skim, or start inside an array).
  void Seek(size_t offset, bool atFirstItem = false) {
    m_pos = m_begin + offset;
    m_afterOpen = atFirstItem;
  }
  /// The offset just past what was read last.
  size_t Position() const { return static_cast<size_t>(m_pos - m_begin); }

  /// The offset just past the object or array that opens at `offset`, found
  /// by matching brackets outside strings without checking anything else;
  /// `openBraces` counts the objects opened on the way (that one included).
  /// Returns SIZE_MAX when the text ends first. Much faster than SkipValue;
  /// the text found must still be read to know that it is valid.
  static size_t Skim(std::string_view text, size_t offset, size_t& openBraces);

  /// The offset of the next token (after white space), or of the value just
  /// begun by the last Peek.
  size_t Offset();
  /// The offset of the start of the last value or key read.
  size_t LastOffset() const { return m_last; }

  /// Appends the unescaped form of checked string content to `out`. An
  /// unpaired surrogate escape throws JsonSyntaxError at `baseOffset` plus its
  /// place in `content`.
  static void Unescape(std::string_view content, std::string& out, size_t baseOffset = 0);
  /// A place in the text to come back to with Rewind (for looking ahead).
  struct Mark {
    const char* m_pos;
    size_t m_last;
    bool m_afterOpen;
  };
  Mark GetMark() const { return {m_pos, m_last, m_afterOpen}; }
  void Rewind(const Mark& mark) {
    m_pos = mark.m_pos;
    m_last = mark.m_last;
    m_afterOpen = mark.m_afterOpen;
  }

  /// The line and column of `offset` in `text`.
  static TextPosition Locate(std::string_view text, size_t offset);

private:
  [[noreturn]] void Fail(const char* at, const std::string& message) const;
  void SkipSpace();
  char Expect(const char* what);
  char ExpectAfterSpace(const char* what);
  JsonRawString ScanString();
  void ScanNumber();
  void ScanLiteral(std::string_view word);

  const char* m_begin;
  const char* m_pos;
  const char* m_end;
  size_t m_last = 0;
  bool m_afterOpen = false; // the last token read was '{' or '['
  std::string m_scratch;
};

#endif

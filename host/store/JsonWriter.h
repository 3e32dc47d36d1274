#ifndef HOST_STORE_JSONWRITER_H
#define HOST_STORE_JSONWRITER_H

#include <cstdint>
#include <string>
#include <string_view>

/// Appends JSON text to one growing buffer: the one JSON writer of the
/// project (repository files, reports, scripts). Strings are escaped the same
/// way every time (quote, backslash and control characters only; other
/// characters as UTF-8), so equal content always gives equal bytes. Objects
/// and arrays are written through JsonBlock; the primitives below serve text
/// rendered in pieces (several threads, each a run of an array's items).
class JsonWriter {
public:
  explicit JsonWriter(std::string& out) : m_out(&out) {}

  /// Appends text as it is (punctuation, indentation).
  void Raw(std::string_view text) { m_out->append(text); }
  void Raw(char c) { m_out->push_back(c); }
  /// Appends a quoted, escaped string from UTF-8; each byte that does not
  /// belong to a well-formed sequence becomes U+FFFD, so that the document
  /// stays valid whatever the text (a file name, say) holds.
  void String(std::string_view utf8);
  /// Appends a quoted, escaped string from UTF-16; an unpaired surrogate
  /// becomes U+FFFD.
  void String(std::u16string_view utf16);
  void Integer(int64_t value);
  void Bool(bool value) { m_out->append(value ? "true" : "false"); }
  void Null() { m_out->append("null"); }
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

/// One JSON object or array being written: the commas, line breaks and
/// indentation between its members. `Lines` puts each member on a line of its
/// own, one level deeper than `depth` (the level of the line the block opens
/// on), and closes on a line at `depth`; `Inline` keeps the block on one line
/// (`{"a": 1, "b": [1, 2]}`). An empty block is `{}` or `[]`. After Key or
/// Item, write exactly one value (a primitive, or a nested block at
/// ChildDepth()); End closes the block.
class JsonBlock {
public:
  enum class Layout : uint8_t { Lines, Inline };

  static JsonBlock Object(JsonWriter& w, int depth, Layout layout = Layout::Lines) {
    return JsonBlock(w, '{', depth, layout);
  }
  static JsonBlock Array(JsonWriter& w, int depth, Layout layout = Layout::Lines) {
    return JsonBlock(w, '[', depth, layout);
  }

  /// Starts the next member of an object: `"key": `.
  JsonWriter& Key(std::string_view key) {
    Separate();
    return Name(key);
  }
  /// Starts the next member of an object on the line of the one before:
  /// `, "key": ` (for short members that belong together).
  JsonWriter& SameLineKey(std::string_view key) {
    if (m_count++ > 0)
      m_w->Raw(", ");
    return Name(key);
  }
  /// Starts the next item of an array.
  JsonWriter& Item() {
    Separate();
    return *m_w;
  }
  /// The depth to open a block at that is this block's member or item.
  int ChildDepth() const { return m_layout == Layout::Lines ? m_depth + 1 : m_depth; }
  size_t Count() const { return m_count; }
  JsonWriter& Json() const { return *m_w; }
  void End() {
    if (m_layout == Layout::Lines && m_count > 0)
      m_w->NewLine(m_depth);
    m_w->Raw(m_open == '{' ? '}' : ']');
  }

private:
  JsonBlock(JsonWriter& w, char open, int depth, Layout layout)
      : m_w(&w), m_depth(depth), m_layout(layout), m_open(open) {
    m_w->Raw(open);
  }
  void Separate() {
    if (m_count++ > 0)
      m_w->Raw(m_layout == Layout::Lines ? "," : ", ");
    if (m_layout == Layout::Lines)
      m_w->NewLine(m_depth + 1);
  }
  JsonWriter& Name(std::string_view key) {
    m_w->String(key);
    m_w->Raw(": ");
    return *m_w;
  }

  JsonWriter* m_w;
  size_t m_count = 0;
  int m_depth;
  Layout m_layout;
  char m_open;
};

#endif

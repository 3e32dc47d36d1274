#ifndef APP_JSONDOCUMENTREADER_H
#define APP_JSONDOCUMENTREADER_H

#include "host/store/JsonReader.h"

#include <functional>
#include <string>
#include <string_view>

/// What the readers of rpadmin's own JSON files (plans, reports, scripts)
/// share: errors that name the file, line and column, and the typed reads of
/// arrays and strings. `Error` is what Fail throws.
template <class Error> class JsonDocumentReader {
protected:
  JsonDocumentReader(std::string_view text, std::string_view fileName)
      : m_text(text), m_file(fileName), m_json(text) {}

  /// Throws `Error`: "FILE:LINE:COLUMN: ", the context (the item being
  /// read, when the reader says so), then `message`.
  [[noreturn]] void Fail(size_t offset, const std::string& message) const {
    const TextPosition at = JsonReader::Locate(m_text, offset);
    throw Error(std::string(m_file) + ":" + std::to_string(at.m_line) + ":" +
                std::to_string(at.m_column) + ": " + m_context + message);
  }

  void Array(const std::function<void()>& item) {
    if (m_json.Peek() != JsonReader::Type::Array)
      Fail(m_json.Offset(), "expected an array");
    m_json.BeginArray();
    while (m_json.NextItem())
      item();
  }
  std::string String() {
    if (m_json.Peek() != JsonReader::Type::String)
      Fail(m_json.Offset(), "expected a string");
    return std::string(m_json.ReadString());
  }

  std::string_view m_text;
  std::string_view m_file;
  JsonReader m_json;
  std::string m_context; ///< said before each message, such as "step 2: "
};

#endif

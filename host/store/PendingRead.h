#ifndef HOST_STORE_PENDINGREAD_H
#define HOST_STORE_PENDINGREAD_H

// What the parts of the repository reader hand one another: strings of the
// text left escaped, the references read but not yet resolved, and faults
// before they are placed in the text.

#include "host/model/Business.h"
#include "host/store/JsonReader.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A string of the text, left escaped: its opening quote's offset and content.
struct RawText {
  uint64_t m_offset = 0; // of the opening quote
  uint32_t m_length = 0;
  bool m_escaped = false;
  bool m_present = false;
};

// The content of `raw` in `text`, escapes left in.
inline std::string_view Content(std::string_view text, const RawText& raw) {
  return text.substr(raw.m_offset + 1, raw.m_length);
}

// The content of `raw` in `text`, unescaped.
inline std::string Unescaped(std::string_view text, const RawText& raw) {
  std::string out;
  JsonReader::Unescape(Content(text, raw), out, raw.m_offset + 1);
  return out;
}

// A structural reference: an array of name parts.
struct PendingRef {
  uint64_t m_offset = 0; // of '['
  uint32_t m_first = 0;  // into PendingLists::m_parts
  uint32_t m_count = 0;
};

struct PendingJoin {
  PendingRef m_from;
  PendingRef m_to;
};

struct PendingMapping {
  RawText m_column;
  RawText m_expr;
  AAttribute* m_attribute = nullptr;
};

struct PendingSource {
  ALogicalTableSource* m_source = nullptr;
  ALogicalTable* m_table = nullptr;
  uint32_t m_model = 0, m_logicalTable = 0, m_index = 0; // places in the document
  uint32_t m_firstTable = 0, m_tableCount = 0;           // into m_tableRefs
  uint32_t m_firstMapping = 0, m_mappingCount = 0;       // into m_mappings
  RawText m_filter;
  uint64_t m_textBegin = 0, m_textEnd = 0; // the source's object in the text
};

// What the grammar walk read for the reference resolver: the references of
// joins and sources, by their names' parts, and where they resolved to.
struct PendingLists {
  std::vector<RawText> m_parts;
  std::vector<PendingJoin> m_joins;
  std::vector<ARpObject*> m_joinEnds; // from and to of each join; null: not found
  std::vector<PendingRef> m_tableRefs;
  std::vector<PendingMapping> m_mappings;
  std::vector<PendingSource> m_sources;
  std::vector<VoidID> m_tableIds;          // resolved m_tableRefs, same indices
  size_t m_joinsBegin = 0, m_joinsEnd = 0; // the joins' array in the text
};

// A fault found while reading, before it is placed in the text. The grammar
// walk throws it; the other parts return it.
struct Fault {
  uint64_t m_offset = 0;
  std::string m_path;
  std::string m_reason;
};

// "key[i]", a step of a fault's path.
inline std::string Index(std::string_view key, size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

// The UTF-16 form of well-formed UTF-8 `text`, into `out`; names are
// nearly always ASCII, which widens byte by byte.
inline void ToUtf16(std::string_view text, std::u16string& out) {
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      out = CString::FromUtf8(text).Str();
      return;
    }
    out[i] = c;
  }
}

// Expressions kept as written, from every thread of a read.
struct Notes {
  std::mutex m_mutex;
  std::vector<Fault> m_list;
  void Add(Fault note) {
    std::lock_guard lock(m_mutex);
    m_list.push_back(std::move(note));
  }
};

#endif

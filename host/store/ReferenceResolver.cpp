#include "host/store/ReferenceResolver.h"

#include "host/logic/AdminApplLogic.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/NameHash.h"
#include "host/model/Parallel.h"

#include <algorithm>
#include <exception>

namespace {

// The child of a few named `name`, found by reading them in a row: the
// children of one parent lie together in memory, which costs less than the
// scattered reads of a probe of the name index. Null when there are many, or
// none has the name. The last characters are compared first: siblings' names
// are often alike up to a number at their end.
template <class T> T* FindAmongFew(BinaryRelIter<T> children, std::u16string_view name) {
  for (const Ref<T>& child : children) {
    const std::u16string_view other = child->GetNameView();
    if (other.size() == name.size() && (name.empty() || other.back() == name.back()) &&
        other == name)
      return child.Get();
  }
  return nullptr;
}
constexpr size_t kFewChildren = 32;

// Whether `name` and `utf8` are the same name. A UTF-8 name takes as many
// bytes as its UTF-16 form's units only when it is ASCII, which is then
// compared unit by unit, and never fewer.
inline bool EqualNames(std::u16string_view name, std::string_view utf8) {
  if (name.size() > utf8.size())
    return false;
  if (name.size() != utf8.size())
    return SameName(name, utf8);
  for (size_t i = name.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80 || name[i] != c)
      return false;
  }
  return true;
}

// The physical object named `name` (UTF-8) in `parent` (null: a database).
// A table's few columns are compared in a row, its many looked up in UTF-16,
// widened into `scratch`; other names are looked up by their UTF-8 form's
// hash, without widening.
ARpObject* FindPhysical(const ACRepository& repository, const ARpObject* parent,
                        std::string_view name, std::u16string& scratch) {
  if (!parent || !TypeCode::IsTable(parent->GetID().GetTypeID()))
    return repository.FindPhysical(parent, name);
  auto columns = static_cast<const ATable*>(parent)->GetColumns();
  if (columns.Size() <= kFewChildren) {
    for (const Ref<AColumn>& column : columns)
      if (EqualNames(column->GetNameView(), name))
        return column.Get();
    return nullptr;
  }
  ToUtf16(name, scratch);
  return repository.FindPhysical(parent, std::u16string_view(scratch));
}

// The offset in raw (escaped) string content of the byte at `offset` of its
// unescaped text.
size_t RawOffset(std::string_view raw, size_t offset) {
  size_t i = 0, out = 0;
  while (i < raw.size() && out < offset) {
    if (raw[i] != '\\') {
      ++i;
      ++out;
      continue;
    }
    if (raw[i + 1] != 'u') {
      i += 2;
      ++out;
      continue;
    }
    // \uXXXX (maybe a pair) stands for 1 to 4 bytes.
    std::string decoded;
    size_t len = (i + 12 <= raw.size() && raw[i + 6] == '\\' && raw[i + 7] == 'u') ? 12 : 6;
    try {
      JsonReader::Unescape(raw.substr(i, len), decoded);
    } catch (const JsonSyntaxError&) {
      len = 6;
      decoded = "?";
    }
    if (len == 12 && decoded.size() < 4) {
      len = 6;
      decoded.clear();
      JsonReader::Unescape(raw.substr(i, 6), decoded);
    }
    i += len;
    out += decoded.size();
  }
  return i;
}

std::string SourcePath(const PendingSource& s) {
  return Index("models", s.m_model) + "." + Index("tables", s.m_logicalTable) + "." +
         Index("sources", s.m_index);
}

} // namespace

// The objects the last reference resolved through, level by level, so that
// a run of references into the same table looks up only what differs.
struct ReferenceResolver::ResolvedPrefix {
  static constexpr uint32_t kLevels = 4;
  const RawText* m_parts[kLevels] = {};
  ARpObject* m_objects[kLevels] = {};
  uint32_t m_count = 0;
};

// The same for the references in expressions, by their unquoted parts; one
// per parsing thread.
struct ReferenceResolver::ResolvedNames {
  static constexpr size_t kLevels = 4;
  std::string m_parts[kLevels];
  const ARpObject* m_objects[kLevels] = {};
  size_t m_count = 0;
  std::u16string m_scratch;
  // The tables of the source whose expressions are parsed: most references
  // are to a column of one of them.
  const ARpObject* const* m_tables = nullptr;
  uint32_t m_tableCount = 0;
};

ReferenceResolver::ReferenceResolver(std::string_view text, ACRepository& repository,
                                     PendingLists& pending, const TextReleaser& release,
                                     Notes* notes, bool alone)
    : m_text(text), m_repository(repository), m_pending(pending), m_release(release),
      m_notes(notes), m_alone(alone) {}

ARpObject* ReferenceResolver::Resolve(const PendingRef& ref, ResolvedPrefix& prefix,
                                      std::u16string& scratch) const {
  const ARpObject* parent = nullptr;
  ARpObject* object = nullptr;
  bool same = true; // every part so far as in the last reference
  for (uint32_t i = 0; i < ref.m_count; ++i) {
    const RawText& part = m_pending.m_parts[ref.m_first + i];
    same = same && i < prefix.m_count && prefix.m_parts[i]->m_escaped == part.m_escaped &&
           Content(*prefix.m_parts[i]) == Content(part);
    if (same) {
      object = prefix.m_objects[i];
    } else {
      std::string unescaped;
      std::string_view text = Content(part);
      if (part.m_escaped)
        text = unescaped = Unescaped(part);
      object = FindPhysical(m_repository, parent, text, scratch);
      if (i < ResolvedPrefix::kLevels) {
        prefix.m_parts[i] = &part;
        prefix.m_objects[i] = object;
        prefix.m_count = object ? i + 1 : i;
      }
    }
    if (!object)
      return nullptr;
    parent = object;
  }
  return object;
}

std::string ReferenceResolver::QuotedName(const PendingRef& ref) const {
  std::string out;
  for (uint32_t i = 0; i < ref.m_count; ++i) {
    const RawText& part = m_pending.m_parts[ref.m_first + i];
    std::string name = part.m_escaped ? Unescaped(part) : std::string(Content(part));
    if (i > 0)
      out += '.';
    out += '"';
    for (char c : name) {
      if (c == '"')
        out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

template <class Work>
std::optional<Fault> ReferenceResolver::InParallel(size_t n, size_t minRun, Work&& work) const {
  size_t parts = std::min(Parallel::Cores(), std::max<size_t>(1, n / minRun));
  if (m_alone)
    parts = 1;
  std::vector<std::optional<Fault>> faults(parts);
  std::vector<std::exception_ptr> errors(parts);
  Parallel::ForEach(parts, parts, [&](size_t t) {
    try {
      faults[t] = work(n * t / parts, n * (t + 1) / parts);
    } catch (const JsonSyntaxError& e) {
      faults[t] = Fault{e.GetOffset(), "", e.what()};
    } catch (...) {
      errors[t] = std::current_exception();
    }
  });
  for (size_t t = 0; t < parts; ++t) {
    if (faults[t])
      return faults[t];
    if (errors[t])
      std::rethrow_exception(errors[t]);
  }
  return std::nullopt;
}

void ReferenceResolver::LookUpJoinEnds() {
  // On every core; a missing end is left null for MakeJoins to report.
  const size_t n = m_pending.m_joins.size();
  m_pending.m_joinEnds.assign(2 * n, nullptr);
  (void)InParallel(n, 1024, [&](size_t begin, size_t end) -> std::optional<Fault> {
    ResolvedPrefix prefixes[2];
    std::u16string scratch;
    for (size_t i = begin; i < end; ++i) {
      m_pending.m_joinEnds[2 * i] = Resolve(m_pending.m_joins[i].m_from, prefixes[0], scratch);
      m_pending.m_joinEnds[2 * i + 1] = Resolve(m_pending.m_joins[i].m_to, prefixes[1], scratch);
    }
    return std::nullopt;
  });
}

std::optional<Fault> ReferenceResolver::JoinEndFault(size_t join) const {
  for (size_t e = 0; e < 2; ++e) {
    const PendingRef& ref = e == 0 ? m_pending.m_joins[join].m_from : m_pending.m_joins[join].m_to;
    auto path = [&] { return Index("joins", join) + (e == 0 ? ".from" : ".to"); };
    const ARpObject* object = m_pending.m_joinEnds[2 * join + e];
    if (!object)
      return Fault{ref.m_offset, path(), "unknown object " + QuotedName(ref)};
    if (!TypeCode::IsColumn(object->GetID().GetTypeID()))
      return Fault{ref.m_offset, path(), "not a physical column: " + QuotedName(ref)};
  }
  return std::nullopt;
}

std::optional<std::pair<size_t, Fault>> ReferenceResolver::FirstJoinEndFault() const {
  for (size_t i = 0; i < m_pending.m_joins.size(); ++i)
    if (auto fault = JoinEndFault(i))
      return std::pair{i, std::move(*fault)};
  return std::nullopt;
}

void ReferenceResolver::CheckJoinEnds() {
  LookUpJoinEnds();
  m_joinFault = FirstJoinEndFault();
  m_joinEndsChecked = true;
}

std::optional<Fault> ReferenceResolver::MakeJoins() {
  // The ends looked up, the joins are checked and added one by one in
  // document order.
  if (m_joinsMade)
    return std::nullopt;
  const size_t n = m_pending.m_joins.size();
  if (!m_joinEndsChecked) {
    if (m_pending.m_joinEnds.size() != 2 * n)
      LookUpJoinEnds();
    m_joinFault = FirstJoinEndFault();
  }
  for (size_t i = 0; i < n; ++i) {
    const PendingJoin& j = m_pending.m_joins[i];
    if (m_joinFault && m_joinFault->first == i)
      return m_joinFault->second;
    Ref<AColumn> columns[2];
    for (size_t e = 0; e < 2; ++e)
      columns[e] = Ref<AColumn>(static_cast<AColumn*>(m_pending.m_joinEnds[2 * i + e]));
    try {
      m_repository.AddJoin(columns[0], columns[1]);
    } catch (const ErrorMessage& e) {
      return Fault{j.m_from.m_offset, Index("joins", i), e.GetText().ToUtf8()};
    }
  }
  m_joinsMade = true;
  return std::nullopt;
}

std::optional<Fault> ReferenceResolver::ResolveSources() {
  Release(m_pending.m_joinsBegin, m_pending.m_joinsEnd);
  m_pending.m_tableIds.resize(m_pending.m_tableRefs.size());
  m_tableObjects.resize(m_pending.m_tableRefs.size());
  // Each thread resolves a contiguous run of sources; nothing in the
  // repository changes meanwhile.
  return InParallel(
      m_pending.m_sources.size(), 256, [&](size_t begin, size_t end) -> std::optional<Fault> {
        ResolvedPrefix prefix;
        std::u16string scratch;
        std::vector<const AAttribute*> mapped;
        for (size_t i = begin; i < end; ++i)
          if (auto fault = ResolveSource(m_pending.m_sources[i], prefix, scratch, mapped))
            return fault;
        return std::nullopt;
      });
}

std::optional<Fault> ReferenceResolver::ResolveSource(PendingSource& s, ResolvedPrefix& prefix,
                                                      std::u16string& scratch,
                                                      std::vector<const AAttribute*>& mapped) {
  for (uint32_t k = 0; k < s.m_tableCount; ++k) {
    const PendingRef& ref = m_pending.m_tableRefs[s.m_firstTable + k];
    ARpObject* object = Resolve(ref, prefix, scratch);
    auto path = [&] { return SourcePath(s) + "." + Index("tables", k); };
    if (!object)
      return Fault{ref.m_offset, path(), "unknown object " + QuotedName(ref)};
    if (!TypeCode::IsTable(object->GetID().GetTypeID()))
      return Fault{ref.m_offset, path(), "not a physical table: " + QuotedName(ref)};
    VoidID id = object->GetID();
    for (uint32_t before = 0; before < k; ++before)
      if (m_pending.m_tableIds[s.m_firstTable + before] == id)
        return Fault{ref.m_offset, path(), "table " + QuotedName(ref) + " listed twice"};
    m_pending.m_tableIds[s.m_firstTable + k] = id;
    m_tableObjects[s.m_firstTable + k] = object;
  }
  mapped.clear();
  for (uint32_t k = 0; k < s.m_mappingCount; ++k) {
    PendingMapping& m = m_pending.m_mappings[s.m_firstMapping + k];
    std::string unescaped;
    const std::string_view name = m.m_column.m_escaped
                                      ? std::string_view(unescaped = Unescaped(m.m_column))
                                      : Content(m.m_column);
    // Mappings mostly list their logical table's columns in order: the
    // column at the mapping's position is compared first. A logical table's
    // columns are the only children of their name space, whose names are
    // unique, so a column of this name is the one the index would find.
    const auto attributes = s.m_table->GetAttributes();
    ARpObject* child = nullptr;
    if (k < attributes.Size() && EqualNames(attributes.begin()[k]->GetNameView(), name)) {
      child = attributes.begin()[k].Get();
    } else {
      ToUtf16(name, scratch);
      child = attributes.Size() <= kFewChildren
                  ? FindAmongFew(attributes, scratch)
                  : m_repository.FindChild(s.m_table, CString(scratch));
    }
    auto path = [&] { return SourcePath(s) + "." + Index("mappings", k) + ".column"; };
    if (!child || child->GetID().GetTypeID() != TypeCode::Attribute)
      return Fault{m.m_column.m_offset, path(),
                   "no logical column \"" + std::string(name) + "\" in logical table \"" +
                       CString(s.m_table->GetNameView()).ToUtf8() + "\""};
    m.m_attribute = static_cast<AAttribute*>(child);
    if (std::find(mapped.begin(), mapped.end(), m.m_attribute) != mapped.end())
      return Fault{m.m_column.m_offset, path(),
                   "logical column \"" + std::string(name) + "\" mapped twice"};
    mapped.push_back(m.m_attribute);
  }
  return std::nullopt;
}

const ARpObject* ReferenceResolver::SourceTable(std::span<const std::string_view> parts,
                                                const ResolvedNames& names) const {
  for (uint32_t k = 0; k < names.m_tableCount; ++k) {
    // From the table's name up, where the names of a schema's tables differ;
    // the parts name the table when they are its path from a database.
    const ARpObject* object = names.m_tables[k];
    size_t i = parts.size();
    while (object && i > 0 && EqualNames(object->GetNameView(), parts[i - 1])) {
      object = object->GetParent();
      --i;
    }
    if (!object && i == 0)
      return names.m_tables[k];
  }
  return nullptr;
}

VoidID ReferenceResolver::ResolveReference(const ExprReference& reference,
                                           ResolvedNames& names) const {
  // A column of one of the source's tables, whose names match the parts
  // before the last, is that table's column: they were resolved alike.
  if (const size_t n = reference.parts.size(); n >= 2)
    if (const ARpObject* table = SourceTable(reference.parts.first(n - 1), names)) {
      const ARpObject* column =
          FindPhysical(m_repository, table, reference.parts[n - 1], names.m_scratch);
      return column ? column->GetID() : VoidID();
    }
  const ARpObject* object = nullptr;
  bool same = true; // every part so far as in the last reference
  for (size_t i = 0; i < reference.parts.size(); ++i) {
    const std::string_view part = reference.parts[i];
    same = same && i < names.m_count && names.m_parts[i] == part;
    if (same) {
      object = names.m_objects[i];
    } else {
      object = FindPhysical(m_repository, object, part, names.m_scratch);
      if (i < ResolvedNames::kLevels) {
        names.m_parts[i] = part;
        names.m_objects[i] = object;
        names.m_count = object ? i + 1 : i;
      }
    }
    if (!object)
      return VoidID();
  }
  return object ? object->GetID() : VoidID();
}

Fault ReferenceResolver::ExpressionFault(const PendingSource& s, const RawText& raw,
                                         const char* what, size_t mapping, const ExprSyntaxError& e,
                                         std::string reason) const {
  const size_t offset = e.GetOffset();
  const size_t at = raw.m_offset + 1 + (raw.m_escaped ? RawOffset(Content(raw), offset) : offset);
  std::string path = SourcePath(s) + ".";
  path += mapping == SIZE_MAX ? std::string(what) : Index("mappings", mapping) + "." + what;
  return Fault{at, std::move(path), std::move(reason)};
}

std::optional<Fault> ReferenceResolver::BuildDefinition(const PendingSource& s, Built* built,
                                                        ExprParser& parser, std::string& scratch,
                                                        ResolvedNames& names) {
  const ExprResolver resolve = [this, &names](const ExprReference& r) {
    return ResolveReference(r, names);
  };
  const bool resolved = m_tableObjects.size() == m_pending.m_tableRefs.size();
  names.m_tables = resolved ? m_tableObjects.data() + s.m_firstTable : nullptr;
  names.m_tableCount = resolved ? s.m_tableCount : 0;
  SourceDefinition def;
  auto expression = [&](const RawText& raw, Expr& out, const char* what,
                        size_t mapping) -> std::optional<Fault> {
    std::string_view content = Content(raw);
    std::string_view text = content;
    if (raw.m_escaped) {
      scratch.clear();
      JsonReader::Unescape(content, scratch, raw.m_offset + 1);
      text = scratch;
    }
    try {
      // Text the grammar does not know is kept as written, and noted.
      if (auto refusal = parser.ParseOrKeep(text, resolve, out); refusal && m_notes)
        m_notes->Add(ExpressionFault(s, raw, what, mapping, *refusal,
                                     "an expression the grammar does not know, kept as written (" +
                                         refusal->GetReason() + ")"));
    } catch (const ExprSyntaxError& e) {
      return ExpressionFault(s, raw, what, mapping, e, e.GetReason());
    }
    return std::nullopt;
  };
  auto& mappings = def.GetColumnMappings();
  mappings.resize(s.m_mappingCount);
  for (uint32_t k = 0; k < s.m_mappingCount; ++k) {
    const PendingMapping& m = m_pending.m_mappings[s.m_firstMapping + k];
    mappings[k].first.AppendObject(m.m_attribute->GetID());
    if (auto fault = expression(m.m_expr, mappings[k].second, "expr", k))
      return fault;
  }
  if (s.m_filter.m_present && s.m_filter.m_length > 0)
    if (auto fault = expression(s.m_filter, def.GetFilter(), "filter", SIZE_MAX))
      return fault;
  std::vector<VoidID> ids(m_pending.m_tableIds.begin() + s.m_firstTable,
                          m_pending.m_tableIds.begin() + s.m_firstTable + s.m_tableCount);
  if (built) {
    // The graph's tables now, its joins once the joins are made.
    for (VoidID id : ids)
      def.GetJoinGraph().AddNode(id);
    built->emplace_back(s.m_source, std::move(def));
    return std::nullopt;
  }
  ErrorMessage problems;
  AdminApplLogic::GenerateJoinGraph(*m_repository.GetGateway(), ids, def.GetJoinGraph(), &problems);
  if (!problems.Empty())
    return Fault{m_pending.m_tableRefs.empty() ? 0 : m_pending.m_tableRefs[s.m_firstTable].m_offset,
                 SourcePath(s) + ".tables", problems.GetText().ToUtf8()};
  s.m_source->SetSourceDefinition(std::move(def));
  return std::nullopt;
}

std::optional<Fault> ReferenceResolver::BuildDefinitions(Built* built, bool releaseText) {
  // Expressions are parsed on every core, each thread over a contiguous run
  // of sources, whose text is given back as the run goes on.
  return InParallel(
      m_pending.m_sources.size(), 64, [&](size_t begin, size_t end) -> std::optional<Fault> {
        std::string scratch;
        ExprParser parser;
        ResolvedNames names;
        constexpr size_t kReleaseEvery = 256;
        uint64_t released = begin < end ? m_pending.m_sources[begin].m_textBegin : 0;
        for (size_t i = begin; i < end; ++i) {
          if (auto fault = BuildDefinition(m_pending.m_sources[i], built, parser, scratch, names))
            return fault;
          // A job that keeps the layout still compares the text; its run is
          // given back once it has.
          if (releaseText && ((i - begin) % kReleaseEvery == kReleaseEvery - 1 || i + 1 == end)) {
            Release(released, m_pending.m_sources[i].m_textEnd);
            released = m_pending.m_sources[i].m_textEnd;
          }
        }
        return std::nullopt;
      });
}

/*
 * Walks the JSON text of a repository once and builds the model as it goes: ReadDocument runs
 * ReadFields, which descends through databases, schemas and tables, the joins, and the business
 * models. Objects are made as soon as their name is known, either in the repository directly or,
 * when a builder is given, under numbers taken in reading order. Joins, table references, mappings
 * and filters are only recorded in the pending lists, as places in the text. Where a hand-off is
 * set, it receives the joins, the tables of a schema and the logical tables of a model instead.
 * Push and Pop keep the path of the value being read, which a Fault reports with its offset.
 */
#include "host/store/DocumentWalk.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprSyntaxError.h"
#include "host/expr/ExprText.h"
#include "host/model/ErrorMessage.h"
#include "host/model/ParallelBuilder.h"
#include "host/store/RepositoryFormat.h"

#include <algorithm>

// Accepts each field of an object once and refuses unknown ones.
template <size_t N> class DocumentWalk::FieldSet {
public:
  // `seen`: the fields already read (bit i for field i).
  explicit FieldSet(const std::array<std::string_view, N>& names, uint32_t seen = 0)
      : m_names(names), m_seen(seen) {}
  // The field's index; -1 for an unknown field, -2 for one seen before.
  int Take(std::string_view key) {
    // Fields are found by a linear search. Each one has a bit in a 32-bit mask, so N must not
    // exceed 32; the longest list, that of the document itself, has 5.
    for (size_t i = 0; i < N; ++i) {
      if (m_names[i] != key)
        continue;
      if (m_seen & (1u << i))
        return -2;
      m_seen |= 1u << i;
      return static_cast<int>(i);
    }
    return -1;
  }
  bool Has(size_t i) const { return m_seen & (1u << i); }

private:
  // Held by reference: the array of names must outlive the set.
  const std::array<std::string_view, N>& m_names;
  uint32_t m_seen;
};

DocumentWalk::DocumentWalk(std::string_view text, ACRepository& repository, PendingLists& pending,
                           const TextReleaser& release, const ReadProgress& progress)
    : m_text(text), m_json(text), m_repository(repository), m_pending(pending), m_release(release),
      m_progress(progress) {}

// Reads with a builder: `number` is the first number this walk gives to an object, and `offset` is
// where it starts. The reader is still built over the whole text, so the offsets it reports count
// from the beginning of the document.
DocumentWalk::DocumentWalk(std::string_view text, ACRepository& repository,
                           ACRepository::ParallelBuilder& builder, uint32_t number,
                           PendingLists& pending, const TextReleaser& release,
                           const ReadProgress& progress, uint64_t offset)
    : m_text(text), m_json(text), m_repository(repository), m_builder(&builder), m_pending(pending),
      m_release(release), m_progress(progress), m_nextNumber(number) {
  if (offset != 0)
    m_json.Seek(offset, true);
}

// Never returns. The path is taken as it stands at the throw, so callers Push a field before they
// read or check it.
void DocumentWalk::Fail(uint64_t offset, std::string reason) const {
  throw Fault{offset, PathText(), std::move(reason)};
}

std::string DocumentWalk::PathText() const {
  std::string out;
  // An index part carries its number, a key part has SIZE_MAX there. The parts models, 2, tables,
  // 0 give "models[2].tables[0]": an index is added without a dot, a key gets one unless it comes
  // first.
  for (size_t i = 0; i < m_depth; ++i) {
    const PathPart& p = m_path[i];
    if (p.m_index != SIZE_MAX) {
      out += "[" + std::to_string(p.m_index) + "]";
      continue;
    }
    if (!out.empty())
      out += '.';
    out += p.m_key;
  }
  return out;
}

template <size_t N>
void DocumentWalk::TakeField(FieldSet<N>& fields, std::string_view key, int& index) {
  // After this returns, `index` is a valid position in the list of names, which is why the
  // callers' switches have no default case.
  index = fields.Take(key);
  if (index == -1)
    Fail(m_json.LastOffset(), "unknown field \"" + std::string(key) + "\"");
  if (index == -2)
    Fail(m_json.LastOffset(), "field \"" + std::string(key) + "\" given twice");
}

void DocumentWalk::ExpectType(JsonReader::Type type, const char* what) {
  // Peek only looks at the value and leaves it to be read. Callers that need the start of an
  // object for a later message take LastOffset() right after this check.
  if (m_json.Peek() != type)
    Fail(m_json.LastOffset(), std::string("expected ") + what);
}

RawText DocumentWalk::ReadRaw() {
  ExpectType(JsonReader::Type::String, "a string");
  // Nothing is copied: the result is the string's place in the text. When m_escaped is set, the
  // content still holds its JSON escapes and must go through Unescaped before it is used as a
  // value.
  JsonRawString raw = m_json.ReadRawString();
  RawText out;
  out.m_offset = m_json.LastOffset();
  out.m_length = static_cast<uint32_t>(raw.m_content.size());
  out.m_escaped = raw.m_escaped;
  out.m_present = true;
  return out;
}

CString DocumentWalk::Name(const RawText& raw, const char* what) {
  // Without escapes the bytes in the text are the name itself, so they are converted straight to
  // UTF-16; only a name with escapes needs the decoded string in between.
  if (!raw.m_escaped) {
    if (raw.m_length == 0)
      Fail(raw.m_offset, std::string("empty ") + what + " name");
    std::u16string name;
    ToUtf16(Content(raw), name);
    return CString(std::move(name));
  }
  std::string text = Unescaped(raw);
  if (text.empty())
    Fail(raw.m_offset, std::string("empty ") + what + " name");
  return CString::FromUtf8(text);
}

PendingRef DocumentWalk::ReadRef() {
  ExpectType(JsonReader::Type::Array, "an array of names");
  PendingRef ref;
  ref.m_offset = m_json.LastOffset();
  // The parts of all names share one list, and a reference is a range in it. With 5 parts already
  // there, ["DB", "S", "T"] gives m_first 5 and m_count 3. The range holds because nothing else
  // appends parts until this array is read.
  ref.m_first = static_cast<uint32_t>(m_pending.m_parts.size());
  m_json.BeginArray();
  while (m_json.NextItem()) {
    if (m_json.Peek() != JsonReader::Type::String)
      Fail(m_json.LastOffset(), "expected a name (a string)");
    m_pending.m_parts.push_back(ReadRaw());
  }
  ref.m_count = static_cast<uint32_t>(m_pending.m_parts.size()) - ref.m_first;
  if (ref.m_count == 0)
    Fail(ref.m_offset, "empty name");
  return ref;
}

template <size_t N>
uint32_t DocumentWalk::ReadHeads(std::string_view nameKey,
                                 const std::array<std::string_view, N>& heads,
                                 std::array<RawText, N>& out, uint64_t objectOffset) {
  // Canonical files put the head fields first; read them straight on. Any
  // other order is looked for ahead and read again in the main loop.
  size_t found = 0;
  // Marks only the heads read for good by the first loop. A head found by looking ahead is left
  // out, because the caller's main loop meets its key again and must not take it for a duplicate;
  // it skips the value there.
  uint32_t inOrder = 0;
  std::string_view key;
  // The mark always lies just behind the last head accepted. The loop may have read one key too
  // many, or the object's end, and the Rewind gives that back to the caller's main loop.
  JsonReader::Mark mark = m_json.GetMark();
  while (found < N && m_json.NextKey(key)) {
    auto it = std::find(heads.begin(), heads.end(), key);
    size_t i = static_cast<size_t>(it - heads.begin());
    if (it == heads.end() || out[i].m_present)
      break;
    Push(key);
    out[i] = ReadRaw();
    Pop();
    ++found;
    inOrder |= 1u << i;
    mark = m_json.GetMark();
  }
  m_json.Rewind(mark);
  if (found < N) {
    // Look through the rest of the object for the missing heads.
    JsonReader::Mark resume = m_json.GetMark();
    // For {"table", "columns", "kind"} the first loop stops at "columns", this one skips its value
    // and reads "kind", and the walk then resumes at "columns". A table that gives no kind is
    // looked through to its end as well, since only the end shows that the field is absent.
    while (m_json.NextKey(key)) {
      auto it = std::find(heads.begin(), heads.end(), key);
      if (it == heads.end()) {
        m_json.SkipValue();
        continue;
      }
      size_t i = static_cast<size_t>(it - heads.begin());
      if (out[i].m_present)
        Fail(m_json.LastOffset(), "field \"" + std::string(key) + "\" given twice");
      Push(key);
      out[i] = ReadRaw();
      Pop();
    }
    m_json.Rewind(resume);
  }
  // Only the first head is required. The others may be absent, and their m_present then stays
  // false.
  if (!out[0].m_present)
    Fail(objectOffset, "missing field \"" + std::string(nameKey) + "\"");
  return inOrder;
}

template <class Fn> void DocumentWalk::ReadArray(std::string_view key, Fn&& item) {
  Push(key);
  ReadItems(item);
  Pop();
}

// Separate from ReadArray for callers that have already pushed the array's key. `item` must read
// exactly one value. Once the walk is stopped, the reader is not touched again, as it may stand in
// the middle of a value.
template <class Fn> void DocumentWalk::ReadItems(Fn&& item) {
  ExpectType(JsonReader::Type::Array, "an array");
  m_json.BeginArray();
  for (size_t i = 0; !m_stopped && m_json.NextItem(); ++i) {
    PushIndex(i);
    item(i);
    Pop();
  }
}

uint32_t DocumentWalk::TypeCodeOf(const RawText& kind, bool table) {
  if (!kind.m_present)
    return table ? TypeCode::Table : TypeCode::Column;
  std::string_view k = Content(kind);
  uint32_t code = table ? RepositoryFormat::TableCode(k) : RepositoryFormat::ColumnCode(k);
  // Code 0 stands for a kind the format does not know; an absent kind was given its default above
  // and never gets this far.
  if (code == 0)
    Fail(kind.m_offset, std::string("unknown ") + (table ? "table" : "column") + " kind \"" +
                            std::string(k) + "\" (expected " +
                            (table ? "table, alias, view or select" : "column, alias or derived") +
                            ")");
  return code;
}

void DocumentWalk::CheckDataType(const RawText& raw) {
  // Data types repeat across a file: a text once found valid is not parsed
  // again.
  constexpr size_t kRemembered = 32;
  // Escaped texts are neither looked up nor remembered, since their raw content is not the type's
  // text. The limit of 32 keeps this linear search short; types beyond it are simply parsed each
  // time.
  if (!raw.m_escaped &&
      std::find(m_validTypes.begin(), m_validTypes.end(), Content(raw)) != m_validTypes.end())
    return;
  std::string text = raw.m_escaped ? Unescaped(raw) : std::string(Content(raw));
  try {
    // Called only for the exception it throws on a bad type; the result is dropped.
    DataTypeInfo::Parse(text);
  } catch (const ExprSyntaxError& e) {
    Fail(raw.m_offset, "invalid data type \"" + text + "\": " + e.GetReason());
  }
  if (!raw.m_escaped && m_validTypes.size() < kRemembered)
    m_validTypes.push_back(std::move(text));
}

bool DocumentWalk::ReadDocument() {
  // Push and Pop are plain calls that an exception does not undo, so the path still names the
  // place where the reader failed.
  try {
    return ReadFields();
  } catch (const JsonSyntaxError& e) {
    // Placed at the path being read.
    Fail(e.GetOffset(), e.what());
  }
}

bool DocumentWalk::ReadFields() {
  // The switch cases and the Has() calls below use positions in this list: 2 is the physical
  // layer, 3 the joins, 4 the models.
  static constexpr std::array<std::string_view, 5> kFields = {"format", "version", "physical",
                                                              "joins", "models"};
  ExpectType(JsonReader::Type::Object, "an object (a repository file)");
  m_json.BeginObject();
  FieldSet fields(kFields);
  std::string_view key;
  while (!m_stopped && m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    switch (f) {
    case 0: {
      Push("format");
      RawText raw = ReadRaw();
      if (Content(raw) != RepositoryFormat::kFormatName)
        Fail(raw.m_offset, "not a repository file: format \"" + Unescaped(raw) + "\" (expected \"" +
                               std::string(RepositoryFormat::kFormatName) + "\")");
      Pop();
      break;
    }
    case 1: {
      Push("version");
      if (m_json.Peek() != JsonReader::Type::Number)
        Fail(m_json.LastOffset(), "expected a number");
      int64_t version = m_json.ReadInteger();
      if (version != RepositoryFormat::kVersion)
        Fail(m_json.LastOffset(), "unsupported version " + std::to_string(version) +
                                      " (this program reads version " +
                                      std::to_string(RepositoryFormat::kVersion) + ")");
      Pop();
      break;
    }
    case 2: {
      // In parallel, objects are numbered as they are read, and joins need
      // the tables: the physical layer must come first.
      if (m_handOff && !m_handOff->Physical(fields.Has(3) || fields.Has(4))) {
        // Giving up is not a failure: no Fault is thrown, the loops end on m_stopped and the
        // caller gets false.
        m_stopped = true;
        break;
      }
      // Names are copied into the objects, so the physical layer's text is
      // not needed once it is built.
      size_t begin = m_json.Offset();
      ReadArray("physical", [&](size_t i) { ReadDatabase(i); });
      Release(begin, m_json.Offset());
      break;
    }
    case 3: {
      if (m_handOff) {
        Continue(m_handOff->Joins(fields.Has(4)));
        break;
      }
      // The text of the joins is not released as that of the physical layer is, because the
      // pending joins hold only offsets into it. These two members record its span.
      m_pending.m_joinsBegin = m_json.Offset();
      ReadArray("joins", [&](size_t i) { ReadJoin(i); });
      m_pending.m_joinsEnd = m_json.Offset();
      // The callback runs only when the physical layer has been read already; otherwise the joins
      // just stay pending. Its argument tells whether the models were read before the joins.
      if (fields.Has(2) && m_joinsRead)
        m_joinsRead(fields.Has(4));
      break;
    }
    case 4:
      ReadArray("models", [&](size_t i) { ReadModel(i); });
      break;
    }
  }
  if (m_stopped)
    return false;
  // Fields may come in any order, so absence is known only at the end. Format and version are
  // required; a document without the physical layer, joins or models is accepted. A missing field
  // has no place of its own, hence offset 0.
  if (!fields.Has(0))
    Fail(0, "missing field \"format\" (not a repository file)");
  if (!fields.Has(1))
    Fail(0, "missing field \"version\"");
  m_json.ExpectEnd();
  return true;
}

template <class Make>
auto DocumentWalk::AddNamed(std::string_view key, const RawText& name, Make&& make)
    -> decltype(make()) {
  // An ErrorMessage thrown while the object is made knows nothing of the text, so it is turned
  // into a Fault at the name's offset. The head's key was popped long before, so it is pushed
  // again to make the path end in the name field.
  try {
    return make();
  } catch (const ErrorMessage& e) {
    Push(key);
    Fail(name.m_offset, e.GetText().ToUtf8());
  }
}

template <class Add, class Children>
void DocumentWalk::ReadNamedContainer(const std::array<std::string_view, 2>& fields,
                                      const char* what, const char* nameWhat, Add&& add,
                                      Children&& children) {
  const std::array<std::string_view, 1> heads = {fields[0]};
  ExpectType(JsonReader::Type::Object, what);
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  std::array<RawText, 1> raw;
  // The name is fetched first wherever it stands in the object, because the children need their
  // parent to exist.
  uint32_t inOrder = ReadHeads(fields[0], heads, raw, at);
  auto object = AddNamed(fields[0], raw[0], [&] { return add(Name(raw[0], nameWhat)); });
  // A null object ends the walk without a Fault. The reader is left inside the object, so nothing
  // may be read after this.
  if (!object) {
    m_stopped = true;
    return;
  }
  FieldSet seen(fields, inOrder);
  std::string_view key;
  while (!m_stopped && m_json.NextKey(key)) {
    int f;
    TakeField(seen, key, f);
    // Reached only when the name stands behind the children in the text: ReadHeads has read it by
    // looking ahead, so its value is passed over.
    if (f == 0) {
      m_json.SkipValue();
      continue;
    }
    Push(fields[1]);
    children(object);
    Pop();
  }
}

void DocumentWalk::ReadDatabase(size_t) {
  ReadNamedContainer(
      {"database", "schemas"}, "an object (a database)", "database",
      [&](const CString& name) {
        if (m_builder)
          return m_builder->AddDatabase(TakeNumbers(1), name);
        // Only the raw pointer is kept and the returned Ref goes away at once, so the walk relies
        // on the repository holding the object. The same goes for the other objects added this
        // way.
        return m_repository.AddDatabase(name).Get();
      },
      [&](ADatabase* db) { ReadItems([&](size_t i) { ReadSchema(db, i); }); });
}

void DocumentWalk::ReadSchema(ADatabase* database, size_t) {
  ReadNamedContainer(
      {"schema", "tables"}, "an object (a schema)", "schema",
      [&](const CString& name) {
        if (m_builder)
          return m_builder->AddSchema(TakeNumbers(1), database, name);
        return m_repository.AddSchema(Ref<ADatabase>(database), name).Get();
      },
      [&](ASchema* schema) {
        // With a hand-off, the array of tables is not read item by item in this walk.
        if (m_handOff)
          Continue(m_handOff->Tables(schema));
        else
          ReadItems([&](size_t i) { ReadTable(schema, i); });
      });
}

void DocumentWalk::ReadTable(ASchema* schema, size_t) {
  static constexpr std::array<std::string_view, 3> kFields = {"table", "kind", "columns"};
  // Must be the first entries of kFields in the same order: the bits ReadHeads returns are used as
  // bits of kFields, and the loop below treats every index under 2 as a head.
  static constexpr std::array<std::string_view, 2> kHeads = {"table", "kind"};
  ExpectType(JsonReader::Type::Object, "an object (a table)");
  uint64_t at = m_json.LastOffset();
  if (m_progress)
    m_progress(at);
  m_json.BeginObject();
  std::array<RawText, 2> heads;
  uint32_t inOrder = ReadHeads("table", kHeads, heads, at);
  uint32_t code;
  {
    // ReadHeads popped the key after reading the value, so it is pushed again for the message
    // about an unknown kind.
    Push("kind");
    code = TypeCodeOf(heads[1], true);
    Pop();
  }
  ATable* table = AddNamed("table", heads[0], [&] {
    if (m_builder)
      return m_builder->AddTable(TakeNumbers(1), schema, Name(heads[0], "table"), code);
    return m_repository.AddTable(Ref<ASchema>(schema), Name(heads[0], "table"), code).Get();
  });
  FieldSet fields(kFields, inOrder);
  std::string_view key;
  // Does not test m_stopped, unlike the loop over a container's fields, because nothing read
  // inside a table stops the walk.
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    if (f < 2)
      m_json.SkipValue();
    else
      ReadArray("columns", [&](size_t i) { ReadColumn(table, i); });
  }
  // Set only when the table is complete with its columns.
  m_lastItem = table;
}

template <size_t N, class Check>
std::array<RawText, N> DocumentWalk::ReadTextFields(const std::array<std::string_view, N>& fields,
                                                    const char* what, Check&& check) {
  ExpectType(JsonReader::Type::Object, what);
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  // These objects have no children that need a parent, so the fields are read in whatever order
  // they come and no look ahead is needed. Only the first is required; an absent one is returned
  // with m_present false.
  FieldSet seen(fields);
  std::array<RawText, N> values;
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(seen, key, f);
    const size_t i = static_cast<size_t>(f);
    Push(fields[i]);
    values[i] = ReadRaw();
    // Runs while the field is still on the path, so a Fault from the check names the field.
    check(i, values[i]);
    Pop();
  }
  if (!values[0].m_present)
    Fail(at, "missing field \"" + std::string(fields[0]) + "\"");
  return values;
}

void DocumentWalk::ReadColumn(ATable* table, size_t) {
  static constexpr std::array<std::string_view, 3> kFields = {"column", "kind", "type"};
  const std::array<RawText, 3> values =
      ReadTextFields(kFields, "an object (a column)", [&](size_t f, const RawText& value) {
        if (f == 2)
          CheckDataType(value);
      });
  Push("kind");
  uint32_t code = TypeCodeOf(values[1], false);
  Pop();
  AddNamed("column", values[0], [&] {
    if (m_builder) {
      m_builder->AddColumn(TakeNumbers(1), table, Name(values[0], "column"), DataType(values[2]),
                           code);
      return;
    }
    // An absent type becomes an empty string here, while the builder gets the interned empty type
    // from DataType.
    CString type;
    if (values[2].m_present)
      type = CString::FromUtf8(values[2].m_escaped ? Unescaped(values[2]) : Content(values[2]));
    m_repository.AddColumn(Ref<ATable>(table), Name(values[0], "column"), std::move(type), code);
  });
}

template <class T, class Read>
void DocumentWalk::ReadTwoFields(const std::array<std::string_view, 2>& fields, const char* what,
                                 T& first, T& second, Read&& read) {
  ExpectType(JsonReader::Type::Object, what);
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  FieldSet seen(fields);
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(seen, key, f);
    Push(fields[static_cast<size_t>(f)]);
    (f == 0 ? first : second) = read();
    Pop();
  }
  // Both fields are required; when both are missing, the first is the one reported.
  for (size_t i = 0; i < fields.size(); ++i)
    if (!seen.Has(i))
      Fail(at, "missing field \"" + std::string(fields[i]) + "\"");
}

void DocumentWalk::ReadJoin(size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"from", "to"};
  // Only recorded, never resolved here: the joins may stand before the physical layer in the
  // document, when the tables they name do not exist yet.
  PendingJoin join;
  ReadTwoFields(kFields, "an object (a join)", join.m_from, join.m_to, [&] { return ReadRef(); });
  m_pending.m_joins.push_back(join);
}

void DocumentWalk::ReadModel(size_t index) {
  static constexpr std::array<std::string_view, 2> kFields = {"model", "tables"};
  if (m_handOff) {
    // The model itself is still made in this walk, through the hand-off, and a null from AddModel
    // stops it. Its logical tables are handed on with the model's index in the document.
    ReadNamedContainer(
        kFields, "an object (a business model)", "business model",
        [&](const CString& name) { return m_handOff->AddModel(name); },
        [&](ABusinessModel* model) {
          Continue(m_handOff->LogicalTables(model, static_cast<uint32_t>(index)));
        });
    return;
  }
  ReadNamedContainer(
      kFields, "an object (a business model)", "business model",
      [&](const CString& name) { return m_repository.AddBusinessModel(name).Get(); },
      [&](ABusinessModel* model) {
        ReadItems([&](size_t i) { ReadLogicalTable(model, index, i); });
      });
}

void DocumentWalk::ReadLogicalTable(ABusinessModel* model, size_t modelIndex, size_t index) {
  static constexpr std::array<std::string_view, 3> kFields = {"table", "columns", "sources"};
  static constexpr std::array<std::string_view, 1> kHeads = {"table"};
  ExpectType(JsonReader::Type::Object, "an object (a logical table)");
  uint64_t at = m_json.LastOffset();
  if (m_progress)
    m_progress(at);
  m_json.BeginObject();
  std::array<RawText, 1> heads;
  uint32_t inOrder = ReadHeads("table", kHeads, heads, at);
  ALogicalTable* table = AddNamed("table", heads[0], [&] {
    if (m_builder)
      return m_builder->AddLogicalTable(TakeNumbers(1), model, Name(heads[0], "logical table"));
    return m_repository.AddLogicalTable(Ref<ABusinessModel>(model), Name(heads[0], "logical table"))
        .Get();
  });
  FieldSet fields(kFields, inOrder);
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    if (f == 0)
      m_json.SkipValue();
    else if (f == 1)
      ReadArray("columns", [&](size_t i) { ReadLogicalColumn(table, i); });
    else
      ReadArray("sources", [&](size_t i) { ReadSource(table, modelIndex, index, i); });
  }
  m_lastItem = table;
}

void DocumentWalk::ReadLogicalColumn(ALogicalTable* table, size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"column", "type"};
  const std::array<RawText, 2> values =
      ReadTextFields(kFields, "an object (a logical column)", [&](size_t f, const RawText& value) {
        // An empty type is allowed for a logical column and is not parsed. {"column": "C", "type":
        // ""} gives a column with a definition but no type expression, while leaving "type" out
        // gives no definition at all.
        if (f == 1 && value.m_length > 0)
          CheckDataType(value);
      });
  AAttribute* attribute = AddNamed("column", values[0], [&] {
    if (m_builder)
      return m_builder->AddAttribute(TakeNumbers(1), table, Name(values[0], "logical column"));
    return m_repository.AddAttribute(Ref<ALogicalTable>(table), Name(values[0], "logical column"))
        .Get();
  });
  if (!values[1].m_present)
    return;
  AAttributeDefn* defn;
  if (m_builder) {
    // The definition takes a number of its own, after the column's. A logical column therefore
    // uses two numbers when "type" is present, even if empty, and one when it is not.
    defn = m_builder->AddDefinition(TakeNumbers(1), attribute);
  } else {
    Ref<AAttributeDefn> made = m_repository.CreateObject(TypeCode::AttributeDefn);
    made->SetAttribute(Ref<AAttribute>(attribute));
    defn = made.Get();
  }
  if (values[1].m_length > 0) {
    std::string type = values[1].m_escaped ? Unescaped(values[1]) : std::string(Content(values[1]));
    defn->SetDataTypeExpr(ParseDataType(type));
  }
}

void DocumentWalk::ReadSource(ALogicalTable* table, size_t modelIndex, size_t tableIndex,
                              size_t index) {
  static constexpr std::array<std::string_view, 4> kFields = {"source", "tables", "mappings",
                                                              "filter"};
  static constexpr std::array<std::string_view, 1> kHeads = {"source"};
  ExpectType(JsonReader::Type::Object, "an object (a logical table source)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  std::array<RawText, 1> heads;
  uint32_t inOrder = ReadHeads("source", kHeads, heads, at);
  PendingSource s;
  s.m_source = AddNamed("source", heads[0], [&] {
    if (m_builder)
      return m_builder->AddSource(TakeNumbers(1), table, Name(heads[0], "logical table source"));
    return m_repository.AddSource(Ref<ALogicalTable>(table), Name(heads[0], "logical table source"))
        .Get();
  });
  s.m_table = table;
  // The positions in the document are kept, so that a path such as models[1].tables[0].sources[2]
  // can still be told once the walk has moved on.
  s.m_model = static_cast<uint32_t>(modelIndex);
  s.m_logicalTable = static_cast<uint32_t>(tableIndex);
  s.m_index = static_cast<uint32_t>(index);
  // The source's references and mappings are ranges in shared lists, so the starts are taken
  // before its fields are read and the counts after. With 4 references pending, a source that
  // lists 2 tables gets m_firstTable 4 and m_tableCount 2.
  s.m_firstTable = static_cast<uint32_t>(m_pending.m_tableRefs.size());
  s.m_firstMapping = static_cast<uint32_t>(m_pending.m_mappings.size());
  FieldSet fields(kFields, inOrder);
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    switch (f) {
    case 0:
      m_json.SkipValue();
      break;
    case 1:
      ReadArray("tables", [&](size_t) { m_pending.m_tableRefs.push_back(ReadRef()); });
      break;
    case 2:
      ReadArray("mappings", [&](size_t i) { ReadMapping(i); });
      break;
    case 3:
      Push("filter");
      // Kept as a place in the text; the expression is not parsed at this point.
      s.m_filter = ReadRaw();
      Pop();
      break;
    }
  }
  // The span runs from the start of the source's object to just behind it, and covers the texts
  // its references, mappings and filter point to.
  s.m_textBegin = at;
  s.m_textEnd = m_json.Offset();
  s.m_tableCount = static_cast<uint32_t>(m_pending.m_tableRefs.size()) - s.m_firstTable;
  s.m_mappingCount = static_cast<uint32_t>(m_pending.m_mappings.size()) - s.m_firstMapping;
  // The list receives a copy, so this comes last, when the ranges and the filter are filled in.
  m_pending.m_sources.push_back(s);
}

void DocumentWalk::ReadMapping(size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"column", "expr"};
  PendingMapping m;
  ReadTwoFields(kFields, "an object (a column mapping)", m.m_column, m.m_expr,
                [&] { return ReadRaw(); });
  m_pending.m_mappings.push_back(m);
}

const CString* DocumentWalk::DataType(const RawText& raw) {
  // Interned once and shared by the columns that give no type.
  static const CString* const kNone = AColumn::InternDataType(CString());
  if (!raw.m_present)
    return kNone;
  // The raw content of an escaped text is not the type's text, so it bypasses the walk's own list
  // and goes to the pool decoded.
  if (raw.m_escaped)
    return AColumn::InternDataType(CString::FromUtf8(Unescaped(raw)));
  // The few types of a file are looked up here before the process's pool,
  // which every thread shares.
  const std::string_view text = Content(raw);
  for (const auto& [known, interned] : m_dataTypes)
    if (known == text)
      return interned;
  const CString* interned = AColumn::InternDataType(CString::FromUtf8(text));
  // The limit keeps the search above short. Once 64 types are known, a further one is still
  // interned correctly, only through the shared pool each time.
  if (m_dataTypes.size() < 64)
    m_dataTypes.emplace_back(text, interned);
  return interned;
}

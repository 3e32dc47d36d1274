#include "host/store/RepositoryReader.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprSyntaxError.h"
#include "host/expr/ExprText.h"
#include "host/logic/AdminApplLogic.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Parallel.h"
#include "host/store/JsonReader.h"
#include "host/store/LayoutMatcher.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/RepositoryFormat.h"
#include "host/store/SavedLayout.h"
#include "host/store/WorkQueue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A string of the text, left escaped: its opening quote's offset and content.
struct RawText {
  uint64_t m_offset = 0; // of the opening quote
  uint32_t m_length = 0;
  bool m_escaped = false;
  bool m_present = false;
};

// A structural reference: an array of name parts.
struct PendingRef {
  uint64_t m_offset = 0; // of '['
  uint32_t m_first = 0;  // into m_parts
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

// Whether `graph` holds exactly the tables `tables`, in that order.
bool SameNodes(const JoinGraph& graph, const std::vector<VoidID>& tables) {
  const auto& nodes = graph.GetNodes();
  if (nodes.size() != tables.size())
    return false;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].GetNodeID() != tables[i])
      return false;
  return true;
}

// Raised inside the parallel read for anything it does not take: a fault, or
// a shape of file it leaves to the reader on one thread, which reads the file
// again and reports the fault exactly.
struct TryAlone {};

size_t CountBraces(std::string_view text) {
  size_t braces = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)))); ++p)
    ++braces;
  return braces;
}

// About how much text one job of a parallel read takes.
constexpr size_t kRunBytes = size_t(128) << 10;

// A run of array items, found by bracket matching, for one job.
struct ItemRun {
  uint64_t m_begin = 0, m_end = 0; // the first item's '{' to just past the last's '}'
  uint32_t m_first = 0, m_count = 0;
  uint32_t m_braces = 0; // objects opened in the run
};

// A run of logical tables read in parallel, with the objects they make
// (a logical column with a type makes its definition too), counted as they
// are found. Their sources' definitions wait for their join graphs, made
// once the tables' lists of joins are filled.
struct ModelRun {
  ItemRun m_items;
  // With the layout kept: the spans of its logical tables and the tables.
  std::vector<SavedLayout::Span> m_spans;
  std::vector<ALogicalTable*> m_tables;
  ABusinessModel* m_model = nullptr;
  uint32_t m_modelIndex = 0;
  uint32_t m_objects = 0;
  uint32_t m_base = 0; // the number of its first object
  std::vector<std::pair<ALogicalTableSource*, SourceDefinition>> m_built;
};

// What the threads of a parallel read share.
struct ParallelRead {
  explicit ParallelRead(ACRepository& repository, size_t threads) : m_queue(threads) {
    for (size_t t = 0; t <= threads; ++t)
      m_builders.push_back(std::make_unique<ACRepository::ParallelBuilder>(repository));
  }
  // The main thread's builder is the last one.
  ACRepository::ParallelBuilder& Main() { return *m_builders.back(); }

  std::vector<std::unique_ptr<ACRepository::ParallelBuilder>> m_builders;
  std::atomic<bool> m_failed{false};
  std::deque<ModelRun> m_modelRuns; // stable while more are added
  // With the layout kept: the spans of each run of tables and of joins, in
  // document order; a run's job marks those whose text is canonical.
  std::deque<std::vector<SavedLayout::Span>> m_tableSpans, m_joinSpans;
  WorkQueue m_queue; // last, so that its threads stop first
};

// A fault found while reading, before it is placed in the text.
struct Fault {
  uint64_t m_offset = 0;
  std::string m_path;
  std::string m_reason;
};

std::string Index(std::string_view key, size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

// Accepts each field of an object once and refuses unknown ones.
template <size_t N> class FieldSet {
public:
  // `seen`: the fields already read (bit i for field i).
  explicit FieldSet(const std::array<std::string_view, N>& names, uint32_t seen = 0)
      : m_names(names), m_seen(seen) {}
  // The field's index; -1 for an unknown field, -2 for one seen before.
  int Take(std::string_view key) {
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
  const std::array<std::string_view, N>& m_names;
  uint32_t m_seen;
};

// The UTF-16 form of well-formed UTF-8 `text`, into `out`; names are
// nearly always ASCII, which widens byte by byte.
void ToUtf16(std::string_view text, std::u16string& out) {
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

// The child of a few named `name`, found by reading them in a row: the
// children of one parent lie together in memory, which costs less than the
// scattered reads of a probe of the name index. Null when there are many, or
// none has the name.
template <class T> T* FindAmongFew(BinaryRelIter<T> children, std::u16string_view name) {
  for (const Ref<T>& child : children)
    if (child->GetNameView() == name)
      return child.Get();
  return nullptr;
}
constexpr size_t kFewChildren = 32;

// The physical object named `name` in `parent` (null: a database).
ARpObject* FindPhysical(const ACRepository& repository, const ARpObject* parent,
                        std::u16string_view name) {
  if (parent && TypeCode::IsTable(parent->GetID().GetTypeID())) {
    auto columns = static_cast<const ATable*>(parent)->GetColumns();
    if (columns.Size() <= kFewChildren)
      return FindAmongFew(columns, name);
  }
  return repository.FindPhysical(parent, name);
}

// The objects the last reference resolved through, level by level, so that
// a run of references into the same table looks up only what differs.
struct ResolvedPrefix {
  static constexpr uint32_t kLevels = 4;
  const RawText* m_parts[kLevels] = {};
  ARpObject* m_objects[kLevels] = {};
  uint32_t m_count = 0;
};

// The same for the references in expressions, by their unquoted parts; one
// per parsing thread.
struct ResolvedNames {
  static constexpr size_t kLevels = 4;
  std::string m_parts[kLevels];
  const ARpObject* m_objects[kLevels] = {};
  size_t m_count = 0;
  std::u16string m_scratch;
};

// Expressions kept as written, from every thread of a read.
struct Notes {
  std::mutex m_mutex;
  std::vector<Fault> m_list;
  void Add(Fault note) {
    std::lock_guard lock(m_mutex);
    m_list.push_back(std::move(note));
  }
};

class Reader {
public:
  // `parallel`: read on every core, throwing TryAlone for anything else than
  // a valid file in the order the program saves. `notes`: note the
  // expressions kept as written, for PlaceNotes.
  // `keepLayout` (in parallel): give the repository a SavedLayout of the text.
  Reader(std::string_view text, std::string_view fileName, const TextReleaser& release,
         const ReadProgress& progress, bool parallel, bool notes, bool keepLayout = false)
      : m_text(text), m_file(fileName), m_release(release), m_progress(progress), m_json(text),
        m_owned(std::make_unique<ACRepository>()), m_repository(m_owned.get()),
        m_parallel(parallel), m_keepLayout(parallel && keepLayout),
        m_notes(notes ? &m_ownNotes : nullptr) {}

  std::unique_ptr<ACRepository> Run();
  // Appends the notes of the read to `out`, placed in the text, in document
  // order.
  void PlaceNotes(RepositoryFileWarnings& out);

private:
  // A reader of one job of a parallel read, at the item run at `offset`,
  // numbering the objects it makes from `number`.
  Reader(const Reader& parent, ACRepository::ParallelBuilder& builder, uint64_t offset,
         uint32_t number)
      : m_text(parent.m_text), m_file(parent.m_file), m_release(parent.m_release),
        m_progress(kNoProgress), m_json(parent.m_text), m_repository(parent.m_repository),
        m_parallel(true), m_keepLayout(parent.m_keepLayout), m_builder(&builder),
        m_nextNumber(number), m_notes(parent.m_notes) {
    m_json.Seek(offset, true);
  }
  static inline const ReadProgress kNoProgress{};

  // Faults.
  [[noreturn]] void Fail(uint64_t offset, std::string reason) const {
    Throw(Fault{offset, PathText(), std::move(reason)});
  }
  [[noreturn]] void Throw(const Fault& fault) const {
    if (m_parallel)
      throw TryAlone{};
    TextPosition pos = JsonReader::Locate(m_text, fault.m_offset);
    throw RepositoryFileError(std::string(m_file), pos.m_line, pos.m_column, fault.m_path,
                              fault.m_reason);
  }
  std::string PathText() const;
  void Push(std::string_view key) { m_path.push_back({key, SIZE_MAX}); }
  void PushIndex(size_t i) { m_path.push_back({{}, i}); }
  void Pop() { m_path.pop_back(); }
  template <size_t N> void TakeField(FieldSet<N>& fields, std::string_view key, int& index);
  void ExpectType(JsonReader::Type type, const char* what);

  // Reading values.
  RawText ReadRaw();
  std::string_view Content(const RawText& raw) const {
    return m_text.substr(raw.m_offset + 1, raw.m_length);
  }
  std::string Unescaped(const RawText& raw) const;
  CString Name(const RawText& raw, const char* what);
  PendingRef ReadRef();
  // Gives back the text of [begin, end) once nothing refers to it.
  void Release(size_t begin, size_t end) const {
    if (m_release)
      m_release(begin, end);
  }
  // Reads the name field of a container object, wherever it stands in it, and
  // the other fields it needs before its children (`heads`).
  // Returns the fields read in order at the start (bit i for heads[i]).
  template <size_t N>
  uint32_t ReadHeads(std::string_view nameKey, const std::array<std::string_view, N>& heads,
                     std::array<RawText, N>& out, uint64_t objectOffset);

  // Reads an object that holds a name and one array of children (a
  // database, a schema, a business model): `add` builds it from its name,
  // `children(object)` reads the array.
  template <class Add, class Children>
  void ReadNamedContainer(const std::array<std::string_view, 2>& fields, const char* what,
                          const char* nameWhat, Add&& add, Children&& children);

  // The document.
  void ReadDocument();
  void ReadDatabase(size_t index);
  void ReadSchema(ADatabase* database, size_t index);
  void ReadTable(ASchema* schema, size_t index);
  void ReadColumn(ATable* table, size_t index);
  void ReadJoin(size_t index);
  void ReadModel(size_t index);
  void ReadLogicalTable(ABusinessModel* model, size_t model_index, size_t index);
  void ReadLogicalColumn(ALogicalTable* table, size_t index);
  void ReadSource(ALogicalTable* table, size_t modelIndex, size_t tableIndex, size_t index);
  void ReadMapping(PendingSource& source, size_t index);
  template <class Fn> void ReadArray(std::string_view key, Fn&& item);
  template <class Fn> void ReadItems(Fn&& item);

  // Reading in parallel. The main thread finds where the items of an array
  // end by bracket matching and posts them in runs, `post(run)`; each job
  // reads its run in full with a reader of its own.
  // With the layout kept, `post(run, spans)` also gets the items' spans (at
  // `depth` in the document), kept in order in `layout`; else null.
  template <class Post>
  void PostRuns(Post&& post, bool progress, int depth,
                std::deque<std::vector<SavedLayout::Span>>& layout);
  // The text before the item at `at` is the writer's: after `previous` (the
  // last item's end, or just past '[' for the first), ",", then a new line
  // and indentation to `depth`.
  bool Joined(uint64_t previous, uint64_t at, bool first, int depth) const;
  // The spans collected for a layout, handed to `out` in order.
  std::unique_ptr<SavedLayout> TakeLayout();
  template <class Job> void PostJob(Job&& job);
  // The number the next object made by this reader gets.
  uint32_t TakeNumber() { return m_nextNumber++; }
  ACRepository::ParallelBuilder& Builder() const {
    return m_builder ? *m_builder : m_shared->Main();
  }
  // Reads `run.m_count` items with `item(i)` and checks that they end where
  // the run does and made the objects counted for it.
  template <class Item> void ReadRun(const ItemRun& run, uint32_t objects, Item&& item);
  void PostTables(ASchema* schema);
  void PostJoins();
  void PostLogicalTables(ABusinessModel* model, uint32_t modelIndex);
  uint32_t CountLogicalTable();
  // Marks the logical tables of `run` whose text is canonical (a job's, once
  // its definitions are built).
  void MatchLogicalTables(ModelRun& run) const;
  // The first of `n` numbers for the main reader's next objects, with room
  // made for them.
  uint32_t TakeNumbers(uint32_t n);
  // Waits for every job posted so far; TryAlone if one failed.
  void WaitForJobs();
  size_t CountBracesInParallel();
  // The physical layer and joins made, posts the job that lists them
  // (ListParallelBuilt), once.
  void PostListing();
  void FinishParallel();
  const CString* DataType(const RawText& raw);
  uint32_t TypeCodeOf(const RawText& kind, bool table);
  void CheckDataType(const RawText& raw);

  // Resolving references once the whole document is read.
  // Runs `work(begin, end)` over contiguous runs of [0, n) on every core
  // (of at least `minRun` items each); each run returns its first fault, and
  // the first in document order is the one reported.
  template <class Work> void InParallel(size_t n, size_t minRun, Work&& work) const;
  ARpObject* Resolve(const PendingRef& ref, ResolvedPrefix& prefix, std::u16string& scratch) const;
  std::string QuotedName(const PendingRef& ref) const;
  std::string SourcePath(const PendingSource& s) const;
  void LookUpJoinEnds();
  std::optional<Fault> JoinEndFault(size_t join) const;
  std::optional<std::pair<size_t, Fault>> FirstJoinEndFault() const;
  void ResolveJoins();
  void ResolveSources();
  std::optional<Fault> ResolveSource(PendingSource& s, ResolvedPrefix& prefix,
                                     std::u16string& scratch,
                                     std::vector<const AAttribute*>& mapped);
  void BuildDefinitions();
  std::optional<Fault> BuildDefinition(const PendingSource& s, ExprParser& parser,
                                       std::string& scratch, ResolvedNames& names);
  VoidID ResolveReference(const ExprReference& reference, ResolvedNames& names) const;
  // The fault `e` found in the expression `raw` (the filter, or mapping
  // `mapping`'s `what`) of `s`, placed in the text.
  Fault ExpressionFault(const PendingSource& s, const RawText& raw, const char* what,
                        size_t mapping, const ExprSyntaxError& e, std::string reason) const;

  struct PathPart {
    std::string_view m_key;
    size_t m_index;
  };

  std::string_view m_text;
  std::string_view m_file;
  const TextReleaser& m_release;
  const ReadProgress& m_progress;
  JsonReader m_json;
  std::unique_ptr<ACRepository> m_owned; // the main reader's
  ACRepository* m_repository;
  const bool m_parallel;
  const bool m_keepLayout;
  ARpObject* m_lastItem = nullptr;                    // the table or logical table read last
  std::unique_ptr<ParallelRead> m_shared;             // the main reader's, in parallel
  ACRepository::ParallelBuilder* m_builder = nullptr; // a job's
  uint32_t m_nextNumber = 1;
  uint32_t m_businessFirst = 0; // the main reader's first business object, once numbered
  bool m_listed = false;        // the physical layer and joins are listed, or being
  // A job's definitions left for their join graphs; null: made at once.
  std::vector<std::pair<ALogicalTableSource*, SourceDefinition>>* m_built = nullptr;
  std::vector<std::pair<std::string_view, const CString*>> m_dataTypes; // a job's, interned
  std::vector<PathPart> m_path;
  std::vector<std::string> m_validTypes; // data type texts found valid

  std::vector<RawText> m_parts;
  std::vector<PendingJoin> m_joins;
  std::vector<ARpObject*> m_joinEnds; // from and to of each join; null: not found
  std::vector<PendingRef> m_tableRefs;
  std::vector<PendingMapping> m_mappings;
  std::vector<PendingSource> m_sources;
  std::vector<VoidID> m_tableIds;          // resolved m_tableRefs, same indices
  size_t m_joinsBegin = 0, m_joinsEnd = 0; // the joins array in the text
  // The first join with an end missing or not a column, once checked.
  std::optional<std::pair<size_t, Fault>> m_joinFault;
  bool m_joinEndsChecked = false;
  bool m_joinsMade = false;
  Notes m_ownNotes;         // the main reader's
  Notes* m_notes = nullptr; // a job's are its parent's; null: none are wanted
};

std::string Reader::PathText() const {
  std::string out;
  for (const PathPart& p : m_path) {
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

template <size_t N> void Reader::TakeField(FieldSet<N>& fields, std::string_view key, int& index) {
  index = fields.Take(key);
  if (index == -1)
    Fail(m_json.LastOffset(), "unknown field \"" + std::string(key) + "\"");
  if (index == -2)
    Fail(m_json.LastOffset(), "field \"" + std::string(key) + "\" given twice");
}

void Reader::ExpectType(JsonReader::Type type, const char* what) {
  if (m_json.Peek() != type)
    Fail(m_json.LastOffset(), std::string("expected ") + what);
}

RawText Reader::ReadRaw() {
  ExpectType(JsonReader::Type::String, "a string");
  JsonRawString raw = m_json.ReadRawString();
  RawText out;
  out.m_offset = m_json.LastOffset();
  out.m_length = static_cast<uint32_t>(raw.m_content.size());
  out.m_escaped = raw.m_escaped;
  out.m_present = true;
  return out;
}

std::string Reader::Unescaped(const RawText& raw) const {
  std::string out;
  JsonReader::Unescape(Content(raw), out, raw.m_offset + 1);
  return out;
}

CString Reader::Name(const RawText& raw, const char* what) {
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

PendingRef Reader::ReadRef() {
  ExpectType(JsonReader::Type::Array, "an array of names");
  PendingRef ref;
  ref.m_offset = m_json.LastOffset();
  ref.m_first = static_cast<uint32_t>(m_parts.size());
  m_json.BeginArray();
  while (m_json.NextItem()) {
    if (m_json.Peek() != JsonReader::Type::String)
      Fail(m_json.LastOffset(), "expected a name (a string)");
    m_parts.push_back(ReadRaw());
  }
  ref.m_count = static_cast<uint32_t>(m_parts.size()) - ref.m_first;
  if (ref.m_count == 0)
    Fail(ref.m_offset, "empty name");
  return ref;
}

template <size_t N>
uint32_t Reader::ReadHeads(std::string_view nameKey, const std::array<std::string_view, N>& heads,
                           std::array<RawText, N>& out, uint64_t objectOffset) {
  // Canonical files put the head fields first; read them straight on. Any
  // other order is looked for ahead and read again in the main loop.
  size_t found = 0;
  uint32_t inOrder = 0;
  std::string_view key;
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
  if (!out[0].m_present)
    Fail(objectOffset, "missing field \"" + std::string(nameKey) + "\"");
  return inOrder;
}

template <class Fn> void Reader::ReadArray(std::string_view key, Fn&& item) {
  Push(key);
  ReadItems(item);
  Pop();
}

template <class Fn> void Reader::ReadItems(Fn&& item) {
  ExpectType(JsonReader::Type::Array, "an array");
  m_json.BeginArray();
  for (size_t i = 0; m_json.NextItem(); ++i) {
    PushIndex(i);
    item(i);
    Pop();
  }
}

uint32_t Reader::TypeCodeOf(const RawText& kind, bool table) {
  if (!kind.m_present)
    return table ? TypeCode::Table : TypeCode::Column;
  std::string_view k = Content(kind);
  uint32_t code = table ? RepositoryFormat::TableCode(k) : RepositoryFormat::ColumnCode(k);
  if (code == 0)
    Fail(kind.m_offset, std::string("unknown ") + (table ? "table" : "column") + " kind \"" +
                            std::string(k) + "\" (expected " +
                            (table ? "table, alias, view or select" : "column, alias or derived") +
                            ")");
  return code;
}

void Reader::CheckDataType(const RawText& raw) {
  // Data types repeat across a file: a text once found valid is not parsed
  // again.
  constexpr size_t kRemembered = 32;
  if (!raw.m_escaped &&
      std::find(m_validTypes.begin(), m_validTypes.end(), Content(raw)) != m_validTypes.end())
    return;
  std::string text = raw.m_escaped ? Unescaped(raw) : std::string(Content(raw));
  try {
    DataTypeInfo::Parse(text);
  } catch (const ExprSyntaxError& e) {
    Fail(raw.m_offset, "invalid data type \"" + text + "\": " + e.GetReason());
  }
  if (!raw.m_escaped && m_validTypes.size() < kRemembered)
    m_validTypes.push_back(std::move(text));
}

std::unique_ptr<ACRepository> Reader::Run() {
  try {
    // Nearly every object stands in its own braces (a logical column's
    // definition in its column's), so their count sizes the object table and
    // name index without regrowing them. The smallest object a file can hold
    // takes more than sixteen bytes, which bounds what a text of braces
    // could make us reserve.
    if (m_parallel) {
      const size_t threads =
          std::clamp<size_t>(m_text.size() / (8 * kRunBytes), 1, Parallel::Cores());
      m_shared = std::make_unique<ParallelRead>(*m_repository, threads);
      const size_t braces = CountBracesInParallel();
      // Every object of the physical layer and every join stands in braces
      // of its own, so their count bounds the numbers they take.
      if (braces > m_text.size() / 16)
        throw TryAlone{};
      m_repository->BeginParallelBuild(braces);
      ReadDocument();
      FinishParallel();
      if (m_keepLayout) {
        std::shared_ptr<SavedLayout> layout = TakeLayout();
        // The loader's own setting of definitions is no edit.
        m_repository->ForgetLogicalTableEdits();
        layout->m_editCount = m_repository->GetEditCount();
        m_repository->SetOrigin(std::move(layout));
      }
      return std::move(m_owned);
    }
    const size_t braces = CountBraces(m_text);
    m_repository->Reserve(std::min(braces, m_text.size() / 16));
    ReadDocument();
    ResolveJoins();
    ResolveSources();
    // Names of references are no longer needed; their memory goes before
    // the definitions are built.
    std::vector<RawText>().swap(m_parts);
    std::vector<PendingJoin>().swap(m_joins);
    std::vector<ARpObject*>().swap(m_joinEnds);
    BuildDefinitions();
  } catch (const JsonSyntaxError& e) {
    Fail(e.GetOffset(), e.what());
  }
  return std::move(m_owned);
}

void Reader::ReadDocument() {
  static constexpr std::array<std::string_view, 5> kFields = {"format", "version", "physical",
                                                              "joins", "models"};
  ExpectType(JsonReader::Type::Object, "an object (a repository file)");
  m_json.BeginObject();
  FieldSet fields(kFields);
  std::string_view key;
  while (m_json.NextKey(key)) {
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
      if (m_parallel && (fields.Has(3) || fields.Has(4)))
        throw TryAlone{};
      // Names are copied into the objects, so the physical layer's text is
      // not needed once it is built.
      size_t begin = m_json.Offset();
      ReadArray("physical", [&](size_t i) { ReadDatabase(i); });
      Release(begin, m_json.Offset());
      break;
    }
    case 3:
      if (m_parallel) {
        if (fields.Has(4))
          throw TryAlone{};
        PostJoins();
        break;
      }
      m_joinsBegin = m_json.Offset();
      ReadArray("joins", [&](size_t i) { ReadJoin(i); });
      m_joinsEnd = m_json.Offset();
      // With the physical layer built, the ends are looked up at once (the
      // business layer cannot change what they find) and the joins' text
      // goes before the models are read; faults wait for ResolveJoins.
      if (fields.Has(2)) {
        LookUpJoinEnds();
        Release(m_joinsBegin, m_joinsEnd);
        m_joinFault = FirstJoinEndFault();
        m_joinEndsChecked = true;
        // Without a fault the joins are made at once, numbered after the
        // physical layer; a fault waits for its turn in ResolveJoins.
        if (!m_joinFault) {
          ResolveJoins();
          m_joinsMade = true;
        }
        // With no model read yet, the names held are the joins' alone: the
        // ends found and the first faulty one noted, they are freed as well.
        if (!fields.Has(4))
          std::vector<RawText>().swap(m_parts);
      }
      break;
    case 4:
      ReadArray("models", [&](size_t i) { ReadModel(i); });
      break;
    }
  }
  if (!fields.Has(0))
    Fail(0, "missing field \"format\" (not a repository file)");
  if (!fields.Has(1))
    Fail(0, "missing field \"version\"");
  m_json.ExpectEnd();
}

template <class Add, class Children>
void Reader::ReadNamedContainer(const std::array<std::string_view, 2>& fields, const char* what,
                                const char* nameWhat, Add&& add, Children&& children) {
  const std::array<std::string_view, 1> heads = {fields[0]};
  ExpectType(JsonReader::Type::Object, what);
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  std::array<RawText, 1> raw;
  uint32_t inOrder = ReadHeads(fields[0], heads, raw, at);
  decltype(add(CString())) object;
  try {
    object = add(Name(raw[0], nameWhat));
  } catch (const ErrorMessage& e) {
    Push(fields[0]);
    Fail(raw[0].m_offset, e.GetText().ToUtf8());
  }
  FieldSet seen(fields, inOrder);
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(seen, key, f);
    if (f == 0) {
      m_json.SkipValue();
      continue;
    }
    Push(fields[1]);
    children(object);
    Pop();
  }
}

void Reader::ReadDatabase(size_t) {
  ReadNamedContainer(
      {"database", "schemas"}, "an object (a database)", "database",
      [&](const CString& name) {
        if (m_parallel)
          return Builder().AddDatabase(TakeNumber(), name);
        return m_repository->AddDatabase(name).Get();
      },
      [&](ADatabase* db) { ReadItems([&](size_t i) { ReadSchema(db, i); }); });
}

void Reader::ReadSchema(ADatabase* database, size_t) {
  ReadNamedContainer(
      {"schema", "tables"}, "an object (a schema)", "schema",
      [&](const CString& name) {
        if (m_parallel)
          return Builder().AddSchema(TakeNumber(), database, name);
        return m_repository->AddSchema(Ref<ADatabase>(database), name).Get();
      },
      [&](ASchema* schema) {
        if (m_parallel)
          PostTables(schema);
        else
          ReadItems([&](size_t i) { ReadTable(schema, i); });
      });
}

void Reader::ReadTable(ASchema* schema, size_t) {
  static constexpr std::array<std::string_view, 3> kFields = {"table", "kind", "columns"};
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
    Push("kind");
    code = TypeCodeOf(heads[1], true);
    Pop();
  }
  ATable* table;
  try {
    if (m_builder)
      table = m_builder->AddTable(TakeNumber(), schema, Name(heads[0], "table"), code);
    else
      table = m_repository->AddTable(Ref<ASchema>(schema), Name(heads[0], "table"), code).Get();
  } catch (const ErrorMessage& e) {
    Push("table");
    Fail(heads[0].m_offset, e.GetText().ToUtf8());
  }
  FieldSet fields(kFields, inOrder);
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    if (f < 2)
      m_json.SkipValue();
    else
      ReadArray("columns", [&](size_t i) { ReadColumn(table, i); });
  }
  m_lastItem = table;
}

void Reader::ReadColumn(ATable* table, size_t) {
  static constexpr std::array<std::string_view, 3> kFields = {"column", "kind", "type"};
  ExpectType(JsonReader::Type::Object, "an object (a column)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  FieldSet fields(kFields);
  std::array<RawText, 3> values;
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    Push(kFields[static_cast<size_t>(f)]);
    values[static_cast<size_t>(f)] = ReadRaw();
    if (f == 2)
      CheckDataType(values[2]);
    Pop();
  }
  if (!values[0].m_present)
    Fail(at, "missing field \"column\"");
  Push("kind");
  uint32_t code = TypeCodeOf(values[1], false);
  Pop();
  try {
    if (m_builder) {
      m_builder->AddColumn(TakeNumber(), table, Name(values[0], "column"), DataType(values[2]),
                           code);
      return;
    }
    CString type;
    if (values[2].m_present)
      type = CString::FromUtf8(values[2].m_escaped ? Unescaped(values[2]) : Content(values[2]));
    m_repository->AddColumn(Ref<ATable>(table), Name(values[0], "column"), std::move(type), code);
  } catch (const ErrorMessage& e) {
    Push("column");
    Fail(values[0].m_offset, e.GetText().ToUtf8());
  }
}

void Reader::ReadJoin(size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"from", "to"};
  ExpectType(JsonReader::Type::Object, "an object (a join)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  FieldSet fields(kFields);
  PendingJoin join;
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    Push(kFields[static_cast<size_t>(f)]);
    (f == 0 ? join.m_from : join.m_to) = ReadRef();
    Pop();
  }
  if (!fields.Has(0))
    Fail(at, "missing field \"from\"");
  if (!fields.Has(1))
    Fail(at, "missing field \"to\"");
  m_joins.push_back(join);
}

void Reader::ReadModel(size_t index) {
  static constexpr std::array<std::string_view, 2> kFields = {"model", "tables"};
  if (m_parallel) {
    ReadNamedContainer(
        kFields, "an object (a business model)", "business model",
        [&](const CString& name) {
          const uint32_t number = TakeNumbers(1);
          if (m_businessFirst == 0)
            m_businessFirst = number;
          return Builder().AddBusinessModel(number, name);
        },
        [&](ABusinessModel* model) { PostLogicalTables(model, static_cast<uint32_t>(index)); });
    return;
  }
  ReadNamedContainer(
      kFields, "an object (a business model)", "business model",
      [&](const CString& name) { return m_repository->AddBusinessModel(name).Get(); },
      [&](ABusinessModel* model) {
        ReadItems([&](size_t i) { ReadLogicalTable(model, index, i); });
      });
}

void Reader::ReadLogicalTable(ABusinessModel* model, size_t modelIndex, size_t index) {
  static constexpr std::array<std::string_view, 3> kFields = {"table", "columns", "sources"};
  static constexpr std::array<std::string_view, 1> kHeads = {"table"};
  ExpectType(JsonReader::Type::Object, "an object (a logical table)");
  uint64_t at = m_json.LastOffset();
  if (m_progress)
    m_progress(at);
  m_json.BeginObject();
  std::array<RawText, 1> heads;
  uint32_t inOrder = ReadHeads("table", kHeads, heads, at);
  ALogicalTable* table;
  try {
    if (m_builder)
      table = m_builder->AddLogicalTable(TakeNumber(), model, Name(heads[0], "logical table"));
    else
      table =
          m_repository->AddLogicalTable(Ref<ABusinessModel>(model), Name(heads[0], "logical table"))
              .Get();
  } catch (const ErrorMessage& e) {
    Push("table");
    Fail(heads[0].m_offset, e.GetText().ToUtf8());
  }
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

void Reader::ReadLogicalColumn(ALogicalTable* table, size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"column", "type"};
  ExpectType(JsonReader::Type::Object, "an object (a logical column)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  FieldSet fields(kFields);
  std::array<RawText, 2> values;
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    Push(kFields[static_cast<size_t>(f)]);
    values[static_cast<size_t>(f)] = ReadRaw();
    if (f == 1 && values[1].m_length > 0)
      CheckDataType(values[1]);
    Pop();
  }
  if (!values[0].m_present)
    Fail(at, "missing field \"column\"");
  AAttribute* attribute;
  try {
    if (m_builder)
      attribute = m_builder->AddAttribute(TakeNumber(), table, Name(values[0], "logical column"));
    else
      attribute =
          m_repository->AddAttribute(Ref<ALogicalTable>(table), Name(values[0], "logical column"))
              .Get();
  } catch (const ErrorMessage& e) {
    Push("column");
    Fail(values[0].m_offset, e.GetText().ToUtf8());
  }
  if (!values[1].m_present)
    return;
  AAttributeDefn* defn;
  if (m_builder) {
    defn = m_builder->AddDefinition(TakeNumber(), attribute);
  } else {
    Ref<AAttributeDefn> made = m_repository->CreateObject(TypeCode::AttributeDefn);
    made->SetAttribute(Ref<AAttribute>(attribute));
    defn = made.Get();
  }
  if (values[1].m_length > 0) {
    std::string type = values[1].m_escaped ? Unescaped(values[1]) : std::string(Content(values[1]));
    defn->SetDataTypeExpr(ParseDataType(type));
  }
}

void Reader::ReadSource(ALogicalTable* table, size_t modelIndex, size_t tableIndex, size_t index) {
  static constexpr std::array<std::string_view, 4> kFields = {"source", "tables", "mappings",
                                                              "filter"};
  static constexpr std::array<std::string_view, 1> kHeads = {"source"};
  ExpectType(JsonReader::Type::Object, "an object (a logical table source)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  std::array<RawText, 1> heads;
  uint32_t inOrder = ReadHeads("source", kHeads, heads, at);
  PendingSource s;
  try {
    if (m_builder)
      s.m_source =
          m_builder->AddSource(TakeNumber(), table, Name(heads[0], "logical table source"));
    else
      s.m_source =
          m_repository->AddSource(Ref<ALogicalTable>(table), Name(heads[0], "logical table source"))
              .Get();
  } catch (const ErrorMessage& e) {
    Push("source");
    Fail(heads[0].m_offset, e.GetText().ToUtf8());
  }
  s.m_table = table;
  s.m_model = static_cast<uint32_t>(modelIndex);
  s.m_logicalTable = static_cast<uint32_t>(tableIndex);
  s.m_index = static_cast<uint32_t>(index);
  s.m_firstTable = static_cast<uint32_t>(m_tableRefs.size());
  s.m_firstMapping = static_cast<uint32_t>(m_mappings.size());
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
      ReadArray("tables", [&](size_t) { m_tableRefs.push_back(ReadRef()); });
      break;
    case 2:
      ReadArray("mappings", [&](size_t i) { ReadMapping(s, i); });
      break;
    case 3:
      Push("filter");
      s.m_filter = ReadRaw();
      Pop();
      break;
    }
  }
  s.m_textBegin = at;
  s.m_textEnd = m_json.Offset();
  s.m_tableCount = static_cast<uint32_t>(m_tableRefs.size()) - s.m_firstTable;
  s.m_mappingCount = static_cast<uint32_t>(m_mappings.size()) - s.m_firstMapping;
  m_sources.push_back(s);
}

void Reader::ReadMapping(PendingSource&, size_t) {
  static constexpr std::array<std::string_view, 2> kFields = {"column", "expr"};
  ExpectType(JsonReader::Type::Object, "an object (a column mapping)");
  uint64_t at = m_json.LastOffset();
  m_json.BeginObject();
  FieldSet fields(kFields);
  PendingMapping m;
  std::string_view key;
  while (m_json.NextKey(key)) {
    int f;
    TakeField(fields, key, f);
    Push(kFields[static_cast<size_t>(f)]);
    (f == 0 ? m.m_column : m.m_expr) = ReadRaw();
    Pop();
  }
  if (!m.m_column.m_present)
    Fail(at, "missing field \"column\"");
  if (!m.m_expr.m_present)
    Fail(at, "missing field \"expr\"");
  m_mappings.push_back(m);
}

const CString* Reader::DataType(const RawText& raw) {
  static const CString* const kNone = AColumn::InternDataType(CString());
  if (!raw.m_present)
    return kNone;
  if (raw.m_escaped)
    return AColumn::InternDataType(CString::FromUtf8(Unescaped(raw)));
  // The few types of a file are looked up here before the process's pool,
  // which every thread shares.
  const std::string_view text = Content(raw);
  for (const auto& [known, interned] : m_dataTypes)
    if (known == text)
      return interned;
  const CString* interned = AColumn::InternDataType(CString::FromUtf8(text));
  if (m_dataTypes.size() < 64)
    m_dataTypes.emplace_back(text, interned);
  return interned;
}

bool Reader::Joined(uint64_t previous, uint64_t at, bool first, int depth) const {
  const size_t n = static_cast<size_t>(depth) * 2;
  if (at - previous != n + (first ? 1 : 2))
    return false;
  const char* p = m_text.data() + previous;
  if (!first && *p++ != ',')
    return false;
  if (*p++ != '\n')
    return false;
  for (size_t k = 0; k < n; ++k)
    if (p[k] != ' ')
      return false;
  return true;
}

template <class Post>
void Reader::PostRuns(Post&& post, bool progress, int depth,
                      std::deque<std::vector<SavedLayout::Span>>& layout) {
  ExpectType(JsonReader::Type::Array, "an array");
  m_json.BeginArray();
  ItemRun run;
  std::vector<SavedLayout::Span> spans;
  uint64_t previous = m_json.Position();
  auto postRun = [&] {
    std::vector<SavedLayout::Span>* kept = nullptr;
    if (m_keepLayout) {
      kept = &layout.emplace_back(std::move(spans));
      spans = {};
    }
    post(run, kept);
    run = ItemRun();
  };
  for (uint32_t i = 0; m_json.NextItem(); ++i) {
    ExpectType(JsonReader::Type::Object, "an object");
    const size_t at = m_json.LastOffset();
    size_t braces = 0;
    const size_t end = JsonReader::Skim(m_text, at, braces);
    if (end == SIZE_MAX)
      throw TryAlone{};
    if (progress && m_progress)
      m_progress(at);
    if (m_keepLayout)
      spans.push_back({at, end, false, Joined(previous, at, i == 0, depth)});
    previous = end;
    if (run.m_count == 0) {
      run.m_begin = at;
      run.m_first = i;
    }
    ++run.m_count;
    run.m_braces += static_cast<uint32_t>(braces);
    run.m_end = end;
    m_json.Seek(end);
    if (run.m_end - run.m_begin >= kRunBytes)
      postRun();
  }
  if (run.m_count > 0)
    postRun();
}

template <class Job> void Reader::PostJob(Job&& job) {
  m_shared->m_queue.Post([this, job = std::forward<Job>(job)](size_t thread) {
    if (m_shared->m_failed.load(std::memory_order_relaxed))
      return;
    try {
      job(*m_shared->m_builders[thread]);
    } catch (...) {
      // Whatever went wrong, the reader on one thread finds and reports it.
      m_shared->m_failed.store(true, std::memory_order_relaxed);
    }
  });
}

template <class Item> void Reader::ReadRun(const ItemRun& run, uint32_t objects, Item&& item) {
  const uint32_t first = m_nextNumber;
  for (uint32_t k = 0; k < run.m_count; ++k) {
    if (!m_json.NextItem())
      throw TryAlone{};
    item(run.m_first + k);
  }
  if (m_json.Position() != run.m_end || m_nextNumber - first != objects)
    throw TryAlone{};
}

void Reader::PostTables(ASchema* schema) {
  PostRuns(
      [&](const ItemRun& run, std::vector<SavedLayout::Span>* spans) {
        // A table and each of its columns stand in braces of their own.
        const uint32_t number = m_nextNumber;
        m_nextNumber += run.m_braces;
        PostJob([this, schema, run, number, spans](ACRepository::ParallelBuilder& builder) {
          Reader job(*this, builder, run.m_begin, number);
          job.ReadRun(run, run.m_braces, [&](size_t i) {
            job.ReadTable(schema, i);
            if (spans) {
              SavedLayout::Span& span = (*spans)[i - run.m_first];
              span.m_canonical =
                  LayoutMatcher::Table(m_text.substr(span.m_begin, span.m_end - span.m_begin),
                                       *static_cast<const ATable*>(job.m_lastItem));
            }
          });
          Release(run.m_begin, run.m_end);
        });
      },
      true, RepositoryFormat::kTableDepth, m_shared->m_tableSpans);
}

void Reader::PostJoins() {
  // Join ends are looked up in the whole physical layer.
  WaitForJobs();
  PostRuns(
      [&](const ItemRun& run, std::vector<SavedLayout::Span>* spans) {
        // Each join stands in braces of its own.
        const uint32_t number = m_nextNumber;
        m_nextNumber += run.m_braces;
        PostJob([this, run, number, spans](ACRepository::ParallelBuilder& builder) {
          Reader job(*this, builder, run.m_begin, number);
          job.ReadRun(run, 0, [&](size_t i) { job.ReadJoin(i); });
          if (job.m_joins.size() != run.m_braces)
            throw TryAlone{};
          job.LookUpJoinEnds();
          if (job.FirstJoinEndFault())
            throw TryAlone{};
          for (size_t k = 0; k < job.m_joins.size(); ++k) {
            builder.AddJoin(job.TakeNumber(), static_cast<AColumn*>(job.m_joinEnds[2 * k]),
                            static_cast<AColumn*>(job.m_joinEnds[2 * k + 1]));
            if (spans) {
              SavedLayout::Span& span = (*spans)[k];
              span.m_canonical =
                  LayoutMatcher::Join(m_text.substr(span.m_begin, span.m_end - span.m_begin),
                                      *job.m_joinEnds[2 * k], *job.m_joinEnds[2 * k + 1]);
            }
          }
          Release(run.m_begin, run.m_end);
        });
      },
      false, RepositoryFormat::kJoinDepth, m_shared->m_joinSpans);
}

void Reader::PostListing() {
  if (m_listed)
    return;
  WaitForJobs();
  m_listed = true;
  const uint32_t last = (m_businessFirst ? m_businessFirst : m_nextNumber) - 1;
  if (last > 0)
    PostJob(
        [this, last](ACRepository::ParallelBuilder&) { m_repository->ListParallelBuilt(1, last); });
}

size_t Reader::CountBracesInParallel() {
  const size_t parts = m_shared->m_queue.Threads();
  std::vector<size_t> counts(parts);
  for (size_t i = 0; i < parts; ++i)
    PostJob([this, i, parts, &counts](ACRepository::ParallelBuilder&) {
      const size_t begin = m_text.size() * i / parts, end = m_text.size() * (i + 1) / parts;
      counts[i] = CountBraces(m_text.substr(begin, end - begin));
    });
  m_shared->m_queue.Wait();
  size_t braces = 0;
  for (size_t count : counts)
    braces += count;
  return braces;
}

void Reader::WaitForJobs() {
  m_shared->m_queue.Wait();
  if (m_shared->m_failed)
    throw TryAlone{};
}

uint32_t Reader::TakeNumbers(uint32_t n) {
  if (n > UINT32_MAX - m_nextNumber)
    throw TryAlone{};
  const size_t last = size_t(m_nextNumber) + n - 1;
  const size_t room = m_repository->GetAllObjects().size();
  if (last > room) {
    // The braces counted at the start run short only where logical columns
    // with types outnumber the other braces: the object table grows, with no
    // job at work.
    WaitForJobs();
    try {
      m_repository->GrowParallelBuild(std::max(last, 2 * room));
    } catch (const ErrorMessage&) {
      throw TryAlone{};
    }
  }
  const uint32_t first = m_nextNumber;
  m_nextNumber += n;
  return first;
}

void Reader::PostLogicalTables(ABusinessModel* model, uint32_t modelIndex) {
  // Sources are resolved against the whole physical layer, whose lists one
  // job fills meanwhile.
  PostListing();
  ExpectType(JsonReader::Type::Array, "an array");
  m_json.BeginArray();
  ItemRun items;
  uint32_t objects = 0;
  std::vector<SavedLayout::Span> spans;
  auto post = [&] {
    ModelRun& run = m_shared->m_modelRuns.emplace_back();
    run.m_items = items;
    run.m_model = model;
    run.m_modelIndex = modelIndex;
    run.m_objects = objects;
    run.m_base = TakeNumbers(objects);
    if (m_keepLayout)
      run.m_spans = std::move(spans);
    spans = {};
    PostJob([this, &run](ACRepository::ParallelBuilder& builder) {
      Reader job(*this, builder, run.m_items.m_begin, run.m_base);
      job.m_built = &run.m_built;
      job.ReadRun(run.m_items, run.m_objects, [&](size_t i) {
        job.ReadLogicalTable(run.m_model, run.m_modelIndex, i);
        if (m_keepLayout)
          run.m_tables.push_back(static_cast<ALogicalTable*>(job.m_lastItem));
      });
      job.ResolveSources();
      job.BuildDefinitions();
      if (m_keepLayout)
        job.MatchLogicalTables(run);
      Release(run.m_items.m_begin, run.m_items.m_end);
    });
    items = ItemRun();
    objects = 0;
  };
  uint64_t previous = m_json.Position();
  for (uint32_t i = 0; m_json.NextItem(); ++i) {
    ExpectType(JsonReader::Type::Object, "an object");
    const size_t at = m_json.LastOffset();
    if (m_progress)
      m_progress(at);
    if (items.m_count == 0) {
      items.m_begin = at;
      items.m_first = i;
    }
    objects += CountLogicalTable();
    ++items.m_count;
    items.m_end = m_json.Position();
    if (m_keepLayout)
      spans.push_back({at, items.m_end, false,
                       Joined(previous, at, i == 0, RepositoryFormat::kLogicalTableDepth)});
    previous = items.m_end;
    if (items.m_end - items.m_begin >= kRunBytes)
      post();
  }
  if (items.m_count > 0)
    post();
}

void Reader::MatchLogicalTables(ModelRun& run) const {
  const auto& objects = m_repository->GetAllObjects();
  std::vector<const SourceDefinition*> definitions;
  size_t built = 0;
  for (size_t k = 0; k < run.m_tables.size() && k < run.m_spans.size(); ++k) {
    const ALogicalTable& table = *run.m_tables[k];
    definitions.clear();
    for (const Ref<ALogicalTableSource>& source : table.GetSources()) {
      if (built >= run.m_built.size() || run.m_built[built].first != source.Get())
        return;
      definitions.push_back(&run.m_built[built++].second);
    }
    SavedLayout::Span& span = run.m_spans[k];
    span.m_canonical = LayoutMatcher::LogicalTable(
        m_text.substr(span.m_begin, span.m_end - span.m_begin), table, definitions, objects);
  }
}

uint32_t Reader::CountLogicalTable() {
  // A logical table, each of its logical columns and sources, and each
  // logical column's definition (when it has a type) are objects. The job
  // reads the table in full, which checks everything else.
  uint32_t objects = 1;
  std::string_view key;
  m_json.BeginObject();
  while (m_json.NextKey(key)) {
    const bool columns = key == "columns";
    if (!columns && key != "sources") {
      m_json.SkipValue();
      continue;
    }
    m_json.BeginArray();
    while (m_json.NextItem()) {
      ++objects;
      if (!columns) {
        size_t braces = 0;
        const size_t end = JsonReader::Skim(m_text, m_json.Offset(), braces);
        if (end == SIZE_MAX)
          throw TryAlone{};
        m_json.Seek(end);
        continue;
      }
      m_json.BeginObject();
      while (m_json.NextKey(key)) {
        objects += key == "type";
        m_json.SkipValue();
      }
    }
  }
  return objects;
}

std::unique_ptr<SavedLayout> Reader::TakeLayout() {
  auto layout = std::make_unique<SavedLayout>();
  // Each list is made at its size at once, so that no copy of it is left
  // behind in the heap.
  auto gather = [](std::vector<SavedLayout::Span>& out, auto& runs, auto&& spans) {
    size_t n = 0;
    for (auto& run : runs)
      n += spans(run).size();
    out.reserve(n);
    for (auto& run : runs) {
      out.insert(out.end(), spans(run).begin(), spans(run).end());
      std::vector<SavedLayout::Span>().swap(spans(run));
    }
  };
  auto self = [](std::vector<SavedLayout::Span>& run) -> std::vector<SavedLayout::Span>& {
    return run;
  };
  gather(layout->m_tables, m_shared->m_tableSpans, self);
  gather(layout->m_joins, m_shared->m_joinSpans, self);
  gather(layout->m_logicalTables, m_shared->m_modelRuns,
         [](ModelRun& run) -> std::vector<SavedLayout::Span>& { return run.m_spans; });
  return layout;
}

void Reader::FinishParallel() {
  ParallelRead& shared = *m_shared;
  PostListing();
  WaitForJobs();
  const uint32_t count = m_nextNumber - 1;
  // Join graphs are made from the tables' lists of joins, now filled.
  for (ModelRun& run : shared.m_modelRuns) {
    PostJob([this, &run](ACRepository::ParallelBuilder&) {
      const ARpGateway& gateway = *m_repository->GetGateway();
      std::vector<VoidID> tables;
      for (auto& [source, definition] : run.m_built) {
        JoinGraph& graph = definition.GetJoinGraph();
        tables.clear();
        for (const GraphNode& node : graph.GetNodes())
          tables.push_back(node.GetNodeID());
        graph.Clear();
        ErrorMessage problems;
        AdminApplLogic::GenerateJoinGraph(gateway, tables, graph, &problems);
        if (!problems.Empty())
          throw TryAlone{};
        // The text lists the tables a save writes from the graph: any other
        // list (a table given twice) is not canonical.
        if (m_keepLayout && !SameNodes(graph, tables))
          for (size_t k = 0; k < run.m_tables.size() && k < run.m_spans.size(); ++k)
            if (run.m_tables[k] == source->GetParent())
              run.m_spans[k].m_canonical = false;
        source->SetSourceDefinition(std::move(definition));
      }
      std::vector<std::pair<ALogicalTableSource*, SourceDefinition>>().swap(run.m_built);
    });
  }
  WaitForJobs();
  // The builders hand their memory to the repository before it is checked.
  shared.m_builders.clear();
  try {
    if (m_businessFirst != 0 && count >= m_businessFirst)
      m_repository->ListParallelBuilt(m_businessFirst, count);
    m_repository->EndParallelBuild(count);
  } catch (const ErrorMessage&) {
    throw TryAlone{};
  }
}

ARpObject* Reader::Resolve(const PendingRef& ref, ResolvedPrefix& prefix,
                           std::u16string& scratch) const {
  const ARpObject* parent = nullptr;
  ARpObject* object = nullptr;
  bool same = true; // every part so far as in the last reference
  for (uint32_t i = 0; i < ref.m_count; ++i) {
    const RawText& part = m_parts[ref.m_first + i];
    same = same && i < prefix.m_count && prefix.m_parts[i]->m_escaped == part.m_escaped &&
           Content(*prefix.m_parts[i]) == Content(part);
    if (same) {
      object = prefix.m_objects[i];
    } else {
      ToUtf16(part.m_escaped ? Unescaped(part) : Content(part), scratch);
      object = FindPhysical(*m_repository, parent, scratch);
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

std::string Reader::QuotedName(const PendingRef& ref) const {
  std::string out;
  for (uint32_t i = 0; i < ref.m_count; ++i) {
    const RawText& part = m_parts[ref.m_first + i];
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

std::string Reader::SourcePath(const PendingSource& s) const {
  return Index("models", s.m_model) + "." + Index("tables", s.m_logicalTable) + "." +
         Index("sources", s.m_index);
}

template <class Work> void Reader::InParallel(size_t n, size_t minRun, Work&& work) const {
  size_t parts = std::min(Parallel::Cores(), std::max<size_t>(1, n / minRun));
  if (m_builder)
    parts = 1; // a job of a parallel read: the other cores have their own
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
      Throw(*faults[t]);
    if (errors[t])
      std::rethrow_exception(errors[t]);
  }
}

void Reader::LookUpJoinEnds() {
  // On every core; a missing end is left null for ResolveJoins to report.
  const size_t n = m_joins.size();
  m_joinEnds.assign(2 * n, nullptr);
  InParallel(n, 1024, [&](size_t begin, size_t end) -> std::optional<Fault> {
    ResolvedPrefix prefixes[2];
    std::u16string scratch;
    for (size_t i = begin; i < end; ++i) {
      m_joinEnds[2 * i] = Resolve(m_joins[i].m_from, prefixes[0], scratch);
      m_joinEnds[2 * i + 1] = Resolve(m_joins[i].m_to, prefixes[1], scratch);
    }
    return std::nullopt;
  });
}

std::optional<Fault> Reader::JoinEndFault(size_t join) const {
  for (size_t e = 0; e < 2; ++e) {
    const PendingRef& ref = e == 0 ? m_joins[join].m_from : m_joins[join].m_to;
    auto path = [&] { return Index("joins", join) + (e == 0 ? ".from" : ".to"); };
    const ARpObject* object = m_joinEnds[2 * join + e];
    if (!object)
      return Fault{ref.m_offset, path(), "unknown object " + QuotedName(ref)};
    if (!TypeCode::IsColumn(object->GetID().GetTypeID()))
      return Fault{ref.m_offset, path(), "not a physical column: " + QuotedName(ref)};
  }
  return std::nullopt;
}

std::optional<std::pair<size_t, Fault>> Reader::FirstJoinEndFault() const {
  for (size_t i = 0; i < m_joins.size(); ++i)
    if (auto fault = JoinEndFault(i))
      return std::pair{i, std::move(*fault)};
  return std::nullopt;
}

void Reader::ResolveJoins() {
  // The ends looked up, the joins are checked and added one by one in
  // document order.
  if (m_joinsMade)
    return;
  const size_t n = m_joins.size();
  if (!m_joinEndsChecked) {
    if (m_joinEnds.size() != 2 * n)
      LookUpJoinEnds();
    m_joinFault = FirstJoinEndFault();
  }
  for (size_t i = 0; i < n; ++i) {
    const PendingJoin& j = m_joins[i];
    if (m_joinFault && m_joinFault->first == i)
      Throw(m_joinFault->second);
    Ref<AColumn> columns[2];
    for (size_t e = 0; e < 2; ++e)
      columns[e] = Ref<AColumn>(static_cast<AColumn*>(m_joinEnds[2 * i + e]));
    try {
      m_repository->AddJoin(columns[0], columns[1]);
    } catch (const ErrorMessage& e) {
      Throw({j.m_from.m_offset, Index("joins", i), e.GetText().ToUtf8()});
    }
  }
}

void Reader::ResolveSources() {
  Release(m_joinsBegin, m_joinsEnd);
  m_tableIds.resize(m_tableRefs.size());
  // Each thread resolves a contiguous run of sources; nothing in the
  // repository changes meanwhile.
  InParallel(m_sources.size(), 256, [&](size_t begin, size_t end) -> std::optional<Fault> {
    ResolvedPrefix prefix;
    std::u16string scratch;
    std::vector<const AAttribute*> mapped;
    for (size_t i = begin; i < end; ++i)
      if (auto fault = ResolveSource(m_sources[i], prefix, scratch, mapped))
        return fault;
    return std::nullopt;
  });
}

std::optional<Fault> Reader::ResolveSource(PendingSource& s, ResolvedPrefix& prefix,
                                           std::u16string& scratch,
                                           std::vector<const AAttribute*>& mapped) {
  for (uint32_t k = 0; k < s.m_tableCount; ++k) {
    const PendingRef& ref = m_tableRefs[s.m_firstTable + k];
    ARpObject* object = Resolve(ref, prefix, scratch);
    auto path = [&] { return SourcePath(s) + "." + Index("tables", k); };
    if (!object)
      return Fault{ref.m_offset, path(), "unknown object " + QuotedName(ref)};
    if (!TypeCode::IsTable(object->GetID().GetTypeID()))
      return Fault{ref.m_offset, path(), "not a physical table: " + QuotedName(ref)};
    VoidID id = object->GetID();
    for (uint32_t before = 0; before < k; ++before)
      if (m_tableIds[s.m_firstTable + before] == id)
        return Fault{ref.m_offset, path(), "table " + QuotedName(ref) + " listed twice"};
    m_tableIds[s.m_firstTable + k] = id;
  }
  mapped.clear();
  for (uint32_t k = 0; k < s.m_mappingCount; ++k) {
    PendingMapping& m = m_mappings[s.m_firstMapping + k];
    std::string name =
        m.m_column.m_escaped ? Unescaped(m.m_column) : std::string(Content(m.m_column));
    ToUtf16(name, scratch);
    const auto attributes = s.m_table->GetAttributes();
    ARpObject* child = attributes.Size() <= kFewChildren
                           ? FindAmongFew(attributes, scratch)
                           : m_repository->FindChild(s.m_table, CString(scratch));
    auto path = [&] { return SourcePath(s) + "." + Index("mappings", k) + ".column"; };
    if (!child || child->GetID().GetTypeID() != TypeCode::Attribute)
      return Fault{m.m_column.m_offset, path(),
                   "no logical column \"" + name + "\" in logical table \"" +
                       CString(s.m_table->GetNameView()).ToUtf8() + "\""};
    m.m_attribute = static_cast<AAttribute*>(child);
    if (std::find(mapped.begin(), mapped.end(), m.m_attribute) != mapped.end())
      return Fault{m.m_column.m_offset, path(), "logical column \"" + name + "\" mapped twice"};
    mapped.push_back(m.m_attribute);
  }
  return std::nullopt;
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

VoidID Reader::ResolveReference(const ExprReference& reference, ResolvedNames& names) const {
  const ARpObject* object = nullptr;
  bool same = true; // every part so far as in the last reference
  for (size_t i = 0; i < reference.parts.size(); ++i) {
    const std::string_view part = reference.parts[i];
    same = same && i < names.m_count && names.m_parts[i] == part;
    if (same) {
      object = names.m_objects[i];
    } else {
      ToUtf16(part, names.m_scratch);
      object = FindPhysical(*m_repository, object, names.m_scratch);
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

Fault Reader::ExpressionFault(const PendingSource& s, const RawText& raw, const char* what,
                              size_t mapping, const ExprSyntaxError& e, std::string reason) const {
  const size_t offset = e.GetOffset();
  const size_t at = raw.m_offset + 1 + (raw.m_escaped ? RawOffset(Content(raw), offset) : offset);
  std::string path = SourcePath(s) + ".";
  path += mapping == SIZE_MAX ? std::string(what) : Index("mappings", mapping) + "." + what;
  return Fault{at, std::move(path), std::move(reason)};
}

std::optional<Fault> Reader::BuildDefinition(const PendingSource& s, ExprParser& parser,
                                             std::string& scratch, ResolvedNames& names) {
  const ExprResolver resolve = [this, &names](const ExprReference& r) {
    return ResolveReference(r, names);
  };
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
    const PendingMapping& m = m_mappings[s.m_firstMapping + k];
    mappings[k].first.AppendObject(m.m_attribute->GetID());
    if (auto fault = expression(m.m_expr, mappings[k].second, "expr", k))
      return fault;
  }
  if (s.m_filter.m_present && s.m_filter.m_length > 0)
    if (auto fault = expression(s.m_filter, def.GetFilter(), "filter", SIZE_MAX))
      return fault;
  std::vector<VoidID> ids(m_tableIds.begin() + s.m_firstTable,
                          m_tableIds.begin() + s.m_firstTable + s.m_tableCount);
  if (m_built) {
    // The graph's tables now, its joins once the joins are made.
    for (VoidID id : ids)
      def.GetJoinGraph().AddNode(id);
    m_built->emplace_back(s.m_source, std::move(def));
    return std::nullopt;
  }
  ErrorMessage problems;
  AdminApplLogic::GenerateJoinGraph(*m_repository->GetGateway(), ids, def.GetJoinGraph(),
                                    &problems);
  if (!problems.Empty())
    return Fault{m_tableRefs.empty() ? 0 : m_tableRefs[s.m_firstTable].m_offset,
                 SourcePath(s) + ".tables", problems.GetText().ToUtf8()};
  s.m_source->SetSourceDefinition(std::move(def));
  return std::nullopt;
}

void Reader::PlaceNotes(RepositoryFileWarnings& out) {
  std::vector<Fault>& notes = m_ownNotes.m_list;
  std::sort(notes.begin(), notes.end(),
            [](const Fault& a, const Fault& b) { return a.m_offset < b.m_offset; });
  // One pass over the text for all of them.
  size_t line = 1, lineStart = 0, pos = 0;
  for (Fault& note : notes) {
    const size_t offset = std::min<size_t>(note.m_offset, m_text.size());
    while (const void* hit =
               pos < offset ? std::memchr(m_text.data() + pos, '\n', offset - pos) : nullptr) {
      pos = static_cast<size_t>(static_cast<const char*>(hit) - m_text.data()) + 1;
      ++line;
      lineStart = pos;
    }
    const TextPosition inLine = JsonReader::Locate(m_text.substr(lineStart), offset - lineStart);
    out.push_back({std::string(m_file), line, inLine.m_column, std::move(note.m_path),
                   std::move(note.m_reason)});
  }
  notes.clear();
}

void Reader::BuildDefinitions() {
  // Expressions are parsed on every core, each thread over a contiguous run
  // of sources, whose text is given back as the run goes on.
  InParallel(m_sources.size(), 64, [&](size_t begin, size_t end) -> std::optional<Fault> {
    std::string scratch;
    ExprParser parser;
    ResolvedNames names;
    constexpr size_t kReleaseEvery = 256;
    uint64_t released = begin < end ? m_sources[begin].m_textBegin : 0;
    for (size_t i = begin; i < end; ++i) {
      if (auto fault = BuildDefinition(m_sources[i], parser, scratch, names))
        return fault;
      // A job that keeps the layout still compares the text; its run is
      // given back once it has.
      if (!m_keepLayout && ((i - begin) % kReleaseEvery == kReleaseEvery - 1 || i + 1 == end)) {
        Release(released, m_sources[i].m_textEnd);
        released = m_sources[i].m_textEnd;
      }
    }
    return std::nullopt;
  });
}

} // namespace

std::unique_ptr<ACRepository>
ReadRepositoryInParallel(std::string_view text, std::string_view fileName,
                         const TextReleaser& release, const ReadProgress& progress,
                         RepositoryFileWarnings* warnings, bool keepLayout) {
  try {
    Reader reader(text, fileName, release, progress, true, warnings, keepLayout);
    auto repository = reader.Run();
    if (warnings)
      reader.PlaceNotes(*warnings);
    return repository;
  } catch (const TryAlone&) {
    return nullptr;
  }
}

std::unique_ptr<ACRepository> ReadRepositoryOnOneThread(std::string_view text,
                                                        std::string_view fileName,
                                                        const TextReleaser& release,
                                                        const ReadProgress& progress,
                                                        RepositoryFileWarnings* warnings) {
  Reader reader(text, fileName, release, progress, false, warnings);
  auto repository = reader.Run();
  if (warnings)
    reader.PlaceNotes(*warnings);
  return repository;
}

std::unique_ptr<ACRepository> ReadRepository(std::string_view text, std::string_view fileName,
                                             const TextReleaser& release,
                                             const ReadProgress& progress,
                                             RepositoryFileWarnings* warnings, bool keepLayout) {
  if (auto repository =
          ReadRepositoryInParallel(text, fileName, release, progress, warnings, keepLayout))
    return repository;
  return ReadRepositoryOnOneThread(text, fileName, release, progress, warnings);
}

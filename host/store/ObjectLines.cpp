#include "host/store/ObjectLines.h"

#include "host/model/ACRepository.h"
#include "host/model/ARpGateway.h"
#include "host/model/Parallel.h"
#include "host/store/JsonReader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

size_t CountLineFeeds(const char* begin, const char* end) {
  size_t n = 0;
  while (begin < end) {
    const void* found = std::memchr(begin, '\n', static_cast<size_t>(end - begin));
    if (!found)
      break;
    ++n;
    begin = static_cast<const char*>(found) + 1;
  }
  return n;
}

struct Span {
  size_t m_begin = 0;
  size_t m_end = 0;
  size_t m_line = 0; // of m_begin
};

// Moves `reader` past the value that starts next: an object or array by
// matching brackets alone, which is what makes the walk below fast.
void Skip(std::string_view text, JsonReader& reader) {
  const JsonReader::Type type = reader.Peek();
  if (type != JsonReader::Type::Object && type != JsonReader::Type::Array) {
    reader.SkipValue();
    return;
  }
  size_t braces = 0;
  const size_t end = JsonReader::Skim(text, reader.Offset(), braces);
  if (end == SIZE_MAX)
    throw JsonSyntaxError(text.size(), "the text ends inside a value");
  reader.Seek(end);
}

// How much of a mapped text is let go at once: each drop interrupts every
// core the process runs on, so not page by page; and the walk must not keep
// more than this much of a second copy of the file's pages.
constexpr size_t kLetGoStep = size_t(4) << 20;

// Lets the pages of [begin, end) of a mapped text go: they stay mapped and
// are read from the file again if touched, so they count toward the
// process's memory only while in use.
void LetGo(std::string_view text, size_t begin, size_t end) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t first = (begin + page - 1) / page * page, last = end / page * page;
  if (last > first)
    ::madvise(const_cast<char*>(text.data()) + first, last - first, MADV_DONTNEED);
}

// Counts lines forward through a text, and lets the pages of a mapped text
// go once they are behind, a few megabytes at a time.
class Walk {
public:
  // From `at`, which is on line `line`.
  Walk(std::string_view text, bool mapped, size_t at = 0, size_t line = 1)
      : m_text(text), m_mapped(mapped), m_at(at), m_line(line), m_letGo(at) {}
  size_t LineAt(size_t offset) {
    m_line += CountLineFeeds(m_text.data() + m_at, m_text.data() + offset);
    m_at = offset;
    return m_line;
  }
  // The text before `offset`, just walked through, is not needed again: its
  // lines are counted, and its pages let go once a step of them is behind.
  void Passed(size_t offset) {
    LineAt(offset);
    if (!m_mapped || offset < m_letGo + kLetGoStep)
      return;
    LetGo(m_text, m_letGo, offset);
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    m_letGo = offset / page * page;
  }

private:
  std::string_view m_text;
  bool m_mapped;
  size_t m_at;
  size_t m_line;
  size_t m_letGo; // what lies before it was let go
};

// How deep SkipPassing walks into a value before it skims: deep enough that
// what it skims are single items of the file's lists (a table of a schema of
// a database), so that the walk lets the text go behind it as it goes.
constexpr int kWalkDepth = 5;

// Moves `reader` past the value that starts next, as Skip does, but walking
// into objects and arrays down to kWalkDepth levels and telling `walk` of
// each part passed, so that a value of a hundred megabytes is not held
// whole.
void SkipPassing(std::string_view text, JsonReader& reader, Walk& walk, int depth = 0) {
  const JsonReader::Type type = reader.Peek();
  if (depth >= kWalkDepth ||
      (type != JsonReader::Type::Object && type != JsonReader::Type::Array)) {
    Skip(text, reader);
    walk.Passed(reader.Position());
    return;
  }
  if (type == JsonReader::Type::Object) {
    reader.BeginObject();
    std::string_view key;
    while (reader.NextKey(key))
      SkipPassing(text, reader, walk, depth + 1);
  } else {
    reader.BeginArray();
    while (reader.NextItem())
      SkipPassing(text, reader, walk, depth + 1);
  }
}

// The logical tables in file order, and how many each model holds: where
// each one's item stands in the text and its line, the models' array (the
// value `reader` is at) walked, every other value skipped, and let go behind
// the walk when the text is mapped. Stops once `spans` holds the table
// numbered `last` (counting from 0 over every model), with the model it is
// in counted as far as that; returns whether it walked every table.
bool ModelSpans(std::string_view text, JsonReader& reader, Walk& walk, size_t last,
                std::vector<Span>& spans, std::vector<size_t>& tablesPerModel) {
  std::string_view key;
  reader.BeginArray();
  while (reader.NextItem()) {
    reader.BeginObject();
    tablesPerModel.push_back(0);
    while (reader.NextKey(key)) {
      if (key != "tables") {
        SkipPassing(text, reader, walk, 2);
        continue;
      }
      reader.BeginArray();
      while (reader.NextItem()) {
        const size_t begin = reader.Offset();
        const size_t line = walk.LineAt(begin);
        Skip(text, reader);
        spans.push_back({begin, reader.Position(), line});
        walk.Passed(reader.Position());
        ++tablesPerModel.back();
        if (spans.size() > last)
          return false;
      }
    }
  }
  return true;
}

// The same from the top of the text: its every other value skipped.
std::vector<Span> TableSpans(std::string_view text, bool mapped,
                             std::vector<size_t>& tablesPerModel) {
  std::vector<Span> spans;
  Walk walk(text, mapped);
  JsonReader reader(text);
  reader.BeginObject();
  std::string_view key;
  while (reader.NextKey(key)) {
    if (key != "models")
      SkipPassing(text, reader, walk);
    else
      ModelSpans(text, reader, walk, SIZE_MAX, spans, tablesPerModel);
  }
  return spans;
}

bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the value of the top level's "models" begins, and its line, found
// by the key's bytes alone: the text is searched for `"models"` whose quote
// no backslash escapes and that a ':' follows. A file the reader takes holds
// one such key at most, written so or with escapes: the field is the top
// level's alone (every other object's unknown fields are refused), and a
// quote in a string is escaped, while an unescaped one that ends a string
// cannot be followed by a word. Gives SIZE_MAX for none or more than one
// (a text that changed since, or a key with escapes): the caller then walks
// from the top. The text is read in steps, each let go once searched.
size_t FindModelsValue(std::string_view text, bool mapped, size_t& line) {
  static constexpr std::string_view kKey = "\"models\"";
  const char* const data = text.data();
  size_t value = SIZE_MAX, counted = 0;
  line = 1;
  for (size_t at = 0; at < text.size();) {
    const size_t next = std::min(text.size(), at + kLetGoStep);
    // A key that begins in this step may end in the next.
    const size_t searchEnd = std::min(text.size(), next + kKey.size() - 1);
    const char* from = data + at;
    while (const void* found = ::memmem(from, static_cast<size_t>(data + searchEnd - from),
                                        kKey.data(), kKey.size())) {
      const size_t hit = static_cast<size_t>(static_cast<const char*>(found) - data);
      if (hit >= next)
        break;
      from = data + hit + 1;
      size_t backslashes = 0;
      while (backslashes < hit && data[hit - backslashes - 1] == '\\')
        ++backslashes;
      size_t colon = hit + kKey.size();
      while (colon < text.size() && IsJsonSpace(data[colon]))
        ++colon;
      if (backslashes % 2 != 0 || colon >= text.size() || data[colon] != ':')
        continue;
      if (value != SIZE_MAX)
        return SIZE_MAX;
      value = colon + 1;
      while (value < text.size() && IsJsonSpace(data[value]))
        ++value;
      line += CountLineFeeds(data + counted, data + value);
      counted = value;
    }
    if (value == SIZE_MAX) {
      line += CountLineFeeds(data + counted, data + next);
      counted = next;
    }
    if (mapped)
      LetGo(text, at, next);
    at = next;
  }
  return value;
}

// The offsets of the wanted objects of one logical table's item: the table's
// own, and those of its wanted columns and sources (the n-th item of
// "columns" is the table's n-th logical column, of "sources" its n-th
// source), with their lines.
void LocateInTable(std::string_view text, const Span& span, const ALogicalTable& table,
                   const std::set<VoidID>& wanted, std::vector<std::pair<VoidID, size_t>>& found) {
  if (wanted.contains(table.GetID()))
    found.emplace_back(table.GetID(), span.m_line);
  std::vector<VoidID> columns, sources;
  for (const auto& column : table.GetAttributes())
    columns.push_back(column->GetID());
  for (const auto& source : table.GetSources())
    sources.push_back(source->GetID());
  size_t at = span.m_begin, line = span.m_line;
  JsonReader reader(text);
  reader.Seek(span.m_begin);
  reader.BeginObject();
  std::string_view key;
  while (reader.NextKey(key)) {
    if (key == "table") {
      // The item of another table: the text is not the repository's.
      if (reader.Peek() != JsonReader::Type::String ||
          reader.ReadString() != table.GetName().ToUtf8())
        throw JsonSyntaxError(span.m_begin, "the item names another table");
      continue;
    }
    const std::vector<VoidID>* ids = key == "columns"   ? &columns
                                     : key == "sources" ? &sources
                                                        : nullptr;
    if (!ids) {
      Skip(text, reader);
      continue;
    }
    reader.BeginArray();
    for (size_t i = 0; reader.NextItem(); ++i) {
      if (i < ids->size() && wanted.contains((*ids)[i])) {
        const size_t offset = reader.Offset();
        line += CountLineFeeds(text.data() + at, text.data() + offset);
        at = offset;
        found.emplace_back((*ids)[i], line);
      }
      Skip(text, reader);
    }
  }
}

} // namespace

struct ObjectLineFinder::Work {
  std::string_view m_text;
  void* m_map = nullptr;
  Ahead m_ahead = Ahead::AllTables;
  size_t m_modelsAt = SIZE_MAX; // where the models' array begins; SIZE_MAX: not known
  size_t m_modelsLine = 0;
  std::vector<size_t> m_tablesPerModel; // as the text holds them, as far as walked
  std::vector<Span> m_spans;
  bool m_complete = false; // every table walked
  bool m_bad = false;      // the text could not be walked
  std::unique_ptr<Parallel::ThreadGroup> m_thread;

  // Where the models begin, then (as asked) their tables; from the top of
  // the text when the models' key is not found so.
  void Begin() {
    try {
      m_modelsAt = FindModelsValue(m_text, m_map != nullptr, m_modelsLine);
      if (m_modelsAt == SIZE_MAX) {
        m_spans = TableSpans(m_text, m_map != nullptr, m_tablesPerModel);
        m_complete = true;
      } else if (m_ahead == Ahead::AllTables) {
        WalkTables(SIZE_MAX);
      }
    } catch (const JsonSyntaxError&) {
      m_bad = true;
    }
  }
  // The models' tables up to the one numbered `last`.
  void WalkTables(size_t last) {
    m_spans.clear();
    m_tablesPerModel.clear();
    JsonReader reader(m_text);
    reader.Seek(m_modelsAt);
    Walk walk(m_text, m_map != nullptr, m_modelsAt, m_modelsLine);
    m_complete = ModelSpans(m_text, reader, walk, last, m_spans, m_tablesPerModel);
  }
};

ObjectLineFinder::ObjectLineFinder(std::string_view text, Ahead ahead)
    : m_work(std::make_unique<Work>()) {
  m_work->m_text = text;
  m_work->m_ahead = ahead;
  Start();
}

ObjectLineFinder::ObjectLineFinder(const std::string& path, Ahead ahead)
    : m_work(std::make_unique<Work>()) {
  m_work->m_ahead = ahead;
  // Only a regular file is read, and never waited on: opening a FIFO would
  // block until a writer came.
  struct stat before {};
  const bool regular =
      !path.empty() && ::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  const int fd = regular ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      m_work->m_map = map;
      m_work->m_text =
          std::string_view(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
    }
  }
  if (fd >= 0)
    ::close(fd);
  Start();
}

void ObjectLineFinder::Start() {
  Work& w = *m_work;
  if (w.m_text.empty()) {
    w.m_bad = true;
    return;
  }
  // Walking to the tables reads the text on one thread; it runs beside
  // whatever the caller does until Find, or in Find when no thread starts.
  w.m_thread = std::make_unique<Parallel::ThreadGroup>(1, [&w](size_t) { w.Begin(); });
  if (w.m_thread->Size() == 0) {
    w.m_thread.reset();
    w.Begin();
  }
}

ObjectLineFinder::~ObjectLineFinder() {
  if (m_work->m_thread)
    m_work->m_thread->Join();
  if (m_work->m_map)
    ::munmap(m_work->m_map, m_work->m_text.size());
}

std::map<VoidID, size_t> ObjectLineFinder::Find(const ACRepository& repository,
                                                const std::set<VoidID>& wanted) {
  Work& w = *m_work;
  if (w.m_thread) {
    w.m_thread->Join();
    w.m_thread.reset();
  }
  if (w.m_bad || wanted.empty())
    return {};
  std::vector<const ALogicalTable*> tables;
  std::vector<size_t> tablesPerModel;
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  for (const Ref<ARpObject>& model : models) {
    tablesPerModel.push_back(0);
    for (const auto& table : static_cast<const ABusinessModel&>(*model).GetLogicalTables()) {
      tables.push_back(table.Get());
      ++tablesPerModel.back();
    }
  }
  // Only the tables that hold a wanted object are read: the objects are
  // tables, or the columns and sources of one.
  std::unordered_set<const ARpObject*> holding;
  const ARpGateway& gateway = *repository.GetGateway();
  for (VoidID id : wanted) {
    const ARpObject* object = gateway.Find(id);
    if (object && id.GetTypeID() != TypeCode::LogicalTable)
      object = object->GetParent();
    if (object)
      holding.insert(object);
  }
  std::vector<size_t> read;
  for (size_t i = 0; i < tables.size(); ++i)
    if (holding.contains(tables[i]))
      read.push_back(i);
  if (read.empty())
    return {};
  // The tables not walked yet, as far as the last one read.
  if (!w.m_complete && w.m_spans.size() <= read.back()) {
    try {
      w.WalkTables(read.back());
    } catch (const JsonSyntaxError&) {
      return {};
    }
  }
  // The n-th table of the text is the repository's n-th, as long as each
  // model holds as many (the last one walked at least as many as walked).
  const size_t walked = w.m_tablesPerModel.size();
  if (w.m_complete ? walked != tablesPerModel.size() : walked > tablesPerModel.size())
    return {};
  for (size_t m = 0; m < walked; ++m)
    if (w.m_complete || m + 1 < walked ? w.m_tablesPerModel[m] != tablesPerModel[m]
                                       : w.m_tablesPerModel[m] > tablesPerModel[m])
      return {};
  // Those tables side by side, in runs of consecutive ones; a run's pages
  // are let go once read.
  const size_t threads = Parallel::Cores();
  const size_t parts = std::max<size_t>(1, std::min(read.size(), threads * 4));
  std::vector<std::vector<std::pair<VoidID, size_t>>> found(parts);
  try {
    Parallel::ForEach(parts, threads, [&](size_t part) {
      const size_t begin = read.size() * part / parts;
      const size_t end = read.size() * (part + 1) / parts;
      size_t from = begin < end ? w.m_spans[read[begin]].m_begin : 0;
      for (size_t i = begin; i < end; ++i) {
        const Span& span = w.m_spans[read[i]];
        LocateInTable(w.m_text, span, *tables[read[i]], wanted, found[part]);
        if (w.m_map && span.m_end >= from + kLetGoStep) {
          LetGo(w.m_text, from, span.m_end);
          from = span.m_end;
        }
      }
    });
  } catch (const JsonSyntaxError&) {
    return {};
  }
  std::map<VoidID, size_t> lines;
  for (const auto& part : found)
    lines.insert(part.begin(), part.end());
  return lines;
}

std::map<VoidID, size_t> LocateObjectLines(std::string_view text, const ACRepository& repository,
                                           const std::set<VoidID>& wanted) {
  return ObjectLineFinder(text).Find(repository, wanted);
}

std::map<VoidID, size_t> LocateObjectLinesInFile(const std::string& path,
                                                 const ACRepository& repository,
                                                 const std::set<VoidID>& wanted) {
  return ObjectLineFinder(path).Find(repository, wanted);
}

#include "host/store/ObjectLines.h"

#include "host/model/ACRepository.h"
#include "host/model/Parallel.h"
#include "host/store/JsonReader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Counts lines forward through a text, and lets the pages of a mapped text
// go once they are behind (they are read from the file again if touched).
class Walk {
public:
  Walk(std::string_view text, bool mapped) : m_text(text), m_mapped(mapped) {}
  size_t LineAt(size_t offset) {
    m_line += CountLineFeeds(m_text.data() + m_at, m_text.data() + offset);
    m_at = offset;
    return m_line;
  }
  // The text from `begin` to `end`, just walked through, is not needed
  // again: its lines are counted and the pages wholly inside it let go.
  void Passed(size_t begin, size_t end) {
    LineAt(end);
    if (!m_mapped)
      return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t first = (begin + page - 1) / page * page, last = end / page * page;
    if (last > first)
      ::madvise(const_cast<char*>(m_text.data()) + first, last - first, MADV_DONTNEED);
  }

private:
  std::string_view m_text;
  bool m_mapped;
  size_t m_at = 0;
  size_t m_line = 1;
};

// The logical tables in file order, where each one's item stands in the text
// and its line, and how many each model holds: the top level and each model
// are walked, every other value skipped, and let go behind the walk when the
// text is mapped.
std::vector<Span> TableSpans(std::string_view text, bool mapped,
                             std::vector<size_t>& tablesPerModel) {
  std::vector<Span> spans;
  Walk walk(text, mapped);
  JsonReader reader(text);
  reader.BeginObject();
  std::string_view key;
  while (reader.NextKey(key)) {
    if (key != "models") {
      const size_t begin = reader.Offset();
      Skip(text, reader);
      walk.Passed(begin, reader.Position());
      continue;
    }
    reader.BeginArray();
    for (size_t model = 0; reader.NextItem(); ++model) {
      reader.BeginObject();
      size_t count = 0;
      while (reader.NextKey(key)) {
        if (key != "tables") {
          Skip(text, reader);
          continue;
        }
        reader.BeginArray();
        while (reader.NextItem()) {
          const size_t begin = reader.Offset();
          Skip(text, reader);
          spans.push_back({begin, reader.Position(), walk.LineAt(begin)});
          ++count;
        }
      }
      tablesPerModel.push_back(count);
    }
  }
  return spans;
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
  bool any = false;
  for (const auto& column : table.GetAttributes()) {
    columns.push_back(column->GetID());
    any = any || wanted.contains(columns.back());
  }
  for (const auto& source : table.GetSources()) {
    sources.push_back(source->GetID());
    any = any || wanted.contains(sources.back());
  }
  if (!any)
    return;
  size_t at = span.m_begin, line = span.m_line;
  JsonReader reader(text);
  reader.Seek(span.m_begin);
  reader.BeginObject();
  std::string_view key;
  while (reader.NextKey(key)) {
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
  std::vector<size_t> m_tablesPerModel; // as the text holds them
  std::vector<Span> m_spans;
  bool m_bad = false; // the text could not be walked
  std::unique_ptr<Parallel::ThreadGroup> m_thread;

  void FindSpans() {
    try {
      m_spans = TableSpans(m_text, m_map != nullptr, m_tablesPerModel);
    } catch (const JsonSyntaxError&) {
      m_bad = true;
    }
  }
};

ObjectLineFinder::ObjectLineFinder(std::string_view text) : m_work(std::make_unique<Work>()) {
  m_work->m_text = text;
  Start();
}

ObjectLineFinder::ObjectLineFinder(const std::string& path) : m_work(std::make_unique<Work>()) {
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
  w.m_thread = std::make_unique<Parallel::ThreadGroup>(1, [&w](size_t) { w.FindSpans(); });
  if (w.m_thread->Size() == 0) {
    w.m_thread.reset();
    w.FindSpans();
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
  // The n-th table of the text is the repository's n-th, as long as each
  // model holds as many.
  std::vector<const ALogicalTable*> tables;
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  if (models.size() != w.m_tablesPerModel.size())
    return {};
  for (size_t m = 0; m < models.size(); ++m) {
    size_t count = 0;
    for (const auto& table : static_cast<const ABusinessModel&>(*models[m]).GetLogicalTables()) {
      tables.push_back(table.Get());
      ++count;
    }
    if (count != w.m_tablesPerModel[m])
      return {};
  }
  // The tables side by side, in runs of consecutive ones.
  const size_t threads = Parallel::Cores();
  const size_t parts = std::max<size_t>(1, std::min(tables.size(), threads * 4));
  std::vector<std::vector<std::pair<VoidID, size_t>>> found(parts);
  try {
    Parallel::ForEach(parts, threads, [&](size_t part) {
      const size_t begin = tables.size() * part / parts;
      const size_t end = tables.size() * (part + 1) / parts;
      for (size_t i = begin; i < end; ++i)
        LocateInTable(w.m_text, w.m_spans[i], *tables[i], wanted, found[part]);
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

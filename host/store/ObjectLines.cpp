#include "host/store/ObjectLines.h"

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

// The logical tables of the repository in file order, and where each one's
// item stands in the text: the top level and each model are walked, every
// other value skipped. Empty when the text does not hold as many.
std::vector<Span> TableSpans(std::string_view text, const std::vector<size_t>& tablesPerModel) {
  std::vector<Span> spans;
  JsonReader reader(text);
  reader.BeginObject();
  std::string_view key;
  while (reader.NextKey(key)) {
    if (key != "models") {
      Skip(text, reader);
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
          spans.push_back({begin, reader.Position()});
          ++count;
        }
      }
      if (model >= tablesPerModel.size() || count != tablesPerModel[model])
        return {};
    }
  }
  return spans;
}

// The offsets of the wanted objects of one logical table's item: the table's
// own, and those of its wanted columns and sources (the n-th item of
// "columns" is the table's n-th logical column, of "sources" its n-th source).
void LocateInTable(std::string_view text, const Span& span, const ALogicalTable& table,
                   const std::set<VoidID>& wanted, std::vector<std::pair<size_t, VoidID>>& found) {
  if (wanted.contains(table.GetID()))
    found.emplace_back(span.m_begin, table.GetID());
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
      if (i < ids->size() && wanted.contains((*ids)[i]))
        found.emplace_back(reader.Offset(), (*ids)[i]);
      Skip(text, reader);
    }
  }
}

// The line of every place (in file order): the text up to the last place in
// runs, each run's line feeds counted on its own, then each place's line from
// its run's start.
std::map<VoidID, size_t>
Lines(std::string_view text, const std::vector<std::pair<size_t, VoidID>>& places, size_t threads) {
  if (places.empty())
    return {};
  const size_t last = places.back().first;
  const size_t runs = std::max<size_t>(1, std::min(threads * 4, last / 65536 + 1));
  auto runBegin = [&](size_t run) { return last * run / runs; };
  std::vector<size_t> feeds(runs);
  Parallel::ForEach(runs, threads, [&](size_t run) {
    feeds[run] = CountLineFeeds(text.data() + runBegin(run), text.data() + runBegin(run + 1));
  });
  std::vector<size_t> firstLine(runs, 1);
  for (size_t run = 1; run < runs; ++run)
    firstLine[run] = firstLine[run - 1] + feeds[run - 1];
  std::vector<size_t> lines(places.size());
  Parallel::ForEach(runs, threads, [&](size_t run) {
    const size_t begin = runBegin(run);
    const size_t end = run + 1 == runs ? last + 1 : runBegin(run + 1);
    auto it = std::lower_bound(places.begin(), places.end(), begin,
                               [](const auto& place, size_t at) { return place.first < at; });
    size_t at = begin, line = firstLine[run];
    for (; it != places.end() && it->first < end; ++it) {
      line += CountLineFeeds(text.data() + at, text.data() + it->first);
      at = it->first;
      lines[static_cast<size_t>(it - places.begin())] = line;
    }
  });
  std::map<VoidID, size_t> out;
  for (size_t i = 0; i < places.size(); ++i)
    out.emplace(places[i].second, lines[i]);
  return out;
}

} // namespace

struct ObjectLineFinder::Work {
  std::string_view m_text;
  void* m_map = nullptr;
  std::vector<const ALogicalTable*> m_tables;
  std::vector<size_t> m_tablesPerModel;
  std::vector<Span> m_spans;
  bool m_bad = false; // the text is not the repository's
  std::unique_ptr<Parallel::ThreadGroup> m_thread;

  void FindSpans() {
    try {
      m_spans = TableSpans(m_text, m_tablesPerModel);
    } catch (const JsonSyntaxError&) {
      m_spans.clear();
    }
    m_bad = m_spans.size() != m_tables.size();
  }
};

ObjectLineFinder::ObjectLineFinder(std::string_view text, const ACRepository& repository)
    : m_work(std::make_unique<Work>()) {
  m_work->m_text = text;
  Start(repository);
}

ObjectLineFinder::ObjectLineFinder(const std::string& path, const ACRepository& repository)
    : m_work(std::make_unique<Work>()) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  Start(repository);
}

void ObjectLineFinder::Start(const ACRepository& repository) {
  Work& w = *m_work;
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  for (const Ref<ARpObject>& model : models) {
    size_t count = 0;
    for (const auto& table : static_cast<const ABusinessModel&>(*model).GetLogicalTables()) {
      w.m_tables.push_back(table.Get());
      ++count;
    }
    w.m_tablesPerModel.push_back(count);
  }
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

std::map<VoidID, size_t> ObjectLineFinder::Find(const std::set<VoidID>& wanted) {
  Work& w = *m_work;
  if (w.m_thread) {
    w.m_thread->Join();
    w.m_thread.reset();
  }
  if (w.m_bad || wanted.empty())
    return {};
  // The tables side by side, in runs of consecutive ones so that the places
  // found come out in file order.
  const size_t threads = Parallel::Cores();
  const size_t parts = std::max<size_t>(1, std::min(w.m_tables.size(), threads * 4));
  std::vector<std::vector<std::pair<size_t, VoidID>>> found(parts);
  try {
    Parallel::ForEach(parts, threads, [&](size_t part) {
      const size_t begin = w.m_tables.size() * part / parts;
      const size_t end = w.m_tables.size() * (part + 1) / parts;
      for (size_t i = begin; i < end; ++i)
        LocateInTable(w.m_text, w.m_spans[i], *w.m_tables[i], wanted, found[part]);
    });
  } catch (const JsonSyntaxError&) {
    return {};
  }
  std::vector<std::pair<size_t, VoidID>> places;
  for (auto& part : found)
    places.insert(places.end(), part.begin(), part.end());
  return Lines(w.m_text, places, threads);
}

std::map<VoidID, size_t> LocateObjectLines(std::string_view text, const ACRepository& repository,
                                           const std::set<VoidID>& wanted) {
  return ObjectLineFinder(text, repository).Find(wanted);
}

std::map<VoidID, size_t> LocateObjectLinesInFile(const std::string& path,
                                                 const ACRepository& repository,
                                                 const std::set<VoidID>& wanted) {
  return ObjectLineFinder(path, repository).Find(wanted);
}

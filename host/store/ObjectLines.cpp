#include "host/store/ObjectLines.h"

#include "host/store/JsonReader.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Counts line feeds from the last place asked to the next, forward only.
class LineCounter {
public:
  explicit LineCounter(std::string_view text) : m_text(text) {}
  size_t LineOf(size_t offset) {
    offset = std::min(offset, m_text.size());
    m_line +=
        static_cast<size_t>(std::count(m_text.begin() + static_cast<ptrdiff_t>(m_at),
                                       m_text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
    m_at = offset;
    return m_line;
  }

private:
  std::string_view m_text;
  size_t m_at = 0;
  size_t m_line = 1;
};

class Locator {
public:
  Locator(std::string_view text, const ACRepository& repository, const std::set<VoidID>& wanted)
      : m_text(text), m_reader(text), m_lines(text), m_wanted(wanted) {
    repository.GetTopLevelObjects(ACRepository::BusinessLayer, m_models, false);
  }

  std::map<VoidID, size_t> Run() {
    m_reader.BeginObject();
    std::string_view key;
    while (m_reader.NextKey(key)) {
      if (key == "models")
        Models();
      else
        Skip();
    }
    return std::move(m_found);
  }

private:
  // Skips the next value; objects and arrays by matching brackets alone.
  void Skip() {
    const JsonReader::Type type = m_reader.Peek();
    if (type != JsonReader::Type::Object && type != JsonReader::Type::Array) {
      m_reader.SkipValue();
      return;
    }
    size_t braces = 0;
    const size_t end = JsonReader::Skim(m_text, m_reader.Offset(), braces);
    if (end == SIZE_MAX)
      throw JsonSyntaxError(m_text.size(), "the text ends inside a value");
    m_reader.Seek(end);
  }

  void Note(const ARpObject* object) {
    if (object && m_wanted.contains(object->GetID()))
      m_found.emplace(object->GetID(), m_lines.LineOf(m_reader.Offset()));
  }

  // The items of an array, each the next of `objects` (null past their end).
  template <class T, class Fn> void Items(const std::vector<T*>& objects, Fn&& each) {
    m_reader.BeginArray();
    for (size_t i = 0; m_reader.NextItem(); ++i)
      each(i < objects.size() ? objects[i] : nullptr);
  }

  template <class T, class Range> static std::vector<T*> List(const Range& range) {
    std::vector<T*> out;
    for (const auto& ref : range)
      out.push_back(ref.Get());
    return out;
  }

  void Models() {
    std::vector<ARpObject*> models = List<ARpObject>(m_models);
    Items(models, [&](ARpObject* model) {
      const auto* business = dynamic_cast<const ABusinessModel*>(model);
      m_reader.BeginObject();
      std::string_view key;
      while (m_reader.NextKey(key)) {
        if (key == "tables" && business)
          Tables(List<ALogicalTable>(business->GetLogicalTables()));
        else
          Skip();
      }
    });
  }

  void Tables(const std::vector<ALogicalTable*>& tables) {
    Items(tables, [&](ALogicalTable* table) {
      Note(table);
      if (!table) {
        Skip();
        return;
      }
      m_reader.BeginObject();
      std::string_view key;
      while (m_reader.NextKey(key)) {
        if (key == "columns")
          Leaves(List<ARpObject>(table->GetAttributes()));
        else if (key == "sources")
          Leaves(List<ARpObject>(table->GetSources()));
        else
          Skip();
      }
    });
  }

  void Leaves(const std::vector<ARpObject*>& objects) {
    Items(objects, [&](ARpObject* object) {
      Note(object);
      Skip();
    });
  }

  std::string_view m_text;
  JsonReader m_reader;
  LineCounter m_lines;
  const std::set<VoidID>& m_wanted;
  ObjectVector m_models;
  std::map<VoidID, size_t> m_found;
};

} // namespace

std::map<VoidID, size_t> LocateObjectLines(std::string_view text, const ACRepository& repository,
                                           const std::set<VoidID>& wanted) {
  if (wanted.empty())
    return {};
  try {
    return Locator(text, repository, wanted).Run();
  } catch (const JsonSyntaxError&) {
    return {}; // not the text the repository came from
  }
}

std::map<VoidID, size_t> LocateObjectLinesInFile(const std::string& path,
                                                 const ACRepository& repository,
                                                 const std::set<VoidID>& wanted) {
  if (wanted.empty())
    return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return {};
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED)
    return {};
  std::map<VoidID, size_t> lines =
      LocateObjectLines(std::string_view(static_cast<const char*>(map), size), repository, wanted);
  ::munmap(map, size);
  return lines;
}

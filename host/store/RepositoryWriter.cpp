#include "host/store/RepositoryWriter.h"

#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Parallel.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/RepositoryFormat.h"
#include "host/store/SavedLayout.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <span>
#include <vector>

namespace {

std::string Index(std::string_view key, size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

// Renders chunks [0, n) on every core but the calling thread, which hands
// each to `emit` in order as soon as it and those before it are done; the
// exception of the first failed chunk is rethrown, the chunks after it not
// emitted. Rendering keeps at most a few chunks per thread ahead of `emit`,
// so that a slow disk does not make the whole text wait in memory.
template <class Render, class Emit> void RenderInOrder(size_t n, Render&& render, Emit&& emit) {
  const size_t threads =
      std::min<size_t>(Parallel::Cores() - (Parallel::Cores() > 1), std::max<size_t>(n, 1));
  std::vector<std::string> pieces(n);
  std::vector<std::exception_ptr> errors(n);
  auto done = std::make_unique<std::atomic<bool>[]>(n);
  std::atomic<size_t> next = 0;
  std::atomic<size_t> emitted = 0;
  std::atomic<bool> stop = false;
  const size_t ahead = 8 * threads;
  auto renderOne = [&](size_t i) {
    try {
      render(i, pieces[i]);
    } catch (...) {
      errors[i] = std::current_exception();
    }
    done[i].store(true, std::memory_order_release);
    done[i].notify_one();
  };
  Parallel::ThreadGroup group(threads, [&](size_t) {
    for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < n;) {
      for (size_t e; i >= (e = emitted.load(std::memory_order_acquire)) + ahead;)
        emitted.wait(e);
      renderOne(i);
    }
  });
  // With no thread to render, the calling thread renders each chunk itself.
  const bool alone = group.Size() == 0;
  std::exception_ptr failure;
  for (size_t i = 0; i < n && !failure; ++i) {
    if (alone)
      renderOne(i);
    done[i].wait(false, std::memory_order_acquire);
    if (errors[i]) {
      failure = errors[i];
      break;
    }
    try {
      emit(pieces[i]);
    } catch (...) {
      failure = std::current_exception();
    }
    std::string().swap(pieces[i]);
    emitted.store(i + 1, std::memory_order_release);
    emitted.notify_all();
  }
  // Threads waiting for room see the stop once woken.
  stop = true;
  emitted.store(n + ahead, std::memory_order_release);
  emitted.notify_all();
  group.Join();
  if (failure)
    std::rethrow_exception(failure);
}

// Joins rendered in groups, like tables, so that their text is never
// held whole.
constexpr size_t kJoinsPerGroup = 16;

// The most items rendered in one chunk.
constexpr size_t kItemsPerChunk = 64;

// The levels at which the skeleton leaves the items rendered apart: tables
// (physical, databases, schemas, tables) and logical tables (models, tables).
using RepositoryFormat::kJoinDepth;
using RepositoryFormat::kLogicalTableDepth;
using RepositoryFormat::kTableDepth;

// The length of what the writer puts between two items of an array at
// `depth`: ",", a new line and the indentation.
constexpr uint64_t SeparatorLength(int depth) {
  return 2 + 2 * static_cast<uint64_t>(depth);
}

bool IsSeparator(std::string_view text, int depth) {
  return text.size() == SeparatorLength(depth) && text.substr(0, 2) == ",\n" &&
         text.find_first_not_of(' ', 2) == std::string_view::npos;
}

class Writer {
public:
  Writer(const ACRepository& repository, std::string_view fileName)
      : m_repository(repository), m_file(fileName) {}

  void Run(const PieceSink& write, const SpanCopier& copy, SavedLayout* written);

private:
  [[noreturn]] void Fail(std::string path, std::string reason) const {
    throw RepositoryFileError(std::string(m_file), 0, 0, std::move(path), std::move(reason));
  }
  void ListTables();
  void AppendName(VoidID id, std::string& out) const;
  void WritePhysical(JsonBlock& top);
  void WriteJoins(JsonBlock& top);
  void WriteModels(JsonBlock& top);
  void WriteSource(JsonWriter& w, int depth, const ALogicalTableSource& source,
                   const std::string& path, std::string& scratch) const;
  static void WritePath(JsonWriter& w, const ARpObject& object);
  static void WriteTable(JsonWriter& w, const ATable& table);
  void WriteLogicalTable(JsonWriter& w, const ALogicalTable& table, size_t model, size_t index,
                         std::string& scratch) const;
  // Marks the place of the next table or logical table in the skeleton.
  void Place() { m_places.push_back(m_skeleton.size()); }
  void RenderItem(size_t item, std::string& out, std::string& scratch) const;
  void RenderJoins(size_t group, JsonWriter& w) const;
  void RenderAll(const PieceSink& write);
  void Splice(const SavedLayout& from, const PieceSink& write, const SpanCopier& copy);
  bool Fits(const SavedLayout& from) const;
  bool CopyableRange(const SavedLayout& from, size_t item, uint64_t& begin, uint64_t& end) const;
  bool Joinable(const SavedLayout& from, size_t item) const;
  // The skeleton text after item i, up to the next item or the end.
  std::string_view After(size_t item) const {
    const size_t next = item + 1 < m_places.size() ? m_places[item + 1] : m_skeleton.size();
    return std::string_view(m_skeleton).substr(m_places[item], next - m_places[item]);
  }

  // The array of a layout an item's spans are in (tables, joins, logical
  // tables), and which of its entries: one, or a group's joins.
  struct Slice {
    int m_array;
    size_t m_first, m_count;
  };
  Slice SliceOf(size_t item) const;
  template <class Layout> static auto& SpansIn(Layout& layout, int array) {
    return array == 0 ? layout.m_tables : array == 1 ? layout.m_joins : layout.m_logicalTables;
  }
  // Moves the recorded spans of items [first, last) by `delta` bytes.
  void Shift(size_t first, size_t last, uint64_t delta);

  static uint64_t NextRun() {
    static std::atomic<uint64_t> runs = 0;
    return ++runs;
  }

  struct LogicalTable {
    const ALogicalTable* m_table;
    size_t m_model, m_index;
  };

  const ACRepository& m_repository;
  std::string_view m_file;
  // Tells this run's names from those a thread kept from an earlier one.
  const uint64_t m_run = NextRun();
  // Tables, groups of joins and logical tables, in document order: the
  // items rendered in parallel. The skeleton is the document without them;
  // m_places holds where each item goes in it.
  std::vector<const ATable*> m_tables;
  size_t m_joinGroups = 0;
  size_t m_joinCount = 0;
  std::vector<LogicalTable> m_logical;
  std::string m_skeleton;
  std::vector<size_t> m_places;
  // Where the items went, when asked: relative to their chunk's text while
  // rendered, moved to their place in the whole text as it is written.
  SavedLayout* m_written = nullptr;
};

void Writer::ListTables() {
  ObjectVector databases;
  m_repository.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  for (const Ref<ARpObject>& d : databases) {
    Ref<ADatabase> db = d;
    for (const Ref<ASchema>& schema : db->GetSchemas())
      for (const Ref<ATable>& table : schema->GetTables())
        m_tables.push_back(table.Get());
  }
}

void Writer::AppendName(VoidID id, std::string& out) const {
  const auto& all = m_repository.GetAllObjects();
  const uint32_t n = id.GetNumber();
  const ARpObject* object = n >= 1 && n <= all.size() && all[n - 1] && all[n - 1]->GetID() == id
                                ? all[n - 1].Get()
                                : m_repository.GetGateway()->Find(id);
  if (!object)
    throw ErrorMessage(CString::FromUtf8(
        "the expression references object " + std::to_string(id.GetTypeID()) + ":" +
        std::to_string(id.GetNumber()) + ", which is not in the repository"));
  const ARpObject* table = object->GetParent();
  if (!TypeCode::IsColumn(id.GetTypeID()) || !table) {
    AppendQualifiedName(*object, out);
    return;
  }
  // A source's expressions name the columns of a few tables over and over:
  // each thread keeps the quoted names of the tables it named last, instead
  // of a table of every name held through the save.
  struct TableName {
    const ARpObject* m_table = nullptr;
    uint64_t m_run = 0;
    std::string m_text;
  };
  thread_local TableName cache[16];
  thread_local std::string part;
  TableName& entry = cache[table->GetID().GetNumber() % std::size(cache)];
  if (entry.m_table != table || entry.m_run != m_run) {
    entry.m_table = table;
    entry.m_run = m_run;
    entry.m_text.clear();
    AppendQualifiedName(*table, entry.m_text);
  }
  out += entry.m_text;
  out += '.';
  part.clear();
  AppendUtf8(part, object->GetNameView());
  AppendQuotedPart(out, part);
}

void Writer::WritePath(JsonWriter& w, const ARpObject& object) {
  const ARpObject* chain[8];
  size_t depth = 0;
  for (const ARpObject* o = &object; o && depth < std::size(chain); o = o->GetParent())
    chain[depth++] = o;
  JsonBlock path = JsonBlock::Array(w, 0, JsonBlock::Layout::Inline);
  for (size_t i = depth; i-- > 0;)
    path.Item().String(chain[i]->GetNameView());
  path.End();
}

void Writer::RenderItem(size_t item, std::string& out, std::string& scratch) const {
  JsonWriter w(out);
  const size_t begin = out.size();
  const size_t whole = item;
  if (item < m_tables.size()) {
    WriteTable(w, *m_tables[item]);
  } else if ((item -= m_tables.size()) < m_joinGroups) {
    RenderJoins(item, w);
    return;
  } else {
    const LogicalTable& logical = m_logical[item - m_joinGroups];
    WriteLogicalTable(w, *logical.m_table, logical.m_model, logical.m_index, scratch);
  }
  if (m_written) {
    const Slice slice = SliceOf(whole);
    SavedLayout::Span& span = SpansIn(*m_written, slice.m_array)[slice.m_first];
    span.m_begin = begin;
    span.m_end = out.size();
  }
}

Writer::Slice Writer::SliceOf(size_t item) const {
  if (item < m_tables.size())
    return {0, item, 1};
  item -= m_tables.size();
  if (item >= m_joinGroups)
    return {2, item - m_joinGroups, 1};
  const size_t first = item * kJoinsPerGroup;
  return {1, first, std::min(kJoinsPerGroup, m_joinCount - first)};
}

void Writer::Shift(size_t first, size_t last, uint64_t delta) {
  for (size_t i = first; i < last; ++i) {
    const Slice slice = SliceOf(i);
    auto& spans = SpansIn(*m_written, slice.m_array);
    for (size_t k = slice.m_first; k < slice.m_first + slice.m_count; ++k) {
      spans[k].m_begin += delta;
      spans[k].m_end += delta;
    }
  }
}

void Writer::Run(const PieceSink& write, const SpanCopier& copy, SavedLayout* written) {
  ListTables();
  ObjectVector models;
  m_repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  for (size_t mi = 0; mi < models.size(); ++mi) {
    Ref<ABusinessModel> model = models[mi];
    size_t ti = 0;
    for (const Ref<ALogicalTable>& table : model->GetLogicalTables())
      m_logical.push_back({table.Get(), mi, ti++});
  }

  JsonWriter w(m_skeleton);
  JsonBlock top = JsonBlock::Object(w, 0);
  top.Key("format").String(RepositoryFormat::kFormatName);
  top.Key("version").Integer(RepositoryFormat::kVersion);
  WritePhysical(top);
  WriteJoins(top);
  WriteModels(top);
  top.End();
  w.Raw('\n');

  if (written) {
    m_written = written;
    const SavedLayout::Span unset{0, 0, true, true};
    written->m_tables.assign(m_tables.size(), unset);
    written->m_joins.assign(m_joinCount, unset);
    written->m_logicalTables.assign(m_logical.size(), unset);
    written->m_editCount = m_repository.GetEditCount();
  }
  const auto* from = copy ? dynamic_cast<const SavedLayout*>(m_repository.GetOrigin()) : nullptr;
  if (from && Fits(*from))
    Splice(*from, write, copy);
  else
    RenderAll(write);
}

void Writer::RenderAll(const PieceSink& write) {
  // The items in contiguous chunks, each rendered on one thread into one
  // buffer together with the skeleton text that follows each item: a few
  // large pieces, few allocations, few writes.
  const size_t items = m_places.size();
  std::string head = m_skeleton.substr(0, items > 0 ? m_places[0] : m_skeleton.size());
  uint64_t at = head.size();
  write(head);
  if (items == 0)
    return;
  const size_t chunks = std::clamp<size_t>(items / kItemsPerChunk, 1, 1024);
  size_t emitted = 0;
  RenderInOrder(
      chunks,
      [&](size_t c, std::string& out) {
        thread_local std::string scratch;
        // A thread's chunks follow one another, so its last is about the
        // size of the next: room made once instead of doubling as it grows.
        thread_local size_t last = 0;
        out.reserve(last + last / 8);
        for (size_t i = items * c / chunks, end = items * (c + 1) / chunks; i < end; ++i) {
          RenderItem(i, out, scratch);
          out += After(i);
        }
        last = out.size();
      },
      [&](std::string& piece) {
        if (m_written) {
          const size_t c = emitted++;
          Shift(items * c / chunks, items * (c + 1) / chunks, at);
          at += piece.size();
        }
        write(piece);
      });
}

bool Writer::Fits(const SavedLayout& from) const {
  return from.m_fd >= 0 && from.m_editCount == m_repository.GetEditCount() &&
         from.m_tables.size() == m_tables.size() && from.m_joins.size() == m_joinCount &&
         from.m_logicalTables.size() == m_logical.size();
}

// An item is copied when the file holds its text as it would be written and
// it did not change since; a group of joins when each of its joins is so and
// the file has the writer's separators between them, as the group's text
// begins with the separator before its first join.
bool Writer::CopyableRange(const SavedLayout& from, size_t item, uint64_t& begin,
                           uint64_t& end) const {
  const Slice slice = SliceOf(item);
  const auto& spans = SpansIn(from, slice.m_array);
  const size_t last = slice.m_first + slice.m_count - 1;
  for (size_t k = slice.m_first; k <= last; ++k)
    if (!spans[k].m_canonical || spans[k].m_begin >= spans[k].m_end || spans[k].m_end > from.m_size)
      return false;
  if (slice.m_array == 2 && m_logical[slice.m_first].m_table->IsEdited())
    return false;
  begin = spans[slice.m_first].m_begin;
  end = spans[last].m_end;
  if (slice.m_array != 1)
    return true;
  for (size_t k = slice.m_first; k <= last; ++k)
    if (!spans[k].m_joined ||
        (k > 0 && spans[k].m_begin != spans[k - 1].m_end + SeparatorLength(kJoinDepth)))
      return false;
  // The new line and indentation after '[' come with the first group.
  if (slice.m_first > 0)
    begin = spans[slice.m_first - 1].m_end;
  else if (begin < SeparatorLength(kJoinDepth) - 1)
    return false;
  else
    begin -= SeparatorLength(kJoinDepth) - 1;
  return true;
}

// Whether copyable items `item` and `item + 1` are copied as one span: what
// the file holds between them is what the writer puts there, "," and a new
// line indented, as the item after is joined, the file has just that many
// bytes between them (a first item of its array has more) and the writer's
// skeleton has the same. Groups of joins meet by construction.
bool Writer::Joinable(const SavedLayout& from, size_t item) const {
  const Slice a = SliceOf(item), b = SliceOf(item + 1);
  if (a.m_array != b.m_array)
    return false;
  if (a.m_array == 1)
    return true;
  const int depth = a.m_array == 0 ? kTableDepth : kLogicalTableDepth;
  const auto& spans = SpansIn(from, a.m_array);
  const SavedLayout::Span& x = spans[a.m_first];
  const SavedLayout::Span& y = spans[b.m_first];
  return y.m_joined && y.m_begin == x.m_end + SeparatorLength(depth) &&
         IsSeparator(After(item), depth);
}

void Writer::Splice(const SavedLayout& from, const PieceSink& write, const SpanCopier& copy) {
  const size_t items = m_places.size();
  // What the text is made of, in order: skeleton text, spans of the file
  // (runs of copied items with what stands between them), and runs of items
  // rendered, each with the skeleton text after it.
  struct Step {
    enum Kind : uint8_t { Text, Copy, Render } m_kind;
    uint64_t m_begin = 0, m_end = 0; // skeleton or file bytes
    size_t m_first = 0, m_last = 0;  // items [m_first, m_last)
  };
  struct Range {
    uint64_t m_begin = 0, m_end = 0; // empty: rendered
  };
  std::vector<Range> ranges(items);
  for (size_t i = 0; i < items; ++i)
    if (!CopyableRange(from, i, ranges[i].m_begin, ranges[i].m_end))
      ranges[i] = {};
  auto copied = [&](size_t i) { return ranges[i].m_end > 0; };
  std::vector<Step> steps;
  std::vector<size_t> renders; // the steps that render, in order
  for (size_t i = 0; i < items;) {
    if (!copied(i)) {
      size_t j = i + 1;
      while (j < items && !copied(j) && j - i < kItemsPerChunk)
        ++j;
      renders.push_back(steps.size());
      steps.push_back({Step::Render, 0, 0, i, j});
      i = j;
      continue;
    }
    size_t j = i;
    while (j + 1 < items && copied(j + 1) && Joinable(from, j))
      ++j;
    steps.push_back({Step::Copy, ranges[i].m_begin, ranges[j].m_end, i, j + 1});
    const std::string_view after = After(j);
    const uint64_t at = static_cast<uint64_t>(after.data() - m_skeleton.data());
    if (!after.empty())
      steps.push_back({Step::Text, at, at + after.size(), 0, 0});
    i = j + 1;
  }
  std::vector<Range>().swap(ranges);

  std::string head = m_skeleton.substr(0, items > 0 ? m_places[0] : m_skeleton.size());
  uint64_t at = head.size();
  write(head);
  size_t next = 0;
  std::string text;
  // Takes the steps up to `stop` that need no rendering.
  auto runTo = [&](size_t stop) {
    for (; next < stop; ++next) {
      const Step& step = steps[next];
      if (step.m_kind == Step::Text) {
        text.assign(m_skeleton, step.m_begin, step.m_end - step.m_begin);
        at += text.size();
        write(text);
        continue;
      }
      if (m_written) {
        for (size_t i = step.m_first; i < step.m_last; ++i) {
          const Slice slice = SliceOf(i);
          for (size_t k = slice.m_first; k < slice.m_first + slice.m_count; ++k) {
            const SavedLayout::Span& span = SpansIn(from, slice.m_array)[k];
            SavedLayout::Span& out = SpansIn(*m_written, slice.m_array)[k];
            out.m_begin = span.m_begin - step.m_begin + at;
            out.m_end = span.m_end - step.m_begin + at;
          }
        }
      }
      copy(step.m_begin, step.m_end - step.m_begin);
      at += step.m_end - step.m_begin;
    }
  };
  if (!renders.empty()) {
    size_t emitted = 0;
    RenderInOrder(
        renders.size(),
        [&](size_t r, std::string& out) {
          thread_local std::string scratch;
          const Step& step = steps[renders[r]];
          for (size_t i = step.m_first; i < step.m_last; ++i) {
            RenderItem(i, out, scratch);
            out += After(i);
          }
        },
        [&](std::string& piece) {
          const size_t r = emitted++;
          runTo(renders[r]);
          const Step& step = steps[next++];
          if (m_written)
            Shift(step.m_first, step.m_last, at);
          at += piece.size();
          write(piece);
        });
  }
  runTo(steps.size());
}

// Writes the member `"key": [...]` of `parent`, one item a line, each written
// by item(list, x, index).
template <class Items, class Fn>
void WriteList(JsonBlock& parent, std::string_view key, const Items& items, Fn&& item) {
  JsonWriter& w = parent.Key(key);
  JsonBlock list = JsonBlock::Array(w, parent.ChildDepth());
  size_t i = 0;
  for (const auto& x : items) {
    list.Item();
    item(list, x, i++);
  }
  list.End();
}

void Writer::WritePhysical(JsonBlock& top) {
  ObjectVector databases;
  m_repository.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  WriteList(top, "physical", databases, [&](JsonBlock& list, const Ref<ARpObject>& d, size_t) {
    JsonWriter& w = list.Json();
    Ref<ADatabase> db = d;
    JsonBlock database = JsonBlock::Object(w, list.ChildDepth());
    database.Key("database").String(db->GetNameView());
    WriteList(database, "schemas", db->GetSchemas(),
              [&](JsonBlock& schemas, const Ref<ASchema>& schema, size_t) {
                JsonBlock o = JsonBlock::Object(w, schemas.ChildDepth());
                o.Key("schema").String(schema->GetNameView());
                WriteList(o, "tables", schema->GetTables(),
                          [&](JsonBlock&, const Ref<ATable>&, size_t) { Place(); });
                o.End();
              });
    database.End();
  });
}

void Writer::WriteTable(JsonWriter& w, const ATable& table) {
  JsonBlock o = JsonBlock::Object(w, kTableDepth);
  o.Key("table").String(table.GetNameView());
  o.SameLineKey("kind").String(RepositoryFormat::KindName(table.GetID().GetTypeID()));
  WriteList(o, "columns", table.GetColumns(), [&](JsonBlock&, const Ref<AColumn>& column, size_t) {
    JsonBlock c = JsonBlock::Object(w, 0, JsonBlock::Layout::Inline);
    c.Key("column").String(column->GetNameView());
    uint32_t code = column->GetID().GetTypeID();
    if (code != TypeCode::Column)
      c.Key("kind").String(RepositoryFormat::KindName(code));
    if (!column->GetDataType().IsEmpty())
      c.Key("type").String(column->GetDataType().View());
    c.End();
  });
  o.End();
}

// The same text as WriteList over the joins, with a place for each group.
void Writer::WriteJoins(JsonBlock& top) {
  const size_t n = m_repository.GetJoins().size();
  JsonWriter& w = top.Key("joins");
  w.Raw('[');
  if (n == 0) {
    w.Raw(']');
    return;
  }
  m_joinCount = n;
  m_joinGroups = (n + kJoinsPerGroup - 1) / kJoinsPerGroup;
  for (size_t g = 0; g < m_joinGroups; ++g)
    Place();
  w.NewLine(1);
  w.Raw(']');
}

void Writer::RenderJoins(size_t group, JsonWriter& w) const {
  const auto& joins = m_repository.GetJoins();
  for (size_t i = group * kJoinsPerGroup, end = std::min(i + kJoinsPerGroup, joins.size()); i < end;
       ++i) {
    if (i > 0)
      w.Raw(',');
    w.NewLine(kJoinDepth);
    const size_t begin = w.Buffer().size();
    JsonBlock join = JsonBlock::Object(w, kJoinDepth, JsonBlock::Layout::Inline);
    WritePath(join.Key("from"), *joins[i]->GetFromColumn());
    WritePath(join.Key("to"), *joins[i]->GetToColumn());
    join.End();
    if (m_written) {
      m_written->m_joins[i].m_begin = begin;
      m_written->m_joins[i].m_end = w.Buffer().size();
    }
  }
}

void Writer::WriteSource(JsonWriter& w, int depth, const ALogicalTableSource& source,
                         const std::string& path, std::string& scratch) const {
  const SourceDefinition& def = source.PeekSourceDefinition();
  const ExprNamer namer = [this](VoidID id, std::string& out) { AppendName(id, out); };
  auto expression = [&](const Expr& e, const std::string& where) {
    scratch.clear();
    try {
      PrintExpr(e, namer, scratch);
    } catch (const ErrorMessage& m) {
      Fail(where, m.GetText().ToUtf8());
    }
    w.String(scratch);
  };
  JsonBlock o = JsonBlock::Object(w, depth);
  o.Key("source").String(source.GetNameView());
  WriteList(o, "tables", def.GetJoinGraph().GetNodes(),
            [&](JsonBlock&, const GraphNode& node, size_t i) {
              const ARpObject* table = m_repository.GetGateway()->Find(node.GetNodeID());
              if (!table || !TypeCode::IsTable(node.GetNodeID().GetTypeID()))
                Fail(path + "." + Index("tables", i),
                     "the join graph names an object that is not a table");
              WritePath(w, *table);
            });
  const ARpObject* logicalTable = source.GetParent();
  WriteList(
      o, "mappings", def.GetColumnMappings(), [&](JsonBlock&, const ColumnMapping& m, size_t i) {
        const auto& tokens = m.first.GetTokens();
        const ARpObject* column = tokens.size() == 1 && tokens[0].GetKind() == TokenKind::Object
                                      ? m_repository.GetGateway()->Find(tokens[0].GetObjectID())
                                      : nullptr;
        if (!column || column->GetID().GetTypeID() != TypeCode::Attribute ||
            column->GetParent() != logicalTable)
          Fail(path + "." + Index("mappings", i),
               "the mapping does not name a logical column of its own logical table");
        JsonBlock mapping = JsonBlock::Object(w, 0, JsonBlock::Layout::Inline);
        mapping.Key("column").String(column->GetNameView());
        mapping.Key("expr");
        expression(m.second, path + "." + Index("mappings", i) + ".expr");
        mapping.End();
      });
  if (!def.GetFilter().IsEmpty()) {
    o.Key("filter");
    expression(def.GetFilter(), path + ".filter");
  }
  o.End();
}

void Writer::WriteLogicalTable(JsonWriter& w, const ALogicalTable& table, size_t model,
                               size_t index, std::string& scratch) const {
  JsonBlock o = JsonBlock::Object(w, kLogicalTableDepth);
  o.Key("table").String(table.GetNameView());
  WriteList(o, "columns", table.GetAttributes(),
            [&](JsonBlock&, const Ref<AAttribute>& column, size_t) {
              JsonBlock c = JsonBlock::Object(w, 0, JsonBlock::Layout::Inline);
              c.Key("column").String(column->GetNameView());
              if (Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(column)) {
                scratch.clear();
                PrintExpr(defn->GetDataTypeExpr(), ExprNamer(), scratch);
                c.Key("type").String(scratch);
              }
              c.End();
            });
  std::string base = Index("models", model) + "." + Index("tables", index) + ".";
  WriteList(o, "sources", table.GetSources(),
            [&](JsonBlock& sources, const Ref<ALogicalTableSource>& source, size_t si) {
              WriteSource(w, sources.ChildDepth(), *source, base + Index("sources", si), scratch);
            });
  o.End();
}

void Writer::WriteModels(JsonBlock& top) {
  ObjectVector models;
  m_repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  WriteList(top, "models", models, [&](JsonBlock& list, const Ref<ARpObject>& m, size_t) {
    JsonWriter& w = list.Json();
    Ref<ABusinessModel> model = m;
    JsonBlock o = JsonBlock::Object(w, list.ChildDepth());
    o.Key("model").String(model->GetNameView());
    WriteList(o, "tables", model->GetLogicalTables(),
              [&](JsonBlock&, const Ref<ALogicalTable>&, size_t) { Place(); });
    o.End();
  });
}

} // namespace

std::vector<std::string> WriteRepository(const ACRepository& repository,
                                         std::string_view fileName) {
  std::vector<std::string> pieces;
  Writer(repository, fileName)
      .Run([&](std::string& piece) { pieces.push_back(std::move(piece)); }, {}, nullptr);
  return pieces;
}

void WriteRepository(const ACRepository& repository, std::string_view fileName,
                     const PieceSink& write) {
  Writer(repository, fileName).Run(write, {}, nullptr);
}

void WriteRepository(const ACRepository& repository, std::string_view fileName,
                     const PieceSink& write, const SpanCopier& copy, SavedLayout* written) {
  Writer(repository, fileName).Run(write, copy, written);
}

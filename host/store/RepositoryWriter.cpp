#include "host/store/RepositoryWriter.h"

#include "host/expr/ExprText.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Parallel.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/RepositoryFormat.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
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

class Writer {
public:
  Writer(const ACRepository& repository, std::string_view fileName)
      : m_repository(repository), m_file(fileName) {}

  void Run(const PieceSink& write);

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
  std::vector<LogicalTable> m_logical;
  std::string m_skeleton;
  std::vector<size_t> m_places;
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
  if (item < m_tables.size()) {
    WriteTable(w, *m_tables[item]);
    return;
  }
  item -= m_tables.size();
  if (item < m_joinGroups) {
    RenderJoins(item, w);
    return;
  }
  const LogicalTable& logical = m_logical[item - m_joinGroups];
  WriteLogicalTable(w, *logical.m_table, logical.m_model, logical.m_index, scratch);
}

void Writer::Run(const PieceSink& write) {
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

  // The items in contiguous chunks, each rendered on one thread into one
  // buffer together with the skeleton text that follows each item: a few
  // large pieces, few allocations, few writes.
  const size_t items = m_places.size();
  std::string head = m_skeleton.substr(0, items > 0 ? m_places[0] : m_skeleton.size());
  write(head);
  if (items == 0)
    return;
  const size_t chunks = std::clamp<size_t>(items / 64, 1, 1024);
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
          const size_t next = i + 1 < items ? m_places[i + 1] : m_skeleton.size();
          out.append(m_skeleton, m_places[i], next - m_places[i]);
        }
        last = out.size();
      },
      write);
}

// The levels at which the skeleton leaves the items rendered apart: tables
// (physical, databases, schemas, tables) and logical tables (models, tables).
using RepositoryFormat::kJoinDepth;
using RepositoryFormat::kLogicalTableDepth;
using RepositoryFormat::kTableDepth;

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

// Joins rendered in groups, like tables, so that their text is never
// held whole.
constexpr size_t kJoinsPerGroup = 16;

// The same text as WriteList over the joins, with a place for each group.
void Writer::WriteJoins(JsonBlock& top) {
  const size_t n = m_repository.GetJoins().size();
  JsonWriter& w = top.Key("joins");
  w.Raw('[');
  if (n == 0) {
    w.Raw(']');
    return;
  }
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
    JsonBlock join = JsonBlock::Object(w, kJoinDepth, JsonBlock::Layout::Inline);
    WritePath(join.Key("from"), *joins[i]->GetFromColumn());
    WritePath(join.Key("to"), *joins[i]->GetToColumn());
    join.End();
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
  Writer(repository, fileName).Run([&](std::string& piece) { pieces.push_back(std::move(piece)); });
  return pieces;
}

void WriteRepository(const ACRepository& repository, std::string_view fileName,
                     const PieceSink& write) {
  Writer(repository, fileName).Run(write);
}

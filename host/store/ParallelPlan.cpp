#include "host/store/ParallelPlan.h"

#include "host/logic/AdminApplLogic.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Parallel.h"
#include "host/model/ParallelBuilder.h"
#include "host/store/DocumentWalk.h"
#include "host/store/LayoutCapture.h"
#include "host/store/ReferenceResolver.h"
#include "host/store/RepositoryFormat.h"
#include "host/store/StructuralIndex.h"
#include "host/store/WorkQueue.h"
#include "platform/PhaseMarks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <latch>
#include <optional>
#include <vector>

namespace ParallelPlan {
namespace {

size_t CountBraces(std::string_view text) {
  size_t braces = 0;
  for (const char *p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)))); ++p)
    ++braces;
  return braces;
}

// The threads from which the structural index pays: it reads the text twice
// to spare the main thread one skim, which saves time only where the other
// threads would otherwise wait for the main thread.
constexpr size_t kIndexThreads = 4;

Shape g_shape;

// About how much text one job takes.
constexpr size_t kRunBytes = size_t(128) << 10;

// A run of array items, found by bracket matching, for one job.
struct ItemRun {
  uint64_t m_begin = 0, m_end = 0; // the first item's '{' to just past the last's '}'
  uint32_t m_first = 0, m_count = 0;
  uint32_t m_braces = 0; // objects opened in the run
};

// A run of logical tables, with the objects they make (a logical column with
// a type makes its definition too), counted as they are found. Their
// sources' definitions wait for their join graphs, made once the tables'
// lists of joins are filled.
struct ModelRun {
  ItemRun m_items;
  LayoutCapture::LogicalRun* m_layout = nullptr; // with the layout kept
  ABusinessModel* m_model = nullptr;
  uint32_t m_modelIndex = 0;
  uint32_t m_objects = 0;
  uint32_t m_base = 0; // the number of its first object
  ReferenceResolver::Built m_built;
};

// Reads `run.m_count` items with `item(i)` through `walk` and tells whether
// they end where the run does and made the objects counted for it.
template <class Item>
bool ReadRun(DocumentWalk& walk, const ItemRun& run, uint32_t objects, Item&& item) {
  const uint32_t first = walk.NextNumber();
  for (uint32_t k = 0; k < run.m_count; ++k) {
    if (!walk.Json().NextItem())
      return false;
    item(run.m_first + k);
  }
  return walk.Json().Position() == run.m_end && walk.NextNumber() - first == objects;
}

class Plan final : public DocumentWalk::HandOff {
public:
  Plan(std::string_view text, const TextReleaser& release, const ReadProgress& progress,
       Notes* notes, bool keepLayout, size_t threads)
      : m_text(text), m_release(release), m_progress(progress), m_notes(notes),
        m_repository(std::make_unique<ACRepository>()),
        m_layout(keepLayout ? std::make_unique<LayoutCapture>(text) : nullptr),
        m_builders(MakeBuilders(*m_repository, threads)),
        m_walk(text, *m_repository, *m_builders.back(), 1, m_pending, release, progress),
        m_queue(threads) {
    m_walk.SetHandOff(this);
  }

  std::unique_ptr<ACRepository> Run();

  // DocumentWalk::HandOff: objects are numbered as they are read, and joins
  // and sources need the physical layer: it must come first, then the joins.
  bool Physical(bool late) override { return !late; }
  bool Joins(bool late) override { return !late && PostJoins(); }
  bool Tables(ASchema* schema) override { return PostTables(schema); }
  ABusinessModel* AddModel(const CString& name) override;
  bool LogicalTables(ABusinessModel* model, uint32_t modelIndex) override {
    return PostLogicalTables(model, modelIndex);
  }

private:
  static inline const ReadProgress kNoProgress{};
  using Spans = LayoutCapture::Spans;

  // One builder per thread of the queue, and the main thread's last.
  static std::vector<std::unique_ptr<ACRepository::ParallelBuilder>>
  MakeBuilders(ACRepository& repository, size_t threads) {
    std::vector<std::unique_ptr<ACRepository::ParallelBuilder>> builders;
    for (size_t t = 0; t <= threads; ++t)
      builders.push_back(std::make_unique<ACRepository::ParallelBuilder>(repository));
    return builders;
  }
  void Release(size_t begin, size_t end) const {
    if (m_release)
      m_release(begin, end);
  }
  // A walk for a job at the run that starts at `offset`, numbering from
  // `number`.
  DocumentWalk JobWalk(ACRepository::ParallelBuilder& builder, PendingLists& pending,
                       uint64_t offset, uint32_t number) const {
    return DocumentWalk(m_text, *m_repository, builder, number, pending, m_release, kNoProgress,
                        offset);
  }
  template <class Job> void PostJob(Job&& job);
  // Runs `jobs` calls of `job` on the queue's threads and waits for them
  // alone; false if one threw.
  bool ForEach(size_t jobs, const std::function<void(size_t)>& job);
  // Where the items of the document's large arrays end, found on every core.
  bool IndexStructure();
  size_t CountBracesInParallel();
  // The end of the object at `offset` and the objects opened in it, from the
  // index or, where it has none, by bracket matching; SIZE_MAX when the text
  // ends first.
  // `cursor` is the caller's own (StructuralIndex::Cursor).
  size_t EndOf(size_t offset, size_t& braces, StructuralIndex::Cursor& cursor) const;
  // Waits for every job posted so far; false if one left the file alone.
  bool WaitForJobs();
  // The main thread finds where the items of an array end by bracket
  // matching and posts them in runs, `post(run, spans)`; with the layout
  // kept, the items' spans (at `depth` in the document) are kept by `keep`
  // and handed on, else null.
  template <class Post>
  bool PostRuns(Post&& post, bool progress, int depth, Spans* (LayoutCapture::*keep)(Spans));
  bool PostTables(ASchema* schema);
  bool PostJoins();
  bool PostLogicalTables(ABusinessModel* model, uint32_t modelIndex);
  // The objects of the logical table at `json`, which it skips.
  std::optional<uint32_t> CountLogicalTable(JsonReader& json) const;
  // The first of `n` numbers for the main thread's next objects, with room
  // made for them.
  std::optional<uint32_t> TakeNumbers(uint32_t n);
  // The physical layer and joins made, posts the job that lists them, once.
  bool PostListing();
  // Makes the names made so far findable, with no job at work; false when
  // two siblings share one.
  bool IndexNames();
  bool Finish();

  std::string_view m_text;
  const TextReleaser& m_release;
  const ReadProgress& m_progress;
  Notes* m_notes;
  std::unique_ptr<ACRepository> m_repository;
  std::unique_ptr<LayoutCapture> m_layout; // null: no layout kept
  std::unique_ptr<StructuralIndex> m_index;
  StructuralIndex::Cursor m_cursor; // the main thread's, through the items
  std::vector<std::unique_ptr<ACRepository::ParallelBuilder>> m_builders;
  PendingLists m_pending;       // the main walk's, which reads no references
  DocumentWalk m_walk;          // the frame of the document, on the main thread
  uint32_t m_businessFirst = 0; // the first business object's number, once numbered
  bool m_listed = false;        // the physical layer and joins are listed, or being
  std::atomic<bool> m_failed{false};
  std::deque<ModelRun> m_modelRuns; // stable while more are added
  WorkQueue m_queue;                // last, so that its threads stop first
};

std::unique_ptr<ACRepository> Plan::Run() {
  // Nearly every object stands in its own braces (a logical column's
  // definition in its column's), so their count sizes the object table and
  // name index without regrowing them. Every object of the physical layer
  // and every join stands in braces of its own, so their count bounds the
  // numbers they take. The smallest object a file can hold takes more than
  // sixteen bytes, which bounds what a text of braces could make us reserve.
  PhaseMarks::Mark("load: file mapped");
  size_t braces = 0;
  if (m_queue.Threads() >= kIndexThreads || g_shape.m_indexPartBytes != 0) {
    if (!IndexStructure())
      return nullptr;
    braces = m_index->AllBraces();
    PhaseMarks::Mark("load: structure indexed");
  } else {
    braces = CountBracesInParallel();
    PhaseMarks::Mark("load: braces counted");
  }
  if (braces > m_text.size() / 16)
    return nullptr;
  ACRepository::ParallelBuilder::Begin(*m_repository, braces);
  try {
    if (!m_walk.ReadDocument() || !Finish())
      return nullptr;
  } catch (const Fault&) {
    return nullptr;
  } catch (const JsonSyntaxError&) {
    return nullptr;
  }
  if (m_layout) {
    std::shared_ptr<SavedLayout> layout = m_layout->Take();
    // The loader's own setting of definitions is no edit.
    m_repository->ForgetLogicalTableEdits();
    layout->m_editCount = m_repository->GetEditCount();
    m_repository->SetOrigin(std::move(layout));
  }
  return std::move(m_repository);
}

template <class Job> void Plan::PostJob(Job&& job) {
  m_queue.Post([this, job = std::forward<Job>(job)](size_t thread) {
    if (m_failed.load(std::memory_order_relaxed))
      return;
    bool read = false;
    try {
      read = job(*m_builders[thread]) == Verdict::Read;
    } catch (...) {
      // A fault the grammar walk throws, or any other: the reader on one
      // thread finds and reports it.
    }
    if (!read)
      m_failed.store(true, std::memory_order_relaxed);
  });
}

bool Plan::WaitForJobs() {
  m_queue.Wait();
  return !m_failed;
}

bool Plan::ForEach(size_t jobs, const std::function<void(size_t)>& job) {
  std::latch done(static_cast<std::ptrdiff_t>(jobs));
  std::atomic<bool> threw{false};
  for (size_t i = 0; i < jobs; ++i)
    m_queue.Post([&, i](size_t) {
      try {
        job(i);
      } catch (...) {
        threw.store(true, std::memory_order_relaxed);
      }
      done.count_down();
    });
  done.wait();
  return !threw;
}

size_t Plan::CountBracesInParallel() {
  const size_t parts = m_queue.Threads();
  std::vector<size_t> counts(parts);
  ForEach(parts, [&](size_t i) {
    const size_t begin = m_text.size() * i / parts, end = m_text.size() * (i + 1) / parts;
    counts[i] = CountBraces(m_text.substr(begin, end - begin));
  });
  size_t braces = 0;
  for (size_t count : counts)
    braces += count;
  return braces;
}

bool Plan::IndexStructure() {
  // A few parts per thread, so that the slowest part holds no thread long.
  const size_t partBytes = g_shape.m_indexPartBytes != 0
                               ? g_shape.m_indexPartBytes
                               : std::max(m_text.size() / (4 * m_queue.Threads()), kRunBytes);
  bool threw = false;
  try {
    m_index = std::make_unique<StructuralIndex>(
        m_text,
        std::vector<int>{RepositoryFormat::kJoinDepth, RepositoryFormat::kLogicalTableDepth,
                         RepositoryFormat::kTableDepth},
        partBytes, [&](size_t jobs, const std::function<void(size_t)>& job) {
          threw = !ForEach(jobs, job) || threw;
        });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return !threw;
}

size_t Plan::EndOf(size_t offset, size_t& braces, StructuralIndex::Cursor& cursor) const {
  if (const std::optional<StructuralIndex::End> found =
          m_index ? m_index->Find(offset, cursor) : std::nullopt) {
    braces = found->m_braces;
    return found->m_end;
  }
  braces = 0;
  return JsonReader::Skim(m_text, offset, braces);
}

template <class Post>
bool Plan::PostRuns(Post&& post, bool progress, int depth, Spans* (LayoutCapture::*keep)(Spans)) {
  JsonReader& json = m_walk.Json();
  m_walk.ExpectType(JsonReader::Type::Array, "an array");
  json.BeginArray();
  ItemRun run;
  Spans spans;
  uint64_t previous = json.Position();
  auto postRun = [&] {
    Spans* kept = nullptr;
    if (m_layout) {
      kept = (m_layout.get()->*keep)(std::move(spans));
      spans = {};
    }
    post(run, kept);
    run = ItemRun();
  };
  for (uint32_t i = 0; json.NextItem(); ++i) {
    m_walk.ExpectType(JsonReader::Type::Object, "an object");
    const size_t at = json.LastOffset();
    size_t braces = 0;
    const size_t end = EndOf(at, braces, m_cursor);
    if (end == SIZE_MAX)
      return false;
    if (progress && m_progress)
      m_progress(at);
    if (m_layout)
      spans.push_back({at, end, false, m_layout->Joined(previous, at, i == 0, depth)});
    previous = end;
    if (run.m_count == 0) {
      run.m_begin = at;
      run.m_first = i;
    }
    ++run.m_count;
    run.m_braces += static_cast<uint32_t>(braces);
    run.m_end = end;
    json.Seek(end);
    if (run.m_end - run.m_begin >= kRunBytes)
      postRun();
  }
  if (run.m_count > 0)
    postRun();
  return true;
}

bool Plan::PostTables(ASchema* schema) {
  return PostRuns(
      [&](const ItemRun& run, Spans* spans) {
        // A table and each of its columns stand in braces of their own.
        const uint32_t number = m_walk.TakeNumbers(run.m_braces);
        PostJob([this, schema, run, number, spans](ACRepository::ParallelBuilder& builder) {
          PendingLists pending;
          DocumentWalk job = JobWalk(builder, pending, run.m_begin, number);
          const bool read = ReadRun(job, run, run.m_braces, [&](size_t i) {
            job.ReadTable(schema, i);
            if (spans)
              m_layout->MatchTable((*spans)[i - run.m_first],
                                   *static_cast<const ATable*>(job.LastItem()));
          });
          if (!read)
            return Verdict::LeaveAlone;
          Release(run.m_begin, run.m_end);
          return Verdict::Read;
        });
      },
      true, RepositoryFormat::kTableDepth, &LayoutCapture::AddTables);
}

bool Plan::PostJoins() {
  // Join ends are looked up in the whole physical layer.
  PhaseMarks::Mark("load: tables skimmed");
  if (!WaitForJobs())
    return false;
  PhaseMarks::Mark("load: physical layer built");
  if (!IndexNames())
    return false;
  PhaseMarks::Mark("load: tables' names indexed");
  return PostRuns(
      [&](const ItemRun& run, Spans* spans) {
        // Each join stands in braces of its own.
        const uint32_t number = m_walk.TakeNumbers(run.m_braces);
        PostJob([this, run, number, spans](ACRepository::ParallelBuilder& builder) {
          PendingLists pending;
          DocumentWalk job = JobWalk(builder, pending, run.m_begin, number);
          if (!ReadRun(job, run, 0, [&](size_t i) { job.ReadJoin(i); }) ||
              pending.m_joins.size() != run.m_braces)
            return Verdict::LeaveAlone;
          ReferenceResolver resolver(m_text, *m_repository, pending, m_release, m_notes, true);
          resolver.LookUpJoinEnds();
          if (resolver.FirstJoinEndFault())
            return Verdict::LeaveAlone;
          const std::vector<ARpObject*>& ends = pending.m_joinEnds;
          for (size_t k = 0; k < pending.m_joins.size(); ++k) {
            builder.AddJoin(job.TakeNumbers(1), static_cast<AColumn*>(ends[2 * k]),
                            static_cast<AColumn*>(ends[2 * k + 1]));
            if (spans)
              m_layout->MatchJoin((*spans)[k], *ends[2 * k], *ends[2 * k + 1]);
          }
          Release(run.m_begin, run.m_end);
          return Verdict::Read;
        });
      },
      false, RepositoryFormat::kJoinDepth, &LayoutCapture::AddJoins);
}

ABusinessModel* Plan::AddModel(const CString& name) {
  const std::optional<uint32_t> number = TakeNumbers(1);
  if (!number)
    return nullptr;
  if (m_businessFirst == 0)
    m_businessFirst = *number;
  return m_builders.back()->AddBusinessModel(*number, name);
}

bool Plan::PostListing() {
  if (m_listed)
    return true;
  PhaseMarks::Mark("load: joins skimmed");
  if (!WaitForJobs())
    return false;
  PhaseMarks::Mark("load: joins built");
  if (!IndexNames())
    return false;
  m_listed = true;
  const uint32_t last = (m_businessFirst ? m_businessFirst : m_walk.NextNumber()) - 1;
  if (last > 0)
    PostJob([this, last](ACRepository::ParallelBuilder&) {
      ACRepository::ParallelBuilder::ListBuilt(*m_repository, 1, last);
      return Verdict::Read;
    });
  return true;
}

bool Plan::IndexNames() {
  try {
    ACRepository::ParallelBuilder::IndexNames(*m_repository);
  } catch (const ErrorMessage&) {
    return false;
  }
  return true;
}

std::optional<uint32_t> Plan::TakeNumbers(uint32_t n) {
  const uint32_t next = m_walk.NextNumber();
  if (n > UINT32_MAX - next)
    return std::nullopt;
  const size_t last = size_t(next) + n - 1;
  const size_t room = m_repository->GetAllObjects().size();
  if (last > room) {
    // The braces counted at the start run short only where logical columns
    // with types outnumber the other braces: the object table grows, with no
    // job at work.
    if (!WaitForJobs())
      return std::nullopt;
    try {
      ACRepository::ParallelBuilder::Grow(*m_repository, std::max(last, 2 * room));
    } catch (const ErrorMessage&) {
      return std::nullopt;
    }
  }
  return m_walk.TakeNumbers(n);
}

bool Plan::PostLogicalTables(ABusinessModel* model, uint32_t modelIndex) {
  // Sources are resolved against the whole physical layer, whose lists one
  // job fills meanwhile.
  if (!PostListing())
    return false;
  JsonReader& json = m_walk.Json();
  m_walk.ExpectType(JsonReader::Type::Array, "an array");
  json.BeginArray();
  ItemRun items;
  uint32_t objects = 0;
  Spans spans;
  auto post = [&] {
    const std::optional<uint32_t> base = TakeNumbers(objects);
    if (!base)
      return false;
    ModelRun& run = m_modelRuns.emplace_back();
    run.m_items = items;
    run.m_model = model;
    run.m_modelIndex = modelIndex;
    run.m_objects = objects;
    run.m_base = *base;
    if (m_layout)
      run.m_layout = m_layout->AddLogicalTables(std::move(spans));
    spans = {};
    PostJob([this, &run](ACRepository::ParallelBuilder& builder) {
      PendingLists pending;
      DocumentWalk job = JobWalk(builder, pending, run.m_items.m_begin, run.m_base);
      const bool read = ReadRun(job, run.m_items, run.m_objects, [&](size_t i) {
        job.ReadLogicalTable(run.m_model, run.m_modelIndex, i);
        if (run.m_layout)
          run.m_layout->m_tables.push_back(static_cast<ALogicalTable*>(job.LastItem()));
      });
      if (!read)
        return Verdict::LeaveAlone;
      ReferenceResolver resolver(m_text, *m_repository, pending, m_release, m_notes, true);
      // A job that keeps the layout still compares the text; its run is
      // given back once it has.
      if (resolver.ResolveSources() || resolver.BuildDefinitions(&run.m_built, !m_layout))
        return Verdict::LeaveAlone;
      if (run.m_layout)
        m_layout->MatchLogicalTables(*run.m_layout, run.m_built, m_repository->GetAllObjects());
      Release(run.m_items.m_begin, run.m_items.m_end);
      return Verdict::Read;
    });
    items = ItemRun();
    objects = 0;
    return true;
  };
  // Where the tables end, from the index; then the objects of each, counted
  // on every core where there are many.
  struct Extent {
    uint64_t m_begin, m_end;
    uint32_t m_objects;
  };
  std::vector<Extent> extents;
  const uint64_t first = json.Position();
  while (json.NextItem()) {
    m_walk.ExpectType(JsonReader::Type::Object, "an object");
    const size_t at = json.LastOffset();
    if (!m_index) {
      // Without the index, the main thread counts as it skims.
      const std::optional<uint32_t> counted = CountLogicalTable(json);
      if (!counted)
        return false;
      extents.push_back({at, json.Position(), *counted});
      continue;
    }
    size_t braces = 0;
    const size_t end = EndOf(at, braces, m_cursor);
    if (end == SIZE_MAX)
      return false;
    extents.push_back({at, end, 0});
    json.Seek(end);
  }
  auto count = [&](size_t begin, size_t end) {
    JsonReader reader(m_text);
    for (size_t k = begin; k < end; ++k) {
      reader.Seek(extents[k].m_begin);
      const std::optional<uint32_t> counted = CountLogicalTable(reader);
      if (!counted || reader.Position() != extents[k].m_end)
        return false;
      extents[k].m_objects = *counted;
    }
    return true;
  };
  const uint64_t bytes = extents.empty() ? 0 : extents.back().m_end - first;
  if (m_index && bytes < 4 * kRunBytes) {
    if (!count(0, extents.size()))
      return false;
  } else if (m_index) {
    // Runs of about a job's text.
    std::vector<size_t> cuts{0};
    for (size_t k = 0; k < extents.size(); ++k)
      if (extents[k].m_end - extents[cuts.back()].m_begin >= kRunBytes)
        cuts.push_back(k + 1);
    if (cuts.back() != extents.size())
      cuts.push_back(extents.size());
    std::atomic<bool> counted{true};
    if (!ForEach(cuts.size() - 1,
                 [&](size_t r) {
                   if (!count(cuts[r], cuts[r + 1]))
                     counted.store(false, std::memory_order_relaxed);
                 }) ||
        !counted)
      return false;
  }
  uint64_t previous = first;
  for (uint32_t i = 0; i < extents.size(); ++i) {
    const size_t at = extents[i].m_begin;
    if (m_progress)
      m_progress(at);
    if (items.m_count == 0) {
      items.m_begin = at;
      items.m_first = i;
    }
    objects += extents[i].m_objects;
    ++items.m_count;
    items.m_end = extents[i].m_end;
    if (m_layout)
      spans.push_back(
          {at, items.m_end, false,
           m_layout->Joined(previous, at, i == 0, RepositoryFormat::kLogicalTableDepth)});
    previous = items.m_end;
    if (items.m_end - items.m_begin >= kRunBytes && !post())
      return false;
  }
  return items.m_count == 0 || post();
}

std::optional<uint32_t> Plan::CountLogicalTable(JsonReader& json) const {
  // A logical table, each of its logical columns and sources, and each
  // logical column's definition (when it has a type) are objects. The job
  // reads the table in full, which checks everything else.
  uint32_t objects = 1;
  std::string_view key;
  StructuralIndex::Cursor sources; // this thread's, through the sources
  json.BeginObject();
  while (json.NextKey(key)) {
    const bool columns = key == "columns";
    if (!columns && key != "sources") {
      json.SkipValue();
      continue;
    }
    json.BeginArray();
    while (json.NextItem()) {
      ++objects;
      if (!columns) {
        // A source is at the depth of the physical tables, which the
        // structural index (while there is one) has the ends of.
        size_t braces = 0;
        const size_t end = EndOf(json.Offset(), braces, sources);
        if (end == SIZE_MAX)
          return std::nullopt;
        json.Seek(end);
        continue;
      }
      json.BeginObject();
      while (json.NextKey(key)) {
        objects += key == "type";
        json.SkipValue();
      }
    }
  }
  return objects;
}

bool Plan::Finish() {
  PhaseMarks::Mark("load: logical tables counted");
  m_index.reset(); // every item is found
  if (!PostListing() || !WaitForJobs())
    return false;
  PhaseMarks::Mark("load: logical tables built");
  const uint32_t count = m_walk.NextNumber() - 1;
  // Join graphs are made from the tables' lists of joins, now filled.
  for (ModelRun& run : m_modelRuns) {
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
          return Verdict::LeaveAlone;
        if (run.m_layout)
          LayoutCapture::CheckGraphTables(*run.m_layout, *source, graph, tables);
        source->SetSourceDefinition(std::move(definition));
      }
      ReferenceResolver::Built().swap(run.m_built);
      return Verdict::Read;
    });
  }
  if (!WaitForJobs())
    return false;
  PhaseMarks::Mark("load: join graphs");
  // The builders hand their memory to the repository before it is checked.
  m_builders.clear();
  try {
    if (m_businessFirst != 0 && count >= m_businessFirst)
      ACRepository::ParallelBuilder::ListBuilt(*m_repository, m_businessFirst, count);
    ACRepository::ParallelBuilder::End(*m_repository, count);
  } catch (const ErrorMessage&) {
    return false;
  }
  PhaseMarks::Mark("load: ended");
  return true;
}

} // namespace

void SetShape(const Shape& shape) {
  g_shape = shape;
}

std::unique_ptr<ACRepository> Read(std::string_view text, const TextReleaser& release,
                                   const ReadProgress& progress, Notes* notes, bool keepLayout) {
  const size_t threads = g_shape.m_threads != 0 ? g_shape.m_threads
                                                : std::clamp<size_t>(text.size() / (8 * kRunBytes),
                                                                     1, Parallel::Cores());
  Plan plan(text, release, progress, notes, keepLayout, threads);
  return plan.Run();
}

} // namespace ParallelPlan

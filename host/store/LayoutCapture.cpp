/*
 * Records where the pieces of a layout's text lie and whether each is canonical, meaning that
 * LayoutMatcher accepts its bytes for the object it describes. Spans of logical tables are kept in
 * runs, which are matched against their tables and source definitions and can then lose the flag
 * in CheckGraphTables. Take finally joins the runs, in order, into one SavedLayout and leaves them
 * empty.
 */
#include "host/store/LayoutCapture.h"

#include "host/store/LayoutMatcher.h"

namespace {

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

} // namespace

// Tells whether the text between two offsets is exactly the separator of a list laid out one
// member per line: a comma unless `first`, a newline, then two spaces per level. At depth 2 a
// later member needs 6 bytes, the first one 5.
bool LayoutCapture::Joined(uint64_t previous, uint64_t at, bool first, int depth) const {
  const size_t n = static_cast<size_t>(depth) * 2;
  // Checking the length first keeps the reads below inside the gap; if `at` lies before
  // `previous`, the unsigned difference wraps to a huge number and fails here too.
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

LayoutCapture::LogicalRun* LayoutCapture::AddLogicalTables(Spans spans) {
  LogicalRun& run = m_logicalTables.emplace_back();
  run.m_spans = std::move(spans);
  return &run;
}

void LayoutCapture::MatchTable(SavedLayout::Span& span, const ATable& table) const {
  span.m_canonical =
      LayoutMatcher::Table(m_text.substr(span.m_begin, span.m_end - span.m_begin), table);
}

void LayoutCapture::MatchJoin(SavedLayout::Span& span, const ARpObject& from,
                              const ARpObject& to) const {
  span.m_canonical =
      LayoutMatcher::Join(m_text.substr(span.m_begin, span.m_end - span.m_begin), from, to);
}

void LayoutCapture::MatchLogicalTables(LogicalRun& run, const Built& built,
                                       const std::vector<Ref<ARpObject>>& objects) const {
  std::vector<const SourceDefinition*> definitions;
  // Runs on across tables, because `built` is one flat list in source order: with two sources in
  // the first table and one in the second, they take entries 0 and 1, then 2.
  size_t next = 0;
  for (size_t k = 0; k < run.m_tables.size() && k < run.m_spans.size(); ++k) {
    const ALogicalTable& table = *run.m_tables[k];
    definitions.clear();
    for (const Ref<ALogicalTableSource>& source : table.GetSources()) {
      // Once the two lists disagree, later entries cannot be paired either, so this span and those
      // after it keep the flag they had.
      if (next >= built.size() || built[next].first != source.Get())
        return;
      definitions.push_back(&built[next++].second);
    }
    SavedLayout::Span& span = run.m_spans[k];
    span.m_canonical = LayoutMatcher::LogicalTable(
        m_text.substr(span.m_begin, span.m_end - span.m_begin), table, definitions, objects);
  }
}

// Only ever clears flags. MatchLogicalTables assigns them outright, so running it on the same run
// afterwards would undo this result.
void LayoutCapture::CheckGraphTables(LogicalRun& run, const ALogicalTableSource& source,
                                     const JoinGraph& graph, const std::vector<VoidID>& listed) {
  if (SameNodes(graph, listed))
    return;
  for (size_t k = 0; k < run.m_tables.size() && k < run.m_spans.size(); ++k)
    if (run.m_tables[k] == source.GetParent())
      run.m_spans[k].m_canonical = false;
}

std::unique_ptr<SavedLayout> LayoutCapture::Take() {
  auto layout = std::make_unique<SavedLayout>();
  // Each list is made at its size at once, so that no copy of it is left
  // behind in the heap.
  auto gather = [](Spans& out, auto& runs, auto&& spans) {
    size_t n = 0;
    for (auto& run : runs)
      n += spans(run).size();
    out.reserve(n);
    for (auto& run : runs) {
      out.insert(out.end(), spans(run).begin(), spans(run).end());
      // Swapping with a temporary frees the run's storage at once, where clear() would keep its
      // capacity.
      Spans().swap(spans(run));
    }
  };
  auto self = [](Spans& run) -> Spans& { return run; };
  gather(layout->m_tables, m_tables, self);
  gather(layout->m_joins, m_joins, self);
  gather(layout->m_logicalTables, m_logicalTables,
         [](LogicalRun& run) -> Spans& { return run.m_spans; });
  return layout;
}

#ifndef HOST_STORE_LAYOUTCAPTURE_H
#define HOST_STORE_LAYOUTCAPTURE_H

// The layout capture of a read on every core: where each table, join and
// logical table stands in the text, and whether it stands there exactly as a
// save writes it, kept as the repository's SavedLayout so that a save can
// copy the text instead of rendering the object.

#include "host/model/Business.h"
#include "host/model/Physical.h"
#include "host/store/SavedLayout.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class LayoutCapture {
public:
  using Spans = std::vector<SavedLayout::Span>;
  using Built = std::vector<std::pair<ALogicalTableSource*, SourceDefinition>>;
  // The spans of a run of logical tables and the tables read from them.
  struct LogicalRun {
    Spans m_spans;
    std::vector<ALogicalTable*> m_tables;
  };

  explicit LayoutCapture(std::string_view text) : m_text(text) {}

  // Whether the text before the item at `at` is the writer's: after
  // `previous` (the last item's end, or just past '[' for the first), ",",
  // then a new line and indentation to `depth`.
  bool Joined(uint64_t previous, uint64_t at, bool first, int depth) const;

  // Keeps the spans of a run of items, in document order; the address stays
  // while runs are added, for the run's job to mark.
  Spans* AddTables(Spans spans) { return &m_tables.emplace_back(std::move(spans)); }
  Spans* AddJoins(Spans spans) { return &m_joins.emplace_back(std::move(spans)); }
  LogicalRun* AddLogicalTables(Spans spans);

  // Marks the span of an item read as canonical when its text is the
  // writer's for the object made from it.
  void MatchTable(SavedLayout::Span& span, const ATable& table) const;
  void MatchJoin(SavedLayout::Span& span, const ARpObject& from, const ARpObject& to) const;
  // The logical tables of `run`, given their sources' definitions in order
  // (a job's, once built); `objects` the repository's object table.
  void MatchLogicalTables(LogicalRun& run, const Built& built,
                          const std::vector<Ref<ARpObject>>& objects) const;
  // Told the tables a source's join graph holds against those its text
  // listed (`listed`): the text lists the tables a save writes from the
  // graph, so any other list (a table given twice) is not canonical.
  static void CheckGraphTables(LogicalRun& run, const ALogicalTableSource& source,
                               const JoinGraph& graph, const std::vector<VoidID>& listed);

  // The spans kept, as a layout (the file and edit count for the caller).
  std::unique_ptr<SavedLayout> Take();

private:
  std::string_view m_text;
  std::deque<Spans> m_tables, m_joins;
  std::deque<LogicalRun> m_logicalTables;
};

#endif

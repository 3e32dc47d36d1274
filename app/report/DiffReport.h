#ifndef APP_REPORT_DIFFREPORT_H
#define APP_REPORT_DIFFREPORT_H

// The report of `rpadmin diff`: two repository files compared as models
// (host/diff), as a typed value rendered to text, JSON, Markdown or HTML at
// the edge (docs/review.md).

#include "app/Report.h"
#include "host/diff/ModelDiff.h"

#include <array>
#include <string>

/// How many objects of one kind were added, removed and changed.
struct DiffCount {
  size_t m_added = 0;
  size_t m_removed = 0;
  size_t m_changed = 0;
  size_t Total() const { return m_added + m_removed + m_changed; }
};

struct DiffReport {
  /// The version of the diff report's JSON layout, written as reportVersion.
  static constexpr int kVersion = 1;

  std::string m_before; ///< the first file, as given (or as git names it)
  std::string m_after;
  ModelDiff m_diff;
  int m_exitStatus = 0;

  bool Differ() const { return !m_diff.IsEmpty(); }
  /// The counts by kind (indexed by DiffKind) and in all.
  std::array<DiffCount, kDiffKindCount> CountsByKind() const;
  DiffCount Counts() const;
};

/// A name of the model comparison as the reports write names.
ReportName ReportNameOf(const DiffName& parts);

/// A changed source in the shape of the replacement report's rewritten
/// source (a mapping one side lacks has "" there, and is marked as lacking),
/// so that the two reports can be held side by side.
ReportSource AsReportSource(const DiffSource& source);
/// A changed logical column in the shape of the replacement report's.
ReportDataType AsReportDataType(const DiffDataType& type);

/// The report as text for a terminal: the two files, the summary counts,
/// then what was added, removed and changed.
std::string DiffReportText(const DiffReport& report);
/// The report as one JSON document (docs/review.md).
std::string DiffReportJson(const DiffReport& report);

#endif

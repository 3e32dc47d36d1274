#ifndef APP_REPORT_H
#define APP_REPORT_H

#include <string>
#include <vector>

// What one run of `rpadmin replace` or `rpadmin wizard` did, for the text and
// JSON reports (docs/report.md). Texts are UTF-8, names are qualified names.

/// A message, dialog or script error shown while the command ran.
struct ReportMessage {
  std::string m_phase; ///< "object page", ..., "finish page", "apply"
  std::string m_kind;  ///< "message box", "dialog" or "script error"
  std::string m_icon;  ///< "error", "warning", "information" or ""
  std::string m_text;
};

/// A beep, with the page or phase that sounded it.
struct ReportBeep {
  std::string m_phase;
  std::string m_sound; ///< "error", "warning", "information" or "default"
};

/// One old column and its replacement.
struct ReportPair {
  std::string m_old;
  std::string m_new;
};

/// A column mapping of a rewritten source.
struct ReportMapping {
  std::string m_column; ///< the logical column
  std::string m_before;
  std::string m_after;
};

/// A source as the apply step rewrote it.
struct ReportSource {
  std::string m_source;
  std::vector<ReportMapping> m_mappings;
  std::string m_filterBefore;
  std::string m_filterAfter;
  std::vector<std::string> m_tablesBefore; ///< join graph tables, in graph order
  std::vector<std::string> m_tablesAfter;
};

/// A logical column whose data type changed.
struct ReportDataType {
  std::string m_column;
  std::string m_before; ///< "" when it had no data type
  std::string m_after;
};

struct Report {
  std::string m_command; ///< "replace" or "wizard"
  std::string m_file;
  /// "applied", "refused" (the wizard could not go on), "failed" (a failure
  /// was reported) or "cancelled" (the script cancelled the wizard).
  std::string m_outcome;
  std::string m_refusedBy; ///< the page or phase that refused, when refused
  std::string m_reason;    ///< why, in the administrator's terms
  bool m_dryRun = false;

  std::string m_mode; ///< "column" or "table"
  std::string m_replace;
  std::string m_replaceWith;
  std::vector<std::string> m_containing;
  std::vector<std::string> m_available;
  std::vector<std::string> m_brokenChain;
  std::vector<std::string> m_chosen;
  std::vector<ReportPair> m_pairs;
  std::string m_finishText;

  std::vector<ReportSource> m_rewritten;
  std::vector<ReportDataType> m_dataTypes;
  std::vector<std::string> m_definitionsCreated; ///< logical columns that got one
  std::vector<ReportMessage> m_messages;
  std::vector<ReportBeep> m_beeps;

  bool m_saved = false;
  std::string m_savedTo;
  std::string m_backup;    ///< the kept previous file, when one was kept
  std::string m_saveError; ///< why saving failed, when it did
  int m_exitStatus = 0;
};

/// The report as a JSON document (one object, two-space indented).
std::string ReportJson(const Report& report);
/// The report as text for a terminal.
std::string ReportText(const Report& report);

#endif

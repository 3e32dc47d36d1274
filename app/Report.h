#ifndef APP_REPORT_H
#define APP_REPORT_H

#include <string>
#include <string_view>
#include <vector>

// What one editing job did with the replace wizard: a typed value that the
// job fills and a front end reads (a window shows it, the command line
// renders it to text or JSON at the edge; docs/report.md). Texts are UTF-8
// with LF line ends.

class ARpObject;
class JsonBlock;

/// A qualified name: its display string ("Sales"."dbo"."ORDERS") and its
/// parts from the top-level object down.
struct ReportName {
  std::string m_text;
  std::vector<std::string> m_parts;

  bool IsEmpty() const { return m_parts.empty(); }
  friend bool operator==(const ReportName&, const ReportName&) = default;

  /// The name of `object`; empty for null.
  static ReportName Of(const ARpObject* object);
  /// The name of the given parts, quoted as the repository writes names.
  static ReportName FromParts(std::vector<std::string> parts);
};

/// A name as two members of `o`, the one JSON shape of a qualified name in
/// every command's output: `key`, its display string, and `keyParts`, the
/// array of its parts; both null for no name.
void NameMembers(JsonBlock& o, std::string_view key, const ReportName& name);

/// A list of names as two members of `o`: `key`, their display strings, and
/// `keyParts`, an array of their parts' arrays, in the same order.
void NameListMembers(JsonBlock& o, std::string_view key, const std::vector<ReportName>& names);

/// How the wizard run ended.
enum class ReportOutcome {
  None,      ///< the wizard did not run
  Applied,   ///< the replacement was applied in memory
  Refused,   ///< a page (or the driver's request) did not let the wizard go on
  Failed,    ///< a failure was reported while the wizard ran or applied
  Cancelled, ///< the wizard was cancelled
};
const char* OutcomeName(ReportOutcome outcome);

/// A message box or a dialog shown while the job ran.
struct ReportMessage {
  std::string m_phase; ///< "object page", ..., "finish page", "apply"
  std::string m_kind;  ///< "message box" or "dialog"
  std::string m_icon;  ///< "error", "warning", "information", "question" or ""
  std::string m_text;
  friend bool operator==(const ReportMessage&, const ReportMessage&) = default;
};

/// A beep, with the page or phase that sounded it.
struct ReportBeep {
  std::string m_phase;
  std::string m_sound; ///< "error", "warning", "information" or "default"
  friend bool operator==(const ReportBeep&, const ReportBeep&) = default;
};

/// An editor the host opened (a double-click on an object).
struct ReportEditor {
  std::string m_phase;
  ReportName m_object;
  friend bool operator==(const ReportEditor&, const ReportEditor&) = default;
};

/// A text the wizard put in its status bar.
struct ReportStatus {
  std::string m_phase;
  std::string m_text;
  friend bool operator==(const ReportStatus&, const ReportStatus&) = default;
};

/// One old column and its replacement.
struct ReportPair {
  ReportName m_old;
  ReportName m_new;
  friend bool operator==(const ReportPair&, const ReportPair&) = default;
};

/// A column mapping of a rewritten source.
struct ReportMapping {
  ReportName m_column; ///< the logical column
  std::string m_before;
  std::string m_after;
  /// Whether each side has the mapping at all: a model comparison lists
  /// mappings one side lacks, which are not the same as an empty one.
  bool m_hadMapping = true;
  bool m_hasMapping = true;
  friend bool operator==(const ReportMapping&, const ReportMapping&) = default;
};

/// A source as the apply step rewrote it.
struct ReportSource {
  ReportName m_source;
  std::vector<ReportMapping> m_mappings;
  std::string m_filterBefore;
  std::string m_filterAfter;
  std::vector<ReportName> m_tablesBefore; ///< join graph tables, in graph order
  std::vector<ReportName> m_tablesAfter;
  friend bool operator==(const ReportSource&, const ReportSource&) = default;
};

/// A logical column whose data type changed.
struct ReportDataType {
  ReportName m_column;
  bool m_hadType = false; ///< false: the column had no definition
  std::string m_before;
  bool m_hasType = false;
  std::string m_after;
  friend bool operator==(const ReportDataType&, const ReportDataType&) = default;
};

/// A broken repository rule (docs/rules.md), as a report shows it.
struct ReportProblem {
  std::string m_rule;     ///< the rule's id
  std::string m_severity; ///< "error" or "warning"
  ReportName m_object;    ///< the source, logical column or logical table
  size_t m_line = 0;      ///< where the object begins in the file; 0: not known
  std::string m_message;
  friend bool operator==(const ReportProblem&, const ReportProblem&) = default;
};

/// A source that still uses the replaced object after the run, and why.
struct ReportRemaining {
  ReportName m_source;
  /// "not chosen", "joins would break", "mode does not apply" or "still
  /// referenced"
  std::string m_reason;
  std::string m_detail; ///< the reason in plain words
  /// For "joins would break": the tables that would not form one chain.
  std::vector<ReportName> m_tables;
  friend bool operator==(const ReportRemaining&, const ReportRemaining&) = default;
};

struct Report {
  /// The version of the report's layout, written as reportVersion.
  static constexpr int kVersion = 2;

  std::string m_command; ///< "replace", "wizard", "revert" or a front end's name
  std::string m_file;
  ReportOutcome m_outcome = ReportOutcome::None;
  std::string m_refusedBy; ///< the page or phase that refused, when refused
  std::string m_reason;    ///< why, in the administrator's terms
  bool m_dryRun = false;

  std::string m_mode; ///< "column" or "table"
  ReportName m_replace;
  ReportName m_replaceWith;
  /// The names a front end was given for the two objects, for the text
  /// report of a run whose wizard never held them (a name that names nothing).
  std::string m_replaceGiven;
  std::string m_replaceWithGiven;
  std::vector<ReportName> m_containing;
  std::vector<ReportName> m_available;
  std::vector<ReportName> m_brokenChain;
  std::vector<ReportName> m_chosen;
  std::vector<ReportPair> m_pairs;
  std::string m_finishText;      ///< the finish page's summary, LF line ends
  std::string m_finishTextShown; ///< the same as the page showed it (CR LF)

  std::vector<ReportSource> m_rewritten;
  std::vector<ReportDataType> m_dataTypes;
  std::vector<ReportName> m_definitionsCreated; ///< logical columns that got one
  std::vector<ReportMessage> m_messages;
  std::vector<ReportBeep> m_beeps;
  std::vector<ReportEditor> m_editors;
  std::vector<ReportStatus> m_statusTexts;

  /// The problems of what the run changed: added, fixed, and there before
  /// and after (docs/rules.md); m_problemsChecked when they were computed.
  bool m_problemsChecked = false;
  std::vector<ReportProblem> m_newProblems;
  std::vector<ReportProblem> m_fixedProblems;
  std::vector<ReportProblem> m_keptProblems;
  /// Why the result was not saved although the run applied (new problems,
  /// an incomplete replacement); empty when nothing held it back.
  std::string m_heldBack;

  /// What still uses the replaced object after an applied run: how many
  /// sources used it, how many the run re-pointed, and each that still uses
  /// it. m_remainingChecked when computed.
  bool m_remainingChecked = false;
  size_t m_usedBefore = 0;
  size_t m_repointed = 0;
  std::vector<ReportRemaining> m_remaining;

  bool m_saved = false;
  std::string m_savedTo;
  std::string m_backup;    ///< the kept previous file, when one was kept
  std::string m_saveError; ///< why saving failed, when it did
  /// Why a saved file may not survive a power loss, when it may not.
  std::string m_saveWarning;
  /// The SHA-256 (hex) of the file as it was loaded, and of the file as it
  /// was saved; empty when not computed (a text report) or not saved. A
  /// revert checks the file against them.
  std::string m_sha256Before;
  std::string m_sha256After;
  int m_exitStatus = 0;

  /// The part of the report that the wizard run made (everything but the
  /// command, file, dry run, save and exit status), for comparing runs.
  bool SameRun(const Report& other) const;
};

/// Text with CR LF (and lone CR) line ends turned into LF.
std::string WithLineFeeds(std::string_view text);

/// The save's outcome as the member `save` of `o`: saved, path, backup,
/// error and warning (null when there is none).
void SaveMembers(JsonBlock& o, const Report& report);

/// The report as a JSON document (one object, two-space indented).
std::string ReportJson(const Report& report);
/// The report's members (reportVersion to exitStatus) written into the
/// object `o`, for a document that holds reports (a plan's).
void ReportMembers(JsonBlock& o, const Report& report);
/// The report as text for a terminal.
std::string ReportText(const Report& report);
/// The report's result at a glance, for --quiet: what was replaced by what,
/// how many of the sources containing it were re-pointed, where the file
/// was saved (two lines).
std::string ReportSummary(const Report& report);
/// ReportText without the closing lines on the save, its lines not yet
/// made safe for a terminal (TerminalText with its line feeds kept).
std::string ReportRunText(const Report& report);
/// The text of the first error message box the run showed; "unknown
/// failure" when it showed none.
std::string ReportFirstError(const Report& report);

#endif

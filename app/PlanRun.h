#ifndef APP_PLANRUN_H
#define APP_PLANRUN_H

// What a run of a plan (app/PlanFile.h) is and tells: its report, its
// options, when a step stops it, the undoing of a whole plan from its report
// and the report's renderings. The editing job runs it (EditingJob::RunPlan):
// every step the real wizard, DoReplaceWizard through the request driver, on
// the repository as the steps before it left it, all or nothing; the front
// end saves once, when the whole plan applied (`rpadmin apply`, the window's
// Tools > Apply Plan...).

#include "app/EditingJob.h"
#include "app/PlanFile.h"
#include "app/Report.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// An old object of a plan and the sources that still use it once every
/// step ran, each with the reason (as a replacement's report gives them).
struct PlanRemaining {
  ReportName m_object;
  std::vector<ReportRemaining> m_sources;
  friend bool operator==(const PlanRemaining&, const PlanRemaining&) = default;
};

/// What one run of a plan did: every step's report, and what stopped it.
struct PlanReport {
  std::string m_command = "apply";
  std::string m_file;
  std::string m_plan; ///< the plan file, as given
  bool m_dryRun = false;
  size_t m_stepCount = 0; ///< the steps of the plan
  /// Applied: every step applied as asked; otherwise how the stopping step
  /// ended (Refused also for a step that applied but broke an option).
  ReportOutcome m_outcome = ReportOutcome::None;
  size_t m_stoppedAt = 0; ///< the step that stopped the plan, from 1; 0 for none
  std::string m_reason;   ///< why it stopped, in the administrator's terms
  /// Whether the steps done before the stop were undone in memory (false
  /// only when an undo found a conflict; the front end must then drop what
  /// it holds, as the command line does).
  bool m_rolledBack = false;
  /// The reports of the steps that ran, in order (the stopping one last).
  std::vector<Report> m_steps;
  /// For every old object of the plan, the sources that still use it.
  std::vector<PlanRemaining> m_remaining;
  /// The problems of what the whole plan changed, against before its first
  /// step (m_problemsChecked and the three lists of a Report's members).
  Report m_problems;
  /// The save's outcome (m_saved, m_savedTo, m_backup, m_saveError,
  /// m_saveWarning), set by the front end.
  Report m_save;
  int m_exitStatus = 0;
};

/// How a plan runs.
struct PlanRunOptions {
  bool m_hideUnusable = false;    ///< for every step, as if the step said so
  bool m_requireComplete = false; ///< for every step, as if the step said so
  /// A step that adds a problem of severity error (with m_failOnWarning:
  /// any problem) stops the plan unless this is set.
  bool m_allowNewProblems = false;
  bool m_failOnWarning = false;
  /// Told before each step runs: its index (from 0) and DescribeStep's text.
  std::function<void(size_t index, const std::string& what)> m_stepStarted;
  /// Each step's scan and apply; null: the job's.
  ProgressFactory m_progress;
};

/// Why `report`, the report of `step` that ran, does not let the plan go
/// on, in the administrator's terms; empty when it does. A step stops the
/// plan when the wizard did not apply it, and when what holds a replacement
/// back from being saved holds it back (HeldBackReason: a new problem of
/// severity error, unless allowed; with require-complete, a source left on
/// the old object).
std::string PlanStepRefusal(const PlanStep& step, const Report& report,
                            const PlanRunOptions& options);

/// For every old object of the plan, in the order of its first step, the
/// sources that still use it in `repository` once every step ran, with the
/// reasons of the last step that replaced it (FindRemaining).
std::vector<PlanRemaining> PlanRemainingUses(const ACRepository& repository,
                                             const std::vector<Report>& steps);

/// What a whole plan changed as one report: `head`'s members, and what the
/// steps rewrote, retyped and created, each object once, with what it was
/// before the first step that changed it.
Report PlanAsOneReport(const Report& head, const std::vector<Report>& steps);
/// The same for a plan that ran: its outcome, file and problems, the last
/// step's other members.
Report PlanAsOneReport(const PlanReport& plan);

/// Undoes a whole plan from the reports of its steps, last step first, with
/// the checks of RevertReplacement for each: all or nothing, a conflict of
/// any step leaves the repository as it was and names the step. The result's
/// problems are those of the whole revert. Saves nothing.
RevertResult RevertReplacementPlan(ACRepository& repository, const std::vector<Report>& steps);

/// The plan that does again what the replacements of `runs` (reports of
/// applied runs, in order) did: one step each, its mode, objects, the
/// sources it rewrote and, for a table, its column pairs.
Plan PlanOfReplacements(const std::vector<Report>& runs);

/// The plan's report as one JSON document (docs/plan.md).
std::string PlanReportJson(const PlanReport& report);
/// The plan's report as text for a terminal.
std::string PlanReportText(const PlanReport& report);

#endif

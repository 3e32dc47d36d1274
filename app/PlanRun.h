#ifndef APP_PLANRUN_H
#define APP_PLANRUN_H

// Running a plan (app/PlanFile.h) on one repository in memory: every step is
// the real wizard, DoReplaceWizard through the request driver, on the
// repository as the steps before it left it. All or nothing: the first step
// that does not apply as asked stops the plan, and the steps before it are
// undone again, so that the repository is as it was. The front end saves
// once, when the whole plan applied (`rpadmin apply`, the window's Tools >
// Apply Plan...).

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
  ProgressFactory m_progress; ///< each step's scan and apply
  uint64_t m_fileBytes = 0;
};

/// Runs `plan` on `repository` and fills `report` (everything but command,
/// file, plan, dry run and save).
void RunReplacementPlan(ACRepository& repository, const Plan& plan, const PlanRunOptions& options,
                        PlanReport& report);

/// Undoes a whole plan from the reports of its steps, last step first, with
/// the checks of RevertReplacement for each: all or nothing, a conflict of
/// any step leaves the repository as it was and names the step. The result's
/// problems are those of the whole revert. Saves nothing.
RevertResult RevertReplacementPlan(ACRepository& repository, const std::vector<Report>& steps);

/// The plan's report as one JSON document (docs/plan.md).
std::string PlanReportJson(const PlanReport& report);
/// The plan's report as text for a terminal.
std::string PlanReportText(const PlanReport& report);

#endif

/*
 * Runs a whole plan of replacements on one repository file and saves at most once, after the last
 * step. RunApply reads the plan, opens the file as an editing job, checks the plan's names against
 * it, runs the steps, makes the diff, saves, and then writes the diff and the report. The
 * PlanReport carries the state between these stages: the outcome decides whether diff and save are
 * tried, and later failures are added to its exit status and save error. PlanSummary condenses the
 * same report for quiet output.
 */
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/PlanFile.h"
#include "app/PlanRun.h"
#include "app/Progress.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "app/report/ReportFormat.h"
#include "host/model/FaultInjection.h"

#include <cstdio>
#include <ostream>
#include <unistd.h>

// An option described here also has to stand in one of the two lists that RunApply gives to
// CommandLine.
const std::string_view kApplyHelp =
    R"(usage: rpadmin apply FILE PLAN.json [--dry-run] [--diff] [-o OUT] [--report FORMAT]
                     [--backup] [--require-complete] [--allow-new-problems]

Runs the plan PLAN.json, an ordered list of column and table replacements
(docs/plan.md; rpadmin plan writes one), on the repository file FILE. The file
is loaded once; each step runs the replace wizard, every page, as rpadmin
replace does, on the repository as the steps before it left it; the file is
saved once, at the end, atomically and under the lock.

All or nothing: a step that a page refuses, that fails, that adds a problem
of severity error to the repository (docs/rules.md), or that breaks an option
below stops the plan; nothing is saved, and the report names the step, why it
stopped and what the steps before it would have done. The report ends with
the problems the whole plan adds and fixes and, for every old object, the
sources that still use it.

  --dry-run             run and report, save nothing
  --diff                print the change of the whole plan as a unified diff
                        (before the text report)
  --diff-file PATH      write that diff to PATH (empty when the plan stopped)
  -o, --output OUT      write the result to OUT instead of over FILE
  --report FORMAT       text (default), json, markdown or html: every step's
                        report in order, then the plan's own; see docs/plan.md
                        (Markdown and HTML: a table of the steps, then the
                        whole plan's change; docs/review.md)
  --report-file PATH    write the report in its FORMAT to PATH; standard
                        output gets the text
  --backup              keep the previous file as FILE.bak when saving over it
  --force               save over a file that is read-only (keeping its mode)
  --hide-unusable       every step as if it said hideUnusable
  --require-complete    a step that leaves a source on its old object stops
                        the plan (every step as if it said requireComplete)
  --allow-new-problems  let a step add problems (docs/rules.md); without it a
                        step that adds an error stops the plan
  --fail-on SEVERITY    warning: a step that adds a warning stops it too

On a terminal each step is announced as it starts:
  step 12/40: "Sales"."dbo"."ORDERS" -> "Sales"."dw"."ORDERS"

rpadmin revert FILE --from PLAN_REPORT.json undoes the whole plan from its
JSON report.

exit status: 0 every step applied (and the file was saved, unless --dry-run);
1 a step stopped the plan, or the file could not be saved or locked (nothing
is saved); 2 a usage error, a bad plan file (with its line and step), a plan
whose names do not fit FILE, or a bad input file.
)";

namespace {

// Each step's own progress on the terminal, named after the step.
ProgressFactory StepProgressFactory(const std::string& prefix) {
  // The prefix is held by reference, so the string must outlive the factory. In return the factory
  // sees each new step name that the caller assigns to the string.
  return [&prefix](const std::string& step, uint64_t total, uint64_t fileBytes) {
    return TerminalProgress()(prefix + step, total, fileBytes);
  };
}

} // namespace

namespace {

// The plan's result at a glance, for --quiet: the line of each step that
// ran, where it stopped, and where the file went.
std::string PlanSummary(const PlanReport& r) {
  // Works on a finished report: the wording of each step depends on how the plan ended and on
  // whether the file was saved.
  std::string out;
  for (const Report& step : r.m_steps) {
    // A step that applied in memory but was not kept (the plan stopped
    // later, or its save failed) must not read as replaced.
    Report shown = step;
    // Only the copy is changed. If step 3 stops the plan, steps 1 and 2 read as undone at step 3;
    // if all steps applied but the save failed, each shows the save's error. A dry run is left
    // alone, as are steps that already carry a held-back or save message of their own.
    if (step.m_outcome == ReportOutcome::Applied && !r.m_save.m_saved && !r.m_dryRun &&
        step.m_heldBack.empty() && step.m_saveError.empty())
      shown.m_saveError = r.m_outcome != ReportOutcome::Applied
                              ? "undone, the plan stopped at step " + std::to_string(r.m_stoppedAt)
                          : r.m_save.m_saveError.empty() ? std::string("the plan was not saved")
                                                         : r.m_save.m_saveError;
    // Keeps the first line with its newline. Without a newline, find gives npos, npos + 1 wraps to
    // 0 and the step adds nothing, so the summary's first line has to end in one.
    const std::string line = ReportSummary(shown);
    out += line.substr(0, line.find('\n') + 1);
  }
  if (r.m_outcome != ReportOutcome::Applied)
    out += "Plan stopped at step " + std::to_string(r.m_stoppedAt) + " of " +
           std::to_string(r.m_stepCount) + "\n";
  // A plan that stopped under --dry-run falls to the last branch, so the dry run line appears only
  // when every step applied.
  if (r.m_save.m_saved)
    out += "Saved to " + TerminalText(r.m_save.m_savedTo) + "\n";
  else if (r.m_dryRun && r.m_outcome == ReportOutcome::Applied)
    out += "Dry run: nothing saved\n";
  else
    out += "Nothing saved\n";
  return out;
}

} // namespace

int RunApply(CommandContext& context) {
  // Options in the first list take a value; those in the second are plain switches.
  CommandLine line(context.m_args,
                   {"-o", "--output", "--report", "--fail-on", "--report-file", "--diff-file"},
                   {"--dry-run", "--backup", "--force", "--diff", "--hide-unusable",
                    "--require-complete", "--allow-new-problems"});
  if (line.WantsHelp()) {
    context.m_out << kApplyHelp;
    return ExitCode::Ok;
  }
  const auto& positional = line.Positional();
  // With fewer than two names, an empty list means that both are missing; otherwise the one given
  // counts as FILE and the plan is the missing one.
  if (positional.size() < 2)
    throw UsageError(positional.empty() ? "no FILE and no PLAN.json given" : "no PLAN.json given");
  if (positional.size() > 2)
    throw UsageError("apply takes one FILE and one PLAN.json");
  JobOptions options;
  options.m_command = "apply";
  options.m_file = std::string(positional[0]);
  const std::string planPath(positional[1]);
  ReadSaveOptions(line, options);
  ReadRunOptions(line, options);
  CheckOneStandardInput({{"FILE", options.m_file}, {"PLAN.json", planPath}});
  // Nor may the result be written over the plan.
  RefuseSharedFiles(options, {{"PLAN.json", planPath}}, {});
  // These switches come from the command line and hold for every step of the plan.
  PlanRunOptions run;
  run.m_hideUnusable = options.m_hideUnusable;
  run.m_requireComplete = options.m_requireComplete;
  run.m_allowNewProblems = options.m_allowNewProblems;
  run.m_failOnWarning = options.m_failOnWarning;

  // The plan is read before the file: a bad plan costs no load.
  const Plan plan = ReadPlanFile(planPath);
  OpenedJob opened = OpenForEditing(context, options);
  // Without a job the opening has already settled the exit status, which is passed on as it is.
  if (!opened.m_job)
    return opened.m_status;
  EditingJob& job = *opened.m_job;
  const std::string prefix = "rpadmin apply: ";
  try {
    // The names can only be checked once the repository is loaded, and they are checked before the
    // first step, so a plan that does not fit ends as bad input rather than as a stopped step.
    CheckPlanNames(plan, job.Repository(), planPath);
  } catch (const InputError& e) {
    context.m_err << prefix << TerminalText(e.what()) << "\n";
    job.Abandon();
    return ExitCode::BadInput;
  }

  const bool terminal = ::isatty(STDERR_FILENO);
  std::string stepName;
  // The name is stored even when standard error is no terminal; only the announcement depends on
  // that.
  run.m_stepStarted = [&](size_t, const std::string& what) {
    stepName = what + ": ";
    if (terminal)
      context.m_err << TerminalText(what) << "\n" << std::flush;
  };
  // Binds to stepName itself, not to its present empty value, so stepName must stay alive until
  // RunPlan returns.
  run.m_progress = StepProgressFactory(stepName);
  PlanReport report;
  report.m_plan = planPath;
  report.m_dryRun = options.m_dryRun;
  // Armed only now and reset after the save, so the span covers the steps, the diff and the save,
  // but neither the loading nor the writing of the report.
  ArmTestFaults();
  job.RunPlan(plan, run, report);
  report.m_file = options.m_file;

  const bool applied = report.m_outcome == ReportOutcome::Applied;
  report.m_exitStatus = applied ? ExitCode::Ok : ExitCode::Failed;
  // The diff is made before the save, of what the save will write; one that
  // cannot be made (the file changed on disk meanwhile) saves nothing.
  const bool colour = options.m_diff && ColourWanted(STDOUT_FILENO);
  std::string hunks, colourHunks;
  bool diffMade = true;
  // When the plan stopped, the hunks stay empty, yet PutDiff still runs below, which is how
  // --diff-file comes to be written empty.
  if ((options.m_diff || options.m_diffFile) && applied) {
    try {
      hunks = job.DiffHunks({});
      if (colour)
        colourHunks = job.DiffHunks({3, true, false});
    } catch (const std::runtime_error& e) {
      // This flag blocks the save. The error is put where a failed save would put its own, so the
      // report and the "not saved" message below need no separate case.
      diffMade = false;
      report.m_exitStatus = ExitCode::Failed;
      report.m_save.m_saveError = std::string("the diff could not be made: ") + e.what();
    }
  }
  if (applied && !options.m_dryRun && diffMade) {
    if (!SaveJob(context, options, job, opened.m_target))
      report.m_exitStatus = ExitCode::Failed;
    // Taken whether or not the save succeeded, so its error or warning reaches the report. It
    // replaces m_save as a whole, which loses nothing, since a diff error keeps this branch from
    // running.
    report.m_save = job.GetReport();
  }
  FaultInjection::Reset();

  const std::string& target = opened.m_target;
  // The condition is "saved or dry run": the diff names the target when the result is there or
  // would have gone there, and FILE itself when nothing was saved.
  const std::string afterName = report.m_save.m_saved || options.m_dryRun ? target : options.m_file;
  // Comes before the report is rendered, so a diff that could not be written already shows in the
  // report's exit status.
  if (!PutDiff(context, options, afterName, hunks, colour ? &colourHunks : nullptr))
    report.m_exitStatus = ExitCode::Failed;
  // With --report-file the chosen format goes to the file and the stream gets the text form, even
  // under --quiet. Otherwise --quiet shortens only the text format; a JSON, Markdown or HTML
  // report stays whole.
  if (options.m_reportFile) {
    if (!WriteTextFile(*options.m_reportFile, RenderPlanReport(report, options.m_format), context))
      report.m_exitStatus = ExitCode::Failed;
    ReportStream(context, options) << PlanReportText(report);
  } else if (CurrentOutputStyle().m_verbosity == Verbosity::Quiet &&
             options.m_format == ReportFormat::Text) {
    ReportStream(context, options) << PlanSummary(report);
  } else {
    ReportStream(context, options) << RenderPlanReport(report, options.m_format);
  }
  // The reason a plan stopped and a save error are separate messages.
  if (!applied)
    context.m_err << prefix << TerminalText(report.m_reason, true) << "; nothing was saved\n";
  if (!report.m_save.m_saveError.empty())
    context.m_err << prefix << "not saved: " << TerminalText(report.m_save.m_saveError) << "\n";
  if (!report.m_save.m_saveWarning.empty())
    context.m_err << prefix << "warning: " << TerminalText(report.m_save.m_saveWarning) << "\n";
  job.Abandon();
  return report.m_exitStatus;
}

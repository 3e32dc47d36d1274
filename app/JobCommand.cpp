/*
 * Carries one editing command from its parsed options to an exit status. The option readers fill a
 * JobOptions and throw UsageError or InputError on a bad combination; after that, opening,
 * running, saving and reporting read it without changing it. RunEditingCommand is the main path:
 * OpenForEditing checks the target and gives a loaded job, the wizard runs on it, HeldBackReason
 * may veto the result, SaveJob writes it, and the diff and report go out last. The job's Report is
 * the shared state: the steps record outcome, save error and exit status there, and the closing
 * messages are made from it.
 */
#include "app/JobCommand.h"

#include "app/CommandLine.h"
#include "app/FileLock.h"
#include "app/ProblemReport.h"
#include "app/RefusalExplainer.h"
#include "app/Remaining.h"
#include "app/SaveTarget.h"
#include "app/TerminalText.h"
#include "app/UnifiedDiff.h"
#include "app/report/ReportFormat.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a clean-up says of a file that looks like a leftover but is not
// provably one of this program's.
std::string LeftAloneText(const std::string& path) {
  return "left " + TerminalText(path) +
         " alone: it looks like an interrupted save's, but nothing shows this rpadmin made it; "
         "remove it yourself if it is one";
}

} // namespace

// The flag is copied into the lambda, so the answer stays valid after `options` is gone. Both
// parameters are ignored: whatever is asked, about whichever path, gets the same yes or no.
EditingJob::SaveAsker ForceAnswer(const JobOptions& options) {
  return [force = options.m_force](SaveQuestion, const std::string&) { return force; };
}

bool ParseDiff(bool diff, bool json, std::string_view option) {
  if (diff && json)
    throw UsageError("--diff and " + std::string(option) +
                     " json cannot go together: the diff would make the output no JSON");
  // The flag comes back unchanged, so a caller can check and assign it in one expression.
  return diff;
}

bool WriteTextFile(const std::string& path, const std::string& text, CommandContext& context) {
  // What an interrupted write of `path` left goes first. Nothing locks a
  // script: a run writing the same one at this instant may lose its named
  // temporary file, and then fails as a failed write does, leaving `path`.
  std::vector<std::string> alone;
  // This call also fills `alone`, so it has to come before the loop below that reports those
  // files.
  for (const std::string& left : RepositoryFile::RemoveLeftovers(path, &alone))
    context.m_err << "rpadmin: removed " << TerminalText(left)
                  << ", left behind by an interrupted save\n";
  for (const std::string& kept : alone)
    context.m_err << "rpadmin: " << LeftAloneText(kept) << "\n";
  try {
    const SaveOutcome outcome = RepositoryFile::SaveText(path, text);
    // A warning comes with a write that succeeded: it is told, and the result stays true.
    if (!outcome.m_warning.empty())
      context.m_err << "rpadmin: " << TerminalText(path) << ": " << TerminalText(outcome.m_warning)
                    << "\n";
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin: cannot write " << TerminalText(e.what()) << "\n";
    return false;
  }
  return true;
}

bool PutDiff(CommandContext& context, const JobOptions& options, const std::string& afterName,
             const std::string& hunks, const std::string* colourHunks) {
  // No hunks means no header either, so an unchanged file gives an empty diff and not a bare
  // header.
  auto whole = [&](const std::string& h, bool coloured) {
    return h.empty() ? h : UnifiedDiffHeader(options.m_file, afterName, coloured) + h;
  };
  const std::string diff = whole(hunks, false);
  if (options.m_diff)
    context.m_out << (colourHunks ? whole(*colourHunks, true) : diff);
  // Without --diff-file this is true at once. With it the file is written even when `diff` is
  // empty, so an older diff at that path does not remain as if it belonged to this run.
  return !options.m_diffFile || WriteTextFile(*options.m_diffFile, diff, context);
}

namespace {

// Arms each "Operation:n" of the list `items` (n is 1 when left out).
void ArmEach(std::string_view items, const FaultInjection::Thrower& thrower) {
  // For "A:2,B" the first turn cuts at the comma, leaves "B" in `items` and arms A with 2. The
  // second finds no comma, takes "B" whole, empties `items` so that the loop ends, and arms B with
  // 1.
  while (!items.empty()) {
    const size_t comma = items.find(',');
    std::string_view item = items.substr(0, comma);
    items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
    // The last colon splits off the number, so an operation's name may hold colons itself.
    const size_t colon = item.rfind(':');
    const int nth = colon == std::string_view::npos
                        ? 1
                        : std::atoi(std::string(item.substr(colon + 1)).c_str());
    // atoi gives 0 for text that is no number, so "A:x", "A:" and "A:0" arm nothing. Without a
    // colon, substr(0, npos) is the whole item.
    if (nth >= 1)
      FaultInjection::Arm(item.substr(0, colon), nth, thrower);
  }
}

} // namespace

void ArmTestFaults() {
  const char* mode = std::getenv("RPADMIN_TEST_MODE");
  // Only the exact value "1" opens the hook; otherwise both variables below are ignored, even when
  // set.
  if (!mode || std::string_view(mode) != "1")
    return;
  if (const char* faults = std::getenv("RPADMIN_FAULT"))
    ArmEach(faults, {});
  // The kill test's instants: the process ends there as if killed.
  if (const char* kills = std::getenv("RPADMIN_KILL_AT"))
    ArmEach(kills, [] { ::raise(SIGKILL); });
}

bool ParseReportFormat(const std::optional<std::string_view>& value, std::string_view option) {
  if (!value || *value == "text")
    return false;
  if (*value == "json")
    return true;
  throw UsageError(std::string(option) + " takes text or json, not '" + std::string(*value) + "'");
}

void ReadSaveOptions(const CommandLine& line, JobOptions& options) {
  const auto output = line.Value("-o");
  const auto longOutput = line.Value("--output");
  // Both spellings are looked up before either is used, so giving both is an error, not a silent
  // choice of one.
  if (output && longOutput)
    throw UsageError("-o and --output given both");
  if (output || longOutput)
    options.m_output = std::string(output ? *output : *longOutput);
  options.m_dryRun = line.Has("--dry-run");
  options.m_backup = line.Has("--backup");
  options.m_force = line.Has("--force");
}

void RefuseSharedFiles(const JobOptions& options, std::vector<NamedFile> inputs,
                       std::vector<NamedFile> outputs) {
  // The lists are taken by value because they are changed here.
  inputs.insert(inputs.begin(), NamedFile{"the repository file", options.m_file});
  // A dry run writes nothing to the -o file, so it may name an input then. The report and diff
  // files below are written on a dry run too, and so are checked in either case.
  if (options.m_output && !options.m_dryRun)
    outputs.insert(outputs.begin(), NamedFile{"-o", *options.m_output});
  if (options.m_reportFile)
    outputs.push_back({"--report-file", *options.m_reportFile});
  if (options.m_diffFile)
    outputs.push_back({"--diff-file", *options.m_diffFile});
  // Standard input and output are no files that could be one another (an
  // empty path names no file; the list keeps its order).
  for (std::vector<NamedFile>* files : {&inputs, &outputs})
    for (NamedFile& file : *files)
      if (IsStandardStream(file.m_path))
        file.m_path.clear();
  if (const std::string refusal = SharedFileRefusal(inputs, outputs); !refusal.empty())
    throw InputError(refusal);
}

void ReadProblemOptions(const CommandLine& line, JobOptions& options) {
  options.m_allowNewProblems = line.Has("--allow-new-problems");
  if (const auto failOn = line.Value("--fail-on")) {
    if (*failOn != "error" && *failOn != "warning")
      throw UsageError("--fail-on takes error or warning, not '" + std::string(*failOn) + "'");
    // Reached only when --fail-on is given; otherwise the field keeps the value it had.
    options.m_failOnWarning = *failOn == "warning";
  }
}

std::string HeldBackReason(const Report& report, const JobOptions& options) {
  std::vector<std::string> reasons;
  // A report whose problems were not checked holds nothing back on this ground, whatever its list
  // contains.
  if (report.m_problemsChecked && !options.m_allowNewProblems) {
    const ProblemCounts counts = CountProblems(report.m_newProblems);
    // Warnings count only with --fail-on warning. No new errors and 2 new warnings give {0, 2}
    // with it, which holds the change back, and {0, 0} without it, which lets it through.
    ProblemCounts holding{counts.m_errors, options.m_failOnWarning ? counts.m_warnings : 0};
    if (holding.m_errors + holding.m_warnings > 0)
      reasons.push_back("the change adds " + CountText(holding) +
                        " (--allow-new-problems saves it all the same)");
  }
  if (options.m_requireComplete && report.m_remainingChecked && !report.m_remaining.empty())
    reasons.push_back("--require-complete: " + RemainingLine(report));
  std::string text;
  // Both grounds can apply at once; they are then joined with "; " into one line.
  for (const std::string& reason : reasons)
    text += (text.empty() ? "" : "; ") + reason;
  return text;
}

void ReadRunOptions(const CommandLine& line, JobOptions& options) {
  ReadProblemOptions(line, options);
  options.m_requireComplete = line.Has("--require-complete");
  options.m_hideUnusable = line.Has("--hide-unusable");
  options.m_format = ReadReportFormat(line.Value("--report"));
  // m_json is derived from m_format here and must be set along with it, since OpenForEditing
  // decides about hashing from m_json.
  options.m_json = options.m_format == ReportFormat::Json;
  if (const auto file = line.Value("--report-file"))
    options.m_reportFile = std::string(*file);
  if (const auto file = line.Value("--diff-file"))
    options.m_diffFile = std::string(*file);
  // With --report-file standard output gets the text report, which a diff
  // may come before.
  const bool textOut = options.m_format == ReportFormat::Text || options.m_reportFile;
  // The message dereferences the value of --report, so this relies on a format other than text
  // arising only when that option was given.
  if (line.Has("--diff") && !textOut)
    throw UsageError("--diff and --report " + std::string(*line.Value("--report")) +
                     " cannot go together: the diff would make the output no " +
                     std::string(*line.Value("--report")) + "; --diff-file writes it to a file");
  options.m_diff = line.Has("--diff");
  // Like -o, a special file is refused before any work, not replaced; a
  // file of the command's own is refused by RefuseSharedFiles.
  for (const auto* file : {&options.m_reportFile, &options.m_diffFile})
    if (*file)
      if (const std::string refusal = NotARegularOutput(**file); !refusal.empty())
        throw InputError(refusal);
}

bool WritesToStandardOutput(const JobOptions& options) {
  // With --dry-run, `-o -` writes no repository text, so standard output is free for the report.
  return options.m_output && IsStandardStream(*options.m_output) && !options.m_dryRun;
}

std::ostream& ReportStream(CommandContext& context, const JobOptions& options) {
  // The saved repository text must be alone on standard output, or whatever reads it would find
  // the report mixed in.
  return WritesToStandardOutput(options) ? context.m_err : context.m_out;
}

void CheckStandardStreams(const JobOptions& options) {
  // `-` alone is refused here; `- -o out` and `- --dry-run` pass, as neither needs to write back
  // to the input.
  if (IsStandardStream(options.m_file) && !options.m_output && !options.m_dryRun)
    throw UsageError("FILE - is standard input, which cannot be saved over: give -o FILE "
                     "(-o - for standard output) or --dry-run");
  if (!WritesToStandardOutput(options))
    return;
  // Only --diff is refused: --diff-file goes to a file of its own and does not mix with the
  // repository text.
  if (options.m_diff)
    throw UsageError("--diff and -o - cannot go together: both would go to standard output");
  if (options.m_backup)
    throw UsageError("--backup and -o - cannot go together: standard output keeps no backup");
}

OpenedJob OpenForEditing(CommandContext& context, const JobOptions& options) {
  // Throws on a bad combination before any file is looked at or locked.
  CheckStandardStreams(options);
  OpenedJob opened;
  const std::string prefix = "rpadmin " + options.m_command + ": ";
  const bool toStdout = WritesToStandardOutput(options);
  const bool fromStdin = IsStandardStream(options.m_file);
  // True only for a save to a named file. RunEditingCommand has a `writes` of its own that also
  // covers standard output, so the two are not interchangeable.
  const bool writes = !options.m_dryRun && !toStdout;
  std::string& target = opened.m_target;
  target = options.m_output.value_or(options.m_file);
  if (writes) {
    std::string refusal;
    const SaveTargetState state = CheckSaveTarget(options.m_file, target, refusal);
    // A read-only target stops the run here only without --force; with it, none of the three
    // branches applies and the run goes on. ForceAnswer later gives the same yes when the save
    // asks.
    if (state == SaveTargetState::ReadOnly && !options.m_force) {
      refusal = target + " is read-only; --force saves over it all the same, keeping its mode";
      context.m_err << prefix << TerminalText(refusal) << "\n";
      opened.m_status = ExitCode::Failed;
      return opened;
    }
    if (state == SaveTargetState::CannotWrite) {
      context.m_err << prefix << TerminalText(refusal) << "\n";
      opened.m_status = ExitCode::Failed;
      return opened;
    }
    // The status differs from the two cases above: a target of the wrong kind is bad input, while
    // one that cannot be written is a failure.
    if (state == SaveTargetState::NotAFile) {
      context.m_err << prefix << TerminalText(refusal) << "\n";
      opened.m_status = ExitCode::BadInput;
      return opened;
    }
  }

  // Locks first, so that nobody saves the file between loading and saving.
  EditingJob::OpenOptions open;
  // True only when the result goes back over FILE itself. With `-o other` it is false, and
  // m_target below tells the job where the save will go.
  open.m_writable = writes && target == options.m_file && !fromStdin;
  open.m_lockWait = LockWaitSeconds();
  open.m_keepForDiff = options.m_diff || options.m_diffFile;
  // A diff is made from the spans a save would copy, so even a dry run
  // keeps them when it diffs.
  open.m_keepLayout = writes || open.m_keepForDiff;
  open.m_hash = options.m_json || options.m_hash;
  open.m_progress = TerminalProgress();
  if (writes)
    open.m_target = target;
  OpenError error;
  if (fromStdin) {
    try {
      opened.m_job = EditingJob::OpenText(InputName(options.m_file), ReadInputText(options.m_file),
                                          open, error);
    } catch (const RepositoryFileError& e) {
      // A failure to read standard input is put into the same OpenError that opening a file fills,
      // so the check below handles both alike.
      error.m_kind = OpenError::Kind::BadFile;
      error.m_message = e.what();
    }
  } else {
    opened.m_job = EditingJob::Open(options.m_file, open, error);
  }
  if (!opened.m_job) {
    // A lock that was not had says nothing against the file, so it ends as Failed; the other kinds
    // end as BadInput.
    if (error.m_kind == OpenError::Kind::Lock) {
      context.m_err << prefix << TerminalText(error.m_message) << "\n";
      opened.m_status = ExitCode::Failed;
    } else {
      context.m_err << "rpadmin: " << TerminalText(error.m_message) << "\n";
      opened.m_status = ExitCode::BadInput;
    }
    return opened;
  }
  for (const std::string& left : opened.m_job->RemovedLeftovers())
    context.m_err << prefix << "removed " << TerminalText(left)
                  << ", left behind by an interrupted save\n";
  for (const std::string& kept : opened.m_job->LeftAlone())
    context.m_err << prefix << LeftAloneText(kept) << "\n";
  Report& report = opened.m_job->GetReport();
  // Stamped before the job is handed out, so the report names its command and mode however the run
  // ends.
  report.m_command = options.m_command;
  report.m_dryRun = options.m_dryRun;
  return opened;
}

bool SaveJob(CommandContext& context, const JobOptions& options, EditingJob& job,
             const std::string& target) {
  if (!WritesToStandardOutput(options)) {
    EditingJob::SaveOptions save;
    save.m_target = target;
    save.m_backup = options.m_backup;
    save.m_ask = ForceAnswer(options);
    return bool(job.Save(save));
  }
  // Standard output cannot be written atomically: the text is made whole
  // first, so that a run that cannot render it writes nothing.
  Report& report = job.GetReport();
  // Cleared first, so that each early return below leaves the report saying nothing was saved.
  report.m_saved = false;
  std::string text;
  try {
    text = job.CurrentText();
  } catch (const RepositoryFileError& e) {
    report.m_saveError = e.what();
    return false;
  }
  context.m_out << text;
  // Output may still sit in the buffer after `<<`. Flushing brings a write error, such as a full
  // disk, into the stream's state before it is tested; without it m_saved could be set for text
  // that never arrived.
  context.m_out.flush();
  if (!context.m_out) {
    report.m_saveError = "cannot write to standard output";
    return false;
  }
  report.m_saved = true;
  report.m_savedTo = "standard output";
  return true;
}

int RunEditingCommand(CommandContext& context, const JobOptions& options,
                      const DriverFactory& factory, const std::function<bool(EditingJob&)>& after) {
  const std::string prefix = "rpadmin " + options.m_command + ": ";
  const bool writes = !options.m_dryRun;
  OpenedJob opened = OpenForEditing(context, options);
  // The reason has been told by OpenForEditing, so only its status is passed on.
  if (!opened.m_job)
    return opened.m_status;
  std::unique_ptr<EditingJob>& job = opened.m_job;
  const std::string& target = opened.m_target;
  Report& report = job->GetReport();
  // The save begins while the wizard runs: the file's beginning, which a
  // run seldom changes, is put on the disk meanwhile.
  if (writes && !WritesToStandardOutput(options))
    job->BeginSave(target);
  ArmTestFaults();
  EditingJob::RunOptions run;
  run.m_hideUnusable = options.m_hideUnusable;
  job->RunWizard(factory, run);
  // `after` runs even when the wizard did not apply, and before CanSave is asked, so what it does
  // to the job is taken into account.
  const bool finished = !after || after(*job);

  const bool applied = job->CanSave();
  report.m_heldBack = applied ? HeldBackReason(report, options) : std::string();
  const bool held = !report.m_heldBack.empty();
  // A dry run gets the same verdict as a real one: Ok when the change would have been let through
  // to the save. Later steps only ever turn this to Failed.
  report.m_exitStatus = applied && finished && !held ? ExitCode::Ok : ExitCode::Failed;
  // The diff is made before the save, of what the save will write; one that
  // cannot be made (the file changed on disk meanwhile) saves nothing. A run
  // that did not apply leaves nothing to show: a failure may have changed
  // part of the repository in memory, which is never saved.
  const bool colour = options.m_diff && ColourWanted(STDOUT_FILENO);
  std::string hunks, colourHunks;
  bool diffMade = true;
  if ((options.m_diff || options.m_diffFile) && applied) {
    try {
      // The plain hunks are made even when coloured ones are wanted, since the diff file takes
      // only plain text.
      hunks = job->DiffHunks({});
      if (colour)
        colourHunks = job->DiffHunks({3, true, false});
    } catch (const std::runtime_error& e) {
      diffMade = false;
      report.m_exitStatus = ExitCode::Failed;
      report.m_saveError = std::string("the diff could not be made: ") + e.what();
    }
  }
  // SaveJob stands last so that the short circuit skips it unless every condition before it holds.
  // A skipped save does not change the exit status here.
  if (applied && finished && !held && writes && diffMade &&
      !SaveJob(context, options, *job, target))
    report.m_exitStatus = ExitCode::Failed;
  // Faults are disarmed before the diff and report files are written, so an armed one that has not
  // fired cannot hit those writes.
  FaultInjection::Reset();

  // The header names the target when the change went there or, on a dry run, would go there. After
  // a failed or held save with `-o out`, it names FILE on both sides, since `out` did not receive
  // the change.
  const std::string afterName = report.m_saved || options.m_dryRun ? target : options.m_file;
  if (!PutDiff(context, options, afterName, hunks, colour ? &colourHunks : nullptr))
    report.m_exitStatus = ExitCode::Failed;
  const bool quiet = CurrentOutputStyle().m_verbosity == Verbosity::Quiet;
  const std::string text = quiet ? ReportSummary(report) : ReportText(report);
  if (options.m_reportFile) {
    // The report is rendered before this write can fail, so such a failure shows in the exit
    // status and on the error stream, but not in the report's text.
    if (!WriteTextFile(*options.m_reportFile, RenderReport(report, options.m_format), context))
      report.m_exitStatus = ExitCode::Failed;
    ReportStream(context, options) << text;
  } else {
    ReportStream(context, options)
        << (options.m_format == ReportFormat::Text ? text : RenderReport(report, options.m_format));
  }
  if (report.m_outcome == ReportOutcome::Refused)
    context.m_err << prefix << "refused while " << RefusalExplainer::StepName(report.m_refusedBy)
                  << ": " << TerminalText(report.m_reason, true) << "\n";
  else if (report.m_outcome == ReportOutcome::Failed)
    context.m_err << prefix
                  << "a failure was reported: " << TerminalText(ReportFirstError(report), true)
                  << "; nothing was saved\n";
  else if (report.m_outcome == ReportOutcome::Cancelled)
    context.m_err << prefix << "the wizard was cancelled; nothing was saved\n";
  if (held) {
    context.m_err << prefix << "nothing saved: " << TerminalText(report.m_heldBack) << "\n";
    // When only --require-complete holds the change back and --allow-new-problems is given, no
    // problem is listed. Otherwise the filter matches HeldBackReason's: errors, and warnings only
    // with --fail-on warning.
    for (const ReportProblem& problem : report.m_newProblems)
      if (!options.m_allowNewProblems && (problem.m_severity == "error" || options.m_failOnWarning))
        context.m_err << "  new " << problem.m_severity << " " << problem.m_rule << ": "
                      << TerminalText(problem.m_message) << "\n";
  }
  if (!report.m_saveError.empty())
    context.m_err << prefix << "not saved: " << TerminalText(report.m_saveError) << "\n";
  if (!report.m_saveWarning.empty())
    context.m_err << prefix << "warning: " << TerminalText(report.m_saveWarning) << "\n";
  // Comes after all output because `report` refers into the job. The next line still reads it, so
  // Abandon must leave the report intact.
  job->Abandon();
  return report.m_exitStatus;
}

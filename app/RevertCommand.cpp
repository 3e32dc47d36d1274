#include "app/CommandLine.h"
#include "app/EditingJob.h"
#include "app/JobCommand.h"
#include "app/PlanRun.h"
#include "app/ProblemReport.h"
#include "app/ReportFile.h"
#include "app/SaveTarget.h"
#include "app/TerminalText.h"
#include "app/UnifiedDiff.h"
#include "app/WizardCommands.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"

#include <filesystem>
#include <optional>
#include <ostream>

const std::string_view kRevertHelp =
    R"(usage: rpadmin revert FILE --from REPORT.json [--dry-run] [-o FILE] [--diff]
                      [--report FORMAT]

Undoes a replacement on the repository file FILE from the JSON report that
rpadmin replace or rpadmin wizard wrote of it (--report json), or a whole
plan from the report of rpadmin apply, its steps last first: every source
the replacement rewrote gets back its column mappings, filter and tables, every
logical column whose data type it changed gets back its type, and the column
definitions it created are removed. It does so only when each of them is still
as the replacement left it; when one has changed since, the command names what
changed, reverts nothing and saves nothing.

  --from REPORT.json  the JSON report of the replacement (- reads standard
                      input)
  --dry-run           check and report, save nothing
  -o, --output FILE   write the result to FILE instead of over the input (-o -:
                      to standard output, the report then to standard error)
  --backup            keep the previous file as FILE.bak when saving over it
  --force             save over a file that is read-only (keeping its mode)
  --diff              print the change as a unified diff of the file before
                      and after, coloured as --color says
  --report FORMAT     what revert did, as text (the default) or as one JSON
                      document (json; its fields are in docs/report.md)
  --allow-new-problems  save a revert that adds problems (docs/rules.md) all
                      the same; without it, one that adds an error is held
                      back: nothing saved, exit status 1
  --fail-on SEVERITY  warning: hold back a revert that adds a warning too

The old spellings --report REPORT.json (for --from) and --report-format
FORMAT (for --report) still work, with a note on standard error.

exit status: 0 reverted (with --dry-run: would be); 1 something changed since
the replacement, the report's replacement was not applied, the revert was held
back (it adds a problem), or the file could not be saved or locked (nothing is
saved); 2 a usage error, a bad report or a bad input file.
)";

namespace {

// What one revert did, for its report.
struct RevertRun {
  std::string m_file;
  std::string m_reportFile;
  bool m_dryRun = false;
  bool m_reverted = false;
  std::string m_reason; ///< why nothing was reverted, when nothing was
  std::vector<std::string> m_conflicts;
  const Report* m_replacement = nullptr; ///< the report reverted from
  Report m_save;                         ///< the save's outcome
  Report m_problems;                     ///< the revert's problems
  std::string m_heldBack;                ///< why it was not saved, when held back
  /// Whether the file saved is byte for byte the one the replacement was
  /// applied to (its SHA-256 the report's sha256Before); unknown without
  /// the hashes or a save.
  std::optional<bool> m_identical;
  int m_exitStatus = 0;
};

// The revert as one JSON document (docs/report.md).
std::string RevertJson(const RevertRun& run) {
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("reportVersion").Integer(Report::kVersion);
  top.Key("command").String("revert");
  top.Key("file").String(run.m_file);
  top.Key("report").String(run.m_reportFile);
  top.Key("outcome").String(run.m_reverted ? "reverted" : "refused");
  JsonWriter& reason = top.Key("reason");
  if (run.m_reverted)
    reason.Null();
  else
    reason.String(run.m_reason);
  {
    JsonBlock conflicts = JsonBlock::Array(top.Key("conflicts"), top.ChildDepth());
    for (const std::string& conflict : run.m_conflicts)
      conflicts.Item().String(conflict);
    conflicts.End();
  }
  top.Key("dryRun").Bool(run.m_dryRun);
  const Report none;
  const Report& done = run.m_reverted ? *run.m_replacement : none;
  std::vector<ReportName> sources;
  for (const ReportSource& source : done.m_rewritten)
    sources.push_back(source.m_source);
  NameListMembers(top, "sources", sources);
  {
    JsonBlock types = JsonBlock::Array(top.Key("dataTypes"), top.ChildDepth());
    for (const ReportDataType& change : done.m_dataTypes) {
      if (!change.m_hadType)
        continue;
      JsonBlock item = JsonBlock::Object(types.Item(), types.ChildDepth());
      NameMembers(item, "column", change.m_column);
      item.Key("type").String(change.m_before);
      item.End();
    }
    types.End();
  }
  NameListMembers(top, "definitionsRemoved", done.m_definitionsCreated);
  ProblemsMember(top, run.m_problems);
  if (run.m_heldBack.empty())
    top.Key("heldBack").Null();
  else
    top.Key("heldBack").String(run.m_heldBack);
  JsonWriter& identical = top.Key("identical");
  if (run.m_identical)
    identical.Bool(*run.m_identical);
  else
    identical.Null();
  SaveMembers(top, run.m_save);
  top.Key("exitStatus").Integer(run.m_exitStatus);
  top.End();
  out += '\n';
  return out;
}

} // namespace

namespace {

// Whether `value` of --report is a report's file, as --report took before
// --from: not a format, and written as a file name is.
bool IsOldReportFile(std::string_view value) {
  if (value == "text" || value == "json")
    return false;
  std::error_code error;
  return value.find_first_of("./") != std::string_view::npos || IsStandardStream(value) ||
         std::filesystem::exists(std::string(value), error);
}

// The file a replacement left, as its report names it.
std::string LeftFile(const Report& r) {
  return r.m_saved && r.m_savedTo != "standard output" ? r.m_savedTo : r.m_file;
}

// Whether the report names neither `file` nor a file of its name: made for
// another file, which is the first thing to tell rather than each item that
// differs. A moved file keeps its name; standard input has none to compare.
bool MadeForAnotherFile(const Report& r, const std::string& file) {
  if (IsStandardStream(file) || r.m_file.empty())
    return false;
  const std::filesystem::path name = std::filesystem::path(file).filename();
  return std::filesystem::path(r.m_file).filename() != name &&
         std::filesystem::path(LeftFile(r)).filename() != name;
}

} // namespace

int RunRevert(CommandContext& context) {
  CommandLine line(context.m_args,
                   {"--from", "--report", "-o", "--output", "--report-format", "--fail-on"},
                   {"--dry-run", "--backup", "--force", "--diff", "--allow-new-problems"});
  if (line.WantsHelp()) {
    context.m_out << kRevertHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const std::string prefix = "rpadmin revert: ";
  const bool quiet = CurrentOutputStyle().m_verbosity == Verbosity::Quiet;
  // The old spellings: --report REPORT.json and --report-format FORMAT.
  std::optional<std::string_view> reportPath = line.Value("--from");
  std::optional<std::string_view> format = line.Value("--report");
  if (!reportPath && format && IsOldReportFile(*format)) {
    if (!quiet)
      context.m_err << prefix << "note: --report REPORT.json is now --from REPORT.json; "
                    << "--report takes the format of what revert prints\n";
    reportPath = format;
    format.reset();
  }
  if (const auto oldFormat = line.Value("--report-format")) {
    if (format)
      throw UsageError("--report and --report-format given both");
    if (!quiet)
      context.m_err << prefix << "note: --report-format FORMAT is now --report FORMAT\n";
    format = oldFormat;
  }
  if (!reportPath)
    throw UsageError("--from REPORT.json is missing");
  CheckOneStandardInput({{"FILE", file}, {"--from", *reportPath}});
  JobOptions options;
  options.m_command = "revert";
  options.m_file = file;
  ReadSaveOptions(line, options);
  ReadProblemOptions(line, options);
  options.m_json = ParseReportFormat(format);
  options.m_diff = ParseDiff(line.Has("--diff"), options.m_json);
  RefuseSharedFiles(options, {{"--from", std::string(*reportPath)}}, {});
  std::ostream& out = ReportStream(context, options);

  // A FIFO, device or directory is refused at once, not waited on or read
  // as nothing.
  std::string text;
  try {
    text = ReadInputText(std::string(*reportPath));
  } catch (const RepositoryFileError& e) {
    context.m_err << prefix << "cannot open the report " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  Report report;
  // A plan's report (rpadmin apply) is reverted whole: its steps, last first.
  std::vector<Report> steps;
  try {
    report = ReadReportJson(text, InputName(*reportPath));
    if (report.m_command == "apply") {
      steps = ReadPlanReportJson(text, InputName(*reportPath)).m_steps;
      report = PlanAsOneReport(report, steps);
    }
  } catch (const ReportFileError& e) {
    context.m_err << prefix << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  RevertRun run;
  run.m_file = file;
  run.m_reportFile = InputName(*reportPath);
  run.m_dryRun = options.m_dryRun;
  run.m_replacement = &report;
  // Ends a run that reverted nothing: says why and reports it.
  auto refuse = [&](std::string reason) {
    run.m_reason = std::move(reason);
    run.m_exitStatus = ExitCode::Failed;
    if (options.m_json)
      out << RevertJson(run);
    return run.m_exitStatus;
  };
  if (report.m_outcome != ReportOutcome::Applied || report.m_dryRun) {
    const std::string reason = std::string("the report's replacement was ") +
                               (report.m_dryRun ? "a dry run" : OutcomeName(report.m_outcome)) +
                               ", so there is nothing to revert";
    context.m_err << prefix << reason << "\n";
    return refuse(reason);
  }

  // A report with the file's hashes says whether the file is the one the
  // replacement left; an older one without them is checked item by item.
  options.m_hash = !report.m_sha256After.empty() || !report.m_sha256Before.empty();
  OpenedJob opened = OpenForEditing(context, options);
  if (!opened.m_job)
    return opened.m_status;
  EditingJob& job = *opened.m_job;
  const std::string& now = job.GetReport().m_sha256Before;
  const bool hashed = !report.m_sha256After.empty() && !now.empty();
  const bool another = MadeForAnotherFile(report, options.m_file);
  const std::string anotherReason = run.m_reportFile + " is the report of " +
                                    (steps.empty() ? "a replacement in " : "a plan applied to ") +
                                    LeftFile(report) + ", not of " + options.m_file +
                                    "; nothing was reverted or saved";
  if (hashed && now != report.m_sha256After && now == report.m_sha256Before) {
    const std::string reason =
        another ? anotherReason
                : options.m_file +
                      " is already as it was before the replacement (its SHA-256 is the report's "
                      "sha256Before): already reverted; nothing was reverted or saved";
    context.m_err << prefix << TerminalText(reason) << "\n";
    job.Abandon();
    return refuse(reason);
  }
  const RevertResult result = steps.empty() ? job.Revert(report) : job.RevertPlan(steps);
  if (!result.m_badReport.empty()) {
    // The report, not the file: a bad input, named with its places.
    const std::string reason = run.m_reportFile + ": not a report rpadmin can revert from";
    context.m_err << prefix << TerminalText(reason) << ":\n";
    for (const std::string& fault : result.m_badReport)
      context.m_err << "  " << TerminalText(run.m_reportFile + ": " + fault) << "\n";
    // As for a report that cannot be read at all: no JSON.
    job.Abandon();
    return ExitCode::BadInput;
  }
  if (hashed && now != report.m_sha256After) {
    // Not the file the replacement left, even where its items look alike:
    // what is put back would be the report's word against the file.
    const std::string what = steps.empty() ? "the replacement" : "the plan";
    const std::string reason =
        another ? anotherReason
                : options.m_file + " changed since " + what + "; nothing was reverted or saved";
    std::vector<std::string> conflicts = result.m_conflicts;
    conflicts.insert(conflicts.begin(), "its SHA-256 is " + now + ", not " + report.m_sha256After +
                                            " as " + what + " left it");
    context.m_err << prefix << TerminalText(reason) << ":\n";
    for (const std::string& conflict : conflicts)
      context.m_err << "  " << TerminalText(conflict) << "\n";
    job.Abandon();
    run.m_conflicts = conflicts;
    return refuse(reason);
  }
  if (hashed && !result.m_done) {
    // The very file the replacement left, yet the report does not tell of
    // it: the report was changed since.
    const std::string reason = run.m_reportFile + " does not tell of " + options.m_file +
                               ", though the file is the one the replacement left (the same "
                               "SHA-256): the report was changed since";
    context.m_err << prefix << TerminalText(reason) << ":\n";
    for (const std::string& conflict : result.m_conflicts)
      context.m_err << "  " << TerminalText(conflict) << "\n";
    job.Abandon();
    return ExitCode::BadInput;
  }
  if (!result.m_done) {
    const std::string reason = another ? anotherReason
                                       : options.m_file +
                                             (steps.empty() ? " changed since the replacement"
                                                            : " changed since the plan") +
                                             "; nothing was reverted or saved";
    context.m_err << prefix << TerminalText(reason) << ":\n";
    for (const std::string& conflict : result.m_conflicts)
      context.m_err << "  " << TerminalText(conflict) << "\n";
    job.Abandon();
    run.m_conflicts = result.m_conflicts;
    return refuse(reason);
  }
  run.m_reverted = true;
  run.m_problems = result.m_problems;
  run.m_heldBack = HeldBackReason(result.m_problems, options);
  if (!run.m_heldBack.empty())
    run.m_exitStatus = ExitCode::Failed;
  // The diff is made before the save, of what it will write: the save
  // replaces the file the diff reads. One that cannot be made saves nothing.
  const bool colour = options.m_diff && ColourWanted(STDOUT_FILENO);
  std::string hunks;
  bool diffMade = true;
  if (options.m_diff) {
    try {
      hunks = job.DiffHunks({3, colour, false});
    } catch (const std::runtime_error& e) {
      diffMade = false;
      run.m_exitStatus = ExitCode::Failed;
      job.GetReport().m_saveError = std::string("the diff could not be made: ") + e.what();
      if (options.m_dryRun) // a saving run says it with what it did not save
        context.m_err << prefix << TerminalText(job.GetReport().m_saveError) << "\n";
    }
  }
  if (!options.m_dryRun && run.m_heldBack.empty() && diffMade &&
      !SaveJob(context, options, job, opened.m_target))
    run.m_exitStatus = ExitCode::Failed;
  const Report& saved = job.GetReport();
  run.m_save = saved;
  if (saved.m_saved && !saved.m_sha256After.empty() && !report.m_sha256Before.empty())
    run.m_identical = saved.m_sha256After == report.m_sha256Before;
  if (!hunks.empty())
    context.m_out << UnifiedDiffHeader(options.m_file,
                                       saved.m_saved || options.m_dryRun ? opened.m_target
                                                                         : options.m_file,
                                       colour)
                  << hunks;
  if (options.m_json)
    out << RevertJson(run);
  if (!options.m_json) {
    // Only a saved revert reads as done.
    if (quiet) {
      const std::string count = std::to_string(report.m_rewritten.size()) +
                                (report.m_rewritten.size() == 1 ? " source" : " sources");
      if (!run.m_heldBack.empty())
        out << "Not reverted: " << count << " (held back: " << TerminalText(run.m_heldBack)
            << ")\n";
      else if (options.m_dryRun)
        out << "Would revert " << count << "\n";
      else if (!saved.m_saved)
        out << "Not reverted: " << count << " (not saved"
            << (saved.m_saveError.empty() ? "" : ": " + TerminalText(saved.m_saveError)) << ")\n";
      else
        out << "Reverted " << count << "\n";
    }
    for (const ReportSource& source : report.m_rewritten)
      if (!quiet)
        out << "Reverted source " << TerminalText(source.m_source.m_text) << "\n";
    for (const ReportDataType& change : report.m_dataTypes)
      if (change.m_hadType && !quiet)
        out << "Data type of " << TerminalText(change.m_column.m_text) << " back to "
            << (change.m_before.empty() ? "(empty)" : TerminalText(change.m_before)) << "\n";
    for (const ReportName& column : report.m_definitionsCreated)
      if (!quiet)
        out << "Column definition of " << TerminalText(column.m_text) << " removed\n";
    for (const ReportProblem& p : run.m_problems.m_newProblems)
      if (!quiet)
        out << "New problem: " << p.m_severity << " " << p.m_rule << ": "
            << TerminalText(p.m_message) << "\n";
    for (const ReportProblem& p : run.m_problems.m_fixedProblems)
      if (!quiet)
        out << "Fixed problem: " << p.m_severity << " " << p.m_rule << ": "
            << TerminalText(p.m_message) << "\n";
    if (!run.m_heldBack.empty())
      out << "Nothing saved\n";
    else if (options.m_dryRun)
      out << "Dry run: nothing saved\n";
    else if (saved.m_saved)
      out << "Saved to " << TerminalText(saved.m_savedTo)
          << (saved.m_backup.empty()
                  ? ""
                  : " (previous file kept as " + TerminalText(saved.m_backup) + ")")
          << "\n";
  }
  if (!run.m_heldBack.empty())
    context.m_err << prefix << "nothing saved: " << TerminalText(run.m_heldBack) << "\n";
  else if (!options.m_dryRun && !saved.m_saved)
    context.m_err << prefix << "not saved: " << TerminalText(saved.m_saveError) << "\n";
  if (!saved.m_saveWarning.empty())
    context.m_err << prefix << "warning: " << TerminalText(saved.m_saveWarning) << "\n";
  // The hashes the report carries are no seal (whoever changes the report
  // can change them too), but a result unlike the file before is told.
  if (run.m_identical && !*run.m_identical)
    context.m_err << prefix << "warning: " << TerminalText(saved.m_savedTo)
                  << " is not byte for byte the file the replacement was applied to (its "
                     "SHA-256 is not the report's sha256Before): that file was not in the "
                     "canonical form rpadmin saves, or the report was changed since\n";
  job.Abandon();
  return run.m_exitStatus;
}

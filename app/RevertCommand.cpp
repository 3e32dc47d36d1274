#include "app/CommandLine.h"
#include "app/EditingJob.h"
#include "app/JobCommand.h"
#include "app/ReportFile.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"

#include <ostream>

const std::string_view kRevertHelp =
    R"(usage: rpadmin revert FILE --report REPORT.json [--dry-run] [-o FILE] [--diff]

Undoes a replacement on the repository file FILE from the JSON report that
rpadmin replace or rpadmin wizard wrote of it (--report json): every source
the replacement rewrote gets back its column mappings, filter and tables, every
logical column whose data type it changed gets back its type, and the column
definitions it created are removed. It does so only when each of them is still
as the replacement left it; when one has changed since, the command names what
changed, reverts nothing and saves nothing.

  --report FILE       the JSON report of the replacement
  --dry-run           check and report, save nothing
  -o, --output FILE   write the result to FILE instead of over the input
  --backup            keep the previous file as FILE.bak when saving over it
  --force             save over a file that is read-only (keeping its mode)
  --diff              print the change as a unified diff of the file before
                      and after, coloured on a terminal unless NO_COLOR

exit status: 0 reverted (with --dry-run: would be); 1 something changed since
the replacement, the report's replacement was not applied, or the file could
not be saved or locked (nothing is saved); 2 a usage error, a bad report or a
bad input file.
)";

int RunRevert(CommandContext& context) {
  CommandLine line(context.m_args, {"--report", "-o", "--output"},
                   {"--dry-run", "--backup", "--force", "--diff"});
  if (line.WantsHelp()) {
    context.m_out << kRevertHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const auto reportPath = line.Value("--report");
  if (!reportPath)
    throw UsageError("--report REPORT.json is missing");
  JobOptions options;
  options.m_command = "revert";
  options.m_file = file;
  ReadSaveOptions(line, options);
  options.m_diff = line.Has("--diff");
  const std::string prefix = "rpadmin revert: ";

  // A FIFO, device or directory is refused at once, not waited on or read
  // as nothing.
  std::string text;
  try {
    text = RepositoryFile::ReadSmallFile(std::string(*reportPath));
  } catch (const RepositoryFileError& e) {
    context.m_err << prefix << "cannot open the report " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  Report report;
  try {
    report = ReadReportJson(text, *reportPath);
  } catch (const ReportFileError& e) {
    context.m_err << prefix << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  if (report.m_outcome != ReportOutcome::Applied || report.m_dryRun) {
    context.m_err << prefix << "the report's replacement was "
                  << (report.m_dryRun ? "a dry run" : OutcomeName(report.m_outcome))
                  << ", so there is nothing to revert\n";
    return ExitCode::Failed;
  }

  OpenedJob opened = OpenForEditing(context, options);
  if (!opened.m_job)
    return opened.m_status;
  EditingJob& job = *opened.m_job;
  const RevertResult result = job.Revert(report);
  if (!result.m_done) {
    context.m_err << prefix << TerminalText(options.m_file)
                  << " changed since the replacement; nothing was reverted or saved:\n";
    for (const std::string& conflict : result.m_conflicts)
      context.m_err << "  " << TerminalText(conflict) << "\n";
    job.Abandon();
    return ExitCode::Failed;
  }
  int status = ExitCode::Ok;
  if (!options.m_dryRun) {
    EditingJob::SaveOptions save;
    save.m_target = opened.m_target;
    save.m_backup = options.m_backup;
    if (!job.Save(save))
      status = ExitCode::Failed;
  }
  if (options.m_diff)
    PrintDiff(context, options, job, opened.m_target);
  for (const ReportSource& source : report.m_rewritten)
    context.m_out << "Reverted source " << TerminalText(source.m_source.m_text) << "\n";
  for (const ReportDataType& change : report.m_dataTypes)
    if (change.m_hadType)
      context.m_out << "Data type of " << TerminalText(change.m_column.m_text) << " back to "
                    << (change.m_before.empty() ? "(empty)" : TerminalText(change.m_before))
                    << "\n";
  for (const ReportName& column : report.m_definitionsCreated)
    context.m_out << "Column definition of " << TerminalText(column.m_text) << " removed\n";
  const Report& saved = job.GetReport();
  if (options.m_dryRun)
    context.m_out << "Dry run: nothing saved\n";
  else if (saved.m_saved)
    context.m_out << "Saved to " << TerminalText(saved.m_savedTo)
                  << (saved.m_backup.empty()
                          ? ""
                          : " (previous file kept as " + TerminalText(saved.m_backup) + ")")
                  << "\n";
  else
    context.m_err << prefix << "not saved: " << TerminalText(saved.m_saveError) << "\n";
  if (!saved.m_saveWarning.empty())
    context.m_err << prefix << "warning: " << TerminalText(saved.m_saveWarning) << "\n";
  job.Abandon();
  return status;
}

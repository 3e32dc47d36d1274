#include "app/JobCommand.h"

#include "app/FileLock.h"
#include "host/model/FaultInjection.h"

#include <cstdlib>
#include <ostream>

namespace {

// The text of the first error message the run showed.
std::string FirstError(const Report& report) {
  for (const ReportMessage& message : report.m_messages)
    if (message.m_kind == "message box" && message.m_icon == "error")
      return message.m_text;
  return "unknown failure";
}

} // namespace

void ArmTestFaults() {
  const char* mode = std::getenv("RPADMIN_TEST_MODE");
  const char* faults = std::getenv("RPADMIN_FAULT");
  if (!mode || std::string_view(mode) != "1" || !faults)
    return;
  std::string_view rest = faults;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t colon = item.rfind(':');
    const int nth = colon == std::string_view::npos
                        ? 1
                        : std::atoi(std::string(item.substr(colon + 1)).c_str());
    if (nth >= 1)
      FaultInjection::Arm(item.substr(0, colon), nth, {});
  }
}

bool ParseReportFormat(const std::optional<std::string_view>& value) {
  if (!value || *value == "text")
    return false;
  if (*value == "json")
    return true;
  throw UsageError("--report takes text or json, not '" + std::string(*value) + "'");
}

int RunEditingCommand(CommandContext& context, const JobOptions& options,
                      const DriverFactory& factory, const std::function<void(EditingJob&)>& after) {
  const std::string prefix = "rpadmin " + options.m_command + ": ";
  const std::string target = options.m_output.value_or(options.m_file);
  const bool writes = !options.m_dryRun;

  // Locks first, so that nobody saves the file between loading and saving.
  EditingJob::OpenOptions open;
  open.m_writable = writes && target == options.m_file;
  open.m_lockWait = LockWaitSeconds();
  open.m_keepText = options.m_diff;
  open.m_progress = TerminalProgress();
  if (writes)
    open.m_target = target;
  OpenError error;
  std::unique_ptr<EditingJob> job = EditingJob::Open(options.m_file, open, error);
  if (!job) {
    if (error.m_kind == OpenError::Kind::Lock) {
      context.m_err << prefix << error.m_message << "\n";
      return ExitCode::Failed;
    }
    context.m_err << "rpadmin: " << error.m_message << "\n";
    return ExitCode::BadInput;
  }
  Report& report = job->GetReport();
  report.m_command = options.m_command;
  report.m_dryRun = options.m_dryRun;
  ArmTestFaults();
  EditingJob::RunOptions run;
  run.m_hideUnusable = options.m_hideUnusable;
  job->RunWizard(factory, run);
  if (after)
    after(*job);

  report.m_exitStatus = job->CanSave() ? ExitCode::Ok : ExitCode::Failed;
  if (job->CanSave() && writes) {
    EditingJob::SaveOptions save;
    save.m_target = target;
    save.m_backup = options.m_backup;
    if (!job->Save(save))
      report.m_exitStatus = ExitCode::Failed;
  }
  FaultInjection::Reset();

  context.m_out << (options.m_json ? ReportJson(report) : ReportText(report));
  if (report.m_outcome == ReportOutcome::Refused)
    context.m_err << prefix << "the " << report.m_refusedBy << " refused: " << report.m_reason
                  << "\n";
  else if (report.m_outcome == ReportOutcome::Failed)
    context.m_err << prefix << "a failure was reported: " << FirstError(report)
                  << "; nothing was saved\n";
  else if (report.m_outcome == ReportOutcome::Cancelled)
    context.m_err << prefix << "the wizard was cancelled; nothing was saved\n";
  if (!report.m_saveError.empty())
    context.m_err << prefix << "not saved: " << report.m_saveError << "\n";
  job->Abandon();
  return report.m_exitStatus;
}

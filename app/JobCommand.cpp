#include "app/WizardJob.h"

#include "app/FileLock.h"
#include "app/Progress.h"
#include "host/frame/AppSingleton.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Test hook: with RPADMIN_TEST_MODE=1, RPADMIN_FAULT="Operation:n[,Operation:n]"
// makes the nth call of a host operation from the start of the wizard fail
// (FaultInjection). Ignored otherwise.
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

// Keeps the file at `path` as `path.bak`: a hard link to the same content,
// put in place by a rename, so the save that follows replaces `path` alone.
// A file system without hard links gets a copy.
bool KeepBackup(const std::string& path, std::string& backup, std::string& error) {
  backup = path + ".bak";
  const std::string temp = backup + ".tmp-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::link(path.c_str(), temp.c_str()) != 0) {
    std::error_code ec;
    fs::copy_file(path, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot keep " + backup + ": " + ec.message();
      return false;
    }
  }
  if (::rename(temp.c_str(), backup.c_str()) != 0) {
    error = "cannot keep " + backup + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The text of the first error message the run showed.
std::string FirstError(const Report& report) {
  for (const ReportMessage& message : report.m_messages)
    if (message.m_kind == "message box" && message.m_icon == "error")
      return message.m_text;
  return "unknown failure";
}

} // namespace

bool ParseReportFormat(const std::optional<std::string_view>& value) {
  if (!value || *value == "text")
    return false;
  if (*value == "json")
    return true;
  throw UsageError("--report takes text or json, not '" + std::string(*value) + "'");
}

int RunWizardJob(CommandContext& context, const JobOptions& options,
                 const std::function<void(ACRepository&, Report&)>& run) {
  const std::string prefix = "rpadmin " + options.m_command + ": ";
  const std::string target = options.m_output.value_or(options.m_file);
  const bool writes = !options.m_dryRun;

  // Locks first, so that nobody saves the file between loading and saving.
  const double wait = LockWaitSeconds();
  std::string error;
  FileLock inputLock, outputLock;
  if (!inputLock.Acquire(options.m_file, writes && target == options.m_file, wait, error)) {
    context.m_err << prefix << error << "\n";
    return ExitCode::Failed;
  }
  if (writes && target != options.m_file && !outputLock.Acquire(target, true, wait, error)) {
    context.m_err << prefix << error << "\n";
    return ExitCode::Failed;
  }

  std::unique_ptr<ACRepository> repository;
  {
    Progress progress("loading " + options.m_file, FileSize(options.m_file));
    repository = OpenRepository(options.m_file, context,
                                [&progress](size_t done) { progress.Advance(done); });
  }
  if (!repository)
    return ExitCode::BadInput;

  Report report;
  report.m_command = options.m_command;
  report.m_file = options.m_file;
  report.m_dryRun = options.m_dryRun;

  FlagContainer& flags = AppSingleton::m_appPtr->Flags();
  const bool hide = flags.IsFlagOn(AppFlag::HideUnusableSources);
  flags.SetFlag(AppFlag::HideUnusableSources, hide || options.m_hideUnusable);
  ArmTestFaults();
  run(*repository, report);
  flags.SetFlag(AppFlag::HideUnusableSources, hide);

  const bool applied = report.m_outcome == "applied";
  report.m_exitStatus = applied ? ExitCode::Ok : ExitCode::Failed;
  if (applied && writes) {
    bool ready = true;
    if (options.m_backup && fs::exists(target))
      ready = KeepBackup(target, report.m_backup, report.m_saveError);
    if (ready) {
      try {
        Progress progress("saving " + target, FileSize(options.m_file));
        RepositoryFile::Save(*repository, target);
        report.m_saved = true;
        report.m_savedTo = target;
      } catch (const RepositoryFileError& e) {
        report.m_saveError = e.what();
      }
    }
    if (!report.m_saved)
      report.m_exitStatus = ExitCode::Failed;
  }
  FaultInjection::Reset();

  context.m_out << (options.m_json ? ReportJson(report) : ReportText(report));
  if (report.m_outcome == "refused")
    context.m_err << prefix << "the " << report.m_refusedBy << " refused: " << report.m_reason
                  << "\n";
  else if (report.m_outcome == "failed")
    context.m_err << prefix << "a failure was reported: " << FirstError(report)
                  << "; nothing was saved\n";
  else if (report.m_outcome == "cancelled")
    context.m_err << prefix << "the wizard was cancelled; nothing was saved\n";
  if (!report.m_saveError.empty())
    context.m_err << prefix << "not saved: " << report.m_saveError << "\n";
  LetGo(std::move(repository));
  return report.m_exitStatus;
}

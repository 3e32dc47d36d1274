#include "app/EditingJob.h"

#include "app/Command.h"
#include "app/JobSession.h"
#include "app/PlanRun.h"
#include "app/ProblemReport.h"
#include "app/Remaining.h"
#include "app/SaveTarget.h"
#include "app/Sha256.h"
#include "app/WizardDrivers.h"
#include "host/frame/AppSingleton.h"
#include "host/model/ACRepository.h"
#include "host/model/ChangeListener.h"
#include "host/model/FaultInjection.h"
#include "host/rules/ProblemWatch.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryWriter.h"
#include "host/store/SavedLayout.h"
#include "platform/PhaseMarks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives 0 when the file's status cannot be read; the result serves progress displays only.
uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

[[noreturn]] void FailBackup(const std::string& target, const std::string& backup,
                             const std::string& reason) {
  throw RepositoryFileError(target, 0, 0, "", "cannot keep " + backup + ": " + reason);
}

// Copies the regular file `name` in `dir` to a new file `temp`, which must
// not exist (no link followed on either side), and syncs it.
void CopyForBackup(int dir, const std::string& name, const std::string& temp, mode_t mode,
                   const std::string& target, const std::string& backup) {
  const int in = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0)
    FailBackup(target, backup, std::strerror(errno));
  const int out =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    FailBackup(target, backup, std::strerror(saved));
  }
  std::string buffer(1 << 20, '\0');
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      failure = n < 0 ? errno : 0;
      break;
    }
    for (ssize_t done = 0; done < n && !failure;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR)
        failure = errno;
      else if (w > 0)
        done += w;
    }
    if (failure)
      break;
  }
  if (!failure && ::fsync(out) != 0)
    failure = errno;
  ::close(in);
  if (::close(out) != 0 && !failure)
    failure = errno;
  if (failure) {
    ::unlink(temp.c_str());
    FailBackup(target, backup, std::strerror(failure));
  }
}

// Keeps the file `name` in `dir` (the target resolved, so never a link) as
// `target.bak`: a hard link to its inode, put in place by a rename, so the
// save that follows replaces `target` alone. A file system without hard
// links gets a copy. Called just before the new file is renamed over the
// old one, after the save copied what it could from the file loaded: the
// link changes the file's change time, and a save must never take that for
// the file being as it was read. A kill leaves the temporary link
// (`.NAME.rpadmin-backup-XXXXXX`), which RemoveSaveLeftovers recognises.
// Returns the backup's path, or empty when there was no file to keep.
std::string KeepBackup(const std::string& target, int dir, const std::string& name) {
  const std::string backup = target + ".bak";
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return {}; // a new file: nothing to keep
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = BackupTemporaryFor(target);
    if (::linkat(dir, name.c_str(), AT_FDCWD, temp.c_str(), 0) == 0)
      break;
    if (errno == EEXIST && attempt < 100)
      continue;
    if (errno == EEXIST)
      FailBackup(target, backup, std::strerror(errno));
    CopyForBackup(dir, name, temp, st.st_mode, target, backup);
    break;
  }
  try {
    FaultInjection::Check("SaveBackup");
  } catch (...) {
    ::unlink(temp.c_str());
    FailBackup(target, backup, "a fault injected for a test");
  }
  if (::rename(temp.c_str(), backup.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    FailBackup(target, backup, std::strerror(saved));
  }
  // A backup that already was a link to this file (an earlier run killed
  // before its rename) makes the rename do nothing, leaving the temporary
  // name: it goes too.
  ::unlink(temp.c_str());
  return backup;
}

} // namespace

namespace {

// Thrown from a load's progress report to stop a cancelled load; the reader
// unwinds and hands nothing over.
struct LoadCancelled {};

} // namespace

std::unique_ptr<EditingJob> EditingJob::Open(const std::string& path, const OpenOptions& options,
                                             OpenError& error) {
  std::unique_ptr<EditingJob> job(new EditingJob());
  job->m_file = path;
  job->m_options = options;
  // Resolved once: a link switched from now on changes nothing of this job.
  job->m_resolved = ResolvedFile::Resolve(path);
  const std::string& real = job->m_resolved.Path();
  if (!job->m_lock.Acquire(real, options.m_writable, options.m_lockWait, error.m_message, path)) {
    error.m_kind = OpenError::Kind::Lock;
    return nullptr;
  }
  if (options.m_target) {
    if (!job->LockTarget(*options.m_target, error.m_message)) {
      error.m_kind = OpenError::Kind::Lock;
      return nullptr;
    }
    // Holding the target's lock, no save of it is under way: temporary
    // files beside it are an interrupted save's.
    job->m_removedLeftovers = RemoveSaveLeftovers(*options.m_target, &job->m_leftAlone);
  }
  const uint64_t bytes = FileSize(real);
  // The file's hash is taken on a thread of its own while the file loads
  // (both read it locked, from the page cache once it is in).
  std::future<std::string> hashed;
  if (options.m_hash && !options.m_keepText)
    hashed = std::async(std::launch::async, [real] {
      const int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0)
        return std::string();
      std::string digest = Sha256OfDescriptor(fd);
      ::close(fd);
      return digest;
    });
  try {
    std::unique_ptr<StepProgress> step =
        StartStep(options.m_progress, "loading " + path, bytes, bytes);
    const std::atomic<bool>* cancel = options.m_cancel;
    const std::function<void(size_t)> progress = [&step, cancel](size_t done) {
      if (step)
        step->Advance(done);
      if (cancel && cancel->load(std::memory_order_relaxed))
        throw LoadCancelled{};
    };
    if (cancel && cancel->load())
      throw LoadCancelled{};
    try {
      job->m_repository = options.m_reader
                              ? options.m_reader(real, progress)
                              : RepositoryFile::Load(real, progress, nullptr, options.m_keepLayout);
      PhaseMarks::Mark("loaded");
    } catch (const RepositoryFileError& e) {
      // Named as the user named it.
      throw RepositoryFileError(path, e.GetLine(), e.GetColumn(), e.GetPath(), e.GetReason());
    }
    // A load that ran to its end after all is dropped just the same.
    if (cancel && cancel->load())
      throw LoadCancelled{};
  } catch (const LoadCancelled&) {
    error.m_kind = OpenError::Kind::Cancelled;
    error.m_message.clear();
    return nullptr;
  } catch (const RepositoryFileError& e) {
    error.m_kind = OpenError::Kind::BadFile;
    error.m_message = e.what();
    return nullptr;
  } catch (const std::exception& e) {
    error.m_kind = OpenError::Kind::BadFile;
    error.m_message = path + ": " + e.what();
    return nullptr;
  }
  // A diff reads the file it was loaded from where the layout is kept; else
  // it needs the bytes.
  const auto* layout = dynamic_cast<const SavedLayout*>(job->m_repository->GetOrigin());
  if (options.m_keepText || (options.m_keepForDiff && !(layout && layout->m_fd >= 0))) {
    job->m_keptText = true;
    std::ifstream in(real, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    job->m_original = std::move(text).str();
  }
  if (options.m_hash && job->m_keptText) {
    Sha256 hash;
    hash.Update(job->m_original);
    job->m_report.m_sha256Before = hash.HexDigest();
  } else if (hashed.valid()) {
    job->m_report.m_sha256Before = hashed.get();
  }
  job->m_stamp = StampOf(real);
  if (!options.m_holdLock)
    job->m_lock.Release();
  job->m_report.m_file = path;
  return job;
}

std::unique_ptr<EditingJob> EditingJob::OpenText(const std::string& name, std::string text,
                                                 const OpenOptions& options, OpenError& error) {
  std::unique_ptr<EditingJob> job(new EditingJob());
  job->m_file = name;
  job->m_options = options;
  if (options.m_target) {
    if (!job->LockTarget(*options.m_target, error.m_message)) {
      error.m_kind = OpenError::Kind::Lock;
      return nullptr;
    }
    job->m_removedLeftovers = RemoveSaveLeftovers(*options.m_target, &job->m_leftAlone);
  }
  try {
    job->m_repository = RepositoryFile::Parse(text, name);
  } catch (const RepositoryFileError& e) {
    error.m_kind = OpenError::Kind::BadFile;
    error.m_message = e.what();
    return nullptr;
  }
  if (options.m_hash) {
    Sha256 hash;
    hash.Update(text);
    job->m_report.m_sha256Before = hash.HexDigest();
  }
  if (options.m_keepText || options.m_keepForDiff) {
    job->m_keptText = true;
    job->m_original = std::move(text);
  }
  job->m_report.m_file = name;
  return job;
}

std::unique_ptr<EditingJob> EditingJob::Adopt(const std::string& path,
                                              std::unique_ptr<ACRepository> repository) {
  std::unique_ptr<EditingJob> job(new EditingJob());
  job->m_file = path;
  job->m_resolved = ResolvedFile::Resolve(path);
  job->m_repository = std::move(repository);
  job->m_report.m_file = path;
  return job;
}

EditingJob::~EditingJob() = default;

EditingJob::FileStamp EditingJob::StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool EditingJob::LockTarget(const std::string& target, std::string& error) {
  if (target == m_file || target == m_targetLocked)
    return true;
  ResolvedFile resolved = ResolvedFile::Resolve(target);
  if (!m_targetLock.Acquire(resolved.Path(), true, m_options.m_lockWait, error, target))
    return false;
  m_targetLocked = target;
  m_targetResolved = std::move(resolved);
  return true;
}

const Report& EditingJob::RunWizard(const DriverFactory& factory, const RunOptions& options) {
  // A run's report starts afresh; what the job is stays.
  Report fresh;
  fresh.m_command = m_report.m_command;
  fresh.m_file = m_report.m_file;
  fresh.m_dryRun = m_report.m_dryRun;
  fresh.m_sha256Before = m_report.m_sha256Before;
  m_report = std::move(fresh);
  m_putBack = {};

  FlagContainer& flags = AppSingleton::m_appPtr->Flags();
  const bool hide = flags.IsFlagOn(AppFlag::HideUnusableSources);
  flags.SetFlag(AppFlag::HideUnusableSources, hide || options.m_hideUnusable);
  struct RestoreFlag {
    FlagContainer& flags;
    bool hide;
    ~RestoreFlag() { flags.SetFlag(AppFlag::HideUnusableSources, hide); }
  } restore{flags, hide};
  JobSession session(*m_repository, m_options.m_progress, FileSize(m_file));
  RunChanges changes = session.Run(factory, m_report);

  if (m_report.m_outcome == ReportOutcome::Failed) {
    if (!options.m_putBackFailure || changes.Empty())
      return m_report;
    m_putBack.m_conflicts = changes.Conflicts(true);
    m_putBack.m_done = m_putBack.m_conflicts.empty();
    if (m_putBack.m_done)
      changes.Restore(true);
    else
      m_reverted = true; // half a replacement stays: the file differs
    return m_report;
  }
  if (m_report.m_outcome != ReportOutcome::Applied || changes.Empty())
    return m_report;
  m_history.resize(m_depth);
  m_history.push_back({m_report, std::move(changes)});
  m_depth = m_history.size();
  return m_report;
}

bool EditingJob::CanSave() const {
  return m_depth > 0 || m_reverted;
}

RevertResult EditingJob::Undo() {
  RevertResult result;
  if (!CanUndo())
    return result;
  const RunChanges& changes = m_history[m_depth - 1].m_changes;
  result.m_conflicts = changes.Conflicts(true);
  if (!result.m_conflicts.empty())
    return result;
  changes.Restore(true);
  --m_depth;
  result.m_done = true;
  return result;
}

RevertResult EditingJob::Redo() {
  RevertResult result;
  if (!CanRedo())
    return result;
  const RunChanges& changes = m_history[m_depth].m_changes;
  result.m_conflicts = changes.Conflicts(false);
  if (!result.m_conflicts.empty())
    return result;
  changes.Restore(false);
  ++m_depth;
  result.m_done = true;
  return result;
}

std::set<VoidID> EditingJob::ChangedObjects() const {
  std::set<VoidID> changed;
  for (size_t i = 0; i < m_depth; ++i)
    changed.merge(m_history[i].m_changes.ChangedObjects());
  return changed;
}

RevertResult EditingJob::Revert(const Report& report) {
  RevertResult result = RevertReplacement(*m_repository, report);
  m_reverted = m_reverted || result.m_done;
  return result;
}

namespace {

// Hands each edit on to two listeners.
class TwoListeners : public ChangeListener {
public:
  TwoListeners(ChangeListener& first, ChangeListener& second) : m_first(first), m_second(second) {}
  void OnChange(ARpObject& object, Change change) override {
    m_first.OnChange(object, change);
    m_second.OnChange(object, change);
  }

private:
  ChangeListener& m_first;
  ChangeListener& m_second;
};

} // namespace

void EditingJob::RunPlan(const Plan& plan, const PlanRunOptions& options, PlanReport& report) {
  report.m_file = m_file;
  report.m_stepCount = plan.m_steps.size();
  report.m_steps.clear();
  report.m_outcome = ReportOutcome::Applied;
  m_putBack = {};
  // What the whole plan changes, each object as the plan found it (to undo
  // it as one), and the problems of every logical table a step touches,
  // from before the first step that does.
  RunChanges changes;
  ProblemWatch watch(*m_repository);
  TwoListeners both(changes, watch);
  const ProgressFactory& progress = options.m_progress ? options.m_progress : m_options.m_progress;
  FlagContainer& flags = AppSingleton::m_appPtr->Flags();
  const bool hide = flags.IsFlagOn(AppFlag::HideUnusableSources);
  struct RestoreFlag {
    FlagContainer& flags;
    bool hide;
    ~RestoreFlag() { flags.SetFlag(AppFlag::HideUnusableSources, hide); }
  } restore{flags, hide};

  for (size_t i = 0; i < plan.m_steps.size(); ++i) {
    const PlanStep& step = plan.m_steps[i];
    const std::string what = DescribeStep(step, i, plan.m_steps.size());
    if (options.m_stepStarted)
      options.m_stepStarted(i, what);
    Report run;
    run.m_command = report.m_command;
    run.m_file = m_file;
    run.m_dryRun = report.m_dryRun;
    run.m_replaceGiven = step.m_request.m_old.m_text;
    run.m_replaceWithGiven = step.m_request.m_new.m_text;
    flags.SetFlag(AppFlag::HideUnusableSources,
                  hide || options.m_hideUnusable || step.m_hideUnusable);
    {
      JobSession session(*m_repository, progress, FileSize(m_file));
      session.AlsoTell(&both);
      session.Run(RequestDriver(step.m_request), run);
    }
    const std::string refusal = PlanStepRefusal(step, run, options);
    run.m_exitStatus = refusal.empty() ? 0 : 1;
    if (!refusal.empty() && run.m_outcome == ReportOutcome::Applied)
      run.m_heldBack = refusal;
    report.m_steps.push_back(std::move(run));
    if (refusal.empty())
      continue;
    report.m_stoppedAt = i + 1;
    report.m_reason = what + ": " + refusal;
    const ReportOutcome outcome = report.m_steps.back().m_outcome;
    report.m_outcome = outcome == ReportOutcome::Applied ? ReportOutcome::Refused : outcome;
    // All or nothing in memory too: every object the steps changed (the
    // stopping step's own, a failure's partial ones included) is put back
    // as the plan found it.
    changes.Seal();
    const std::vector<std::string> conflicts = changes.Conflicts(true);
    report.m_rolledBack = conflicts.empty();
    if (report.m_rolledBack)
      changes.Restore(true);
    else
      m_reverted = true; // part of the plan stays: the repository differs from the file
    return;
  }
  changes.Seal();
  report.m_remaining = PlanRemainingUses(*m_repository, report.m_steps);
  if (!watch.Tables().empty())
    SetProblems(report.m_problems, watch.Compare(), *m_repository->GetGateway());
  if (changes.Empty())
    return;
  // The plan is one run of the history: undone and redone as one.
  m_history.resize(m_depth);
  m_history.push_back({PlanAsOneReport(report), std::move(changes), report.m_steps});
  m_depth = m_history.size();
}

RevertResult EditingJob::RevertPlan(const std::vector<Report>& steps) {
  RevertResult result = RevertReplacementPlan(*m_repository, steps);
  m_reverted = m_reverted || result.m_done;
  return result;
}

SaveResult EditingJob::Save(const SaveOptions& options) {
  std::string target = options.m_target.value_or(m_file);
  m_report.m_saved = false;
  m_report.m_saveError.clear();
  m_report.m_saveWarning.clear();
  m_report.m_backup.clear();
  m_report.m_sha256After.clear();
  SaveResult result;
  auto refuse = [&](SaveResult::Kind kind, std::string error) {
    result.m_kind = kind;
    result.m_error = std::move(error);
    m_report.m_saveError = result.m_error;
    return result;
  };
  // Another spelling of the open file is that file; a special file is never
  // written; a read-only one only when the front end says so.
  std::string error;
  const SaveTargetState state = CheckSaveTarget(m_file, target, error);
  if (state == SaveTargetState::NotAFile)
    return refuse(SaveResult::Kind::NotAFile, error);
  if (state == SaveTargetState::CannotWrite)
    return refuse(SaveResult::Kind::CannotWrite, error);
  if (state == SaveTargetState::ReadOnly &&
      !(options.m_ask && options.m_ask(SaveQuestion::ReadOnly, target))) {
    result.m_kind = SaveResult::Kind::Declined;
    m_report.m_saveError = target + " is read-only";
    return result;
  }
  if (m_options.m_holdLock) {
    if (!LockTarget(target, error))
      return refuse(SaveResult::Kind::Locked, error);
    // The file resolved when it was opened or locked, not whatever its
    // name leads to now.
    return SaveLocked(target, target == m_file ? m_resolved : m_targetResolved, options);
  }
  // The same lock as the command line's writers, held over the checks and
  // the save, so that no other save slips in between.
  ResolvedFile other;
  if (target != m_file)
    other = ResolvedFile::Resolve(target);
  const ResolvedFile& into = target == m_file ? m_resolved : other;
  FileLock lock;
  if (!lock.Acquire(into.Path(), true, m_options.m_lockWait, error, target))
    return refuse(SaveResult::Kind::Locked, error);
  if (target == m_file && StampOf(into.Path()) != m_stamp &&
      !(options.m_ask && options.m_ask(SaveQuestion::ChangedOnDisk, target))) {
    result.m_kind = SaveResult::Kind::Declined;
    m_report.m_saveError = target + " was changed on disk since it was read";
    return result;
  }
  result = SaveLocked(target, into, options);
  if (result && options.m_becomesFile && target != m_file) {
    m_file = target;
    m_report.m_file = target;
    m_resolved = std::move(other);
  }
  if (result && target == m_file)
    m_stamp = StampOf(m_resolved.Path());
  return result;
}

void EditingJob::BeginSave(const std::string& target) {
  m_early.reset();
  const ResolvedFile* into = target == m_file           ? &m_resolved
                             : target == m_targetLocked ? &m_targetResolved
                                                        : nullptr;
  if (!m_repository || !into)
    return;
  m_early = RepositoryFile::BeginSave(*m_repository, target, into->Into());
}

SaveResult EditingJob::SaveLocked(const std::string& target, const ResolvedFile& into,
                                  const SaveOptions& options) {
  // An early save is for this save alone; it is dropped once it is done.
  std::unique_ptr<EarlySave> early = std::move(m_early);
  SaveResult result;
  // Holding the lock, no save of the target is under way: temporary files
  // beside it are an interrupted save's.
  result.m_removed = RemoveSaveLeftovers(target, &result.m_leftAlone);
  SaveSettings settings = into.Into();
  // The store takes it only for the same target and the same file read.
  settings.m_early = early.get();
  if (m_options.m_hash)
    settings.m_written = [this](int fd) { m_report.m_sha256After = Sha256OfDescriptor(fd); };
  if (options.m_backup) {
    const int dir = into.Directory() >= 0 ? into.Directory() : AT_FDCWD;
    const std::string name = into.Directory() >= 0 ? into.Name() : into.Path();
    settings.m_beforeReplace = [this, &target, dir, name] {
      m_report.m_backup = KeepBackup(target, dir, name);
    };
  }
  try {
    std::unique_ptr<StepProgress> step =
        StartStep(m_options.m_progress, "saving " + target, 0, FileSize(m_file));
    PhaseMarks::Mark("save: begun");
    m_report.m_saveWarning = RepositoryFile::Save(*m_repository, target, settings).m_warning;
    PhaseMarks::Mark("save: durable");
  } catch (const RepositoryFileError& e) {
    m_report.m_saveError = e.what();
    m_report.m_sha256After.clear(); // of a file that was not put in place
    result.m_error = e.what();
    return result;
  }
  m_report.m_saved = true;
  m_report.m_savedTo = target;
  result.m_kind = SaveResult::Kind::Saved;
  // What is saved is no longer undone.
  m_history.clear();
  m_depth = 0;
  m_reverted = false;
  return result;
}

// Includes edits not saved yet, and writes nothing to disk.
std::string EditingJob::CurrentText() const {
  return RepositoryFile::Serialize(*m_repository);
}

std::string EditingJob::DiffHunks(const DiffOptions& options) const {
  DiffOptions hunks = options;
  hunks.m_header = false;
  const auto* layout = dynamic_cast<const SavedLayout*>(m_repository->GetOrigin());
  if (m_keptText || !layout || layout->m_fd < 0)
    return UnifiedDiff(m_original, CurrentText(), {}, {}, hunks);
  const std::string changed = m_file + " changed on disk since it was loaded; no diff made";
  if (!layout->IsAsRead())
    throw std::runtime_error(changed);
  // The text as a save makes it: what it renders, and the spans of the file
  // it copies, which the diff takes as equal without reading them.
  PiecedText after;
  WriteRepository(
      *m_repository, m_file, [&after](std::string& piece) { after.Append(piece); },
      [&after](uint64_t offset, uint64_t length) { after.Copy(offset, length); }, nullptr);
  std::string diff =
      UnifiedDiff(DiffFile{layout->m_fd, layout->m_size, m_file}, after, {}, {}, hunks);
  if (!layout->IsAsRead())
    throw std::runtime_error(changed);
  return diff;
}

// Leaves m_repository null, so the job cannot run, save or give its text afterwards.
void EditingJob::Abandon() {
  LetGo(std::move(m_repository));
}

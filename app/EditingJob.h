#ifndef APP_EDITINGJOB_H
#define APP_EDITINGJOB_H

// The editing job: what happens around one run of the replace wizard on one
// repository file, whatever drives the wizard (a script, the command line's
// request, a test, a desktop window). A front end uses it like this:
//
//   OpenError error;
//   auto job = EditingJob::Open(path, {}, error);        // locks and loads
//   Report report = job->RunWizard(factory, {});         // the driver the factory makes
//   if (job->CanSave()) job->Save({});                   // now or later, on request
//   ...
//   if (job->Revert(report).m_done) job->Save({});       // "undo the replacement"
//
// A window calls these from its own handlers, as the command line does:
// RunWizard returns when the wizard (whose modal runs go through the
// window's driver) and its apply step are over, and the report tells what
// happened; it may run the wizard again on the same job. Revert takes a report (a run's, or one
// read from a file with ReadReportJson) and puts back what it changed, but only where nothing
// changed since; it saves nothing by itself. A window that keeps its
// repository itself calls RunReplaceWizard and RevertReplacement directly.

#include "app/FileLock.h"
#include "app/Progress.h"
#include "app/Report.h"
#include "app/SaveTarget.h"
#include "host/model/ACRepository.h"
#include "platform/UiDriver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CReplaceWizard;
class RefusalExplainer;

/// What a driver of the job's wizard run may ask of the job while it runs.
class WizardRun {
public:
  virtual ~WizardRun() = default;
  virtual ACRepository& Repository() = 0;
  /// The wizard while its modal run lasts, else null.
  virtual CReplaceWizard* Wizard() = 0;
  /// The explainer of the running wizard (only while Wizard() is not null).
  virtual const RefusalExplainer& Explainer() = 0;
  /// The page or phase now ("object page", ..., "apply").
  virtual std::string Phase() const = 0;
  /// Ends the run as refused by the current page: `reason` in the
  /// administrator's terms. Ends the wizard (Cancel) when it is open.
  virtual void Refuse(std::string reason) = 0;
};

/// Makes the UI driver of one wizard run. The job installs its own driver
/// around the one made, so that it sees every dialog, message, beep and
/// editor, and hands each on to it.
using DriverFactory = std::function<std::unique_ptr<UiDriver>(WizardRun& run)>;

/// Why a file could not be opened.
struct OpenError {
  enum class Kind { None, Lock, BadFile };
  Kind m_kind = Kind::None;
  std::string m_message;
};

/// What a revert found.
struct RevertResult {
  bool m_done = false;
  /// What changed since the report, one line each, when it refused.
  std::vector<std::string> m_conflicts;
  /// The problems the revert added, fixed and left (m_problemsChecked and
  /// these three of the Report's members), when it was done.
  Report m_problems;
  /// What of the report itself cannot be read, one line each with its place
  /// in the report ("rewritten[0].mappings[1].before: ..."): an expression or
  /// a data type that does not parse. A bad report, not a changed file.
  std::vector<std::string> m_badReport;
};

/// How one wizard run goes, for RunReplaceWizard.
struct WizardRunOptions {
  bool m_hideUnusable = false; ///< with the application's option on
  ProgressFactory m_progress;  ///< the scan's and the apply step's progress
  uint64_t m_fileBytes = 0;    ///< the size of the repository's file, for progress
};

/// The job's wizard run on a repository a front end holds itself (a window
/// that loads, saves and runs the wizard many times): runs DoReplaceWizard
/// under the driver `factory` makes, with `repository` the current one, and
/// fills the run's part of `report` (everything but command, file, dry run
/// and save). EditingJob::RunWizard is this on the job's repository.
void RunReplaceWizard(ACRepository& repository, const DriverFactory& factory,
                      const WizardRunOptions& options, Report& report);

/// Puts back in `repository` what `report` says a replacement changed, if
/// each changed thing still is as the report says it was left; otherwise
/// changes nothing and names what changed since. Saves nothing.
RevertResult RevertReplacement(ACRepository& repository, const Report& report);

class EditingJob {
public:
  struct OpenOptions {
    bool m_writable = true;  ///< lock the file for writing over it
    double m_lockWait = 5.0; ///< seconds to wait for another holder
    bool m_keepText = false; ///< keep the file's bytes (OriginalText), for a diff
    /// keep where the file's items stand, so that a save copies those that
    /// did not change
    bool m_keepLayout = true;
    /// Another file the job will save to, locked before loading.
    std::optional<std::string> m_target;
    ProgressFactory m_progress;
  };
  struct RunOptions {
    bool m_hideUnusable = false; ///< with the application's option on
  };
  struct SaveOptions {
    std::optional<std::string> m_target; ///< default: the file opened
    /// keep the previous file as TARGET.bak: a hard link to the file being
    /// replaced (a link's target, never the link), made just before the new
    /// file is renamed over it, or a copy where links cannot be made
    bool m_backup = false;
  };

  /// Locks and loads the repository file at `path`; null with `error` set
  /// when it cannot (nothing is then held). The path is resolved once, here:
  /// the file locked, loaded and saved to is the one a link named now, even
  /// when the link is switched before the save.
  static std::unique_ptr<EditingJob> Open(const std::string& path, const OpenOptions& options,
                                          OpenError& error);
  /// Loads a repository from `text` read from elsewhere (standard input),
  /// called `name` in messages and the report; only the target, when
  /// given, is locked. Null with `error` set when it cannot.
  static std::unique_ptr<EditingJob> OpenText(const std::string& name, std::string text,
                                              const OpenOptions& options, OpenError& error);
  /// A job on a repository already loaded from `path` (a window's, which
  /// runs the wizard again and again on what it holds: one job per run).
  /// Takes no lock; the caller holds what it needs.
  static std::unique_ptr<EditingJob> Adopt(const std::string& path,
                                           std::unique_ptr<ACRepository> repository);
  /// Hands the repository back (for the next run's job); the job is then
  /// left without one.
  std::unique_ptr<ACRepository> Release() { return std::move(m_repository); }
  ~EditingJob();
  EditingJob(const EditingJob&) = delete;
  EditingJob& operator=(const EditingJob&) = delete;

  ACRepository& Repository() { return *m_repository; }
  const std::string& File() const { return m_file; }
  /// The file's bytes as they were loaded, when kept (OpenOptions).
  const std::string& OriginalText() const { return m_original; }

  /// Locks `target`, another file the job will save to, from now on (a
  /// front end that knows it early keeps others from it while it works).
  bool LockTarget(const std::string& target, std::string& error);

  /// Runs DoReplaceWizard on the repository under the driver `factory`
  /// makes, records what changed and returns the report of the run. A job
  /// may run the wizard again on what the runs before left; each run has a
  /// report of its own (the one before is replaced).
  const Report& RunWizard(const DriverFactory& factory, const RunOptions& options);
  const Report& GetReport() const { return m_report; }
  Report& GetReport() { return m_report; }

  /// Whether the repository holds changes worth saving: since it was
  /// opened or last saved, a run applied without a reported failure, or a
  /// revert was done.
  bool CanSave() const;
  /// Saves atomically (the store's save: temporary file, sync, rename) and
  /// records the outcome in the report; false when it failed.
  bool Save(const SaveOptions& options);
  /// The text the repository would be saved as now.
  std::string CurrentText() const;

  /// Puts back what `report` says a replacement changed, if each changed
  /// thing still is as the report says it was left; otherwise changes
  /// nothing and names what changed since.
  RevertResult Revert(const Report& report);

  /// Lets go of the repository without freeing it, for a process that ends
  /// right after (see LetGo).
  void Abandon();

private:
  EditingJob() = default;

  std::string m_file;
  ResolvedFile m_resolved; ///< m_file, resolved when opened: what is saved to
  std::string m_original;
  OpenOptions m_options;
  FileLock m_lock;
  FileLock m_targetLock;
  std::string m_targetLocked;
  ResolvedFile m_targetResolved;
  std::unique_ptr<ACRepository> m_repository;
  Report m_report;
  bool m_changed = false;
};

#endif

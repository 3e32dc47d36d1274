#ifndef APP_EDITINGJOB_H
#define APP_EDITINGJOB_H

// The editing job: the document of every front end. It opens one repository
// file, runs the replace wizard on it under whichever UI driver is given, as
// often as asked, records what each run changed, undoes and redoes those
// runs, knows whether there is something to save, saves safely and reports.
// A front end uses it like this:
//
//   OpenError error;
//   auto job = EditingJob::Open(path, {}, error);        // locks and loads
//   Report report = job->RunWizard(factory, {});         // the driver the factory makes
//   if (job->CanSave()) job->Save({});                   // now or later, on request
//   ...
//   job->Undo();                                         // the last run, exactly
//   if (job->Revert(report).m_done) job->Save({});       // a run's report read back
//
// The command line opens, runs once and saves; a window keeps the job for
// as long as the file is open in it and calls these from its handlers.
// RunWizard returns when the wizard (whose modal runs go through the
// front end's driver) and its apply step are over, and the report tells
// what happened. Undo and Redo restore the objects a run changed as the
// job saw them change; Revert takes a report (a run's, or one read from a
// file with ReadReportJson) and puts back what it says was changed. Each
// changes nothing where an object changed since, and saves nothing.

#include "app/FileLock.h"
#include "app/Progress.h"
#include "app/Report.h"
#include "app/RunChanges.h"
#include "app/SaveTarget.h"
#include "app/UnifiedDiff.h"
#include "platform/UiDriver.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ACRepository;
class CReplaceWizard;
class RefusalExplainer;
struct Plan;
struct PlanReport;
struct PlanRunOptions;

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
  enum class Kind { None, Lock, BadFile, Cancelled };
  Kind m_kind = Kind::None;
  std::string m_message;
};

/// What a revert, an undo or a redo found.
struct RevertResult {
  bool m_done = false;
  /// What changed since, one line each, when it refused.
  std::vector<std::string> m_conflicts;
  /// The problems the revert added, fixed and left (m_problemsChecked and
  /// these three of the Report's members), when it was done.
  Report m_problems;
  /// What of the report itself cannot be read, one line each with its place
  /// in the report ("rewritten[0].mappings[1].before: ..."): an expression or
  /// a data type that does not parse. A bad report, not a changed file.
  std::vector<std::string> m_badReport;
};

/// Puts back in `repository` what `report` says a replacement changed, if
/// each changed thing still is as the report says it was left; otherwise
/// changes nothing and names what changed since. Saves nothing.
RevertResult RevertReplacement(ACRepository& repository, const Report& report);

/// What a save asks its front end before going on.
enum class SaveQuestion {
  ReadOnly,      ///< the target is a read-only file: save over it, keeping its mode?
  ChangedOnDisk, ///< the open file was saved by another since it was read: overwrite?
};

/// How a save went.
struct SaveResult {
  enum class Kind {
    Saved,
    Declined, ///< the front end answered no to a SaveQuestion
    NotAFile, ///< the target is a device, FIFO, socket or directory
    /// the target cannot be written whatever the user says (a read-only
    /// file system, an immutable file)
    CannotWrite,
    Locked, ///< another writer held the target's lock too long
    Failed, ///< the backup or the write failed; the target is as it was
  };
  Kind m_kind = Kind::Failed;
  /// Why it did not save, naming the file (all but Saved and Declined).
  std::string m_error;
  /// What interrupted saves had left beside the target, removed.
  std::vector<std::string> m_removed;
  /// What looked like it but is not provably this program's, left alone.
  std::vector<std::string> m_leftAlone;
  explicit operator bool() const { return m_kind == Kind::Saved; }
};

class EditingJob {
public:
  /// Reads a repository file, telling `progress` how many bytes are read
  /// (a test's stand-in for RepositoryFile::Load).
  using Reader = std::function<std::unique_ptr<ACRepository>(
      const std::string& path, const std::function<void(size_t)>& progress)>;

  struct OpenOptions {
    bool m_writable = true;  ///< lock the file for writing over it
    double m_lockWait = 5.0; ///< seconds to wait for another holder
    /// Hold the lock for as long as the job lives; otherwise only while the
    /// file is read, and each save locks its target for itself and asks
    /// before overwriting a file that another saved meanwhile (a window,
    /// open for hours, leaves the file to the command line meanwhile).
    bool m_holdLock = true;
    bool m_keepText = false; ///< keep the file's bytes (OriginalText)
    /// Keep what DiffHunks needs: the layout of the file and the file open
    /// when the load kept them (m_keepLayout), else the file's bytes.
    bool m_keepForDiff = false;
    /// keep where the file's items stand, so that a save copies those that
    /// did not change
    bool m_keepLayout = true;
    /// Another file the job will save to, locked before loading.
    std::optional<std::string> m_target;
    ProgressFactory m_progress;
    /// Set from any thread to stop the load: Open then fails as Cancelled.
    const std::atomic<bool>* m_cancel = nullptr;
    Reader m_reader; ///< null: RepositoryFile::Load
    /// compute the SHA-256 of the file as loaded and, at each save, of what
    /// was saved (the report's m_sha256Before and m_sha256After)
    bool m_hash = false;
  };
  struct RunOptions {
    bool m_hideUnusable = false; ///< with the application's option on
    /// Put back at once what a run whose apply step reported a failure
    /// changed, so that the job never holds half a replacement (a window,
    /// which keeps the repository; the command line saves nothing then).
    bool m_putBackFailure = false;
  };
  /// Asked by a save before it goes on; true: go on.
  using SaveAsker = std::function<bool(SaveQuestion question, const std::string& target)>;
  struct SaveOptions {
    std::optional<std::string> m_target; ///< default: the file opened
    /// keep the previous file as TARGET.bak: a hard link to the file being
    /// replaced (a link's target, never the link), made just before the new
    /// file is renamed over it, or a copy where links cannot be made
    bool m_backup = false;
    /// Asked about a read-only target and a file changed on disk; null
    /// answers no.
    SaveAsker m_ask;
    /// The target becomes the job's file (Save As).
    bool m_becomesFile = false;
  };
  /// A run that changed the repository, since it was opened or last saved.
  struct AppliedRun {
    Report m_report;
    RunChanges m_changes;
    /// A plan's run (RunPlan): the report of each of its steps.
    std::vector<Report> m_steps = {};
  };

  /// Locks and loads the repository file at `path`; null with `error` set
  /// when it cannot (nothing is then held). The path is resolved once, here:
  /// the file locked, loaded and saved to is the one a link named now, even
  /// when the link is switched before the save. With a target, what
  /// interrupted saves left beside it is removed once it is locked
  /// (RemovedLeftovers).
  static std::unique_ptr<EditingJob> Open(const std::string& path, const OpenOptions& options,
                                          OpenError& error);
  /// Loads a repository from `text` read from elsewhere (standard input),
  /// called `name` in messages and the report; only the target, when
  /// given, is locked. Null with `error` set when it cannot.
  static std::unique_ptr<EditingJob> OpenText(const std::string& name, std::string text,
                                              const OpenOptions& options, OpenError& error);
  /// A job on a repository already in memory (parsed or built by a test or
  /// a generator) that names `path` as its file; it takes no lock.
  static std::unique_ptr<EditingJob> Adopt(const std::string& path,
                                           std::unique_ptr<ACRepository> repository);
  ~EditingJob();
  EditingJob(const EditingJob&) = delete;
  EditingJob& operator=(const EditingJob&) = delete;

  ACRepository& Repository() { return *m_repository; }
  const ACRepository& Repository() const { return *m_repository; }
  /// The file opened, or the one last saved as (SaveOptions::m_becomesFile).
  const std::string& File() const { return m_file; }
  /// The file's bytes as they were loaded, when kept (OpenOptions).
  const std::string& OriginalText() const { return m_original; }
  /// What Open removed beside the target it locked, and what it left alone
  /// there (RemoveSaveLeftovers).
  const std::vector<std::string>& RemovedLeftovers() const { return m_removedLeftovers; }
  const std::vector<std::string>& LeftAlone() const { return m_leftAlone; }

  /// How the steps still to come (the scan, the apply step, saving) show
  /// their progress, in place of OpenOptions::m_progress.
  void SetProgress(ProgressFactory progress) { m_options.m_progress = std::move(progress); }

  /// Locks `target`, another file the job will save to, from now on (a
  /// front end that knows it early keeps others from it while it works).
  bool LockTarget(const std::string& target, std::string& error);

  /// Runs DoReplaceWizard on the repository under the driver `factory`
  /// makes, records what changed and returns the report of the run. A job
  /// may run the wizard again on what the runs before left; each run has a
  /// report of its own (the one before is replaced). A run that changed the
  /// repository becomes the last undoable one; the runs undone before it
  /// can no longer be redone.
  const Report& RunWizard(const DriverFactory& factory, const RunOptions& options);
  const Report& GetReport() const { return m_report; }
  Report& GetReport() { return m_report; }
  /// Whether the run before RunWizard returned was put back at once
  /// (RunOptions::m_putBackFailure), and what stood in the way if it could not be.
  const RevertResult& PutBack() const { return m_putBack; }

  /// The modified state: whether the repository differs from the file as
  /// opened or last saved (a run applied and not undone, or a revert done).
  bool CanSave() const;

  /// The runs since the file was opened or saved, oldest first; the first
  /// UndoDepth() of them are in effect, the others undone.
  const std::vector<AppliedRun>& History() const { return m_history; }
  size_t UndoDepth() const { return m_depth; }
  bool CanUndo() const { return m_depth > 0; }
  bool CanRedo() const { return m_depth < m_history.size(); }
  /// Undoes the last run in effect: every object it changed back as the run
  /// found it. Refuses, changing nothing, when one of them changed since.
  RevertResult Undo();
  /// Does again the first run undone, as it was done.
  RevertResult Redo();
  /// Forgets the runs undone: they can no longer be redone (a run the user
  /// chose not to keep).
  void ForgetUndone() { m_history.resize(m_depth); }
  /// The sources and logical columns the runs in effect changed.
  std::set<VoidID> ChangedObjects() const;

  /// Saves atomically (the store's save: temporary file, sync, rename)
  /// after the checks every front end shares: another spelling of the open
  /// file is that file; a device, FIFO, socket or directory is never
  /// written; a read-only file only when `m_ask` says so; the target's lock
  /// held over the checks and the save; what interrupted saves left beside
  /// it removed; FILE.bak kept when asked. Records the outcome in the
  /// report; the history of runs is then cleared.
  SaveResult Save(const SaveOptions& options);
  /// Begins the save to `target` that will follow the runs to come (a
  /// command line that saves once its run is done): the file as loaded is
  /// copied into a new unnamed file beside the target meanwhile, and Save to
  /// `target` keeps the beginning that stayed the same
  /// (RepositoryFile::BeginSave). Without a save it comes to nothing.
  void BeginSave(const std::string& target);
  /// The text the repository would be saved as now.
  std::string CurrentText() const;
  /// The hunks of the unified diff of the file as loaded against what the
  /// job would save now (OpenOptions::m_keepForDiff). When the job kept the
  /// file's layout the diff is made from the spans a save would copy and the
  /// items it renders, reading the file only around the differences; else
  /// from the file's bytes kept at opening. A file that changed since it was
  /// loaded, or cannot be read, throws std::runtime_error: the diff would be
  /// of another file.
  std::string DiffHunks(const DiffOptions& options) const;

  /// Puts back what `report` says a replacement changed, if each changed
  /// thing still is as the report says it was left; otherwise changes
  /// nothing and names what changed since.
  RevertResult Revert(const Report& report);

  /// Runs every step of `plan` on the repository, each DoReplaceWizard
  /// under the request driver, on what the steps before left, and fills
  /// `report` (all but plan, dry run and save). All or nothing: the first
  /// step that does not apply as asked (PlanStepRefusal) stops the plan and
  /// every object the steps changed is put back as the plan found it. A plan
  /// that applied is one run of the history, undone and redone as one.
  void RunPlan(const Plan& plan, const PlanRunOptions& options, PlanReport& report);
  /// Undoes a whole plan from its steps' reports (RevertReplacementPlan).
  RevertResult RevertPlan(const std::vector<Report>& steps);

  /// Lets go of the repository without freeing it, for a process that ends
  /// right after (see LetGo).
  void Abandon();

private:
  EditingJob() = default;
  // Device, inode, size and modification time: another's save changes them.
  struct FileStamp {
    unsigned long long m_device = 0, m_inode = 0, m_size = 0;
    long long m_mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::string& path);
  SaveResult SaveLocked(const std::string& target, const ResolvedFile& into,
                        const SaveOptions& options);

  std::string m_file;
  ResolvedFile m_resolved; ///< m_file, resolved when opened: what is saved to
  std::string m_original;
  bool m_keptText = false;
  OpenOptions m_options;
  FileLock m_lock;
  FileLock m_targetLock;
  std::string m_targetLocked;
  ResolvedFile m_targetResolved;
  FileStamp m_stamp;
  std::vector<std::string> m_removedLeftovers;
  std::vector<std::string> m_leftAlone;
  std::unique_ptr<ACRepository> m_repository;
  std::unique_ptr<EarlySave> m_early; ///< a save begun early (BeginSave)
  Report m_report;
  RevertResult m_putBack;
  std::vector<AppliedRun> m_history;
  size_t m_depth = 0;
  bool m_reverted = false; ///< a Revert changed the repository since the last save
};

#endif

#ifndef APP_JOBSESSION_H
#define APP_JOBSESSION_H

// The editing job's own driver of one wizard run; only the job uses it.

#include "app/EditingJob.h"
#include "app/RefusalExplainer.h"
#include "app/RunChanges.h"
#include "host/rules/ProblemWatch.h"
#include "platform/CWnd.h"
#include "wizard/CReplaceWizard.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

/// The progress of `step` as `factory` shows it; null without a factory.
std::unique_ptr<StepProgress> StartStep(const ProgressFactory& factory, const std::string& step,
                                        uint64_t total, uint64_t fileBytes);

/// The job's own driver for one wizard run: installed around the driver the
/// factory made, it hands everything on to it and records, with the page or
/// phase it came from, every dialog, message box, beep, editor and status
/// text; it watches the repository's edits for what the apply step changed.
class JobSession : public UiDriver, public WizardRun, public ChangeListener, public WindowObserver {
public:
  JobSession(ACRepository& repository, const ProgressFactory& progress, uint64_t fileBytes)
      : m_repository(repository), m_progress(progress), m_fileBytes(fileBytes),
        m_watch(repository) {}

  /// Runs the wizard, fills the run's part of `report` (everything but
  /// command, file, dry run and save) and returns what the run changed.
  RunChanges Run(const DriverFactory& factory, Report& report);
  /// Tells `listener` every edit of the run as well (a plan's watch over
  /// all its steps).
  void AlsoTell(ChangeListener* listener) { m_alsoTell = listener; }

  // UiDriver
  void RunModal(CDialog& dialog) override;
  int MessageBox(const CString& text, const CString& caption, UINT type) override;
  void Beep(UINT type) override;
  void WaitCursorChanged(int depth) override { m_inner->WaitCursorChanged(depth); }
  void EditorOpened(const CString& what) override { m_inner->EditorOpened(what); }
  void DialogEnded(CDialog& dialog) override { m_inner->DialogEnded(dialog); }

  // WizardRun
  ACRepository& Repository() override { return m_repository; }
  CReplaceWizard* Wizard() override { return m_ended ? nullptr : m_wizard; }
  const RefusalExplainer& Explainer() override { return *m_explainer; }
  std::string Phase() const override;
  void Refuse(std::string reason) override;

  // ChangeListener
  void OnChange(ARpObject& object, Change change) override;
  // WindowObserver
  void OnWindowEvent(const WindowEvent& event) override;

private:
  void Observe();
  void Fill(Report& report);
  void FillChanges(Report& report);

  ACRepository& m_repository;
  const ProgressFactory& m_progress;
  uint64_t m_fileBytes;
  std::unique_ptr<UiDriver> m_inner;
  std::unique_ptr<StepProgress> m_step;
  int m_depth = 0;
  CReplaceWizard* m_wizard = nullptr;
  std::optional<RefusalExplainer> m_explainer;
  bool m_ended = false;
  bool m_endedWithOk = false;
  std::string m_phase = "start";

  bool m_refused = false;
  std::string m_refusedBy;
  std::string m_reason;
  bool m_failed = false;

  // The wizard's state, as last seen.
  ReplaceWizardDataMode m_mode = ColumnMode;
  Ref<ARpObject> m_replace;
  Ref<ARpObject> m_replaceWith;
  ObjectVector m_containing, m_available, m_broken, m_chosen;
  ColumnReplacementMap m_map;
  std::string m_finishText;

  std::vector<ReportMessage> m_messages;
  std::vector<ReportBeep> m_beeps;
  std::vector<ReportEditor> m_editors;
  std::vector<ReportStatus> m_statusTexts;

  // What the edits touched, as they found it.
  RunChanges m_changes;
  // The problems of the logical tables the edits touch, from before.
  ChangeListener* m_alsoTell = nullptr;
  ProblemWatch m_watch;
};

#endif

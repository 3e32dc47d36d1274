#ifndef DESKTOP_MAINWINDOW_H
#define DESKTOP_MAINWINDOW_H

// The code generator for Qt's signals cannot read the standard library's
// newer headers; it needs none of the project's.
#ifndef Q_MOC_RUN
#include "app/EditingJob.h"
#include "app/PlanRun.h"
#include "desktop/JobOpening.h"
#include "desktop/ReportHtml.h"
#include "platform/UiDriver.h"
#endif

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ACRepository;
class PropertiesView;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QSplitter;
class QTimer;
class UsesPanel;
class QTextBrowser;
class QTreeView;
class QPushButton;
class RepositoryTreeModel;

/// The host's main window: the repository file open in it as two trees
/// (business models, physical layer) read lazily, the properties of the
/// selected object, the File, Edit, Tools and Help menus, and after a replacement
/// its report with the changed sources marked and an offer to undo it until
/// the file is saved. The editing job is its document: opening, saving, the
/// modified state and undo are the job's, as for the command line.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  using Loader = EditingJob::Reader;
  /// Makes the UI driver that shows the wizard's dialogs over `parent`.
  using DialogDriverFactory = std::function<std::unique_ptr<UiDriver>(QWidget* parent)>;
  /// Asks the user or tells them something: a message box by default.
  using Asker = std::function<QMessageBox::StandardButton(
      QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)>;
  /// Asks for a file name to open (save: to save as); empty: none chosen.
  using FileChooser = std::function<QString(bool save)>;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  /// Opens `path`, asking first about unsaved changes. Shows a cancellable
  /// progress dialog while the file loads on another thread; a cancelled or
  /// failed load leaves the window as it was. Returns whether it opened.
  bool OpenFile(const QString& path);
  /// Opens the file of a load already under way (begun before the window,
  /// so that the two start together); the rest as OpenFile.
  bool OpenStarted(std::unique_ptr<JobOpening> opening);
  /// The progress dialog of opening `path` over `parent`, wide enough for
  /// its title in a title bar (the buttons there included) and its text.
  static std::unique_ptr<QProgressDialog> OpeningProgress(const QString& path, QWidget* parent);
  /// Saves over the open file through the job (EditingJob::Save: the
  /// command line's checks, lock, clean-up and backup), asking about a
  /// read-only file and about a file changed on disk since it was read.
  /// Returns whether it saved.
  bool Save();
  bool SaveAs(const QString& path);
  /// Reads the open file again, asking first about unsaved changes.
  bool Reload();
  /// Runs the replace wizard through the editing job under the driver of
  /// the factory, then shows its report, marks what it changed and offers
  /// to undo it (the job's revert). A run whose apply step reported a
  /// failure is reverted at once.
  void RunReplaceWizard();
  /// The same under the driver `factory` makes (tests, screenshots).
  void RunReplaceWizardWith(const DriverFactory& factory);
  /// Undoes the last replacement not yet undone or saved (the job's Undo).
  bool UndoReplacement();
  /// Does again the last replacement undone (the job's Redo).
  bool RedoReplacement();
  /// Opens the wizard with `object` (a physical table or column) chosen on
  /// its object page, in its mode, by the same user actions on the page as
  /// a person's selections; the rest is left to the user.
  void ReplaceObject(const ARpObject& object);
  /// Lists in the Uses panel the sources that use `object`.
  void ShowUsesOf(const ARpObject& object);
  /// The context menu of the item `index` of `tree`: Properties, and for a
  /// physical table or column Show Uses and Replace...; null without an
  /// object there. The caller owns it.
  QMenu* ObjectMenu(QTreeView* tree, const QModelIndex& index);
  /// Applies what the filter boxes say now, without waiting for the pause
  /// after the last key press.
  void ApplyFilters();
  /// Tools > Apply Plan...: runs the plan file `path` through the job (one
  /// change, undone as one), each step told in the status bar as it starts,
  /// and shows the plan's report. A plan that cannot be read or does not fit
  /// the file is named in a message and changes nothing. Returns whether
  /// every step applied.
  bool ApplyPlan(const QString& path);
  /// File > Save Replacements as Plan...: writes the replacements in effect
  /// since the file was opened or saved as a plan file at `path`, for
  /// rpadmin apply on another copy of the file. Returns whether it wrote.
  bool SaveReplacementsAsPlan(const QString& path);
  /// The report of the last plan applied, when the last run was one.
  const PlanReport* LastPlanReport() const { return m_planReport.get(); }

  bool IsModified() const { return m_job && m_job->CanSave(); }
  const QString& FileName() const { return m_file; }
  /// The document: the job on the open file, or null.
  EditingJob* Job() const { return m_job.get(); }
  ACRepository* Repository() const { return m_job ? &m_job->Repository() : nullptr; }
  QTreeView* BusinessTree() const { return m_businessTree; }
  QTreeView* PhysicalTree() const { return m_physicalTree; }
  RepositoryTreeModel* BusinessModel() const { return m_businessModel; }
  RepositoryTreeModel* PhysicalModel() const { return m_physicalModel; }
  PropertiesView* Properties() const { return m_properties; }
  QDockWidget* ReportDock() const { return m_reportDock; }
  QTextBrowser* ReportView() const { return m_reportView; }
  QAction* UndoAction() const { return m_undoAction; }
  QAction* RedoAction() const { return m_redoAction; }
  QMenu* RecentMenu() const { return m_recentMenu; }
  QLineEdit* BusinessFilter() const { return m_businessFilter; }
  QLineEdit* PhysicalFilter() const { return m_physicalFilter; }
  QSplitter* Splitter() const { return m_splitter; }
  QDockWidget* UsesDock() const { return m_usesDock; }
  UsesPanel* Uses() const { return m_uses; }
  QAction* ApplyPlanAction() const { return m_applyPlanAction; }
  QAction* SavePlanAction() const { return m_savePlanAction; }
  QAction* ReplaceAction() const { return m_replaceAction; }
  /// File > Keep Backup When Saving: each save keeps the file before it as FILE.bak.
  QAction* BackupAction() const { return m_backupAction; }
  /// The report of the last replacement, when there was one.
  const Report* LastReport() const;

  /// How files are read (null: RepositoryFile::Load).
  void SetLoader(Loader loader) { m_loader = std::move(loader); }
  void SetDriverFactory(DialogDriverFactory factory);
  void SetAsker(Asker asker) { m_ask = std::move(asker); }
  void SetFileChooser(FileChooser chooser) { m_choose = std::move(chooser); }

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void BuildMenus();
  void BuildPanes();
  QWidget* BuildTreePane(QTreeView* tree, QLineEdit* filter, const QString& placeholder);
  void ApplyFilter(QTreeView* tree, QLineEdit* filter);
  void RestoreSettings();
  void SaveSettings();
  void UpdateRecentMenu();
  // The tree the user worked in last.
  QTreeView* CurrentTree() const;
  // Asks what to do with unsaved changes; true when the caller may go on.
  bool MayDiscardChanges();
  bool Load(const QString& path);
  bool SaveTo(const QString& path);
  void UpdateTitle();
  void UpdateActions();
  void ShowSelected(const QModelIndex& index);
  void ShowReport();
  void MarkChanges();
  void OpenEditor(const Ref<ARpObject>& object);
  /// Asks through the asker, else in a message box whose default and
  /// Escape button is `safe` when given (the answer that changes nothing).
  QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text,
                                  QMessageBox::StandardButtons buttons,
                                  QMessageBox::StandardButton safe = QMessageBox::NoButton);
  // Lists the errors an applied replacement added (docs/rules.md) and asks
  // whether to keep it; true when it adds none or the user keeps it.
  bool KeepNewProblems(const Report& report);
  // After an undo or redo of `run`: the conflicts in a message (`refused`,
  // its %1 the conflicts) when it was refused, else the run's report as
  // `state`, the marks, title and actions brought up to date.
  bool ShowHistoryStep(const EditingJob::AppliedRun& run, const RevertResult& result,
                       const QString& refused, ReplacementState state);

  // The document: the job on the open file.
  std::unique_ptr<EditingJob> m_job;
  QString m_file;
  // Whether the job ran the wizard, so that its report is a run's.
  bool m_ran = false;
  // What the report panel shows: the report of the run at this place of
  // the job's history, as done, undone or done again.
  ReplacementState m_shownState = ReplacementState::Done;
  std::optional<Report> m_shownReport;
  // The last run's report when it was a plan's.
  std::unique_ptr<PlanReport> m_planReport;

  Loader m_loader;
  DialogDriverFactory m_driverFactory;
  Asker m_ask;
  FileChooser m_choose;

  RepositoryTreeModel* m_businessModel;
  RepositoryTreeModel* m_physicalModel;
  QTreeView* m_businessTree;
  QTreeView* m_physicalTree;
  PropertiesView* m_properties;
  QDockWidget* m_reportDock;
  QTextBrowser* m_reportView;
  QPushButton* m_undoButton;
  QLabel* m_status;
  QAction* m_saveAction = nullptr;
  QAction* m_saveAsAction = nullptr;
  QAction* m_reloadAction = nullptr;
  QAction* m_replaceAction = nullptr;
  QAction* m_undoAction = nullptr;
  QAction* m_redoAction = nullptr;
  QMenu* m_recentMenu = nullptr;
  QSplitter* m_splitter = nullptr;
  QLineEdit* m_businessFilter = nullptr;
  QLineEdit* m_physicalFilter = nullptr;
  QTimer* m_filterTimer = nullptr;
  QTreeView* m_lastTree = nullptr;
  QDockWidget* m_usesDock = nullptr;
  UsesPanel* m_uses = nullptr;
  QAction* m_backupAction = nullptr;
  QAction* m_applyPlanAction = nullptr;
  QAction* m_savePlanAction = nullptr;
};

#endif

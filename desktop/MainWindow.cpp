#include "desktop/MainWindow.h"

#include "app/FileLock.h"
#include "app/SaveTarget.h"
#include "desktop/ObjectText.h"
#include "desktop/PropertiesView.h"
#include "desktop/QtUiDriver.h"
#include "desktop/ReportHtml.h"
#include "desktop/RepositoryLoad.h"
#include "desktop/RepositoryTreeModel.h"
#include "host/store/RepositoryFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <sys/stat.h>
#include <thread>

namespace {

QTreeView* MakeTree(RepositoryTreeModel* model, QWidget* parent) {
  auto* tree = new QTreeView(parent);
  tree->setModel(model);
  tree->setUniformRowHeights(true); // rows are not measured one by one
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->header()->setStretchLastSection(true);
  tree->header()->resizeSection(0, 280);
  return tree;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_businessModel(new RepositoryTreeModel(RepositoryTreeModel::Layer::Business, this)),
      m_physicalModel(new RepositoryTreeModel(RepositoryTreeModel::Layer::Physical, this)) {
  BuildPanes();
  BuildMenus();
  // The wizard's dialogs are real dialogs over this window; the editor it
  // opens is the properties dialog, through the repository's edit hook.
  m_driverFactory = [](QWidget* owner) { return std::make_unique<QtUiDriver>(owner); };
  UpdateTitle();
  UpdateActions();
  resize(1200, 760);
}

MainWindow::~MainWindow() {
  // The trees read the repository in place: they let go of it first.
  m_businessModel->SetRepository(nullptr);
  m_physicalModel->SetRepository(nullptr);
}

void MainWindow::BuildPanes() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  m_businessTree = MakeTree(m_businessModel, splitter);
  m_physicalTree = MakeTree(m_physicalModel, splitter);
  m_properties = new PropertiesView(splitter);
  splitter->addWidget(m_businessTree);
  splitter->addWidget(m_physicalTree);
  splitter->addWidget(m_properties);
  splitter->setSizes({400, 400, 400});
  setCentralWidget(splitter);

  for (QTreeView* tree : {m_businessTree, m_physicalTree}) {
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { ShowSelected(current); });
    connect(tree, &QTreeView::doubleClicked, this, [this, tree](const QModelIndex& index) {
      auto* model = static_cast<RepositoryTreeModel*>(tree->model());
      if (ARpObject* object = model->ObjectAt(index))
        OpenEditor(Ref<ARpObject>(object));
    });
  }

  m_reportDock = new QDockWidget(tr("Replacement report"), this);
  m_reportDock->setObjectName("ReportDock");
  auto* panel = new QWidget(m_reportDock);
  auto* layout = new QVBoxLayout(panel);
  m_reportView = new QTextBrowser(panel);
  layout->addWidget(m_reportView);
  auto* buttons = new QHBoxLayout;
  m_undoButton = new QPushButton(tr("&Undo this replacement"), panel);
  buttons->addStretch();
  buttons->addWidget(m_undoButton);
  layout->addLayout(buttons);
  m_reportDock->setWidget(panel);
  addDockWidget(Qt::BottomDockWidgetArea, m_reportDock);
  m_reportDock->hide();
  connect(m_undoButton, &QPushButton::clicked, this, [this] { UndoReplacement(); });

  m_status = new QLabel(this);
  statusBar()->addWidget(m_status, 1);
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open..."), this, [this] {
    const QString path =
        m_choose
            ? m_choose(false)
            : QFileDialog::getOpenFileName(this, tr("Open repository"), QFileInfo(m_file).path(),
                                           tr("Repository files (*.json);;All files (*)"));
    if (!path.isEmpty())
      OpenFile(path);
  });
  open->setShortcut(QKeySequence::Open);
  m_saveAction = file->addAction(tr("&Save"), this, [this] { Save(); });
  m_saveAction->setShortcut(QKeySequence::Save);
  m_saveAsAction = file->addAction(tr("Save &As..."), this, [this] {
    const QString path =
        m_choose ? m_choose(true)
                 : QFileDialog::getSaveFileName(this, tr("Save repository as"), m_file,
                                                tr("Repository files (*.json);;All files (*)"));
    if (!path.isEmpty())
      SaveAs(path);
  });
  m_saveAsAction->setShortcut(QKeySequence::SaveAs);
  m_reloadAction = file->addAction(tr("&Reload"), this, [this] { Reload(); });
  m_reloadAction->setShortcut(QKeySequence::Refresh);
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  QMenu* tools = menuBar()->addMenu(tr("&Tools"));
  m_replaceAction =
      tools->addAction(tr("&Replace Column or Table..."), this, [this] { RunReplaceWizard(); });
  m_undoAction = tools->addAction(tr("&Undo Replacement"), this, [this] { UndoReplacement(); });

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] {
    QMessageBox::about(this, tr("About rpadmin"),
                       tr("<b>rpadmin</b> %1<p>The replace wizard and its host: browse a "
                          "metadata repository and re-point logical table sources from one "
                          "physical column or table to another.</p>")
                           .arg(QApplication::applicationVersion()));
  });
}

void MainWindow::SetDriverFactory(DialogDriverFactory factory) {
  m_driverFactory = std::move(factory);
  UpdateActions();
}

const Report* MainWindow::LastReport() const {
  return m_replacements.empty() ? nullptr : &m_replacements.back().m_report;
}

QMessageBox::StandardButton MainWindow::Ask(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
  if (m_ask)
    return m_ask(icon, text, buttons);
  QMessageBox box(icon, tr("rpadmin"), text, buttons, this);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MainWindow::MayDiscardChanges() {
  if (!m_modified)
    return true;
  const auto answer =
      Ask(QMessageBox::Warning,
          tr("%1 has unsaved changes. Save them first?").arg(QFileInfo(m_file).fileName()),
          QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  if (answer == QMessageBox::Save)
    return Save();
  return answer == QMessageBox::Discard;
}

bool MainWindow::OpenFile(const QString& path) {
  if (!MayDiscardChanges())
    return false;
  return Load(path);
}

bool MainWindow::Reload() {
  if (m_file.isEmpty() || !MayDiscardChanges())
    return false;
  return Load(m_file);
}

bool MainWindow::Load(const QString& path) {
  return OpenStarted(std::make_unique<RepositoryLoad>(path.toStdString(), m_loader));
}

bool MainWindow::OpenStarted(std::unique_ptr<RepositoryLoad> load) {
  const QString path = QString::fromStdString(load->Path());
  const uint64_t size = load->FileBytes();
  QProgressDialog progress(tr("Loading %1...").arg(QFileInfo(path).fileName()), tr("Cancel"), 0,
                           1000, this);
  progress.setWindowTitle(tr("Opening repository"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setValue(0);

  QEventLoop loop;
  QTimer tick;
  connect(&tick, &QTimer::timeout, &loop, [&] {
    if (load->Finished()) {
      loop.quit();
      return;
    }
    if (progress.wasCanceled())
      load->Cancel();
    if (size > 0)
      progress.setValue(static_cast<int>(std::min<uint64_t>(999, load->BytesDone() * 1000 / size)));
  });
  connect(&progress, &QProgressDialog::canceled, &loop, [&] {
    load->Cancel();
    progress.setLabelText(tr("Cancelling..."));
  });
  tick.start(10);
  if (!load->Finished())
    loop.exec();
  std::unique_ptr<ACRepository> repository = load->Take();
  progress.hide();

  if (load->CancelRequested()) {
    statusBar()->showMessage(tr("Opening %1 was cancelled.").arg(path), 5000);
    return false;
  }
  if (!repository) {
    Ask(QMessageBox::Critical,
        tr("Cannot open %1:\n%2").arg(path, QString::fromStdString(load->Error())),
        QMessageBox::Ok);
    return false;
  }

  m_businessModel->SetRepository(nullptr);
  m_physicalModel->SetRepository(nullptr);
  m_properties->ShowObject(nullptr, nullptr);
  m_replacements.clear();
  m_reportView->clear();
  m_reportDock->hide();
  repository->SetEditHook([this](const Ref<ARpObject>& object) { OpenEditor(object); });
  m_job = EditingJob::Adopt(load->Path(), std::move(repository));
  m_businessModel->SetRepository(Repository());
  m_physicalModel->SetRepository(Repository());
  m_file = path;
  m_stamp = StampOf(path);
  m_status->setText(tr("%1 objects").arg(Repository()->GetObjectCount()));
  SetModified(false);
  UpdateActions();
  return true;
}

MainWindow::FileStamp MainWindow::StampOf(const QString& path) {
  struct stat st {};
  if (::stat(path.toStdString().c_str(), &st) != 0)
    return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool MainWindow::Save() {
  if (m_file.isEmpty())
    return false;
  return SaveTo(m_file);
}

bool MainWindow::SaveAs(const QString& path) {
  return SaveTo(path);
}

bool MainWindow::SaveTo(const QString& chosen) {
  if (!m_job)
    return false;
  // The command line's checks of the target: another spelling of the open
  // file is that file, a special file is never written, and a read-only
  // file is saved over, keeping its mode, only when the user says so.
  std::string file = chosen.toStdString();
  std::string error;
  const SaveTargetState state = CheckSaveTarget(m_file.toStdString(), file, error);
  const QString path = QString::fromStdString(file);
  if (state == SaveTargetState::NotAFile || state == SaveTargetState::CannotWrite) {
    Ask(QMessageBox::Critical, tr("Cannot save: %1").arg(QString::fromStdString(error)),
        QMessageBox::Ok);
    return false;
  }
  if (state == SaveTargetState::ReadOnly &&
      Ask(QMessageBox::Warning,
          tr("%1 is read-only. Save over it anyway? It keeps its permissions.").arg(path),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  // The same lock as the command line's writers, held over the check and
  // the save, so that no other save slips in between.
  FileLock lock;
  if (!lock.Acquire(file, true, LockWaitSeconds(), error)) {
    Ask(QMessageBox::Critical, tr("Cannot save %1: %2").arg(path, QString::fromStdString(error)),
        QMessageBox::Ok);
    return false;
  }
  if (path == m_file && StampOf(path) != m_stamp &&
      Ask(QMessageBox::Warning,
          tr("%1 was changed on disk since it was opened. Overwrite those changes?").arg(path),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  // Holding the lock, no save of the file is under way: temporary files
  // beside it are an interrupted save's.
  QStringList removed;
  for (const std::string& left : RemoveSaveLeftovers(file))
    removed << QString::fromStdString(left);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    RepositoryFile::Save(*Repository(), file);
  } catch (const RepositoryFileError& e) {
    QApplication::restoreOverrideCursor();
    Ask(QMessageBox::Critical, tr("Not saved: %1").arg(QString::fromUtf8(e.what())),
        QMessageBox::Ok);
    return false;
  }
  QApplication::restoreOverrideCursor();
  m_file = path;
  m_stamp = StampOf(path);
  // Saved replacements are no longer offered for undoing.
  m_replacements.clear();
  RenewJob();
  if (m_reportDock->isVisible())
    m_reportView->append(tr("<p><i>Saved to %1; the replacement can no longer be undone.</i></p>")
                             .arg(path.toHtmlEscaped()));
  SetModified(false);
  UpdateActions();
  if (removed.isEmpty())
    statusBar()->showMessage(tr("Saved %1").arg(path), 5000);
  else
    statusBar()->showMessage(tr("Saved %1; removed %2, left behind by an interrupted save")
                                 .arg(path, removed.join(", ")),
                             10000);
  return true;
}

void MainWindow::RunReplaceWizard() {
  if (!m_job || !m_driverFactory)
    return;
  RunReplaceWizardWith([this](WizardRun&) { return m_driverFactory(this); });
}

void MainWindow::RenewJob() {
  if (m_job)
    m_job = EditingJob::Adopt(m_file.toStdString(), m_job->Release());
}

namespace {

// The objects a report says were changed: its rewritten sources and the
// logical columns whose data type changed.
std::set<VoidID> ChangedIn(const ACRepository& repository, const Report& report) {
  std::set<VoidID> changed;
  auto add = [&](const ReportName& name) {
    std::vector<CString> parts;
    for (const std::string& part : name.m_parts)
      parts.push_back(CString::FromUtf8(part));
    if (const ARpObject* object = repository.FindByPath(parts))
      changed.insert(object->GetID());
  };
  for (const ReportSource& source : report.m_rewritten)
    add(source.m_source);
  for (const ReportDataType& type : report.m_dataTypes)
    add(type.m_column);
  return changed;
}

} // namespace

void MainWindow::RunReplaceWizardWith(const DriverFactory& factory) {
  if (!m_job)
    return;
  Replacement run;
  run.m_modifiedBefore = m_modified;
  run.m_report = m_job->RunWizard(factory, {});
  run.m_changed = ChangedIn(*Repository(), run.m_report);
  RenewJob();
  QString note;
  if (run.m_report.m_outcome == ReportOutcome::Failed && !run.m_changed.empty()) {
    // A half-applied replacement is never kept.
    const RevertResult revert = m_job->Revert(run.m_report);
    RenewJob();
    note = revert.m_done
               ? tr("The repository was put back as it was before the run.")
               : tr("The repository could not be put back as it was: %1")
                     .arg(QString::fromStdString(
                         revert.m_conflicts.empty() ? std::string() : revert.m_conflicts.front()));
    run.m_changed.clear();
  } else if (run.m_report.m_outcome != ReportOutcome::Applied) {
    run.m_changed.clear();
  }
  const bool changed = !run.m_changed.empty();
  m_replacements.push_back(std::move(run));
  ShowReport();
  if (!note.isEmpty())
    m_reportView->append("<p><b>" + note.toHtmlEscaped() + "</b></p>");
  MarkChanges();
  if (changed)
    SetModified(true);
  UpdateActions();
}

bool MainWindow::UndoReplacement() {
  for (size_t i = m_replacements.size(); i-- > 0;) {
    Replacement& run = m_replacements[i];
    if (!run.Undoable())
      continue;
    const RevertResult revert = m_job->Revert(run.m_report);
    RenewJob();
    if (!revert.m_done) {
      QStringList conflicts;
      for (const std::string& conflict : revert.m_conflicts)
        conflicts << QString::fromStdString(conflict);
      Ask(QMessageBox::Warning,
          tr("The replacement cannot be undone; nothing was changed:\n%1")
              .arg(conflicts.join("\n")),
          QMessageBox::Ok);
      return false;
    }
    run.m_undone = true;
    // Undoing the only change since the file was read gives the file back.
    bool modified = run.m_modifiedBefore;
    for (size_t j = 0; j < i; ++j)
      modified = modified || m_replacements[j].Undoable();
    m_reportView->append(tr("<p><b>The replacement was undone.</b></p>"));
    MarkChanges();
    SetModified(modified);
    return true;
  }
  return false;
}

void MainWindow::ShowReport() {
  if (m_replacements.empty())
    return;
  m_reportView->setHtml(ReportPanelHtml(m_replacements.back().m_report));
  m_reportDock->show();
}

void MainWindow::MarkChanges() {
  std::set<VoidID> changed;
  for (const Replacement& run : m_replacements)
    if (run.Undoable())
      changed.insert(run.m_changed.begin(), run.m_changed.end());
  m_businessModel->SetChanged(changed);
  m_physicalModel->SetChanged(changed);
  // The first changed source comes into view.
  for (VoidID id : changed) {
    if (id.GetTypeID() != TypeCode::LogicalTableSource)
      continue;
    const QModelIndex index = m_businessModel->IndexOf(Repository()->GetGateway()->Find(id));
    if (index.isValid()) {
      m_businessTree->scrollTo(index);
      m_businessTree->setCurrentIndex(index);
    }
    break;
  }
  // The selected object may be one of those rewritten.
  if (QTreeView* tree = m_physicalTree->hasFocus() ? m_physicalTree : m_businessTree)
    ShowSelected(tree->currentIndex());
}

void MainWindow::ShowSelected(const QModelIndex& index) {
  auto* model = qobject_cast<const RepositoryTreeModel*>(index.model());
  m_properties->ShowObject(Repository(), model ? model->ObjectAt(index) : nullptr);
}

void MainWindow::OpenEditor(const Ref<ARpObject>& object) {
  if (!object || !m_job)
    return;
  QWidget* parent = QApplication::activeModalWidget();
  auto* dialog = new PropertiesDialog(*Repository(), *object, parent ? parent : this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void MainWindow::SetModified(bool modified) {
  m_modified = modified;
  UpdateTitle();
  UpdateActions();
}

void MainWindow::UpdateTitle() {
  const QString name = m_file.isEmpty() ? tr("no file") : QFileInfo(m_file).fileName();
  setWindowTitle(QString("%1%2 - rpadmin").arg(name, m_modified ? " *" : ""));
}

void MainWindow::UpdateActions() {
  const bool open = m_job != nullptr;
  if (m_saveAction) {
    m_saveAction->setEnabled(open);
    m_saveAsAction->setEnabled(open);
    m_reloadAction->setEnabled(open);
    m_replaceAction->setEnabled(open && m_driverFactory != nullptr);
  }
  bool undoable = false;
  for (const Replacement& run : m_replacements)
    undoable = undoable || run.Undoable();
  if (m_undoAction)
    m_undoAction->setEnabled(undoable);
  m_undoButton->setEnabled(undoable);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (MayDiscardChanges())
    event->accept();
  else
    event->ignore();
}

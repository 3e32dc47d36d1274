/*
 * Shows one repository at a time in two filterable trees with a properties pane, and lets the user
 * load, edit by wizard or plan, undo, redo and save it through an EditingJob. A load runs on the
 * thread of a JobOpening while a progress dialog waits here; the new job replaces the old one only
 * after it succeeded. Wizard runs, plans, undo and redo end in the same sequence: the report
 * panel, then MarkChanges, UpdateTitle and UpdateActions, so the trees, title and menus agree with
 * the job. The tree last worked in is shared state that decides where Find goes and which
 * selection is shown after a change. Panes are built before menus, and both before the first
 * UpdateActions, which touches widgets of both.
 */
#include "desktop/MainWindow.h"

#include "app/Command.h"
#include "app/ObjectUses.h"
#include "app/PlanFile.h"
#include "desktop/ObjectText.h"
#include "desktop/PropertiesView.h"
#include "desktop/QtUiDriver.h"
#include "desktop/ReportHtml.h"
#include "desktop/RepositoryTreeModel.h"
#include "desktop/UsesPanel.h"
#include "desktop/WindowSettings.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "platform/CDialog.h"
#include "platform/ScriptUiDriver.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

namespace {

// The RepositoryTreeModel is set on the view directly, with no proxy between them: BuildPanes,
// ApplyFilter and ObjectMenu static_cast the view's model back to that type.
QTreeView* MakeTree(RepositoryTreeModel* model, QWidget* parent) {
  auto* tree = new QTreeView(parent);
  tree->setModel(model);
  tree->setUniformRowHeights(true); // rows are not measured one by one
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->header()->setStretchLastSection(true);
  tree->header()->resizeSection(0, 280);
  // With this policy a right click arrives as customContextMenuRequested, which BuildPanes answers
  // with the object's menu.
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  return tree;
}

// More matches than this are listed, not all unfolded in the tree.
constexpr size_t kExpandedMatches = 300;

// The wizard's driver, with the object page's choices made first by user
// actions on its controls (the mode, then the object in its tree), as a
// person's selections would make them; everything else goes to `inner`.
class PreselectingDriver : public UiDriver {
public:
  // Takes over the inner driver. The actions are held until the wizard's dialog is run, since its
  // controls are needed to perform them.
  PreselectingDriver(std::unique_ptr<UiDriver> inner, std::vector<ScriptAction> actions)
      : m_inner(std::move(inner)), m_actions(std::move(actions)) {}
  // The choices are made before the inner driver gets the dialog, so by the time the user sees it
  // the mode and the object are set. Dialogs with another template pass straight through and do
  // not use up the choices.
  void RunModal(CDialog& dialog) override {
    if (!m_done && dialog.GetTemplateId() == IDD_REPLACE_WIZARD) {
      // Set before the actions run: a modal run that one of them started would find the choices
      // already made and go on to the inner driver.
      m_done = true;
      for (const ScriptAction& action : m_actions)
        ScriptUiDriver::Perform(dialog, action);
    }
    m_inner->RunModal(dialog);
  }
  int MessageBox(const CString& text, const CString& caption, UINT type) override {
    return m_inner->MessageBox(text, caption, type);
  }
  void Beep(UINT type) override { m_inner->Beep(type); }
  void WaitCursorChanged(int depth) override { m_inner->WaitCursorChanged(depth); }
  void EditorOpened(const CString& what) override { m_inner->EditorOpened(what); }
  void DialogEnded(CDialog& dialog) override { m_inner->DialogEnded(dialog); }

private:
  std::unique_ptr<UiDriver> m_inner;
  std::vector<ScriptAction> m_actions;
  // The choices are made once in a driver's life; ReplaceObject wraps a new driver each time the
  // job asks its factory for one.
  bool m_done = false;
};

// The names from the root down to the object itself, gathered by climbing the parents and putting
// each in front: for C in B in A the path grows as {C}, {B, C}, {A, B, C}. The tree selection in
// ReplaceObject is given this path.
std::vector<CString> PathOf(const ARpObject& object) {
  std::vector<CString> path;
  for (const ARpObject* at = &object; at; at = at->GetParent())
    path.insert(path.begin(), at->GetName());
  return path;
}

} // namespace

// The order matters: the docks must exist before RestoreSettings can put them back, and the undo
// button before UpdateActions enables or disables it.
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
  // A default size for the first start; RestoreSettings comes after it so that a geometry stored
  // earlier wins.
  PlaceWithinScreen(*this, QSize(1200, 760));
  RestoreSettings();
}

// The models are children of the window, so QObject deletes them only after the window's members,
// the job with its repository among them, are gone. Taking the repository from them here keeps
// them from holding on to freed objects in between.
MainWindow::~MainWindow() {
  // The application tells of focus changes while the children go, after
  // this destructor: the handler must not see a window half destroyed.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // The trees read the repository in place: they let go of it first.
  m_businessModel->SetRepository(nullptr);
  m_physicalModel->SetRepository(nullptr);
}

// Stacks a find box over its tree in a new pane of the splitter. Both widgets are made by the
// caller and pass to the pane, which deletes them with itself.
QWidget* MainWindow::BuildTreePane(QTreeView* tree, QLineEdit* filter, const QString& placeholder) {
  auto* pane = new QWidget(m_splitter);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  filter->setParent(pane);
  filter->setPlaceholderText(placeholder);
  filter->setClearButtonEnabled(true);
  filter->setAccessibleName(placeholder);
  layout->addWidget(filter);
  tree->setParent(pane);
  layout->addWidget(tree);
  // Typing filters after a pause; Enter goes to the first match, Escape
  // empties the box.
  connect(filter, &QLineEdit::textChanged, this, [this] { m_filterTimer->start(); });
  // Enter does not wait for the timer: the filter is applied at once, so the tree that gets the
  // focus already has its current item on the kept selection or the first match.
  connect(filter, &QLineEdit::returnPressed, this, [this, tree] {
    ApplyFilters();
    tree->setFocus();
  });
  auto* empty = new QAction(filter);
  empty->setShortcut(Qt::Key_Escape);
  // The shortcut works only while this box itself has the focus. With a window-wide context the
  // two boxes' Escape actions would be ambiguous and Qt would trigger neither.
  empty->setShortcutContext(Qt::WidgetShortcut);
  filter->addAction(empty);
  // Clearing changes the text, so the tree is unfiltered through the timer like after any other
  // typing.
  connect(empty, &QAction::triggered, filter, &QLineEdit::clear);
  return pane;
}

// The trees are made with their models already set, because the connections below need the
// selection models that setModel creates. Giving a view another model later would replace its
// selection model and lose the currentChanged connection.
void MainWindow::BuildPanes() {
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setObjectName("MainSplitter");
  m_filterTimer = new QTimer(this);
  m_filterTimer->setSingleShot(true);
  // Each change of text restarts the running timer: with keys at 0, 100 and 200 ms the filter is
  // applied once, at 400 ms.
  m_filterTimer->setInterval(200);
  connect(m_filterTimer, &QTimer::timeout, this, [this] { ApplyFilters(); });
  m_businessTree = MakeTree(m_businessModel, m_splitter);
  m_physicalTree = MakeTree(m_physicalModel, m_splitter);
  m_businessFilter = new QLineEdit(this);
  m_physicalFilter = new QLineEdit(this);
  m_splitter->addWidget(
      BuildTreePane(m_businessTree, m_businessFilter, tr("Find in the business models")));
  m_splitter->addWidget(
      BuildTreePane(m_physicalTree, m_physicalFilter, tr("Find in the physical layer")));
  m_properties = new PropertiesView(m_splitter);
  m_splitter->addWidget(m_properties);
  // Tab goes from each find box to its tree, then on to the next pane: set
  // once every pane is built, as each one built later changes the chain.
  setTabOrder(m_businessFilter, m_businessTree);
  setTabOrder(m_businessTree, m_physicalFilter);
  setTabOrder(m_physicalFilter, m_physicalTree);
  m_splitter->setSizes({400, 400, 400});
  setCentralWidget(m_splitter);
  // Set before anything can ask for it; from here on m_lastTree is one of the two trees and not
  // null.
  m_lastTree = m_businessTree;
  m_businessTree->setFocus();
  // The tree worked in last is the one a menu item acts on.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // A find box counts as its tree. Focus going anywhere else, such as the properties, a menu or
    // a dialog, leaves m_lastTree as it was.
    if (now == m_physicalTree || now == m_physicalFilter)
      m_lastTree = m_physicalTree;
    else if (now == m_businessTree || now == m_businessFilter)
      m_lastTree = m_businessTree;
  });

  for (QTreeView* tree : {m_businessTree, m_physicalTree}) {
    // Selecting in code counts as well as clicking: setCurrentIndex in MarkChanges or ApplyFilter
    // also comes through here and refreshes the properties.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, tree](const QModelIndex& current) {
              m_lastTree = tree;
              ShowSelected(current);
            });
    connect(tree, &QTreeView::doubleClicked, this, [this, tree](const QModelIndex& index) {
      auto* model = static_cast<RepositoryTreeModel*>(tree->model());
      if (ARpObject* object = model->ObjectAt(index))
        OpenEditor(Ref<ARpObject>(object));
    });
    // A right click on an item, or the menu key or Shift+F10 on the
    // current one.
    auto open = [this, tree](const QModelIndex& index, const QPoint& at) {
      // ObjectMenu makes the menu a child of the window. Owned here, it goes as soon as exec
      // returns, instead of staying until the window closes.
      std::unique_ptr<QMenu> menu(ObjectMenu(tree, index));
      if (!menu)
        return;
      const QRect rect = tree->visualRect(index);
      // The menu opens at the click when that lies in the item's row, else at the middle of the
      // row. The second case covers the menu key and a click on empty space, where the menu is the
      // current item's.
      menu->exec(tree->viewport()->mapToGlobal(rect.contains(at) ? at : rect.center()));
    };
    connect(tree, &QWidget::customContextMenuRequested, this, [tree, open](const QPoint& at) {
      // For a scroll area Qt gives this position in viewport coordinates, which is what indexAt,
      // visualRect and the mapping to the screen work in.
      const QModelIndex index = tree->indexAt(at);
      open(index.isValid() ? index : tree->currentIndex(), at);
    });
    auto* menuKey = new QAction(tr("Open the item's menu"), tree);
    menuKey->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WidgetShortcut);
    tree->addAction(menuKey);
    connect(menuKey, &QAction::triggered, this,
            [tree, open] { open(tree->currentIndex(), QPoint(-1, -1)); });
  }

  m_usesDock = new QDockWidget(tr("Uses"), this);
  // QMainWindow's saveState and restoreState know a dock by its object name; changing the name
  // would lose the user's stored layout for it.
  m_usesDock->setObjectName("UsesDock");
  m_uses = new UsesPanel(m_usesDock);
  m_usesDock->setWidget(m_uses);
  addDockWidget(Qt::BottomDockWidgetArea, m_usesDock);
  m_usesDock->hide();
  connect(m_uses, &UsesPanel::SourceActivated, this, [this](const ALogicalTableSource* source) {
    // A filter that hides the source gives way.
    QModelIndex index = m_businessModel->IndexOf(source);
    if (!index.isValid() && !m_businessFilter->text().isEmpty()) {
      m_businessFilter->clear();
      // Clearing the box only starts the timer, so the filter is applied here directly; without
      // this the lookup on the next line would still run on the filtered tree.
      ApplyFilters();
      index = m_businessModel->IndexOf(source);
    }
    // A source that is not found even without a filter leaves the tree and its selection alone.
    if (!index.isValid())
      return;
    m_businessTree->scrollTo(index);
    m_businessTree->setCurrentIndex(index);
    m_businessTree->setFocus();
  });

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

  // The lasting text of the status bar, such as the object count. Messages from showMessage cover
  // it for their time, and it comes back afterwards.
  m_status = new QLabel(this);
  statusBar()->addWidget(m_status, 1);
}

// Actions whose state changes are kept in members for UpdateActions; the others stay enabled.
// Where m_choose is set it stands in for the file dialogs, called with true for a path to write
// and false for one to read, and an empty path from either means that nothing is done.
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
  m_recentMenu = file->addMenu(tr("Open &Recent"));
  // Fills the submenu from the stored list now; later calls follow each load and the clearing of
  // the list.
  UpdateRecentMenu();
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
  m_savePlanAction = file->addAction(tr("Save Replacements as &Plan..."), this, [this] {
    const QString path =
        m_choose ? m_choose(true)
                 : QFileDialog::getSaveFileName(this, tr("Save replacements as plan"),
                                                QFileInfo(m_file).path(),
                                                tr("Plan files (*.json);;All files (*)"));
    if (!path.isEmpty())
      SaveReplacementsAsPlan(path);
  });
  m_reloadAction = file->addAction(tr("Re&load"), this, [this] { Reload(); });
  m_reloadAction->setShortcut(QKeySequence::Refresh);
  file->addSeparator();
  // SaveTo reads the check mark at each save. It starts unchecked, and SaveSettings does not store
  // it.
  m_backupAction = file->addAction(tr("Keep &Backup When Saving"));
  m_backupAction->setCheckable(true);
  m_backupAction->setToolTip(tr("Each save keeps the file before it as FILE.bak"));
  file->addSeparator();
  // Quitting goes through close() and so through closeEvent, which asks about unsaved changes and
  // can refuse.
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  m_undoAction = edit->addAction(tr("&Undo Replacement"), this, [this] { UndoReplacement(); });
  m_undoAction->setShortcut(QKeySequence::Undo);
  m_redoAction = edit->addAction(tr("&Redo Replacement"), this, [this] { RedoReplacement(); });
  m_redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  edit->addSeparator();
  QAction* find = edit->addAction(tr("&Find"), this, [this] {
    QLineEdit* filter = CurrentTree() == m_physicalTree ? m_physicalFilter : m_businessFilter;
    filter->setFocus();
    filter->selectAll();
  });
  find->setShortcut(QKeySequence::Find);

  QMenu* tools = menuBar()->addMenu(tr("&Tools"));
  m_replaceAction =
      tools->addAction(tr("&Replace Column or Table..."), this, [this] { RunReplaceWizard(); });
  m_applyPlanAction = tools->addAction(tr("Apply &Plan..."), this, [this] {
    const QString path =
        m_choose ? m_choose(false)
                 : QFileDialog::getOpenFileName(this, tr("Apply plan"), QFileInfo(m_file).path(),
                                                tr("Plan files (*.json);;All files (*)"));
    if (!path.isEmpty())
      ApplyPlan(path);
  });

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] {
    QMessageBox::about(this, tr("About rpadmin"),
                       tr("<b>rpadmin</b> %1<p>The replace wizard and its host: browse a "
                          "metadata repository and re-point logical table sources from one "
                          "physical column or table to another.</p>")
                           .arg(QApplication::applicationVersion()));
  });
}

// The new factory serves the wizard runs that start from now on. An empty one turns the wizard
// off: UpdateActions disables its menu item and the run methods return at once.
void MainWindow::SetDriverFactory(DialogDriverFactory factory) {
  m_driverFactory = std::move(factory);
  UpdateActions();
}

// Null until the wizard has run on the present job, and again after ApplyPlan, which clears m_ran.
// The pointer leads into the job, whose next run changes the report, so whoever needs it beyond
// that makes a copy.
const Report* MainWindow::LastReport() const {
  return m_job && m_ran ? &m_job->GetReport() : nullptr;
}

// The window's questions and error messages go through here, so setting m_ask answers them without
// a box on screen. The `safe` button, when given, is what both Enter and Escape press; m_ask is
// not told of it.
QMessageBox::StandardButton MainWindow::Ask(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton safe) {
  if (m_ask)
    return m_ask(icon, text, buttons);
  QMessageBox box(icon, tr("rpadmin"), text, buttons, this);
  if (safe != QMessageBox::NoButton) {
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// True when the caller may go on and drop the present state: nothing was modified, the save
// succeeded, or the user chose Discard. A save that fails or is declined counts as Cancel, so the
// changes stay in the window.
bool MainWindow::MayDiscardChanges() {
  if (!IsModified())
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

// False without a file, when the user keeps the changes, or when the load fails; in each case the
// present job stays.
bool MainWindow::Reload() {
  if (m_file.isEmpty())
    return false;
  // A reload reads the file as it is on disk: saving first would not keep
  // the changes either, so the only question is whether to throw them away.
  if (IsModified() && Ask(QMessageBox::Warning,
                          tr("Reloading %1 discards its unsaved changes. Discard them?")
                              .arg(QFileInfo(m_file).fileName()),
                          QMessageBox::Discard | QMessageBox::Cancel) != QMessageBox::Discard)
    return false;
  return Load(m_file);
}

// Asks nothing about unsaved changes: OpenFile and Reload do that before they call it.
bool MainWindow::Load(const QString& path) {
  return OpenStarted(std::make_unique<JobOpening>(path.toStdString(), m_loader));
}

// The range is 0 to 1000, so the bar moves in thousandths of the file.
std::unique_ptr<QProgressDialog> MainWindow::OpeningProgress(const QString& path, QWidget* parent) {
  auto progress = std::make_unique<QProgressDialog>(
      tr("Loading %1...").arg(QFileInfo(path).fileName()), tr("Cancel"), 0, 1000, parent);
  progress->setWindowTitle(tr("Opening repository"));
  // The dialog is as wide as its text only, and a title bar cut the title
  // short: room for the title as many title bars draw it (bold), and for
  // the bar's icon and three buttons.
  QFont bold = progress->font();
  bold.setBold(true);
  const int bar =
      progress->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, progress.get());
  // Four title bar heights stand for the icon and the three buttons. A title 140 pixels wide with
  // a bar of 24 asks for 140 + 96 = 236 pixels, which wins over a size hint of 200.
  const int title = QFontMetrics(bold).horizontalAdvance(progress->windowTitle()) + 4 * bar;
  progress->setMinimumWidth(std::max(progress->sizeHint().width(), title));
  return progress;
}

// Waits for the opening with the event loop running, then swaps the window over to the new job. A
// cancelled or failed opening returns before the swap, so the repository shown until then stays
// with its changes, report and undo history.
bool MainWindow::OpenStarted(std::unique_ptr<JobOpening> opening) {
  const QString path = QString::fromStdString(opening->Path());
  const uint64_t size = opening->FileBytes();
  OpenError error;
  std::unique_ptr<EditingJob> job;
  {
    // The dialog lives in this scope only: it is gone before any message
    // box below, and so is the timer that would show it late.
    const std::unique_ptr<QProgressDialog> dialog = OpeningProgress(path, this);
    QProgressDialog& progress = *dialog;
    progress.setWindowModality(Qt::WindowModal);
    // An opening that ends within 300 ms shows no dialog at all.
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    QEventLoop loop;
    // The opening tells its progress and its end on its own thread; each is
    // handed to this one as a queued call, so nothing polls.
    std::atomic<int> posted{0};
    // These callbacks run on the opening's thread and hold references to locals of this scope.
    // That works because Take below joins the thread before any of them goes; leaving the scope
    // without Take would break it.
    opening->Observe(
        [&](uint64_t done) {
          // An empty file, or one whose size could not be read, gives no progress, and the
          // division below needs a size other than zero.
          if (size == 0)
            return;
          // For 50,000,000 of 200,000,000 bytes this is 250. The end of the file would give 1000
          // and is held at 999, so the bar is not full while the opening is still at work.
          const int permille = static_cast<int>(std::min<uint64_t>(999, done * 1000 / size));
          // A report that leaves the thousandth unchanged is dropped here, so many small reads do
          // not flood this thread's event queue.
          if (posted.exchange(permille) == permille)
            return;
          // The dialog is the receiver of the queued call, so Qt discards calls still waiting when
          // it is destroyed, and the reference inside is not used after that.
          QMetaObject::invokeMethod(
              &progress,
              [&progress, permille] {
                // A call posted before the user pressed Cancel may run after it; it must not move
                // the bar again.
                if (!progress.wasCanceled())
                  progress.setValue(permille);
              },
              Qt::QueuedConnection);
        },
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    connect(&progress, &QProgressDialog::canceled, &loop, [&] {
      // This only sets a flag, which the opening sees at its next progress report. The loop keeps
      // running until the opening says it is over.
      opening->Cancel();
      progress.setLabelText(tr("Cancelling..."));
    });
    // An opening that is over by now needs no loop, and its quit may already have been handed out.
    // One that ends between this test and exec posts its quit to the event queue, where the loop
    // finds it once it runs, so the end cannot be missed.
    if (!opening->Finished())
      loop.exec();
    // A job that was finished just as the user cancelled is dropped too: Take then reports
    // Cancelled, which is handled below without an error box.
    job = opening->Take(error);
    // The callbacks refer to the loop and the dialog, which end with this scope, so the opening
    // must not keep them.
    opening->Observe({}, {});
  }

  if (error.m_kind == OpenError::Kind::Cancelled) {
    statusBar()->showMessage(tr("Opening %1 was cancelled.").arg(path), 5000);
    return false;
  }
  if (!job) {
    Ask(QMessageBox::Critical,
        tr("Cannot open %1:\n%2").arg(path, QString::fromStdString(error.m_message)),
        QMessageBox::Ok);
    return false;
  }

  // The trees and the properties let go of the old repository before m_job is replaced, as the
  // assignment destroys the old job.
  m_businessModel->SetRepository(nullptr);
  m_physicalModel->SetRepository(nullptr);
  m_properties->ShowObject(nullptr, nullptr);
  m_reportView->clear();
  m_reportDock->hide();
  job->Repository().SetEditHook([this](const Ref<ARpObject>& object) { OpenEditor(object); });
  m_job = std::move(job);
  // The new job has had no wizard run, so LastReport must not offer its report.
  m_ran = false;
  m_planReport.reset();
  m_businessModel->SetRepository(Repository());
  m_physicalModel->SetRepository(Repository());
  m_file = path;
  m_shownReport.reset();
  m_uses->ShowUses(nullptr, nullptr);
  m_usesDock->hide();
  for (QLineEdit* filter : {m_businessFilter, m_physicalFilter}) {
    // Cleared without signals, so that emptying the boxes does not start the filter timer; one
    // already started by typing is stopped after the loop.
    const QSignalBlocker quiet(filter);
    filter->clear();
  }
  m_filterTimer->stop();
  // Reached only by a file that did open, so failed and cancelled paths do not enter the recent
  // list.
  WindowSettings::AddRecentFile(path);
  UpdateRecentMenu();
  m_status->setText(tr("%1 objects").arg(Repository()->GetObjectCount()));
  UpdateTitle();
  UpdateActions();
  return true;
}

// There is no file to save to before the first successful load, and then this is false.
bool MainWindow::Save() {
  if (m_file.isEmpty())
    return false;
  return SaveTo(m_file);
}

bool MainWindow::SaveAs(const QString& path) {
  return SaveTo(path);
}

// True only when the file was written; MayDiscardChanges relies on this before it lets changes go.
// The other outcomes keep the job, m_file and the title as they were, and tell the user why,
// except when the user declined.
bool MainWindow::SaveTo(const QString& chosen) {
  if (!m_job)
    return false;
  EditingJob::SaveOptions options;
  options.m_target = chosen.toStdString();
  options.m_backup = m_backupAction->isChecked();
  // A successful save makes the target the job's own file, so after Save As later saves go there
  // too; m_file takes the name from the job below.
  options.m_becomesFile = true;
  options.m_ask = [this](SaveQuestion question, const std::string& target) {
    const QString path = QString::fromStdString(target);
    const QString text =
        question == SaveQuestion::ReadOnly
            ? tr("%1 is read-only. Save over it anyway? It keeps its permissions.").arg(path)
            : tr("%1 was changed on disk since it was opened. Overwrite those changes?").arg(path);
    // The question comes up in the middle of the save, under the wait cursor. Override cursors
    // form a stack, so this restore and the set after the answer must stay paired, or the restore
    // after Save would leave the wrong cursor.
    QApplication::restoreOverrideCursor();
    // Enter and Escape answer No: overwriting another writer's change, or
    // a read-only file, takes a deliberate Yes.
    const bool yes = Ask(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No) == QMessageBox::Yes;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return yes;
  };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const SaveResult saved = m_job->Save(options);
  QApplication::restoreOverrideCursor();
  const QString path = QString::fromStdString(m_job->GetReport().m_savedTo);
  const QString error = QString::fromStdString(saved.m_error);
  switch (saved.m_kind) {
  case SaveResult::Kind::Saved:
    break;
  // The user answered No to the question above, so there is nothing more to tell.
  case SaveResult::Kind::Declined:
    return false;
  case SaveResult::Kind::NotAFile:
  case SaveResult::Kind::CannotWrite:
    Ask(QMessageBox::Critical, tr("Cannot save: %1").arg(error), QMessageBox::Ok);
    return false;
  case SaveResult::Kind::Locked:
    Ask(QMessageBox::Critical, tr("Cannot save %1: %2").arg(chosen, error), QMessageBox::Ok);
    return false;
  case SaveResult::Kind::Failed:
    Ask(QMessageBox::Critical, tr("Not saved: %1").arg(error), QMessageBox::Ok);
    return false;
  }
  m_file = QString::fromStdString(m_job->File());
  if (m_reportDock->isVisible())
    m_reportView->append(tr("<p><i>Saved to %1; the replacement can no longer be undone.</i></p>")
                             .arg(path.toHtmlEscaped()));
  MarkChanges();
  UpdateTitle();
  UpdateActions();
  QStringList removed;
  for (const std::string& left : saved.m_removed)
    removed << QString::fromStdString(left);
  QString message = tr("Saved %1").arg(path);
  if (!m_job->GetReport().m_backup.empty())
    message += tr(", keeping %1").arg(QString::fromStdString(m_job->GetReport().m_backup));
  if (!removed.isEmpty())
    message += tr("; removed %1, left behind by an interrupted save").arg(removed.join(", "));
  QStringList alone;
  for (const std::string& kept : saved.m_leftAlone)
    alone << QString::fromStdString(kept);
  if (!alone.isEmpty())
    message += tr("; left %1 alone: it looks like an interrupted save's, but is not provably "
                  "this program's")
                   .arg(alone.join(", "));
  // A message that names files removed or left alone is longer and stays for 10 seconds instead of
  // 5.
  statusBar()->showMessage(message, removed.isEmpty() && alone.isEmpty() ? 5000 : 10000);
  return true;
}

// The plain run from the menu: the job asks for the driver when it needs it, and gets one whose
// dialogs belong to this window.
void MainWindow::RunReplaceWizard() {
  if (!m_job || !m_driverFactory)
    return;
  RunReplaceWizardWith([this](WizardRun&) { return m_driverFactory(this); });
}

// Runs the wizard and settles what becomes of the result. A cancelled run keeps the panel, a
// failed one is put back by the job, and an applied one that adds errors is kept only if the user
// agrees. The driver comes from `factory`, so ReplaceObject can use the same path with its choices
// made beforehand.
void MainWindow::RunReplaceWizardWith(const DriverFactory& factory) {
  if (!m_job)
    return;
  EditingJob::RunOptions options;
  // A half-applied replacement is never kept.
  options.m_putBackFailure = true;
  // What the panel shows, kept should the run be cancelled: the job's
  // report is then the cancelled run's.
  std::optional<Report> shown = m_shownReport;
  // Copied before the run, because LastReport points at the job's report and RunWizard is about to
  // change it.
  if (!shown && LastReport())
    shown = *LastReport();
  const Report& report = m_job->RunWizard(factory, options);
  m_ran = true;
  if (report.m_outcome == ReportOutcome::Cancelled) {
    // Nothing changed: the panel keeps the last real report (or stays
    // hidden), and the status bar says so.
    if (shown && !m_shownReport)
      m_shownState = ReplacementState::Done;
    // Held here, the earlier report is what ShowReport finds first on a palette change, before the
    // job's report of the cancelled run. One copied from LastReport was shown as Done; one that
    // was already here keeps its Undone or Redone state.
    m_shownReport = shown;
    statusBar()->showMessage(tr("Cancelled: nothing was changed."), 5000);
    UpdateActions();
    return;
  }
  // With no report held, ShowReport falls back to LastReport, the run that has just ended.
  m_shownReport.reset();
  m_planReport.reset();
  QString note;
  // Tells how the put-back of a failed run went. When it was not done, the note quotes only the
  // first conflict; a failure with neither result gets no note.
  const RevertResult& putBack = m_job->PutBack();
  if (report.m_outcome == ReportOutcome::Failed && putBack.m_done)
    note = tr("The repository was put back as it was before the run.");
  else if (report.m_outcome == ReportOutcome::Failed && !putBack.m_conflicts.empty())
    note = tr("The repository could not be put back as it was: %1")
               .arg(QString::fromStdString(putBack.m_conflicts.front()));
  else if (report.m_outcome == ReportOutcome::Applied && !KeepNewProblems(report)) {
    // The user did not want the new errors: the run is taken back through the history like any
    // other undo, which can be refused with conflicts as well.
    const RevertResult undo = m_job->Undo();
    if (undo.m_done)
      m_job->ForgetUndone(); // not kept: not to be redone either
    note = undo.m_done
               ? tr("The replacement was not kept; the repository is as it was before.")
               : tr("The replacement could not be taken back: %1")
                     .arg(QString::fromStdString(
                         undo.m_conflicts.empty() ? std::string() : undo.m_conflicts.front()));
  }
  // Comes before the note, since it replaces the panel's whole content and the note is appended to
  // it.
  ShowReport();
  // Conflict texts can carry any characters; escaped, they show as text and are not read as
  // markup.
  if (!note.isEmpty())
    m_reportView->append("<p><b>" + note.toHtmlEscaped() + "</b></p>");
  MarkChanges();
  UpdateTitle();
  UpdateActions();
}

// Only problems of severity "error" lead to a question; a run that adds just warnings is kept
// without one. Each error is listed as its rule, a colon and its message.
bool MainWindow::KeepNewProblems(const Report& report) {
  QStringList errors;
  for (const ReportProblem& problem : report.m_newProblems)
    if (problem.m_severity == "error")
      errors << QString::fromStdString(problem.m_rule + ": " + problem.m_message);
  if (errors.isEmpty())
    return true;
  const QString text =
      (errors.size() == 1
           ? tr("The replacement adds 1 new error to the repository:")
           : tr("The replacement adds %1 new errors to the repository:").arg(errors.size())) +
      "\n\n" + errors.join("\n\n") + "\n\n" +
      tr("Keep the replacement? Kept, it can still be undone.");
  return Ask(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The history holds the runs in force first and the undone ones after them, with UndoDepth() as
// the border. With three runs of which one is undone the depth is 2: undo takes index 1, redo
// takes index 2.
bool MainWindow::UndoReplacement() {
  if (!m_job || !m_job->CanUndo())
    return false;
  // Looked up before Undo, while UndoDepth() still counts this run.
  const EditingJob::AppliedRun& run = m_job->History()[m_job->UndoDepth() - 1];
  const RevertResult undo = m_job->Undo();
  return ShowHistoryStep(run, undo,
                         tr("The replacement cannot be undone; nothing was changed:\n%1"),
                         ReplacementState::Undone);
}

bool MainWindow::RedoReplacement() {
  if (!m_job || !m_job->CanRedo())
    return false;
  // The first run past the border is the one undone last, and it must be picked before Redo moves
  // the border.
  const EditingJob::AppliedRun& run = m_job->History()[m_job->UndoDepth()];
  const RevertResult redo = m_job->Redo();
  return ShowHistoryStep(run, redo,
                         tr("The replacement cannot be done again; nothing was changed:\n%1"),
                         ReplacementState::Redone);
}

// The common end of undo and redo. `refused` is a text with a %1 for the conflicts, one on each
// line; after a refusal the panel, marks and title stay as they are.
bool MainWindow::ShowHistoryStep(const EditingJob::AppliedRun& run, const RevertResult& result,
                                 const QString& refused, ReplacementState state) {
  if (!result.m_done) {
    QStringList conflicts;
    for (const std::string& conflict : result.m_conflicts)
      conflicts << QString::fromStdString(conflict);
    Ask(QMessageBox::Warning, refused.arg(conflicts.join("\n")), QMessageBox::Ok);
    return false;
  }
  // The panel shows the report of the run that was stepped over, which need not be the job's
  // latest, so it is copied and takes precedence over LastReport.
  m_shownReport = run.m_report;
  m_shownState = state;
  ShowReport();
  MarkChanges();
  UpdateTitle();
  UpdateActions();
  return true;
}

// True only when the plan's outcome is Applied. A plan that stops on the way returns false too,
// but with its report on the panel and the window brought up to date.
bool MainWindow::ApplyPlan(const QString& path) {
  if (!m_job)
    return false;
  const std::string file = path.toStdString();
  Plan plan;
  try {
    plan = ReadPlanFile(file);
    // The names are checked against the repository before the first step runs, so a plan with an
    // unknown one is refused as a whole.
    CheckPlanNames(plan, m_job->Repository(), InputName(file));
  } catch (const InputError& e) {
    Ask(QMessageBox::Warning,
        tr("The plan cannot be applied; nothing was changed:\n%1").arg(QString::fromUtf8(e.what())),
        QMessageBox::Ok);
    return false;
  }
  PlanRunOptions options;
  options.m_stepStarted = [this](size_t, const std::string& what) {
    statusBar()->showMessage(QString::fromStdString(what));
    // Lets the message be painted between steps. User input is held back meanwhile, so no click
    // can start a save or another run in the middle of the plan.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  auto report = std::make_unique<PlanReport>();
  report->m_plan = file;
  m_job->RunPlan(plan, options, *report);
  statusBar()->clearMessage();
  m_planReport = std::move(report);
  // With m_ran cleared and no report held, ShowReport has nothing to show and returns, so a
  // palette change does not replace the plan's text with an older wizard report.
  m_ran = false;
  m_shownReport.reset();
  const PlanReport& done = *m_planReport;
  m_reportView->setHtml("<pre>" + QString::fromStdString(PlanReportText(done)).toHtmlEscaped() +
                        "</pre>");
  m_reportDock->show();
  // Zero means that no step stopped the plan; otherwise it is the step's number as the user is
  // told it.
  if (done.m_stoppedAt != 0)
    m_reportView->append(
        "<p><b>" +
        (done.m_rolledBack
             ? tr("The plan stopped at step %1; the repository is as it was before it.")
                   .arg(done.m_stoppedAt)
             : tr("The plan stopped at step %1 and could not be put back as it was.")
                   .arg(done.m_stoppedAt))
            .toHtmlEscaped() +
        "</b></p>");
  MarkChanges();
  UpdateTitle();
  UpdateActions();
  return done.m_outcome == ReportOutcome::Applied;
}

// Writes the replacements now in force as a plan: runs beyond the undo depth, which were undone,
// are left out. The repository and its modified state are not touched.
bool MainWindow::SaveReplacementsAsPlan(const QString& path) {
  if (!m_job)
    return false;
  std::vector<Report> runs;
  for (size_t i = 0; i < m_job->UndoDepth(); ++i) {
    const EditingJob::AppliedRun& run = m_job->History()[i];
    // A run that has steps is represented by the reports of its steps, not by its own. A run
    // without steps followed by one with three gives a plan made from four reports.
    if (run.m_steps.empty())
      runs.push_back(run.m_report);
    else
      runs.insert(runs.end(), run.m_steps.begin(), run.m_steps.end());
  }
  if (runs.empty()) {
    Ask(QMessageBox::Information,
        tr("No replacement was done since the file was opened or saved: there is no plan to "
           "write."),
        QMessageBox::Ok);
    return false;
  }
  try {
    RepositoryFile::SaveText(path.toStdString(), WritePlan(PlanOfReplacements(runs)));
  } catch (const RepositoryFileError& e) {
    Ask(QMessageBox::Warning, tr("Cannot write the plan: %1").arg(QString::fromUtf8(e.what())),
        QMessageBox::Ok);
    return false;
  }
  const QString steps = runs.size() == 1 ? tr("1 step") : tr("%1 steps").arg(runs.size());
  statusBar()->showMessage(tr("Wrote %1: %2").arg(path, steps), 5000);
  return true;
}

// A held report goes before the job's last one and brings its own state; the job's last one counts
// as Done. With neither, as after a plan, the panel keeps its content.
void MainWindow::ShowReport() {
  const Report* report = m_shownReport ? &*m_shownReport : LastReport();
  // A cancelled run changed nothing: the panel keeps what it had.
  if (!report || report->m_outcome == ReportOutcome::Cancelled)
    return;
  m_reportView->setHtml(
      ReportPanelHtml(*report, m_shownReport ? m_shownState : ReplacementState::Done, palette()));
  m_reportDock->show();
}

// Called after whatever changes the repository or what counts as changed, a save included. Without
// a job the set is empty, which clears the marks.
void MainWindow::MarkChanges() {
  const std::set<VoidID> changed = m_job ? m_job->ChangedObjects() : std::set<VoidID>();
  m_businessModel->SetChanged(changed);
  m_physicalModel->SetChanged(changed);
  // The first changed source comes into view.
  for (VoidID id : changed) {
    if (id.GetTypeID() != TypeCode::LogicalTableSource)
      continue;
    // Only the first changed source in the set's order is tried. If a filter hides it the
    // selection stays where it is, and no other source is looked for.
    const QModelIndex index = m_businessModel->IndexOf(Repository()->GetGateway()->Find(id));
    if (index.isValid()) {
      m_businessTree->scrollTo(index);
      m_businessTree->setCurrentIndex(index);
      m_lastTree = m_businessTree;
    }
    break;
  }
  // Changed names are drawn bold, so wider: the first column grows to show
  // them where it can, measured on the rows in view.
  for (QTreeView* tree : {m_businessTree, m_physicalTree}) {
    const int before = tree->columnWidth(0);
    tree->resizeColumnToContents(0);
    const int room = tree->viewport()->width() - 100; // the type keeps a little room
    // The column grows but does not shrink. In a viewport of 400 with a column of 280, contents of
    // 350 are cut to 300 and the column becomes 300; contents of 250 leave it at 280. In a very
    // narrow pane the room may be negative, and then the old width stays as well.
    tree->setColumnWidth(0, std::max(before, std::min(tree->columnWidth(0), room)));
  }
  // The selected object may be one of those rewritten.
  ShowSelected(CurrentTree()->currentIndex());
}

void MainWindow::ShowSelected(const QModelIndex& index) {
  // An invalid index has no model, so the cast gives null and the properties are emptied.
  auto* model = qobject_cast<const RepositoryTreeModel*>(index.model());
  m_properties->ShowObject(Repository(), model ? model->ObjectAt(index) : nullptr);
}

void MainWindow::OpenEditor(const Ref<ARpObject>& object) {
  if (!object || !m_job)
    return;
  // Called from within the wizard, the editor must belong to the modal dialog on screen: a child
  // of the main window would be blocked by it and take no input.
  QWidget* parent = QApplication::activeModalWidget();
  auto* dialog = new PropertiesDialog(*Repository(), *object, parent ? parent : this);
  // show() returns at once and nobody here keeps the pointer, so the dialog deletes itself when it
  // is closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
}

void MainWindow::UpdateTitle() {
  const QString name = m_file.isEmpty() ? tr("no file") : QFileInfo(m_file).fileName();
  // For a modified sales.json this is "sales.json * - rpadmin". Both values go into one arg call,
  // so a percent sign in a file name is not taken for a place marker.
  setWindowTitle(QString("%1%2 - rpadmin").arg(name, IsModified() ? " *" : ""));
}

// To be called after anything that changes the job, its undo or redo depth, or the driver factory,
// as nothing here is updated by itself.
void MainWindow::UpdateActions() {
  const bool open = m_job != nullptr;
  if (m_saveAction) {
    m_saveAction->setEnabled(open);
    m_saveAsAction->setEnabled(open);
    m_reloadAction->setEnabled(open);
    m_replaceAction->setEnabled(open && m_driverFactory != nullptr);
    m_applyPlanAction->setEnabled(open);
    // Follows the same rule as SaveReplacementsAsPlan, which has something to write only for runs
    // that can still be undone.
    m_savePlanAction->setEnabled(open && m_job->UndoDepth() > 0);
  }
  const bool undoable = open && m_job->CanUndo();
  if (m_undoAction) {
    m_undoAction->setEnabled(undoable);
    m_redoAction->setEnabled(open && m_job->CanRedo());
  }
  m_undoButton->setEnabled(undoable);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!MayDiscardChanges()) {
    event->ignore();
    return;
  }
  // Stored only once the window is really closing; a refused close leaves the stored settings
  // alone.
  SaveSettings();
  event->accept();
}

// The report's HTML is made with colours of the palette, so it has to be rendered again. The event
// can come before the dock has been made, which is why the pointer is tested.
void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The report's colours follow the palette.
  if (event->type() == QEvent::PaletteChange && m_reportDock && m_reportDock->isVisible())
    ShowReport();
}

QTreeView* MainWindow::CurrentTree() const {
  return m_lastTree;
}

// Stopping the timer spares a second round after a direct call, as from Enter. Both trees are
// tried, and the one whose text did not change returns at once.
void MainWindow::ApplyFilters() {
  m_filterTimer->stop();
  ApplyFilter(m_businessTree, m_businessFilter);
  ApplyFilter(m_physicalTree, m_physicalFilter);
}

void MainWindow::ApplyFilter(QTreeView* tree, QLineEdit* filter) {
  auto* model = static_cast<RepositoryTreeModel*>(tree->model());
  // Without this test, typing in one box would also move the other tree's selection and overwrite
  // the status message.
  if (model->Filter() == filter->text())
    return;
  const QModelIndex current = tree->currentIndex();
  // The object is remembered, not its index, because rows change with the filter; its new index is
  // looked up afterwards.
  const ARpObject* selected = model->ObjectAt(current);
  const size_t matches = model->SetFilter(filter->text());
  if (filter->text().isEmpty())
    statusBar()->clearMessage();
  else {
    // Each match comes into view with the objects above it, unless there
    // are too many to unfold.
    if (matches <= kExpandedMatches)
      for (const ARpObject* match : model->Matches())
        if (const ARpObject* parent = match->GetParent())
          tree->expand(model->IndexOf(parent));
    // 450 matches for "a" read: 450 objects match "a"; expand to see them. The typed text is
    // filled in last and together with the ending, so a percent sign in it stays as typed.
    statusBar()->showMessage(matches == 0 ? tr("Nothing matches \"%1\".").arg(filter->text())
                             : matches == 1
                                 ? tr("1 object matches \"%1\".").arg(filter->text())
                                 : tr("%1 objects match \"%2\"%3.")
                                       .arg(matches)
                                       .arg(filter->text(), matches > kExpandedMatches
                                                                ? tr("; expand to see them")
                                                                : QString()),
                             8000);
  }
  // The selection stays where it can.
  const QModelIndex again = selected ? model->IndexOf(selected) : QModelIndex();
  if (again.isValid()) {
    tree->setCurrentIndex(again);
    tree->scrollTo(again);
  } else if (!model->Matches().empty()) {
    const QModelIndex first = model->IndexOf(model->Matches().front());
    // The first match becomes the current item without being selected: the keyboard starts there,
    // and the properties show it through currentChanged.
    tree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    tree->scrollTo(first);
  }
}

// Null when the row has no object or no file is open. The caller owns the menu and must delete it
// while the repository lives, as its actions hold a plain pointer to the object.
QMenu* MainWindow::ObjectMenu(QTreeView* tree, const QModelIndex& index) {
  auto* model = static_cast<RepositoryTreeModel*>(tree->model());
  ARpObject* object = model->ObjectAt(index);
  if (!object || !m_job)
    return nullptr;
  auto* menu = new QMenu(this);
  menu->setTitle(DisplayName(*object));
  QAction* properties = menu->addAction(tr("&Properties"), this,
                                        [this, object] { OpenEditor(Ref<ARpObject>(object)); });
  menu->setDefaultAction(properties);
  // ReplaceObject makes the same test again, so the two must stay in step: an item offered here
  // for other objects would do nothing.
  if (CanHaveUses(*object)) {
    menu->addAction(tr("Show &Uses"), this, [this, object] { ShowUsesOf(*object); });
    QAction* replace =
        menu->addAction(tr("&Replace..."), this, [this, object] { ReplaceObject(*object); });
    replace->setEnabled(m_driverFactory != nullptr);
  }
  return menu;
}

void MainWindow::ShowUsesOf(const ARpObject& object) {
  m_uses->ShowUses(Repository(), &object);
  m_usesDock->setWindowTitle(tr("Uses of %1").arg(DisplayName(object)));
  m_usesDock->show();
  m_usesDock->raise();
  m_uses->List()->setFocus();
}

// Runs the wizard with this object already chosen as the one to replace. The user still goes
// through the wizard and can change the choice or cancel.
void MainWindow::ReplaceObject(const ARpObject& object) {
  if (!m_job || !m_driverFactory || !CanHaveUses(object))
    return;
  const bool table = TypeCode::IsTable(object.GetID().GetTypeID());
  // The mode is set first because the actions are performed in this order and the tree used
  // depends on it: item 1 with the table tree for a table, item 0 with the column tree otherwise.
  std::vector<ScriptAction> choices = {
      ScriptAction::Combo(IDC_MODE_COMBO, table ? 1 : 0),
      ScriptAction::SelectTree(table ? IDC_TABLE1_TREE : IDC_COLUMN1_TREE, PathOf(object))};
  // The choices are captured by value, so the factory does not depend on this method's locals when
  // the job calls it.
  RunReplaceWizardWith([this, choices](WizardRun&) {
    return std::make_unique<PreselectingDriver>(m_driverFactory(this), choices);
  });
}

// A value that was not stored leaves what the constructor set up, as on the first start.
void MainWindow::RestoreSettings() {
  const QByteArray geometry = WindowSettings::Value("geometry");
  if (!geometry.isEmpty())
    restoreGeometry(geometry); // kept within the screens there are now
  const QByteArray state = WindowSettings::Value("state");
  // This may bring back a dock as visible if it was open when the window closed, so both docks are
  // hidden again afterwards; their place and size are kept.
  if (!state.isEmpty())
    restoreState(state);
  const QByteArray splitter = WindowSettings::Value("splitter");
  if (!splitter.isEmpty())
    m_splitter->restoreState(splitter);
  // Panels hold nothing until there is something to show.
  m_reportDock->hide();
  m_usesDock->hide();
}

void MainWindow::SaveSettings() {
  WindowSettings::SetValue("geometry", saveGeometry());
  WindowSettings::SetValue("state", saveState());
  WindowSettings::SetValue("splitter", m_splitter->saveState());
}

// Rebuilds the submenu from the stored list, so it must be called after each change of that list.
void MainWindow::UpdateRecentMenu() {
  m_recentMenu->clear();
  const QStringList files = WindowSettings::RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString& path = files[i];
    // &1 to &8: each can be chosen by its number.
    QAction* action =
        m_recentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QString(path).replace("&", "&&")),
                                this, [this, path] { OpenFile(path); });
    action->setToolTip(path);
  }
  if (!files.isEmpty()) {
    m_recentMenu->addSeparator();
    m_recentMenu->addAction(tr("&Clear List"), this, [this] {
      WindowSettings::ClearRecentFiles();
      UpdateRecentMenu();
    });
  }
  m_recentMenu->setEnabled(!files.isEmpty());
}

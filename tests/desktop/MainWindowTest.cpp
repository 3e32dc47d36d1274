/*
 * Drives a shown MainWindow the way a user does and checks its trees, panels, wizard, saving,
 * undo, plans and search against a sample repository. The fixture copies the sample into a scratch
 * directory and replaces the message box with a recorder: a test sets m_answer before the call
 * that asks, then reads m_questions. A replacement enters through a script driver, a request
 * driver or clicks on the rendered wizard, and its result is read from LastReport(), the report
 * panel, the tree marks and the undo action. Repository states are compared as serialized bytes,
 * and several tests run the rpadmin executable on the same choices and compare the files. A file
 * has to be open before a replacement can run.
 */
#include "desktop/MainWindow.h"

#include "app/FileLock.h"
#include "app/WizardDrivers.h"
#include "desktop/DesktopTestSupport.h"
#include "desktop/ObjectText.h"
#include "desktop/PropertiesView.h"
#include "desktop/QtUiDriver.h"
#include "desktop/ReportHtml.h"
#include "desktop/RepositoryTreeModel.h"
#include "desktop/Screenshots.h"
#include "desktop/UsesPanel.h"
#include "desktop/WindowSettings.h"
#include "host/frame/CWizDialog.h"
#include "host/frame/CWizPage.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"
#include "platform/CTreeCtrl.h"
#include "platform/ScriptUiDriver.h"
#include "resources/ResourceIds.h"
#include "support/GeneratedRepository.h"
#include "support/ScratchDirectory.h"
#include "wizard/CReplaceWizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Call this before making a widget: Qt needs the application object to exist first.
QApplication& App() {
  return DesktopApp();
}

// Binary mode keeps the bytes as they are, since the result is used for exact comparisons. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The baseline that saved files are compared with. Tests open and change copies in the scratch
// directory, and the command line gets `-o` whenever this file is its input.
const fs::path kSample = fs::path(RPADMIN_SOURCE_DIR) / "examples/sales.json";

// SampleTableScript as a script file.
constexpr const char* kTableScriptJson = R"({"actions": [
  {"action": "combo", "control": 1496, "index": 1},
  {"action": "selectTree", "control": 1501, "path": ["Sales", "dbo", "ORDERS"]},
  {"action": "selectTree", "control": 1502, "path": ["Sales", "dbo", "ORDERS_V2"]},
  {"action": "press", "button": "Next"},
  {"action": "check", "control": 1000, "text": "ORDERS_SHIPPED"},
  {"action": "press", "button": "Next"},
  {"action": "selectItem", "control": 1505, "text": "AMOUNT"},
  {"action": "selectItem", "control": 1506, "text": "TOTAL_AMOUNT"},
  {"action": "click", "control": 1507},
  {"action": "press", "button": "Next"},
  {"action": "press", "button": "Next"},
  {"action": "press", "button": "Finish"}
]})";

// The item of `tree` along `path` of item texts, expanded on the way.
QModelIndex Find(QTreeView& tree, const QStringList& path) {
  // Finds one row per name, going a level deeper each time. Expanding is a lasting side effect on
  // the view, and it includes the last item of the path.
  QAbstractItemModel* model = tree.model();
  // A default index stands for the invisible root, so the first name is looked up among the
  // top-level rows.
  QModelIndex at;
  for (const QString& name : path) {
    QModelIndex found;
    // The first row whose text starts with the name wins, so row order matters when one name
    // begins another: "ORDERS" would also accept ORDERS_V2 if that row came first.
    for (int row = 0; row < model->rowCount(at) && !found.isValid(); ++row)
      if (model->index(row, 0, at).data().toString().startsWith(name))
        found = model->index(row, 0, at);
    // An invalid index tells the caller that the path broke off; callers assert on it before using
    // the item. Items already passed stay expanded.
    if (!found.isValid())
      return {};
    tree.expand(found);
    at = found;
  }
  return at;
}

// Clicks an item as a user does.
void Click(QTreeView& tree, const QModelIndex& index) {
  // The item's rectangle is in viewport coordinates and can lie outside the visible part, so the
  // tree scrolls first and the click goes to the viewport, not to the tree widget.
  tree.scrollTo(index);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
}

// One call of the asker as the window made it. The offered buttons are not kept, so a test that
// needs them installs an asker of its own.
struct Question {
  QMessageBox::Icon m_icon;
  QString m_text;
};

// Gives a test its own window and its own copy of the sample. No file is open after SetUp(); tests
// open one themselves, and ReplaceTable() and RunScript() rely on that having been done.
class MainWindowTest : public testing::Test {
protected:
  void SetUp() override {
    App();
    m_dir = TestScratchPath("rpdesktop");
    // Clears what an interrupted run may have left: copy_file() without options fails when the
    // target exists.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_file = m_dir / "sales.json";
    fs::copy_file(kSample, m_file);
    m_window = std::make_unique<MainWindow>();
    // Takes the place of the modal message box, which would wait for a user. It returns m_answer
    // as it stands at the moment of the question, so a test can change the answer between two
    // calls.
    m_window->SetAsker(
        [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
          m_questions.push_back({icon, text});
          return m_answer;
        });
    m_window->resize(1200, 800);
    m_window->show();
    // Clicks and isVisible() checks need a window that is on the screen. A fatal failure here
    // keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void TearDown() override {
    // The window goes before the directory that holds its open file.
    m_window.reset();
    // The overload with an error code keeps a failed removal from throwing out of TearDown().
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  QString File() const { return QString::fromStdString(m_file.string()); }
  // A failed ASSERT leaves just this helper, and the test goes on after it; the trace shows in the
  // message where the failure came from.
  void OpenSample() {
    SCOPED_TRACE("opening the sample");
    ASSERT_TRUE(m_window->OpenFile(File()));
  }
  // Runs the wizard in the window under a script driver.
  void RunScript(std::vector<ScriptAction> script) {
    // The factory refers to the local script and moves it into the driver, so it serves one run
    // and must be called before RunScript() returns. The script came in by value, so the caller's
    // own vector stays whole.
    m_window->RunReplaceWizardWith(
        [&](WizardRun&) { return std::make_unique<ScriptUiDriver>(std::move(script)); });
  }
  // Leaves the window modified, with one replacement to undo: ORDERS_SHIPPED reads
  // ORDERS_V2.TOTAL_AMOUNT where it read ORDERS.AMOUNT. The other sources keep the old table,
  // which later steps of some tests build on.
  void ReplaceTable() {
    SCOPED_TRACE("replacing ORDERS in ORDERS_SHIPPED");
    RunScript(SampleTableScript());
    ASSERT_NE(m_window->LastReport(), nullptr);
    ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  }

  fs::path m_dir;
  // The scratch copy of the sample, opened by OpenSample() and written by Save().
  fs::path m_file;
  std::unique_ptr<MainWindow> m_window;
  // In the order asked; tests check its size to prove that a question came, or that none did.
  std::vector<Question> m_questions;
  // Cancel is the starting answer, so a question that a test did not prepare for is declined.
  QMessageBox::StandardButton m_answer = QMessageBox::Cancel;
};

// Compares the count of objects the tree models have listed with sizes taken from the repository
// itself, so the expected numbers follow the sample and none is written down here.
TEST_F(MainWindowTest, TreesListOnlyWhatIsExpanded) {
  OpenSample();
  RepositoryTreeModel& physical = *m_window->PhysicalModel();
  RepositoryTreeModel& business = *m_window->BusinessModel();
  ACRepository& repository = *m_window->Repository();
  ObjectVector databases, models;
  repository.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  // Runs events that opening has posted, so that a listing caused by one of them would show up in
  // the counts below.
  QApplication::processEvents();
  // Opening shows the top level only.
  EXPECT_EQ(physical.ListedCount(), databases.size());
  EXPECT_EQ(business.ListedCount(), models.size());
  EXPECT_EQ(physical.rowCount(), static_cast<int>(databases.size()));

  // Expanding down to ORDERS lists the schemas, tables and ORDERS' own
  // columns and joins, and nothing of the other tables.
  const QModelIndex orders = Find(*m_window->PhysicalTree(), {"Sales", "dbo", "ORDERS"});
  ASSERT_TRUE(orders.isValid());
  QApplication::processEvents();
  // The path Sales, dbo, ORDERS fixes the types: a table, its schema, its database. That is what
  // makes these static casts valid.
  auto* table = static_cast<ATable*>(physical.ObjectAt(orders));
  auto* schema = static_cast<ASchema*>(table->GetParent());
  auto* database = static_cast<ADatabase*>(schema->GetParent());
  // Find() expanded ORDERS as well, so its own children are part of the listed count. A sibling
  // table that was not expanded adds one for itself and nothing for its columns.
  const size_t ordersChildren = table->GetColumns().Size() + table->GetJoins().size();
  EXPECT_EQ(physical.ListedCount(), databases.size() + database->GetSchemas().Size() +
                                        schema->GetTables().Size() + ordersChildren);
  ASSERT_EQ(physical.rowCount(orders), static_cast<int>(ordersChildren));
  // Rows count from 0, so row 1 is the second column of the table. View column 0 holds the name
  // and view column 1 the data type.
  EXPECT_EQ(physical.index(1, 0, orders).data().toString(), "CUST_ID");
  EXPECT_EQ(physical.index(1, 1, orders).data().toString(), "INTEGER");
  // Joins follow the columns, so the first join sits at the row equal to the number of columns:
  // with five columns in rows 0 to 4 it would be row 5.
  const QModelIndex firstJoin =
      physical.index(static_cast<int>(table->GetColumns().Size()), 0, orders);
  EXPECT_EQ(physical.ObjectAt(firstJoin)->GetID().GetTypeID(), TypeCode::PhysicalJoin);
  EXPECT_TRUE(physical.data(firstJoin, Qt::DisplayRole).toString().contains(" = "));

  // A logical table lists its logical columns, then its sources.
  const QModelIndex logical = Find(*m_window->BusinessTree(), {"Sales Analysis", "Orders"});
  ASSERT_TRUE(logical.isValid());
  // Valid for the same reason as above: the path names a logical table.
  auto* orderTable = static_cast<ALogicalTable*>(business.ObjectAt(logical));
  const int columns = static_cast<int>(orderTable->GetAttributes().Size());
  ASSERT_EQ(business.rowCount(logical),
            columns + static_cast<int>(orderTable->GetSources().Size()));
  // The row number `columns` is the first one after the logical columns, hence the first source.
  EXPECT_EQ(business.ObjectAt(business.index(columns, 0, logical))->GetID().GetTypeID(),
            TypeCode::LogicalTableSource);
  // Parents come back the way they went down.
  EXPECT_EQ(physical.parent(firstJoin), orders);
  // IndexOf() goes from object to index without walking down the tree; its parent must equal the
  // index found by walking.
  EXPECT_EQ(business.IndexOf(orderTable->GetSources().Get().Get()).parent(), logical);
}

// Clicks go through the real views, so the whole chain from mouse press to properties text is
// covered, in both trees.
TEST_F(MainWindowTest, ClickedObjectShowsItsProperties) {
  OpenSample();
  QTreeView& business = *m_window->BusinessTree();
  const QModelIndex source = Find(business, {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  ASSERT_TRUE(source.isValid());
  Click(business, source);
  const QString text = m_window->Properties()->Text();
  EXPECT_TRUE(text.contains("Logical Table Source")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\""));
  EXPECT_TRUE(text.contains("\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\""));           // a mapping
  EXPECT_TRUE(text.contains("\"Sales\".\"dbo\".\"SHIP_DATES\".\"YEAR\" >= 2020")); // the filter
  EXPECT_TRUE(text.contains("Join graph"));
  EXPECT_TRUE(text.contains("\"Sales\".\"dbo\".\"ORDERS\".\"SHIP_DATE_ID\" = "
                            "\"Sales\".\"dbo\".\"SHIP_DATES\".\"DATE_ID\""));

  // Both trees feed the same properties panel, so a click here fills it anew with the physical
  // column.
  QTreeView& physical = *m_window->PhysicalTree();
  const QModelIndex column = Find(physical, {"Sales", "dbo", "ORDERS", "STATUS"});
  ASSERT_TRUE(column.isValid());
  Click(physical, column);
  const QString columnText = m_window->Properties()->Text();
  EXPECT_TRUE(columnText.contains("Physical Column")) << columnText.toStdString();
  EXPECT_TRUE(columnText.contains("VARCHAR(10)"));
}

// Calls the repository's own edit hook, as host code does, and expects the window to answer it
// with a PropertiesDialog.
TEST_F(MainWindowTest, EditorOfTheHostIsThePropertiesDialog) {
  OpenSample();
  ACRepository& repository = *m_window->Repository();
  const CString parts[] = {u"Sales", u"dbo", u"ORDERS"};
  Ref<ARpObject> orders(repository.FindByPath(parts));
  // The call has to return with the dialog still open, or the search below would find nothing.
  ASSERT_TRUE(repository.EditObject(orders, 0, 0, 0, 0));
  // The call hands back no dialog, so it is looked for among the top-level widgets. Hidden ones
  // are passed over, because a closed dialog may still exist.
  PropertiesDialog* dialog = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<PropertiesDialog*>(widget); found && found->isVisible())
      dialog = found;
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->View()->Text().contains("\"Sales\".\"dbo\".\"ORDERS\""));
  // Closed here so that it does not stay open over the tests that follow.
  dialog->close();
}

// Follows one replacement through the report panel, the tree marks, the selection and the title,
// then undoes it and checks the state again.
TEST_F(MainWindowTest, ReplacementIsReportedMarkedAndUndone) {
  OpenSample();
  // The reference for undo. Comparing serialized text also catches a change in the order of
  // objects, which a comparison of single values would miss.
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  ReplaceTable();

  // The report panel shows the rewritten source before and after.
  EXPECT_TRUE(m_window->ReportDock()->isVisible());
  const QString report = m_window->ReportView()->toPlainText();
  EXPECT_TRUE(report.contains("\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\""));
  EXPECT_TRUE(report.contains("\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\""));
  EXPECT_TRUE(report.contains("\"Sales\".\"dbo\".\"ORDERS_V2\".\"TOTAL_AMOUNT\""));
  ASSERT_EQ(m_window->LastReport()->m_rewritten.size(), 1u);

  // The changed source is marked, and selected.
  RepositoryTreeModel& business = *m_window->BusinessModel();
  const QModelIndex source =
      Find(*m_window->BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  const QModelIndex other =
      Find(*m_window->BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_COMPLETED"});
  // The mark has two parts: a bold name in the first column and the word "changed" in the second.
  // An untouched sibling is checked too, so marking the whole table would fail.
  EXPECT_TRUE(source.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_TRUE(source.siblingAtColumn(1).data().toString().contains("changed"));
  EXPECT_FALSE(other.siblingAtColumn(1).data().toString().contains("changed"));
  // Find() expands items but does not make them current, so the current item is the one the
  // replacement itself selected.
  EXPECT_EQ(m_window->BusinessTree()->currentIndex(), source);
  EXPECT_TRUE(m_window->Properties()->Text().contains("ORDERS_V2"));
  EXPECT_TRUE(m_window->IsModified());
  EXPECT_TRUE(m_window->windowTitle().startsWith("sales.json *"));

  // Undo gives the repository back as it was read, byte for byte.
  ASSERT_TRUE(m_window->UndoAction()->isEnabled());
  // Undo is started by the first push button found in the report dock, not by the menu action, so
  // the panel's own way to undo is covered here.
  QTest::mouseClick(m_window->ReportDock()->findChild<QPushButton*>(), Qt::LeftButton);
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->windowTitle().contains("*"));
  // Reuses the index found before the undo. That works as long as undo updates the marks in place;
  // a model that reset its rows would leave this index stale.
  EXPECT_FALSE(
      business.data(source.siblingAtColumn(1), Qt::DisplayRole).toString().contains("changed"));
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  EXPECT_FALSE(m_window->Properties()->Text().contains("ORDERS_V2"));
}

// AMOUNT (a number) by ORDERS_V2.Status (a string) in every source that can
// take it: Amount's sources then give it types of two kinds, a new error.
ReplaceRequest ToVarchar() {
  // Fills both forms that a GivenName carries: the parts "Sales" and "dbo" give the text
  // "Sales.dbo" and two entries in m_parts. The dot is added once the text is no longer empty, so
  // none leads.
  auto name = [](std::vector<const char*> parts) {
    GivenName given;
    for (const char* part : parts) {
      given.m_text += (given.m_text.empty() ? "" : ".") + std::string(part);
      given.m_parts.push_back(CString::FromUtf8(part));
    }
    return given;
  };
  ReplaceRequest request;
  // No sources are named in the request, which leaves the choice to the run. In the sample that
  // comes to 2 of 4 sources, as the test below reads from the panel.
  request.m_mode = ColumnMode;
  request.m_old = name({"Sales", "dbo", "ORDERS", "AMOUNT"});
  request.m_new = name({"Sales", "dbo", "ORDERS_V2", "Status"});
  return request;
}

// Runs the same request twice, answered No and then Yes. The first run must give back the exact
// bytes, or the second would start from another repository and its question would prove nothing.
TEST_F(MainWindowTest, ReplacementAddingAnErrorIsKeptOnlyWhenTheUserSaysSo) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  const ReplaceRequest request = ToVarchar(); // the driver reads it while it runs
  m_answer = QMessageBox::No;
  m_window->RunReplaceWizardWith(RequestDriver(request));
  ASSERT_NE(m_window->LastReport(), nullptr);
  // The outcome stays Applied even after a No: the wizard finished its work, and the window took
  // it back afterwards.
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Warning);
  EXPECT_TRUE(m_questions[0].m_text.contains("column-types-conflict"))
      << m_questions[0].m_text.toStdString();
  EXPECT_TRUE(m_questions[0].m_text.contains("Keep the replacement?"));
  EXPECT_TRUE(m_questions[0].m_text.startsWith("The replacement adds 1 new error to the"))
      << m_questions[0].m_text.toStdString();
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  EXPECT_FALSE(m_window->RedoAction()->isEnabled()) << "a replacement not kept is not redone";
  EXPECT_TRUE(m_window->ReportView()->toPlainText().contains("was not kept"));

  m_answer = QMessageBox::Yes;
  m_window->RunReplaceWizardWith(RequestDriver(request));
  // The repository was back in its first state, so the same request adds the same error and is
  // asked about a second time.
  ASSERT_EQ(m_questions.size(), 2u);
  EXPECT_NE(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_TRUE(m_window->IsModified());
  // The panel lists the problem as new, and what still uses the old column.
  const QString panel = m_window->ReportView()->toPlainText();
  // In plain text the cells of a table row come out on lines of their own, hence the newline
  // between the two words.
  EXPECT_TRUE(panel.contains("new\ncolumn-types-conflict")) << panel.toStdString();
  EXPECT_TRUE(panel.contains("2 of 4 sources re-pointed.")) << panel.toStdString();
  ASSERT_TRUE(m_window->UndoReplacement());
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
}

// The cancelled run becomes LastReport() and writes to the status bar, while the panel goes on
// showing the replacement that can still be undone.
TEST_F(MainWindowTest, CancelledWizardKeepsTheLastReportShown) {
  OpenSample();
  ReplaceTable();
  // HTML rather than plain text, so a change of formatting would be noticed as well.
  const QString before = m_window->ReportView()->toHtml();
  RunScript({ScriptAction::Press(WizardButton::Cancel)});
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Cancelled);
  EXPECT_TRUE(m_window->ReportDock()->isVisible());
  EXPECT_TRUE(m_window->ReportView()->toHtml() == before) << "the panel changed";
  EXPECT_EQ(m_window->statusBar()->currentMessage(), "Cancelled: nothing was changed.");
  // Read again in another palette, it is still the replacement's report.
  QPalette dark = m_window->palette();
  dark.setColor(QPalette::Base, Qt::black);
  // A new palette makes the panel draw its report again. It must draw the one it shows, not
  // LastReport(), which by now is the cancelled run.
  m_window->setPalette(dark);
  EXPECT_FALSE(m_window->ReportView()->toPlainText().contains("Cancelled"));
  EXPECT_TRUE(m_window->UndoAction()->isEnabled());
}

// Saves from the window, then lets rpadmin carry out the same script on the untouched sample, and
// compares the two files byte for byte.
TEST_F(MainWindowTest, SaveWritesWhatTheCommandLineWrites) {
  OpenSample();
  ReplaceTable();
  m_window->Save();
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->windowTitle().contains("*"));
  EXPECT_FALSE(m_window->UndoAction()->isEnabled()) << "a saved replacement is not undone";
  EXPECT_TRUE(m_questions.empty());

  // The same choices through rpadmin wizard give the same bytes.
  const fs::path script = m_dir / "script.json";
  // The stream is a temporary that closes at the end of the statement, so the script is complete
  // on disk before the command reads it.
  std::ofstream(script) << kTableScriptJson;
  const fs::path expected = m_dir / "expected.json";
  // The quotes keep a path with spaces in one piece for the shell. The input is kSample because
  // m_file has just been saved over.
  const std::string command = std::string("'") + RPADMIN_EXE + "' wizard '" + kSample.string() +
                              "' --script '" + script.string() + "' -o '" + expected.string() +
                              "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(m_file), ReadAll(expected));
  // Without this, two files that both stayed unchanged would also pass the comparison above.
  EXPECT_NE(ReadAll(m_file), ReadAll(kSample));
}

TEST_F(MainWindowTest, SaveAsksBeforeOverwritingAnotherSave) {
  OpenSample();
  ReplaceTable();
  // Someone else saves the file meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One more newline is enough to change the content and the size, and the pause beforehand gives
  // the file a later time stamp.
  const std::string theirs = ReadAll(kSample) + "\n";
  std::ofstream(m_file, std::ios::binary | std::ios::trunc) << theirs;
  m_answer = QMessageBox::No;
  EXPECT_FALSE(m_window->Save());
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].m_text.contains("changed on disk"));
  // The other writer's bytes must survive a declined save, and the window must still count its own
  // changes as unsaved.
  EXPECT_EQ(ReadAll(m_file), theirs);
  EXPECT_TRUE(m_window->IsModified());

  // The declined save kept the changes, so a second attempt can ask again and this time write
  // them.
  m_answer = QMessageBox::Yes;
  EXPECT_TRUE(m_window->Save());
  EXPECT_NE(ReadAll(m_file), theirs);
}

// Presses `key` in the next message box once it is shown (a call queued
// now runs in the box's own event loop); `shown` gets the box's text.
void AnswerNextBoxWith(Qt::Key key, QString& shown) {
  // Queued and not called directly, because Save() blocks inside the box: the key press has to be
  // waiting before Save() is called.
  QMetaObject::invokeMethod(
      qApp,
      [key, &shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no box up yet, the function queues itself again and so looks once per pass of the
        // event loop. It goes on until a box appears, so call it just before something that opens
        // one, and keep `shown` alive until then.
        if (!box)
          return AnswerNextBoxWith(key, shown);
        shown = box->text();
        // The key goes to the focused child, so that Return presses the button it would press for
        // a user. The box itself gets the key when the focus lies elsewhere.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && box->isAncestorOf(focus) ? focus : box, key);
      },
      Qt::QueuedConnection);
}

// Return takes the box's default button and Escape the cancelling one; neither may be the one that
// overwrites. A declined save leaves the file and the changes alone, so the second key meets the
// same question as the first.
TEST_F(MainWindowTest, EnterAndEscapeDoNotOverwriteAnotherSave) {
  OpenSample();
  ReplaceTable();
  const std::string theirs = ReadAll(kSample) + "\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(m_file, std::ios::binary | std::ios::trunc) << theirs;
  m_window->SetAsker({}); // the real message box
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    QString shown;
    AnswerNextBoxWith(key, shown);
    EXPECT_FALSE(m_window->Save()) << QKeySequence(key).toString().toStdString();
    EXPECT_TRUE(shown.contains("changed on disk")) << shown.toStdString();
    EXPECT_TRUE(ReadAll(m_file) == theirs) << "overwritten";
  }
}

// Takes close(), OpenFile() and Reload() through the question about unsaved changes, with Cancel,
// Discard and Save as answers.
TEST_F(MainWindowTest, UnsavedChangesAreAskedAboutFirst) {
  OpenSample();
  ReplaceTable();
  // Cancel keeps the window and the changes.
  m_answer = QMessageBox::Cancel;
  EXPECT_FALSE(m_window->close());
  EXPECT_TRUE(m_window->isVisible());
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions.back().m_text.contains("unsaved changes"));
  EXPECT_FALSE(m_window->OpenFile(File()));
  EXPECT_FALSE(m_window->Reload());
  // One question each from close(), OpenFile() and Reload(). All three were declined, so the
  // changes and the file are as they were.
  EXPECT_EQ(m_questions.size(), 3u);
  EXPECT_TRUE(m_window->IsModified());
  EXPECT_EQ(ReadAll(m_file), ReadAll(kSample));

  // Discard on Reload reads the file again, and the marks go.
  m_answer = QMessageBox::Discard;
  EXPECT_TRUE(m_window->Reload());
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_TRUE(m_window->BusinessModel()->GetChanged().empty());
  EXPECT_FALSE(m_window->ReportDock()->isVisible());
  // This also relies on the sample being stored in the exact form that Serialize() writes.
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), ReadAll(kSample));

  // Save on close saves, then closes.
  ReplaceTable();
  // The reload left nothing unsaved, so it took another replacement to give close() something to
  // ask about.
  m_answer = QMessageBox::Save;
  EXPECT_TRUE(m_window->close());
  EXPECT_NE(ReadAll(m_file), ReadAll(kSample));
}

// Opens a second file while one is loaded and cancels from the progress dialog; the first
// repository must stay in place.
TEST_F(MainWindowTest, CancelledLoadLeavesTheWindowAsItWas) {
  OpenSample();
  ACRepository* before = m_window->Repository();
  // A load that reads on and on until told to stop.
  m_window->SetLoader([](const std::string& path, const std::function<void(size_t)>& progress) {
    // The loop has no exit of its own: an exception out of progress() is what ends it once the
    // load is cancelled, so the real load after it is not reached.
    for (size_t done = 0;; done += 64) {
      progress(done);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return RepositoryFile::Load(path);
  });
  bool sawDialog = false;
  // OpenFile() does not return until the load ends, but events go on being handled, so this timer
  // fires in the middle of it. By 600 ms the progress dialog is past its delay and visible.
  QTimer::singleShot(600, [&] {
    auto* dialog = m_window->findChild<QProgressDialog*>();
    sawDialog = dialog && dialog->isVisible();
    if (dialog)
      QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
  });
  const fs::path other = m_dir / "other.json";
  fs::copy_file(kSample, other);
  EXPECT_FALSE(m_window->OpenFile(QString::fromStdString(other.string())));
  EXPECT_TRUE(sawDialog);
  // Compares pointers: the very same repository object must still be there, not an equal one read
  // again.
  EXPECT_EQ(m_window->Repository(), before);
  EXPECT_EQ(m_window->FileName(), File());
  // A cancel is the user's own choice, so no message box may follow it.
  EXPECT_TRUE(m_questions.empty());
}

// Needs no window: the dialog comes from a static function of MainWindow, so plain TEST is enough,
// with App() to make the application.
TEST(MainWindowProgress, OpeningDialogFitsItsTitleAndText) {
  App();
  const std::unique_ptr<QProgressDialog> dialog =
      MainWindow::OpeningProgress("/some/where/sales.json", nullptr);
  dialog->show();
  // The title as a bold title bar draws it, beside the bar's icon and
  // three buttons.
  QFont bold = dialog->font();
  bold.setBold(true);
  // The bar's height serves as the width of one square item in it. The icon and three buttons make
  // four, so with a bar of 24 pixels the dialog must be at least the bold title's width plus 96.
  const int bar = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dialog.get());
  EXPECT_EQ(dialog->windowTitle(), "Opening repository");
  EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 4 * bar);
  auto* label = dialog->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Loading sales.json...");
  // The size hint is the width the text asks for; a narrower label would cut it off.
  EXPECT_GE(label->width(), label->sizeHint().width());
}

TEST_F(MainWindowTest, CancelledRealLoadHandsNothingOver) {
  // The reader itself unwinds from the cancel at its first report.
  std::atomic<bool> cancelled{false};
  // Wraps the real reader and holds back its progress reports, so the first report that is passed
  // on already finds the load cancelled.
  m_window->SetLoader([&](const std::string& path, const std::function<void(size_t)>& progress) {
    return RepositoryFile::Load(path, [&](size_t done) {
      // This wait needs the loader to run on a thread of its own: on the GUI thread it would keep
      // the timer below from firing. The flag is shared between the two threads, which is why it
      // is atomic.
      while (!cancelled.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      progress(done);
    });
  });
  QTimer::singleShot(600, [&] {
    if (auto* dialog = m_window->findChild<QProgressDialog*>())
      QTest::keyClick(dialog, Qt::Key_Escape);
    // Set even when no dialog was found, so the loader is released either way and the test can end
    // with a failure instead of hanging.
    cancelled = true;
  });
  EXPECT_FALSE(m_window->OpenFile(File()));
  // No file was open before, so a cancelled load leaves an empty window, with no rows and with
  // Replace disabled.
  EXPECT_EQ(m_window->Repository(), nullptr);
  EXPECT_EQ(m_window->BusinessModel()->rowCount(), 0);
  EXPECT_FALSE(m_window->ReplaceAction()->isEnabled());
}

// A file the reader turns down must be reported by name, with the offending key, while the
// repository opened before stays loaded.
TEST_F(MainWindowTest, BadFileIsNamedAndNothingIsLoaded) {
  OpenSample();
  ACRepository* before = m_window->Repository();
  const fs::path bad = m_dir / "bad.json";
  std::string text = ReadAll(kSample);
  // Adds an unknown key in front of "physical": the text is still well-formed JSON, but no longer
  // a repository the reader takes. If the sample had no such key, insert() would throw and the
  // test would not pass unnoticed.
  text.insert(text.find("\"physical\""), "\"nonsense\": 1,\n  ");
  std::ofstream(bad, std::ios::binary) << text;
  m_answer = QMessageBox::Ok;
  EXPECT_FALSE(m_window->OpenFile(QString::fromStdString(bad.string())));
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Critical);
  EXPECT_TRUE(m_questions[0].m_text.contains("bad.json")) << m_questions[0].m_text.toStdString();
  EXPECT_TRUE(m_questions[0].m_text.contains("nonsense"));
  EXPECT_EQ(m_window->Repository(), before);
  EXPECT_EQ(m_window->FileName(), File());
}

} // namespace

namespace {

// Makes a replacement fail halfway through storing and checks that the part already stored is
// taken back: same bytes, no marks, nothing to undo.
TEST_F(MainWindowTest, FailedApplyIsPutBackAtOnce) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  // Every usable source is chosen; the second one to be stored fails.
  std::vector<ScriptAction> script = SampleTableScript();
  // Counting from 0, action 4 of the sample script ticks ORDERS_SHIPPED. Clicking the button for
  // all sources in its place gives the run more than one source to store.
  script[4] = ScriptAction::Click(IDC_ALL);
  // Actions 6 to 8 pair AMOUNT, and action 9 is the Next that leaves that page. Inserting at 9
  // pairs CUST_ID with CUSTOMER_ID while the page is still open. A change to SampleTableScript()
  // shifts these positions.
  script.insert(script.begin() + 9, {ScriptAction::SelectList(IDC_LEFT_LIST, u"CUST_ID"),
                                     ScriptAction::SelectList(IDC_RIGHT_LIST, u"CUSTOMER_ID"),
                                     ScriptAction::Click(IDC_ADD)});
  // Armed for the second store, so the first source has already been rewritten when the error
  // comes and there is something to put back.
  FaultInjection::Arm("SetSourceDefinition", 2,
                      [] { throw ErrorMessage(u"The repository refused the change."); });
  RunScript(script);
  // Disarmed right after the run, before any check can leave the test early, so that the fault
  // does not reach a later test.
  FaultInjection::Reset();
  const Report& report = *m_window->LastReport();
  EXPECT_EQ(report.m_outcome, ReportOutcome::Failed);
  // With fewer than two sources the second store would not have happened, and the fault would not
  // have been tested.
  EXPECT_GE(report.m_chosen.size(), 2u);
  ASSERT_FALSE(report.m_messages.empty());
  EXPECT_EQ(report.m_messages.back().m_icon, "error");
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  EXPECT_TRUE(m_window->BusinessModel()->GetChanged().empty());
  EXPECT_TRUE(m_window->ReportView()->toPlainText().contains("put back"));
}

} // namespace

namespace {

// Takes the way through the menu action and a Qt driver, where most tests hand a driver straight
// to RunReplaceWizardWith().
TEST_F(MainWindowTest, ToolsMenuRunsTheWizardInADialogOverTheWindow) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  bool shown = false, editorOverWizard = false;
  // The window calls this factory for a run started from its actions and passes the widget that
  // the wizard's dialog belongs to.
  m_window->SetDriverFactory([&](QWidget* parent) {
    auto driver = std::make_unique<QtUiDriver>(parent);
    driver->SetAutoClose(true);
    // Runs while the wizard is open, in the middle of trigger(). The locals it captures by
    // reference outlive that call.
    driver->OnShown([&](const ShownWindow& window) {
      // Three things at once: the dialog is visible, it belongs to this window, and the host
      // dialog behind it is the replace wizard.
      shown = window.widget->isVisible() && window.widget->parentWidget() == m_window.get() &&
              dynamic_cast<CReplaceWizard*>(window.dialog) != nullptr;
      // The host's editor (a double-click on an object) is the properties
      // dialog, over the wizard.
      const CString parts[] = {u"Sales", u"dbo", u"ORDERS"};
      m_window->Repository()->EditObject(Ref<ARpObject>(m_window->Repository()->FindByPath(parts)),
                                         0, 0, 0, 0);
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<PropertiesDialog*>(widget)) {
          editorOverWizard = dialog->isVisible();
          dialog->close();
        }
      // The editor is also looked for among the wizard's children, since it may belong to the
      // wizard. The flag from the first search is kept by the `||` below.
      for (auto* dialog : window.widget->findChildren<PropertiesDialog*>()) {
        editorOverWizard = editorOverWizard || dialog->isVisible();
        dialog->close();
      }
      // Comes last: cancelling ends the wizard and lets trigger() return, so the editors have to
      // be closed before it.
      PressWizardButton(*window.dialog, WizardButton::Cancel);
    });
    return driver;
  });
  ASSERT_TRUE(m_window->ReplaceAction()->isEnabled());
  m_window->ReplaceAction()->trigger();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(editorOverWizard);
  ASSERT_NE(m_window->LastReport(), nullptr);
  EXPECT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Cancelled);
  // An object opened for editing during the run is recorded in the report, even when the run is
  // cancelled.
  ASSERT_EQ(m_window->LastReport()->m_editors.size(), 1u);
  EXPECT_EQ(m_window->LastReport()->m_editors[0].m_object.m_text, "\"Sales\".\"dbo\".\"ORDERS\"");
  // Nothing to report: the panel stays hidden, the status bar says so.
  EXPECT_FALSE(m_window->ReportDock()->isVisible());
  EXPECT_EQ(m_window->statusBar()->currentMessage(), "Cancelled: nothing was changed.");
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
}

} // namespace

namespace {

// Undo has to notice that a rewritten source no longer looks the way the replacement left it, and
// must then leave the newer edit alone.
TEST_F(MainWindowTest, UndoRefusesWhatChangedSince) {
  OpenSample();
  ReplaceTable();
  // The rewritten source is changed again, behind the replacement's back.
  const CString parts[] = {u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED"};
  Ref<ALogicalTableSource> source(Ref<ARpObject>(m_window->Repository()->FindByPath(parts)));
  // Works on a copy: the source changes when the copy is stored back with SetSourceDefinition(),
  // not before.
  SourceDefinition definition = source->PeekSourceDefinition();
  // This source had a filter, YEAR >= 2020, so an empty expression is a real change.
  definition.SetFilter(Expr());
  source->SetSourceDefinition(definition);
  const std::string edited = RepositoryFile::Serialize(*m_window->Repository());

  m_answer = QMessageBox::Ok;
  EXPECT_FALSE(m_window->UndoReplacement());
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].m_text.contains("ORDERS_SHIPPED"))
      << m_questions[0].m_text.toStdString();
  // Compared with the bytes after the later edit, not with the original: a refused undo may not
  // take back even a part.
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), edited);
  EXPECT_TRUE(m_window->IsModified());
}

// The changes go to the new file alone, and the window then works on that file; the one opened
// first keeps the sample's bytes.
TEST_F(MainWindowTest, SaveAsWritesTheNewFileAndOpensIt) {
  OpenSample();
  ReplaceTable();
  const fs::path other = m_dir / "copy.json";
  ASSERT_TRUE(m_window->SaveAs(QString::fromStdString(other.string())));
  EXPECT_EQ(m_window->FileName().toStdString(), other.string());
  EXPECT_TRUE(m_window->windowTitle().startsWith("copy.json - "));
  EXPECT_EQ(ReadAll(m_file), ReadAll(kSample));
  EXPECT_EQ(ReadAll(other), RepositoryFile::Serialize(*m_window->Repository()));
}

// Declines and then accepts saving over a read-only file; once accepted, the content changes but
// the mode does not.
TEST_F(MainWindowTest, SaveOverAReadOnlyFileAsksAndKeepsItsMode) {
  OpenSample();
  ReplaceTable();
  // Mode 0444 lets everyone read the file and nobody write it.
  fs::permissions(m_file, fs::perms(0444));
  m_answer = QMessageBox::No;
  EXPECT_FALSE(m_window->Save());
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Warning);
  EXPECT_TRUE(m_questions[0].m_text.startsWith(File() + " is read-only. Save over it anyway?"))
      << m_questions[0].m_text.toStdString();
  EXPECT_EQ(ReadAll(m_file), ReadAll(kSample));
  EXPECT_TRUE(m_window->IsModified());

  m_answer = QMessageBox::Yes;
  EXPECT_TRUE(m_window->Save());
  EXPECT_EQ(m_questions.size(), 2u);
  EXPECT_EQ(ReadAll(m_file), RepositoryFile::Serialize(*m_window->Repository()));
  EXPECT_NE(ReadAll(m_file), ReadAll(kSample));
  // The file was written anew, so its mode had to be carried over on purpose. The mask keeps the
  // nine read, write and execute bits for the comparison.
  EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_FALSE(m_window->IsModified());
}

// Targets that exist but are not regular files are refused with a message that says what they are.
TEST_F(MainWindowTest, SaveAsRefusesASpecialFileNamingIt) {
  OpenSample();
  ReplaceTable();
  const fs::path fifo = m_dir / "pipe.json";
  // No one opens the other end of this pipe, so opening it for writing would block. The refusal
  // therefore has to come from the file's type, before any open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(m_dir / "folder");
  // Pairs a target with the words the message must use for its kind.
  const std::pair<fs::path, const char*> targets[] = {
      {"/dev/null", "a device"}, {fifo, "a named pipe (FIFO)"}, {m_dir / "folder", "a directory"}};
  m_answer = QMessageBox::Ok;
  for (const auto& [target, kind] : targets) {
    SCOPED_TRACE(target.string());
    // Cleared for each target, so that the count of one below speaks about this target alone.
    m_questions.clear();
    EXPECT_FALSE(m_window->SaveAs(QString::fromStdString(target.string())));
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Critical);
    const std::string text = m_questions[0].m_text.toStdString();
    EXPECT_NE(text.find(target.string() + ": not a regular file: it is " + kind), std::string::npos)
        << text;
    EXPECT_EQ(m_window->FileName(), File());
    EXPECT_TRUE(m_window->IsModified());
  }
  // The pipe is still a pipe and the folder still empty, so nothing was put in their place or
  // inside them.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
}

// Temporary files a killed save left beside the file go with the next save
// from the window, which says so; files of other names stay.
TEST_F(MainWindowTest, SaveRemovesLeftoversOfAnInterruptedSaveSayingSo) {
  OpenSample();
  ReplaceTable();
  // The first two names have the endings of leftovers, with six characters after the last dash.
  // The third has seven, "toolong", and the fourth follows another pattern, so the save must leave
  // those two alone.
  const fs::path temporary = m_dir / ".sales.json.rpadmin-save-k1LLed";
  const fs::path backupCopy = m_dir / ".sales.json.rpadmin-backup-4Ab9zQ";
  const fs::path other = m_dir / ".sales.json.rpadmin-save-toolong";
  const fs::path older = m_dir / "sales.json.bak.tmp-4194304";
  for (const fs::path& left : {temporary, backupCopy, other, older})
    std::ofstream(left) << "half a file";
  ASSERT_TRUE(m_window->Save());
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(backupCopy));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(older));
  // The user is told which files went: the status bar names both with their full paths.
  const QString status = m_window->statusBar()->currentMessage();
  EXPECT_TRUE(status.contains(QString::fromStdString(temporary.string())) &&
              status.contains(QString::fromStdString(backupCopy.string())) &&
              status.contains("left behind by an interrupted save"))
      << status.toStdString();
  // Removing leftovers is reported but not asked about.
  EXPECT_TRUE(m_questions.empty());
}

// Save As naming the open file by another spelling is a save of that file:
// a change on disk is asked about as for Save.
TEST_F(MainWindowTest, SaveAsByAnotherSpellingIsSaveOfTheOpenFile) {
  OpenSample();
  ReplaceTable();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string theirs = ReadAll(kSample) + "\n";
  std::ofstream(m_file, std::ios::binary | std::ios::trunc) << theirs;
  // The link's target is relative and so is resolved from the link's own directory, which makes it
  // lead to the open file.
  fs::create_symlink("sales.json", m_dir / "link.json");
  m_answer = QMessageBox::No;
  EXPECT_FALSE(m_window->SaveAs(QString::fromStdString((m_dir / "link.json").string())));
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].m_text.contains("changed on disk"));
  EXPECT_EQ(ReadAll(m_file), theirs);
  // The window keeps the file's first spelling and does not take on the link's name.
  EXPECT_EQ(m_window->FileName(), File());
}

// Holds the file's lock as another writer would, and checks that the save gives up with a message
// after the short wait and works once the lock is free.
TEST_F(MainWindowTest, SaveWaitsForAnotherWriterAndSaysWhenItCannot) {
  // The job takes the wait when it opens the file.
  setenv("RPADMIN_LOCK_WAIT", "0.2", 1);
  OpenSample();
  ReplaceTable();
  {
    // The block bounds the life of the lock, which must be gone before the Save() at the end of
    // the test.
    FileLock theirs;
    std::string error;
    ASSERT_TRUE(theirs.Acquire(m_file.string(), true, 1, error)) << error;
    m_answer = QMessageBox::Ok;
    EXPECT_FALSE(m_window->Save());
  }
  // The environment belongs to the whole process, so the short wait is taken back for the tests
  // that follow.
  unsetenv("RPADMIN_LOCK_WAIT");
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Critical);
  EXPECT_TRUE(m_questions[0].m_text.contains("sales.json")) << m_questions[0].m_text.toStdString();
  EXPECT_EQ(ReadAll(m_file), ReadAll(kSample));
  EXPECT_TRUE(m_window->IsModified());
  // The failed attempt lost nothing: the same window can still write its changes.
  EXPECT_TRUE(m_window->Save());
}

} // namespace

namespace {

// Tells where the wizard stands, as the template id of its page, or 0 when there is no current
// page. The cast to a reference throws if the view shows a dialog that is not a wizard.
unsigned PageId(const DialogView& view) {
  const CWizPage* page = dynamic_cast<CWizDialog&>(view.Dialog()).GetCurrentPage();
  return page ? page->GetTemplateId() : 0;
}

// A user's table replacement of ORDERS by ORDERS_V2 in every source that can
// take it, pairing CUST_ID and AMOUNT by hand, with clicks and keys on the
// rendered wizard.
void ReplaceOrdersByHand(const DialogView& view) {
  // Down moves the combo box from row 0, column mode, to row 1, table mode. It comes first because
  // the two table trees are used in that mode.
  auto* mode = Widget<QComboBox>(view, IDC_MODE_COMBO);
  mode->setFocus();
  QTest::keyClick(mode, Qt::Key_Down);
  ClickTreePath(*Widget<TreeControlView>(view, IDC_TABLE1_TREE), {"Sales", "dbo", "ORDERS"});
  ClickTreePath(*Widget<TreeControlView>(view, IDC_TABLE2_TREE), {"Sales", "dbo", "ORDERS_V2"});
  auto& wizard = dynamic_cast<CWizDialog&>(view.Dialog());
  // Steers by the page shown rather than by a fixed number of Next clicks, so the same loop copes
  // with pages that a run leaves out.
  while (PageId(view) != IDD_FINISH_PAGE) {
    if (PageId(view) == IDD_REPLACE_COLUMNS_PAGE) {
      for (const auto& [from, to] : {std::pair<QString, QString>{"CUST_ID", "CUSTOMER_ID"},
                                     std::pair<QString, QString>{"AMOUNT", "TOTAL_AMOUNT"}}) {
        // The lists are looked up again for each pair, since pressing Add changes what they hold.
        auto* left = Widget<ListControlView>(view, IDC_LEFT_LIST);
        auto* right = Widget<ListControlView>(view, IDC_RIGHT_LIST);
        // A name that is not in the left list needs no pairing here, so it is passed over.
        if (RowOf(*left, from) < 0)
          continue;
        ClickRow(*left, RowOf(*left, from));
        ClickRow(*right, RowOf(*right, to));
        ClickButton(view, IDC_ADD);
      }
    }
    // Next stays disabled until a source is chosen; the button for all is pressed just in that
    // case.
    if (PageId(view) == IDD_REPLACE_SOURCE_PAGE && !wizard.IsNextEnabled())
      ClickButton(view, IDC_ALL);
    // Without this the loop would press a disabled Next on the same page for ever. The error names
    // the page, which shows where the run got stuck.
    if (!wizard.IsNextEnabled())
      throw std::logic_error("Next is disabled on page " + std::to_string(PageId(view)));
    ClickButton(view, IDC_WIZ_NEXT);
  }
  ClickButton(view, IDC_WIZ_FINISH);
}

// Runs the wizard by hand-like clicks, undoes it, runs it again and saves, then compares the file
// with what the command line writes.
TEST_F(MainWindowTest, WizardFromTheMenuIsReportedUndoneAndSavedAsTheCommandLine) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  // The factory stays set on the window, so the second trigger() below makes a new driver and
  // repeats the same clicks.
  m_window->SetDriverFactory([](QWidget* parent) {
    auto driver = std::make_unique<QtUiDriver>(parent);
    driver->SetScale(1.0);
    driver->SetAutoClose(true);
    driver->OnShown([](const ShownWindow& shown) { ReplaceOrdersByHand(*shown.view); });
    return driver;
  });
  m_window->ReplaceAction()->trigger();
  ASSERT_NE(m_window->LastReport(), nullptr);
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied)
      << m_window->ReportView()->toPlainText().toStdString();
  // Four sources here, against one in ReplaceTable(): this run takes every source that can be
  // re-pointed.
  EXPECT_EQ(m_window->LastReport()->m_rewritten.size(), 4u);
  EXPECT_TRUE(m_window->IsModified());
  const QModelIndex source =
      Find(*m_window->BusinessTree(), {"Sales Analysis", "Sales By Store", "ORDERS_BY_STORE"});
  EXPECT_TRUE(source.siblingAtColumn(1).data().toString().contains("changed"));

  // Undone, the repository is as it was read; done again, it saves what
  // rpadmin replace saves for the same choices.
  ASSERT_TRUE(m_window->UndoReplacement());
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  // Reads the mark through the index found before the undo, so the rows must have stayed in place.
  EXPECT_FALSE(source.siblingAtColumn(1).data().toString().contains("changed"));
  // Goes through the whole wizard again rather than redoing, which shows that an undone repository
  // can take the same replacement anew.
  m_window->ReplaceAction()->trigger();
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  ASSERT_TRUE(m_window->Save());
  const fs::path expected = m_dir / "expected.json";
  // Gives the same two pairs as the clicks did and names no sources, so the command also takes
  // every one that can be re-pointed.
  const std::string command = std::string("'") + RPADMIN_EXE + "' replace table '" +
                              kSample.string() +
                              "' --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2"
                              " --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT -o '" +
                              expected.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(m_file), ReadAll(expected));
  EXPECT_TRUE(m_questions.empty());
}

// The report panel's heading counts the rewritten sources in words.
TEST(ReportPanelHtml, HeadingCountsTheRewrittenSources) {
  // One row for the singular and one for the plural form.
  const struct {
    size_t sources;
    const char* heading;
  } rows[] = {{1, "<h3>Applied: 1 source rewritten.</h3>"},
              {2, "<h3>Applied: 2 sources rewritten.</h3>"}};
  for (const auto& row : rows) {
    Report report;
    report.m_outcome = ReportOutcome::Applied;
    // The entries stay at their default values; the heading depends on how many there are.
    report.m_rewritten.resize(row.sources);
    EXPECT_TRUE(ReportPanelHtml(report).contains(row.heading))
        << ReportPanelHtml(report).toStdString();
  }
}

} // namespace

namespace {

// The command line's refusals to save, met by the window's Save and Save As
// through the same job: nothing is written, the file keeps its bytes, the
// changes stay unsaved and the message names the place.
struct SaveRefusal {
  const char* name;
  // Puts the obstacle in place after the replacement was made and before the save. A plain
  // function pointer takes the lambdas below because they capture nothing.
  void (*setup)(const fs::path& dir);
  const char* target; // Save As into the scratch directory; null: Save
  // In the cases below, Warning goes with a question that Yes would get past, and Critical with a
  // plain refusal.
  QMessageBox::Icon icon;
  // A part of the expected message, looked for anywhere in the text, so the scratch path in front
  // of it does not matter.
  const char* message;
  // Has a default so that a case without a backup can leave it out.
  bool backup = false;
};

// GoogleTest finds this function by the argument's type and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const SaveRefusal& c, std::ostream* os) {
  *os << c.name;
}

// The base fixture already derives from testing::Test, so just the parameter interface is added
// here.
class MainWindowSaveRefusal : public MainWindowTest,
                              public testing::WithParamInterface<SaveRefusal> {};

// One body for all the refusals: set up the obstacle, try to save, then check the message, both
// files, the folder and the window.
TEST_P(MainWindowSaveRefusal, WritesNothingAndNamesThePlace) {
  OpenSample();
  ReplaceTable();
  GetParam().setup(m_dir);
  // Without a target the test uses Save, and `target` is the open file itself. A relative target
  // may lead out of the directory: ../../../dev/null reaches the device when the scratch directory
  // lies at most three levels below the root.
  const fs::path target = GetParam().target ? m_dir / GetParam().target : m_file;
  // Taken after the setup, because the setup may create the target itself, and that state is the
  // one to be preserved.
  const bool existed = fs::exists(target);
  // A pipe or a directory is not read: a pipe with no writer would block the test.
  const std::string before = existed && fs::is_regular_file(target) ? ReadAll(target) : "";
  const std::string fileBefore = ReadAll(m_file);
  // In the backup case the setup has put a folder with content at sales.json.bak, where the backup
  // would have to go.
  m_window->BackupAction()->setChecked(GetParam().backup);
  // Declines the cases that a Yes would let through.
  m_answer = QMessageBox::No;
  const bool saved = GetParam().target ? m_window->SaveAs(QString::fromStdString(target.string()))
                                       : m_window->Save();
  EXPECT_FALSE(saved);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, GetParam().icon);
  const std::string text = m_questions[0].m_text.toStdString();
  EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  EXPECT_EQ(ReadAll(m_file), fileBefore);
  if (existed && fs::is_regular_file(target)) {
    EXPECT_EQ(ReadAll(target), before);
  }
  // A refused save may neither create the target nor take it away.
  EXPECT_EQ(fs::exists(target), existed);
  EXPECT_TRUE(m_window->IsModified());
  EXPECT_EQ(m_window->FileName(), File());
  EXPECT_TRUE(m_window->UndoAction()->isEnabled()) << "an unsaved replacement is still undone";
  // Temporary files of a save carry this text in their names, so finding it would mean that the
  // refused save left one behind.
  for (const auto& entry : fs::directory_iterator(m_dir))
    EXPECT_EQ(entry.path().filename().string().find(".rpadmin-save-"), std::string::npos)
        << entry.path();
}

// The last argument names each case, giving tests such as
// WritesNothingAndNamesThePlace/ReadOnlyFile. Those names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    , MainWindowSaveRefusal,
    testing::Values(
        SaveRefusal{"ReadOnlyFile",
                    [](const fs::path& d) { fs::permissions(d / "sales.json", fs::perms(0444)); },
                    nullptr, QMessageBox::Warning, "sales.json is read-only. Save over it anyway?"},
        SaveRefusal{"ReadOnlyOutput",
                    [](const fs::path& d) {
                      std::ofstream(d / "out.json") << "{}";
                      // Mode 0400 leaves the file readable to its owner and writable to nobody.
                      fs::permissions(d / "out.json", fs::perms(0400));
                    },
                    "out.json", QMessageBox::Warning,
                    "out.json is read-only. Save over it anyway?"},
        SaveRefusal{"DeviceAsOutput", [](const fs::path&) {}, "../../../dev/null",
                    QMessageBox::Critical, "dev/null: not a regular file: it is a device"},
        SaveRefusal{"FifoAsOutput", [](const fs::path& d) { ::mkfifo((d / "o").c_str(), 0600); },
                    "o", QMessageBox::Critical, "o: not a regular file: it is a named pipe (FIFO)"},
        SaveRefusal{"DirectoryAsOutput", [](const fs::path& d) { fs::create_directory(d / "r"); },
                    "r", QMessageBox::Critical, "r: not a regular file: it is a directory"},
        SaveRefusal{"OutputInAMissingFolder", [](const fs::path&) {}, "none/out.json",
                    QMessageBox::Critical, "none/out.json"},
        SaveRefusal{
            "BackupThatCannotBeKept",
            [](const fs::path& d) { fs::create_directories(d / "sales.json.bak" / "full"); },
            nullptr, QMessageBox::Critical, "cannot keep", true},
        SaveRefusal{"ChangedOnDisk",
                    [](const fs::path& d) {
                      // The pause gives the file a later time stamp than the one it was opened
                      // with; the append then makes it one byte longer.
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      std::ofstream(d / "sales.json", std::ios::binary | std::ios::app) << "\n";
                    },
                    nullptr, QMessageBox::Warning, "was changed on disk since it was opened"}),
    [](const auto& param) { return std::string(param.param.name); });

// With File > Keep Backup When Saving, the file before the save stays as
// FILE.bak, as rpadmin --backup keeps it.
TEST_F(MainWindowTest, SaveWithBackupKeepsThePreviousFile) {
  OpenSample();
  ReplaceTable();
  m_window->BackupAction()->setChecked(true);
  ASSERT_TRUE(m_window->Save());
  // The backup holds the bytes from before this save, which here are the sample's.
  EXPECT_EQ(ReadAll(m_dir / "sales.json.bak"), ReadAll(kSample));
  EXPECT_EQ(ReadAll(m_file), RepositoryFile::Serialize(*m_window->Repository()));
  EXPECT_TRUE(m_window->statusBar()->currentMessage().contains("sales.json.bak"))
      << m_window->statusBar()->currentMessage().toStdString();
  EXPECT_TRUE(m_questions.empty());
}

// After Finish, Undo gives the file's own bytes back, on the sample (by the
// wizard's own run in the window) and on a generated repository.
TEST_F(MainWindowTest, UndoAfterFinishGivesTheGeneratedFileBack) {
  const fs::path generated = m_dir / "generated.json";
  WriteGeneratedRepository(generated);
  ASSERT_TRUE(m_window->OpenFile(QString::fromStdString(generated.string())));
  // The request is picked from the open repository, so the file must be open first. It is kept in
  // a local because the driver reads it during the run.
  const ReplaceRequest request = MappedColumnReplacement(*m_window->Repository());
  m_window->RunReplaceWizardWith(RequestDriver(request));
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  // Makes sure that the run created definitions, so the undo below has additions to remove and not
  // just values to set back.
  EXPECT_FALSE(m_window->LastReport()->m_definitionsCreated.empty());
  EXPECT_FALSE(m_window->BusinessModel()->GetChanged().empty());
  ASSERT_TRUE(m_window->UndoReplacement());
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_TRUE(m_window->BusinessModel()->GetChanged().empty());
  const fs::path copy = m_dir / "copy.json";
  ASSERT_TRUE(m_window->SaveAs(QString::fromStdString(copy.string())));
  // The copy is written from the undone repository, so equal bytes mean that neither the
  // replacement nor its undo left a trace.
  EXPECT_EQ(ReadAll(copy), ReadAll(generated));
  EXPECT_TRUE(m_questions.empty());
}

// However quickly or slowly a load fails, its progress dialog is gone, and
// stays gone, while the message box says why.
struct FailedLoad {
  const char* name;
  int milliseconds; // before the reader fails
};

// Shows the case by name when a test fails, as for SaveRefusal.
void PrintTo(const FailedLoad& c, std::ostream* os) {
  *os << c.name;
}

class MainWindowFailedLoad : public MainWindowTest,
                             public testing::WithParamInterface<FailedLoad> {};

TEST_P(MainWindowFailedLoad, ShowsItsMessageWithNoProgressDialogLeft) {
  const int wait = GetParam().milliseconds;
  // Stands in for the reader: one progress report, a wait, then a failure. The return type has to
  // be spelled out, because a lambda that just throws would be taken to return void.
  m_window->SetLoader(
      [wait](const std::string& path,
             const std::function<void(size_t)>& progress) -> std::unique_ptr<ACRepository> {
        progress(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        throw RepositoryFileError(path, 3, 7, "physical[0]", "a table without a name");
      });
  bool dialogDuringMessage = false;
  // Takes over from the fixture's asker, so it has to record the question itself. It looks at the
  // progress dialogs while the message would be on the screen.
  m_window->SetAsker(
      [&](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
        m_questions.push_back({icon, text});
        // Longer than the progress dialog's delay: a dialog still about would show.
        QTest::qWait(500);
        // The wait above kept events running, so a delayed show would have happened by now. Every
        // progress dialog under the window is checked, hidden or not.
        for (auto* dialog : m_window->findChildren<QProgressDialog*>())
          dialogDuringMessage = dialogDuringMessage || dialog->isVisible();
        return QMessageBox::Ok;
      });
  EXPECT_FALSE(m_window->OpenFile(File()));
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_EQ(m_questions[0].m_icon, QMessageBox::Critical);
  EXPECT_TRUE(m_questions[0].m_text.contains("a table without a name"))
      << m_questions[0].m_text.toStdString();
  EXPECT_FALSE(dialogDuringMessage);
  // Not merely hidden: no progress dialog is left among the window's children.
  EXPECT_TRUE(m_window->findChildren<QProgressDialog*>().isEmpty());
  EXPECT_EQ(m_window->Repository(), nullptr);
}

// A failure after 20 ms comes before the progress dialog's delay is over, one after 600 ms when
// the dialog is already up.
INSTANTIATE_TEST_SUITE_P(, MainWindowFailedLoad,
                         testing::Values(FailedLoad{"QuickerThanTheDialogsDelay", 20},
                                         FailedLoad{"AfterTheDialogShowed", 600}),
                         [](const auto& param) { return std::string(param.param.name); });

// A column step on one source, then the table step over what it left.
constexpr const char* kPlanJson = R"({"format": "rpadmin-plan", "version": 1, "steps": [
  {"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT",
   "sources": ["\"Sales Analysis\".Orders.ORDERS_SHIPPED"]},
  {"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
   "pairs": [{"old": "CUST_ID", "new": "CUSTOMER_ID"}, {"old": "AMOUNT", "new": "TOTAL_AMOUNT"}]}
]})";

// Runs rpadmin with `args`, its output thrown away; the exit status.
int Rpadmin(const std::string& args) {
  // The literals are joined by the compiler, so RPADMIN_EXE has to be a string literal. Compare
  // the result with 0 only: on Linux it is a wait status, in which an exit code of 1 arrives as
  // 256.
  return std::system(("'" RPADMIN_EXE "' " + args + " > /dev/null 2>&1").c_str());
}

// Applies a plan of two steps and checks the progress messages, the bytes against the command
// line's, and that one undo covers both steps.
TEST_F(MainWindowTest, ApplyPlanTellsEachStepAndIsUndoneAsOne) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  const fs::path plan = m_dir / "plan.json";
  std::ofstream(plan) << kPlanJson;
  QStringList told;
  // The status bar shows one message at a time, so the messages are collected from its signal as
  // they come. The connection has to be made before the plan runs.
  QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged,
                   [&](const QString& message) { told << message; });

  ASSERT_TRUE(m_window->ApplyPlan(QString::fromStdString(plan.string())));
  // The plan writes the names without quotes; the messages give them quoted and in full.
  EXPECT_TRUE(told.contains("step 1/2: \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" -> "
                            "\"Sales\".\"dbo\".\"ORDERS\".\"DISCOUNT\""))
      << told.join("\n").toStdString();
  EXPECT_TRUE(told.contains("step 2/2: \"Sales\".\"dbo\".\"ORDERS\" -> "
                            "\"Sales\".\"dbo\".\"ORDERS_V2\""));
  EXPECT_TRUE(m_window->ReportView()->toPlainText().contains("Outcome: applied, 2 of 2 steps"));
  EXPECT_TRUE(m_window->IsModified());
  // Two steps, yet a single entry to undo.
  EXPECT_EQ(m_window->Job()->UndoDepth(), 1u);

  // The window's result is the command line's.
  const std::string applied = RepositoryFile::Serialize(*m_window->Repository());
  const fs::path expected = m_dir / "expected.json";
  // The command starts from the untouched sample and writes elsewhere, so its output can be
  // compared with the window's state.
  ASSERT_EQ(Rpadmin("apply '" + kSample.string() + "' '" + plan.string() + "' -o '" +
                    expected.string() + "'"),
            0);
  EXPECT_EQ(applied, ReadAll(expected));

  // One undo takes back the whole plan.
  ASSERT_TRUE(m_window->UndoReplacement());
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
}

TEST_F(MainWindowTest, StoppedPlanLeavesTheRepositoryAsItWas) {
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  const fs::path plan = m_dir / "plan.json";
  // Step 2 asks for a source whose joins would break.
  std::ofstream(plan) << R"({"format": "rpadmin-plan", "version": 1, "steps": [
    {"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT"},
    {"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
     "sources": ["\"Sales Analysis\".\"Order Lines\".ORDER_LINES"]}]})";
  // Step 1 could be carried out on its own, so a refusal at step 2 also shows that work already
  // done is taken back.
  EXPECT_FALSE(m_window->ApplyPlan(QString::fromStdString(plan.string())));
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  const QString panel = m_window->ReportView()->toPlainText();
  EXPECT_TRUE(panel.contains("Outcome: refused at step 2 of 2")) << panel.toStdString();
  EXPECT_TRUE(panel.contains("the repository is as it was before it"));

  // A plan that does not fit the file is named, and changes nothing.
  std::ofstream(plan) << R"({"format": "rpadmin-plan", "version": 1, "steps": [
    {"replace": "table", "old": "Sales.dbo.ORDRES", "new": "Sales.dbo.ORDERS_V2"}]})";
  EXPECT_FALSE(m_window->ApplyPlan(QString::fromStdString(plan.string())));
  // One question in all: the plan refused at step 2 was explained in the panel, while a name that
  // fits nothing is told in a message box.
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].m_text.contains("step 1: Sales.dbo.ORDRES names no physical table"))
      << m_questions[0].m_text.toStdString();
  EXPECT_EQ(RepositoryFile::Serialize(*m_window->Repository()), original);
}

// Tried by hand in the window, re-run on the production file: the plan the
// window writes, applied by rpadmin on the original, gives the bytes the
// window saved.
TEST_F(MainWindowTest, SavedReplacementsAsPlanApplyToTheWindowsSavedFile) {
  OpenSample();
  ReplaceTable();
  // A GivenName holds the name as written and the same name split into its parts; the two have to
  // agree.
  GivenName oldColumn{"Sales.dbo.ORDERS.AMOUNT", {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}};
  GivenName newColumn{"Sales.dbo.ORDERS.DISCOUNT", {u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"}};
  ReplaceRequest request;
  request.m_mode = ColumnMode;
  request.m_old = oldColumn;
  request.m_new = newColumn;
  // Limits the column step to ORDERS_BY_STORE. ReplaceTable() re-pointed ORDERS_SHIPPED alone, so
  // this source still reads ORDERS.AMOUNT and has something to replace.
  request.m_sources.push_back({{"\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE",
                                {u"Sales Analysis", u"Sales By Store", u"ORDERS_BY_STORE"}},
                               std::nullopt});
  m_window->RunReplaceWizardWith(RequestDriver(request));
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  // Two separate runs make two entries, and each entry becomes a step of the plan written below.
  ASSERT_EQ(m_window->Job()->UndoDepth(), 2u);

  const fs::path plan = m_dir / "plan.json";
  // Has to come before Save(): saving ends the list of replacements that the plan is made from.
  ASSERT_TRUE(m_window->SaveReplacementsAsPlan(QString::fromStdString(plan.string())));
  EXPECT_TRUE(m_window->statusBar()->currentMessage().endsWith(": 2 steps"))
      << m_window->statusBar()->currentMessage().toStdString();
  ASSERT_TRUE(m_window->Save());
  const fs::path production = m_dir / "production.json";
  fs::copy_file(kSample, production);
  // Without -o the command writes over its input, which is why it gets a copy of the sample.
  ASSERT_EQ(Rpadmin("apply '" + production.string() + "' '" + plan.string() + "'"), 0)
      << ReadAll(plan);
  EXPECT_EQ(ReadAll(production), ReadAll(m_file));
  // Rules out that the two files are equal because nothing was done to either.
  EXPECT_NE(ReadAll(production), ReadAll(kSample));

  // Saved, nothing is left to write as a plan.
  EXPECT_FALSE(m_window->SavePlanAction()->isEnabled());
  // The function refuses by itself as well, not just through its disabled menu item.
  EXPECT_FALSE(m_window->SaveReplacementsAsPlan(QString::fromStdString(plan.string())));
}

} // namespace

namespace {

// Replaces AMOUNT by DISCOUNT within the same table, in whichever sources can take it, since none
// is named. Keep the result in a local: the driver reads the request while it runs.
ReplaceRequest SampleColumnRequest() {
  ReplaceRequest request;
  request.m_mode = ColumnMode;
  request.m_old = {"Sales.dbo.ORDERS.AMOUNT", {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}};
  request.m_new = {"Sales.dbo.ORDERS.DISCOUNT", {u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"}};
  return request;
}

// The output of an rpadmin command line, run by the shell.
std::string OutputOf(const std::string& command) {
  // Stays empty both when the command cannot be started and when it prints nothing. The exit
  // status is not passed on, so a caller has to check the text itself.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return out;
  char buffer[4096];
  // fread() returns 0 at the end of the output, which ends the loop. Appending by length keeps a
  // last, shorter block exact.
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Ctrl+Z and Ctrl+Shift+Z step through two replacements, each giving the
// exact repository before it; the report panel says which way it went.
TEST_F(MainWindowTest, EditMenuUndoesAndRedoesEachReplacementToTheExactBytes) {
  // Three states are kept as bytes: the original, after the table replacement and after the column
  // replacement. The keys then walk down through them and up again.
  OpenSample();
  const std::string original = RepositoryFile::Serialize(*m_window->Repository());
  ReplaceTable();
  const std::string afterFirst = RepositoryFile::Serialize(*m_window->Repository());
  const ReplaceRequest request = SampleColumnRequest();
  m_window->RunReplaceWizardWith(RequestDriver(request));
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied);
  const std::string afterSecond = RepositoryFile::Serialize(*m_window->Repository());
  // If both states were equal, a key that did nothing would pass the checks below.
  ASSERT_NE(afterSecond, afterFirst);
  EXPECT_FALSE(m_window->RedoAction()->isEnabled());

  // Shortcuts act in the active window, so the test waits until this one is.
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  // Sends Z with the given modifiers to the business tree and returns the repository's bytes
  // afterwards, so each step down or up is one comparison.
  auto press = [&](Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(m_window->BusinessTree(), Qt::Key_Z, modifiers);
    return RepositoryFile::Serialize(*m_window->Repository());
  };
  EXPECT_EQ(press(Qt::ControlModifier), afterFirst);
  const QString undone = m_window->ReportView()->toPlainText();
  EXPECT_TRUE(undone.startsWith("Undone:")) << undone.toStdString();
  EXPECT_FALSE(undone.contains("Applied:"));
  // The panel goes on showing the content of the report it was about, under the new heading.
  EXPECT_TRUE(undone.contains("\"Sales\".\"dbo\".\"ORDERS\".\"DISCOUNT\"")) << "the report undone";
  EXPECT_EQ(press(Qt::ControlModifier), original);
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_FALSE(m_window->UndoAction()->isEnabled());
  EXPECT_TRUE(m_window->BusinessModel()->GetChanged().empty());

  EXPECT_EQ(press(Qt::ControlModifier | Qt::ShiftModifier), afterFirst);
  EXPECT_TRUE(m_window->ReportView()->toPlainText().startsWith("Redone: Applied: 1 source"))
      << m_window->ReportView()->toPlainText().toStdString();
  EXPECT_TRUE(m_window->IsModified());
  EXPECT_EQ(press(Qt::ControlModifier | Qt::ShiftModifier), afterSecond);
  EXPECT_FALSE(m_window->RedoAction()->isEnabled());
  EXPECT_TRUE(m_questions.empty());
}

// A reload throws the changes away whatever is answered: the question is
// whether to discard them, not whether to save them first.
TEST_F(MainWindowTest, ReloadAsksWhetherToDiscardTheChanges) {
  OpenSample();
  ReplaceTable();
  QMessageBox::StandardButtons offered;
  // The fixture's asker drops the buttons, and they are the point here, so this one keeps them.
  m_window->SetAsker(
      [&](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        m_questions.push_back({icon, text});
        offered = buttons;
        return m_answer;
      });
  m_answer = QMessageBox::Cancel;
  EXPECT_FALSE(m_window->Reload());
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].m_text.contains("discards its unsaved changes"))
      << m_questions[0].m_text.toStdString();
  // Save must not be among them: a reload reads the file again, and saving first is not what is
  // asked.
  EXPECT_EQ(offered, QMessageBox::Discard | QMessageBox::Cancel);
  EXPECT_TRUE(m_window->IsModified());
  m_answer = QMessageBox::Discard;
  EXPECT_TRUE(m_window->Reload());
  EXPECT_FALSE(m_window->IsModified());
  EXPECT_EQ(ReadAll(m_file), ReadAll(kSample));
}

// A window opens within the screen it opens on, whatever its wanted size:
// the offscreen screen is 800 by 800, narrower than the window's own 1200 by
// 760; a screen of 1600 by 1000 at a scale of 2 is 800 by 500.
TEST(MainWindowPlacement, OpensWithinTheScreensAvailableArea) {
  DesktopApp();
  // A window of its own, not the fixture's, which is given a size by hand before it is shown.
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The check uses the frame's geometry, so the title bar and borders have to fit as well, not
  // just the content.
  const QRect available = window.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window.frameGeometry()))
      << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on "
      << available.width() << "x" << available.height();
  // Tries the calculation without a screen of that size: 1200 by 760 has to shrink to at most 800
  // by 500, while 520 by 480 fits into 1920 by 1080 and stays as it is.
  const QSize scaled = FitWithin(QSize(1200, 760), QRect(0, 0, 800, 500));
  EXPECT_LE(scaled.width(), 800);
  EXPECT_LE(scaled.height(), 500);
  EXPECT_EQ(FitWithin(QSize(520, 480), QRect(0, 0, 1920, 1080)), QSize(520, 480));
}

// The files opened last are offered by File > Open Recent, the last first,
// and the window's size and splitters are as the last window left them.
TEST_F(MainWindowTest, RemembersRecentFilesGeometryAndSplitters) {
  // The list is stored outside the window, so entries from earlier tests would otherwise take the
  // first places.
  WindowSettings::ClearRecentFiles();
  const fs::path other = m_dir / "other.json";
  fs::copy_file(kSample, other);
  // Opened before the sample, so the sample should head the list and this file should come second.
  ASSERT_TRUE(m_window->OpenFile(QString::fromStdString(other.string())));
  OpenSample();
  QStringList offered;
  // Separators are skipped, so `offered` holds just the entries with a text to compare.
  for (QAction* action : m_window->RecentMenu()->actions())
    if (!action->isSeparator())
      offered << action->text();
  ASSERT_GE(offered.size(), 2);
  EXPECT_EQ(offered[0], "&1 " + File());
  EXPECT_EQ(offered[1], "&2 " + QString::fromStdString(other.string()));
  // Index 1 is the second entry, other.json. Opening it again moves it to the front, which the
  // last check of the test relies on.
  m_window->RecentMenu()->actions()[1]->trigger();
  EXPECT_EQ(m_window->FileName().toStdString(), other.string());

  m_window->resize(700, 520);
  // The three sizes add up to the window's 700 pixels. The splitter may still adjust them, for its
  // handles for instance, so the real sizes are read back and those are expected later.
  m_window->Splitter()->setSizes({150, 300, 250});
  const QList<int> sizes = m_window->Splitter()->sizes();
  EXPECT_TRUE(m_window->close());
  // Built after the first window was closed, so what it shows has come from the stored settings.
  MainWindow again;
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.size(), QSize(700, 520));
  EXPECT_EQ(again.Splitter()->sizes(), sizes);
  EXPECT_EQ(again.RecentMenu()->actions()[0]->text(),
            "&1 " + QString::fromStdString(other.string()));
}

// The text of the rows of `tree` under `parent`, as shown.
QStringList Rows(QTreeView& tree, const QModelIndex& parent = {}) {
  // Given no parent, this lists the top level. It asks the model, so a filter that is set shows in
  // the result.
  QStringList rows;
  for (int row = 0; row < tree.model()->rowCount(parent); ++row)
    rows << tree.model()->index(row, 0, parent).data().toString();
  return rows;
}

// Typing part of a name shows the objects that hold it, with the objects
// above them unfolded; Escape shows everything again.
TEST_F(MainWindowTest, FindBoxShowsTheMatchesWithTheirParents) {
  OpenSample();
  QTreeView& physical = *m_window->PhysicalTree();
  // Taken before anything is typed, as the reference for what Escape has to bring back.
  const QStringList everything = Rows(physical, Find(physical, {"Sales", "dbo"}));
  // Escape is the box's own shortcut: the box must have the focus.
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  m_window->PhysicalFilter()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->PhysicalFilter()->hasFocus(); }));
  QTest::keyClicks(m_window->PhysicalFilter(), "orders_v");
  // Applied after a pause, not at each key.
  EXPECT_TRUE(m_window->PhysicalModel()->Filter().isEmpty());
  // The filter arrives from a timer, so the test waits for it and does not read it at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->PhysicalModel()->Filter() == "orders_v"; }));
  EXPECT_EQ(Rows(physical), QStringList{"Sales"});
  const QModelIndex dbo = Find(physical, {"Sales", "dbo"});
  EXPECT_TRUE(physical.isExpanded(dbo));
  // ORDERS does not contain "orders_v" and goes, while ORDERS_V2 stays although it was typed in
  // small letters: case does not count.
  EXPECT_EQ(Rows(physical, dbo), QStringList{"ORDERS_V2"});
  // Below a match, everything is there.
  const QModelIndex table = Find(physical, {"Sales", "dbo", "ORDERS_V2"});
  EXPECT_TRUE(Rows(physical, table).contains("TOTAL_AMOUNT"));
  EXPECT_TRUE(m_window->statusBar()->currentMessage().contains("1 object matches"));

  QTest::keyClick(m_window->PhysicalFilter(), Qt::Key_Escape);
  // Waits as above, so the check holds whether the box clears the filter at once or after its
  // pause.
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->PhysicalModel()->Filter().isEmpty(); }));
  EXPECT_EQ(Rows(physical, Find(physical, {"Sales", "dbo"})), everything);

  // The business tree has a box of its own: a source, under its table.
  m_window->BusinessFilter()->setText("SHIPPED");
  // Applies the text now, without waiting for the pause after typing.
  m_window->ApplyFilters();
  QTreeView& business = *m_window->BusinessTree();
  const QModelIndex orders = Find(business, {"Sales Analysis", "Orders"});
  EXPECT_EQ(Rows(business, orders), QStringList{"ORDERS_SHIPPED"});
  // The match has also become the current item. Objects are compared rather than indexes, so it
  // does not matter how the rows were built.
  EXPECT_EQ(m_window->BusinessModel()->ObjectAt(business.currentIndex()),
            m_window->BusinessModel()->ObjectAt(
                Find(business, {"Sales Analysis", "Orders", "ORDERS_SHIPPED"})));
}

// A box and its tree must follow each other directly in the tab order, so both directions are
// tried: Tab from box to tree, and Shift+Tab back.
TEST_F(MainWindowTest, TabGoesFromEachFindBoxToItsTree) {
  OpenSample();
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  for (auto [filter, tree] : {std::pair{m_window->BusinessFilter(), m_window->BusinessTree()},
                              std::pair{m_window->PhysicalFilter(), m_window->PhysicalTree()}}) {
    filter->setFocus();
    // Without the focus on the box at the start, the Tab below would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), filter);
    QTest::keyClick(filter, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tree) << filter->placeholderText().toStdString();
    QTest::keyClick(tree, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), filter) << filter->placeholderText().toStdString();
  }
}

// On a generated repository the matches are every object of the layer
// whose name holds the text, in any case, counted once.
TEST_F(MainWindowTest, FindMatchesEveryObjectWhoseNameHoldsTheText) {
  const fs::path generated = m_dir / "generated.json";
  WriteGeneratedRepository(generated);
  ASSERT_TRUE(m_window->OpenFile(QString::fromStdString(generated.string())));
  const ACRepository& repository = *m_window->Repository();
  // Counts matches without the tree model: it goes through the ids of the given types and looks at
  // the bare names. The search is thus checked against another way of counting.
  auto count = [&](std::initializer_list<uint32_t> types, const QString& text) {
    size_t found = 0;
    for (uint32_t type : types) {
      std::vector<VoidID> ids;
      repository.AppendIDsOfType(type, ids);
      for (VoidID id : ids)
        found += QString::fromStdU16String(
                     std::u16string(repository.GetGateway()->Find(id)->GetNameView()))
                     .contains(text, Qt::CaseInsensitive);
    }
    return found;
  };
  const QString business = "lts 02", physical = "column_1";
  m_window->BusinessFilter()->setText(business);
  m_window->PhysicalFilter()->setText(physical);
  m_window->ApplyFilters();
  // These are the kinds of object that the business tree can show; the call after it does the same
  // for the physical tree.
  const size_t sources = count({TypeCode::BusinessModel, TypeCode::LogicalTable,
                                TypeCode::Attribute, TypeCode::LogicalTableSource},
                               business);
  const size_t columns = count({TypeCode::Database, TypeCode::Schema, TypeCode::Table,
                                TypeCode::Column, TypeCode::PhysicalJoin},
                               physical);
  // Guards against an agreement on zero, and makes sure that there are several matches to count.
  EXPECT_GT(sources, 1u);
  EXPECT_GT(columns, 1u);
  EXPECT_EQ(m_window->BusinessModel()->Matches().size(), sources);
  EXPECT_EQ(m_window->PhysicalModel()->Matches().size(), columns);
}

// Show Uses, from an object's context menu, lists the sources rpadmin show
// --uses lists, and how each uses it; choosing one goes to it in the tree.
class MainWindowUses : public MainWindowTest, public testing::WithParamInterface<const char*> {};

// Compares the rows of the Uses panel with the lines that the command prints for the same object,
// then follows the first row into the tree.
TEST_P(MainWindowUses, ListWhatShowUsesLists) {
  OpenSample();
  const QString name = GetParam();
  // "Sales.dbo.ORDERS.AMOUNT" splits into four steps down the tree. This works because none of
  // these names has a dot of its own.
  const QModelIndex index = Find(*m_window->PhysicalTree(), name.split('.'));
  ASSERT_TRUE(index.isValid());
  // The menu is made but not shown, and the caller owns it. Its actions can be triggered directly.
  std::unique_ptr<QMenu> menu(m_window->ObjectMenu(m_window->PhysicalTree(), index));
  ASSERT_NE(menu, nullptr);
  // Stays null when no entry has this exact text, the accelerator's ampersand included, and the
  // assertion after the loop then fails.
  QAction* show = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Show &Uses")
      show = action;
  ASSERT_NE(show, nullptr);
  show->trigger();
  EXPECT_TRUE(m_window->UsesDock()->isVisible());

  QStringList panel;
  QTreeWidget& list = *m_window->Uses()->List();
  // Builds the same form as the command's lines: the source, a colon, and how it uses the object.
  for (int row = 0; row < list.topLevelItemCount(); ++row)
    panel << list.topLevelItem(row)->text(0) + ": " + list.topLevelItem(row)->text(1);
  const std::string out = OutputOf(std::string("'") + RPADMIN_EXE + "' show '" + kSample.string() +
                                   "' --uses " + name.toStdString());
  QStringList command = QString::fromStdString(out).split('\n', Qt::SkipEmptyParts);
  // Checked by itself, because two empty lists would be equal too.
  EXPECT_FALSE(panel.isEmpty());
  EXPECT_EQ(panel, command);

  // Focus lands only in the active window; under a heavy load (the thread
  // sanitizer's) the offscreen window's activation can come late.
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  // No row was clicked before, so Return acts on the row that the panel made current, and that has
  // to be the first.
  QTest::keyClick(&list, Qt::Key_Return);
  const ARpObject* chosen =
      m_window->BusinessModel()->ObjectAt(m_window->BusinessTree()->currentIndex());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(QualifiedName(*chosen), list.topLevelItem(0)->text(0));
  EXPECT_TRUE(m_window->BusinessTree()->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(, MainWindowUses,
                         testing::Values("Sales.dbo.ORDERS", "Sales.dbo.ORDERS.AMOUNT",
                                         "Sales.dbo.ORDERS.STATUS"),
                         [](const auto& param) {
                           // GoogleTest does not take dots in test names, so
                           // Sales.dbo.ORDERS.AMOUNT becomes SalesdboORDERSAMOUNT.
                           std::string name = param.param;
                           std::erase(name, '.');
                           std::erase(name, '_');
                           return name;
                         });

// Replace... on a column opens the wizard in column mode with the column
// chosen; a user who picks the new column and goes on to Finish saves what
// rpadmin replace saves.
TEST_F(MainWindowTest, ReplaceFromAnObjectSavesWhatTheCommandLineSaves) {
  OpenSample();
  bool preselected = false;
  m_window->SetDriverFactory([&](QWidget* parent) {
    auto driver = std::make_unique<QtUiDriver>(parent);
    driver->SetScale(1.0);
    driver->SetAutoClose(true);
    driver->OnShown([&](const ShownWindow& shown) {
      const DialogView& view = *shown.view;
      CTreeCtrl& old = Widget<TreeControlView>(view, IDC_COLUMN1_TREE)->Tree();
      // Read before the first click, since this is about what the window chose by itself: row 0 of
      // the combo box, which is column mode, and AMOUNT in the old column's tree.
      preselected = Widget<QComboBox>(view, IDC_MODE_COMBO)->currentIndex() == 0 &&
                    old.GetSelectedItem() && old.GetItemText(old.GetSelectedItem()) == u"AMOUNT";
      // Just the new column is picked by hand; the old one is already set.
      ClickTreePath(*Widget<TreeControlView>(view, IDC_COLUMN2_TREE),
                    {"Sales", "dbo", "ORDERS", "DISCOUNT"});
      auto& wizard = dynamic_cast<CWizDialog&>(view.Dialog());
      // The same walk to the last page as in ReplaceOrdersByHand(), without the pairing that a
      // table replacement needs.
      while (PageId(view) != IDD_FINISH_PAGE) {
        // Every source that can take it, as the command line chooses.
        if (PageId(view) == IDD_REPLACE_SOURCE_PAGE && !wizard.IsNextEnabled())
          ClickButton(view, IDC_ALL);
        if (!wizard.IsNextEnabled())
          throw std::logic_error("Next is disabled on page " + std::to_string(PageId(view)));
        ClickButton(view, IDC_WIZ_NEXT);
      }
      ClickButton(view, IDC_WIZ_FINISH);
    });
    return driver;
  });
  const QModelIndex amount = Find(*m_window->PhysicalTree(), {"Sales", "dbo", "ORDERS", "AMOUNT"});
  std::unique_ptr<QMenu> menu(m_window->ObjectMenu(m_window->PhysicalTree(), amount));
  ASSERT_NE(menu, nullptr);
  QAction* replace = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "&Replace...")
      replace = action;
  ASSERT_NE(replace, nullptr);
  // Returns after the wizard has finished, so the flag and the report can be read right away.
  replace->trigger();
  EXPECT_TRUE(preselected);
  ASSERT_NE(m_window->LastReport(), nullptr);
  ASSERT_EQ(m_window->LastReport()->m_outcome, ReportOutcome::Applied)
      << m_window->ReportView()->toPlainText().toStdString();
  ASSERT_TRUE(m_window->Save());
  const fs::path expected = m_dir / "expected.json";
  ASSERT_EQ(std::system((std::string("'") + RPADMIN_EXE + "' replace column '" + kSample.string() +
                         "' --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT -o '" +
                         expected.string() + "' > /dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(ReadAll(m_file), ReadAll(expected));
}

// The menu key on the current item opens its context menu; a logical
// object has Properties only.
TEST_F(MainWindowTest, ContextMenuOpensFromTheKeyboard) {
  OpenSample();
  QTreeView& business = *m_window->BusinessTree();
  const QModelIndex source = Find(business, {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  business.setCurrentIndex(source);
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  business.setFocus();
  // The menu opens from a posted event: a timer looks for it, reads it and
  // closes it.
  QStringList items;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    // As long as no popup is up, the timer just runs on and looks again 20 ms later.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions())
        items << action->text();
      menu->close();
      // Stopped after the first menu, so that its entries are not collected twice.
      look.stop();
    }
  });
  look.start(20);
  QTest::keyClick(&business, Qt::Key_Menu);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !items.isEmpty(); }, 3000));
  EXPECT_EQ(items, QStringList{"&Properties"});
  // Shift+F10 on a physical column offers what can be done with it.
  QTreeView& physical = *m_window->PhysicalTree();
  physical.setCurrentIndex(Find(physical, {"Sales", "dbo", "ORDERS", "AMOUNT"}));
  m_window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  physical.setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return physical.hasFocus(); }));
  // Emptied before the timer starts again, or the wait below would end at once on the first menu's
  // entry.
  items.clear();
  look.start(20);
  QTest::keyClick(&physical, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !items.isEmpty(); }, 3000));
  EXPECT_EQ(items, (QStringList{"&Properties", "Show &Uses", "&Replace..."}));
}

// Under a dark palette the report's changed rows and the trees' marks take
// the palette's colours, so the text reads on them.
TEST_F(MainWindowTest, ReportAndMarksReadOnADarkPalette) {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
  dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
  dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  dark.setColor(QPalette::Link, QColor(0x6a, 0xb0, 0xff));
  // The palette belongs to the application, so the old one is kept and put back at the end for the
  // tests that follow.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(dark);
  OpenSample();
  ReplaceTable();
  const QString html = m_window->ReportView()->toHtml();
  const QColor row = ChangedRowColour(dark);
  // Lightness runs from 0 to 255, and the text colour e0e0e0 has 224. A distance of more than 120
  // means that the row's colour must stay below 104.
  EXPECT_GT(std::abs(row.lightness() - dark.color(QPalette::Text).lightness()), 120);
  EXPECT_TRUE(
      ReportPanelHtml(*m_window->LastReport(), ReplacementState::Done, dark).contains(row.name()));
  // This pale colour would hardly set off light text, so it may not appear under the dark palette.
  EXPECT_FALSE(
      ReportPanelHtml(*m_window->LastReport(), ReplacementState::Done, dark).contains("#fff3d6"));
  const QModelIndex source =
      Find(*m_window->BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  // The mark's colour comes from the palette's link colour and so changes along with the palette.
  EXPECT_EQ(source.data(Qt::ForegroundRole).value<QColor>(), dark.color(QPalette::Link));
  QApplication::setPalette(before);
}

} // namespace

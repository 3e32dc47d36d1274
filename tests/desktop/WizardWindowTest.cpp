// The replace wizard in real widgets on the sample repository, driven by
// clicks and keys: each finished run saves the very file the command line
// writes for the same choices.

#include "DesktopTestSupport.h"
#include "app/EditingJob.h"
#include "desktop/PropertiesView.h"
#include "desktop/WizardScreenshots.h"
#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizDialog.h"
#include "host/frame/CWizPage.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "platform/Profile.h"
#include "platform/Toolkit.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "support/RepoBuilder.h"
#include "support/ScratchDirectory.h"
#include "wizard/CReplaceWizard.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Built from the source directory macro, so it doesn't depend on the working directory. The tests
// only read this file; the one that saves in place works on a copy.
const char* const kSample = RPADMIN_SOURCE_DIR "/examples/sales.json";

/// Where two files' texts first differ, for a failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  // Stops at the first byte that differs, or at the end of the shorter text when one is the
  // beginning of the other.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at])
    ++at;
  // Both texts are equal before `at`, so a line start found in `a` holds for `b` too. For "x\nab"
  // and "x\nac", `at` is 3 and `from` is 2, and the message shows "ab" and "ac".
  const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return "first difference at byte " + std::to_string(at) + ":\n  " +
         a.substr(from, a.find('\n', at) - from) + "\n  " + b.substr(from, b.find('\n', at) - from);
}

// Binary mode keeps line ends as they are on disk, since callers compare byte for byte. A file
// that can't be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pages are told apart by their template's resource id; 0 means that the wizard has no current
// page.
unsigned PageId(CWizDialog& wizard) {
  CWizPage* page = wizard.GetCurrentPage();
  return page ? page->GetTemplateId() : 0;
}

// The cast is to a reference, so it throws std::bad_cast for the view of any other dialog, such as
// a message window. Call it only with the wizard's own view.
CWizDialog& WizardOf(const DialogView& view) {
  return dynamic_cast<CWizDialog&>(view.Dialog());
}

// Callers read PageId straight after this, so they rely on the page change being finished when the
// click returns.
void Next(const DialogView& view) {
  ClickButton(view, IDC_WIZ_NEXT);
}

/// The object page in table mode (chosen with the keyboard) with the two
/// tables clicked in the trees.
void ChooseTables(const DialogView& view, const std::vector<QString>& from,
                  const std::vector<QString>& to) {
  auto* mode = Widget<QComboBox>(view, IDC_MODE_COMBO);
  mode->setFocus();
  // One step down from the first entry. The index check below stops the helper before it looks for
  // the table trees in the wrong mode. Like any fatal assertion in a helper, it leaves this
  // function only, and the caller goes on.
  QTest::keyClick(mode, Qt::Key_Down);
  ASSERT_EQ(mode->currentIndex(), 1);
  ClickTreePath(*Widget<TreeControlView>(view, IDC_TABLE1_TREE), from);
  ClickTreePath(*Widget<TreeControlView>(view, IDC_TABLE2_TREE), to);
}

/// Pairs old column `from` with new column `to` on the columns page.
void Pair(const DialogView& view, const QString& from, const QString& to) {
  SCOPED_TRACE("pairing " + from.toStdString() + " with " + to.toStdString());
  auto* left = Widget<ListControlView>(view, IDC_LEFT_LIST);
  auto* right = Widget<ListControlView>(view, IDC_RIGHT_LIST);
  // Rows are looked up by name for each pair, so nothing here relies on a column keeping its row
  // after an earlier pairing. A negative row ends the helper before anything is clicked.
  const int oldRow = RowOf(*left, from);
  const int newRow = RowOf(*right, to);
  ASSERT_GE(oldRow, 0);
  ASSERT_GE(newRow, 0);
  ClickRow(*left, oldRow);
  ClickRow(*right, newRow);
  ClickButton(view, IDC_ADD);
}

/// The sample's table replacement up to the columns page, with both
/// unpartnered columns paired by hand.
void TableReplacementToColumns(const DialogView& view) {
  ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
  Next(view);
  ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_SOURCE_PAGE);
  // Every source that can take the replacement, as the command line takes
  // them without --source.
  ClickButton(view, IDC_ALL);
  Next(view);
  ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_COLUMNS_PAGE);
  // These two pairs are the `--pair` options the tests give the command line. Change them
  // together, or the saved files will differ.
  Pair(view, "CUST_ID", "CUSTOMER_ID");
  Pair(view, "AMOUNT", "TOTAL_AMOUNT");
}

/// Presses Next while it is enabled and a summary is not shown, then Finish.
void NextToFinish(const DialogView& view) {
  // Can start on any page before the summary; on the source page it selects all sources only if
  // Next is still disabled, so a selection already made is kept.
  CWizDialog& wizard = WizardOf(view);
  while (PageId(wizard) != IDD_FINISH_PAGE) {
    // Every source that can take the replacement, as the command line
    // takes them without --source.
    if (PageId(wizard) == IDD_REPLACE_SOURCE_PAGE && !wizard.IsNextEnabled())
      ClickButton(view, IDC_ALL);
    // Tested again because selecting all sources may just have enabled Next. If it is still
    // disabled, the loop ends and the assertion below fails, where the loop would otherwise press
    // a dead button for ever.
    if (!wizard.IsNextEnabled())
      break;
    Next(view);
  }
  ASSERT_EQ(PageId(wizard), IDD_FINISH_PAGE);
  // Read before Finish is pressed, because that click ends the wizard and its window.
  auto* summary = Widget<QPlainTextEdit>(view, IDC_FINISH_TEXT);
  EXPECT_FALSE(summary->toPlainText().isEmpty());
  ClickButton(view, IDC_WIZ_FINISH);
}

// Holds the driver, the sample repository and a scratch directory for one test. A typical test
// runs the wizard on the repository, saves it, has the command line write its own file from the
// untouched sample, and compares the two texts.
class WizardWindowTest : public testing::Test {
protected:
  WizardWindowTest() : m_use(m_driver) {
    DesktopApp();
    m_driver.SetScale(1.0);
    m_driver.SetAutoClose(true);
    // Written for each test, so that a value left in the profile by an earlier run can't change
    // how the wizard starts.
    WriteProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 0);
    Open(RepositoryFile::Load(kSample));
  }
  ~WizardWindowTest() override {
    // Must come before the members are destroyed: the current repository is a plain pointer into
    // `m_repository`, which is freed after this body.
    ACRepository::SetCurrentRepository(m_previous);
    // The overload with an error code doesn't throw on a file system error; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Takes ownership, makes the repository the current one and keeps its serialized text in
  // `m_before`. Tests compare with that text later to prove that a run changed something, or
  // nothing.
  void Open(std::unique_ptr<ACRepository> repository) {
    m_repository = std::move(repository);
    ACRepository::SetCurrentRepository(m_repository.get());
    m_before = RepositoryFile::Serialize(*m_repository);
  }

  /// Runs the wizard as the host does (DoReplaceWizard: the replacement is
  /// applied on Finish); `body` acts in its window.
  void RunWizard(const std::function<void(const DialogView&)>& body) {
    RunWizardOn(*m_repository, body);
  }
  /// The same on `repository`; a message box fails the test unless
  /// `messagesExpected` (the test then reads m_messages).
  void RunWizardOn(ACRepository& repository, const std::function<void(const DialogView&)>& body,
                   bool messagesExpected = false) {
    // Set again for each run, because a body may install a handler of its own while the wizard is
    // open. The handler refers to `body` by reference, which is enough as the wizard has closed by
    // the time DoReplaceWizard returns.
    m_driver.OnShown([&](const ShownWindow& shown) { body(*shown.view); });
    // The driver's list goes on growing over several runs, so the count before the run marks where
    // this run's messages begin. With 2 before and 5 after, the last 3 are copied.
    const size_t before = m_driver.Messages().size();
    CReplaceWizard::DoReplaceWizard(&repository);
    EXPECT_EQ(m_driver.CurrentView(), nullptr);
    m_messages.assign(m_driver.Messages().begin() + static_cast<std::ptrdiff_t>(before),
                      m_driver.Messages().end());
    if (!messagesExpected)
      ExpectNoMessages();
  }
  /// The warnings the last run showed are those the command line printed
  /// (SavedByCommandLine) for the same choices.
  void ExpectMessagesPrintedByTheCommandLine() {
    // Reads the output that SavedByCommandLine left in the scratch directory, so that call must
    // come first in the same test. The check goes one way: each line of each message must occur in
    // the output, which may hold other lines as well.
    const std::string printed = ReadFile(m_dir / "out.txt");
    EXPECT_FALSE(m_messages.empty());
    for (const CString& message : m_messages)
      for (const std::string& line : Lines(message.ToUtf8()))
        EXPECT_NE(printed.find(line), std::string::npos) << line;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    // Splits at line feeds, drops a carriage return at the end and leaves out empty lines:
    // "a\r\n\r\nb" gives "a" and "b". An empty line would be found in any text and so would check
    // nothing.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty())
        lines.push_back(line);
    }
    return lines;
  }
  /// Fails the test for every message box of the last run.
  void ExpectNoMessages() {
    // ADD_FAILURE doesn't stop the test, so all the messages are listed and not just the first.
    for (const CString& message : m_messages)
      ADD_FAILURE() << "message shown: " << message.ToUtf8();
  }

  /// The file the window's run saves, through the same atomic save.
  std::string SavedByWindow() {
    // Saves `m_repository`, whichever repository was passed to RunWizardOn.
    const fs::path path = m_dir / "window.json";
    RepositoryFile::Save(*m_repository, path.string());
    return ReadFile(path);
  }
  /// The file `rpadmin replace ARGS -o FILE` writes for the sample.
  std::string SavedByCommandLine(const std::string& args) {
    const fs::path path = m_dir / "command-line.json";
    // Standard output is redirected first and standard error then joined to it, so `out.txt`
    // receives both: the warnings to compare and the reason for a failed run.
    const std::string command = std::string(RPADMIN_BINARY_DIR "/bin/rpadmin replace ") + args +
                                " -o " + path.string() + " > " + (m_dir / "out.txt").string() +
                                " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadFile(m_dir / "out.txt");
    return ReadFile(path);
  }

  QtUiDriver m_driver;
  // Declared after `m_driver`, so it is constructed after it and destroyed before it, and never
  // outlives the driver it refers to.
  ScopedUiDriver m_use;
  // Initialized before the constructor's body calls Open, so it holds the repository that was
  // current before the test.
  ACRepository* m_previous = ACRepository::GetCurrentRepository();
  std::unique_ptr<ACRepository> m_repository;
  std::string m_before;
  std::vector<CString> m_messages; ///< the message boxes of the last run
  // The directory exists before any test body writes to it, and the destructor removes it with
  // everything in it.
  fs::path m_dir = [] {
    fs::path dir = TestScratchPath("desktop");
    fs::create_directories(dir);
    return dir;
  }();
};

TEST_F(WizardWindowTest, ColumnReplacementSavesWhatTheCommandLineSaves) {
  RunWizardOn(
      *m_repository,
      [&](const DialogView& view) {
        ClickTreePath(*Widget<TreeControlView>(view, IDC_COLUMN1_TREE),
                      {"Sales", "dbo", "ORDERS", "AMOUNT"});
        ClickTreePath(*Widget<TreeControlView>(view, IDC_COLUMN2_TREE),
                      {"Sales", "dbo", "ORDERS", "DISCOUNT"});
        // The source calculation on Next waits with the busy cursor.
        const size_t cursorChanges = m_driver.CursorDepths().size();
        Next(view);
        ASSERT_GT(m_driver.CursorDepths().size(), cursorChanges);
        // The size taken before the click is the index of the first depth recorded after it. That
        // entry must be 1, the busy cursor set, and the last one 0, so that no wait is left open.
        EXPECT_EQ(m_driver.CursorDepths()[cursorChanges], 1);
        EXPECT_EQ(m_driver.CursorDepths().back(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        NextToFinish(view);
      },
      true);
  const std::string saved = SavedByWindow();
  // Without this check, two runs that both did nothing would count as a match.
  EXPECT_TRUE(saved != m_before) << "the window's run changed nothing";
  const std::string expected = SavedByCommandLine(std::string("column ") + kSample +
                                                  " --old Sales.dbo.ORDERS.AMOUNT"
                                                  " --new Sales.dbo.ORDERS.DISCOUNT");
  // Compared inside EXPECT_TRUE so that a failure prints one line of each text and not two whole
  // files.
  EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
  // Has to follow SavedByCommandLine, which writes the output it reads.
  ExpectMessagesPrintedByTheCommandLine();
}

TEST_F(WizardWindowTest, TableReplacementWithHandMadePairsSavesWhatTheCommandLineSaves) {
  RunWizardOn(
      *m_repository,
      [&](const DialogView& view) {
        TableReplacementToColumns(view);
        NextToFinish(view);
      },
      true);
  const std::string saved = SavedByWindow();
  EXPECT_TRUE(saved != m_before) << "the window's run changed nothing";
  // The options repeat by hand what TableReplacementToColumns clicks: the same two tables and the
  // same two pairs. No `--source` is given, which matches pressing the button for all sources.
  const std::string expected =
      SavedByCommandLine(std::string("table ") + kSample +
                         " --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2"
                         " --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT");
  EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
  ExpectMessagesPrintedByTheCommandLine();
}

// The window's way: the editing job runs the wizard under the Qt driver
// (wrapped in the job's own) and saves; the file is the command line's.
TEST_F(WizardWindowTest, EditingJobUnderTheQtDriverSavesWhatTheCommandLineSaves) {
  // The job saves over the file it opened, so it gets a copy. copy_file throws if the target
  // already exists, so the scratch directory must not hold this name yet.
  const fs::path file = m_dir / "sales.json";
  fs::copy_file(kSample, file);
  OpenError error;
  std::unique_ptr<EditingJob> job = EditingJob::Open(file.string(), {}, error);
  ASSERT_TRUE(job) << error.m_message;
  const Report& report = job->RunWizard(
      [&](WizardRun&) {
        // The job asks for a driver of its own, so the scale and automatic closing set on
        // `m_driver` in the fixture don't reach it and are set again here.
        auto driver = std::make_unique<QtUiDriver>();
        driver->SetScale(1.0);
        driver->SetAutoClose(true);
        driver->OnShown([](const ShownWindow& shown) {
          TableReplacementToColumns(*shown.view);
          NextToFinish(*shown.view);
        });
        return driver;
      },
      {});
  // Plays the part of the `m_before` comparison in the other tests: it shows that the run rewrote
  // something before the files are compared.
  EXPECT_FALSE(report.m_rewritten.empty());
  ASSERT_TRUE(job->CanSave());
  ASSERT_TRUE(job->Save({}));
  const std::string expected =
      SavedByCommandLine(std::string("table ") + kSample +
                         " --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2"
                         " --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT");
  const std::string saved = ReadFile(file);
  EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
}

TEST_F(WizardWindowTest, CheckingABrokenSourceExplainsWithItsIconAndTakesTheCheckBack) {
  const std::vector<CString> lines = {u"Sales Analysis", u"Order Lines", u"ORDER_LINES"};
  const Ref<ARpObject> broken(m_repository->FindByPath(lines));
  ASSERT_TRUE(broken);
  bool explained = false;
  RunWizard([&](const DialogView& view) {
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    Next(view);
    ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_SOURCE_PAGE);
    auto& model = DlgItem<CRpListCtrl>(*WizardOf(view).GetCurrentPage(), IDC_SOURCE_LIST);
    const int row = model.Find(broken);
    ASSERT_GE(row, 0);
    auto* list = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    ASSERT_EQ(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Replaces the handler that started this body. The wizard is already on screen, so the next
    // window shown is the explanation opened by the click on the check box.
    m_driver.OnShown([&](const ShownWindow& shown) {
      ASSERT_NE(shown.dialog, nullptr);
      EXPECT_EQ(shown.dialog->GetTemplateId(), IDD_MESSAGE);
      EXPECT_TRUE(shown.widget->isVisible());
      auto* icon = shown.widget->findChild<QLabel*>("icon");
      ASSERT_NE(icon, nullptr);
      EXPECT_TRUE(icon->isVisible());
      EXPECT_FALSE(icon->pixmap().isNull());
      EXPECT_EQ(icon->property("iconId").toUInt(), IDI_INFORMATION);
      EXPECT_TRUE(Widget<QPlainTextEdit>(*shown.view, IDC_MESSAGE_TEXT)
                      ->toPlainText()
                      .contains("ORDER_LINES"));
      explained = true;
      ClickButton(*shown.view, IDC_MESSAGE_OK);
    });
    // The click returns only after the handler has pressed OK in the explanation, so `explained`
    // and the check state can be tested on the next lines. Both the model and the widget's own
    // state must be back to unchecked.
    ClickCheckBox(*list, row);
    EXPECT_TRUE(explained);
    EXPECT_EQ(model.GetCheck(row), FALSE);
    EXPECT_EQ(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  EXPECT_TRUE(explained);
  // Compares the whole list: exactly one beep, of the exclamation kind, although the window shows
  // the information icon.
  EXPECT_EQ(m_driver.Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  EXPECT_TRUE(RepositoryFile::Serialize(*m_repository) == m_before) << "the repository changed";
}

/// A key pressed where the keyboard's focus is.
void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr) << "nothing has the focus";
  QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}

/// Alt+`key` on `view`'s window, until the wizard shows page `page` (a
/// mnemonic clicks its button once the click's animation is over).
void Mnemonic(const DialogView& view, Qt::Key key, unsigned page) {
  QTest::keyClick(view.Widget(), key, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PageId(WizardOf(view)) == page; }, 5000))
      << "Alt+" << QKeySequence(key).toString().toStdString() << " did not lead to page " << page;
}

/// Moves the focus of `list` (which has it) to the row reading `text`,
/// with the arrow keys, and selects it with Space.
void SelectByKeys(ListControlView& list, const QString& text) {
  SCOPED_TRACE("selecting " + text.toStdString());
  ASSERT_EQ(QApplication::focusWidget(), &list);
  const int row = RowOf(list, text);
  ASSERT_GE(row, 0);
  for (int at = list.currentIndex().isValid() ? list.currentIndex().row() : 0; at != row;
       at += at < row ? 1 : -1)
    Key(at < row ? Qt::Key_Down : Qt::Key_Up);
  Key(Qt::Key_Space);
  EXPECT_TRUE(list.List().GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED);
}

TEST_F(WizardWindowTest, WholeTableReplacementFromTheKeyboard) {
  RunWizardOn(
      *m_repository,
      [&](const DialogView& view) {
        QWidget* window = view.Widget();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Focus starts on the page's first control, and Tab follows the
        // template's order, the page's controls before the wizard's buttons
        // (Back, Next and Finish cannot be pressed yet).
        std::vector<QWidget*> tabs;
        for (int i = 0; i < 5; ++i) {
          tabs.push_back(QApplication::focusWidget());
          Key(Qt::Key_Tab);
        }
        EXPECT_EQ(tabs, (std::vector<QWidget*>{
                            view.WidgetOf(IDC_MODE_COMBO), view.WidgetOf(IDC_COLUMN1_TREE),
                            view.WidgetOf(IDC_COLUMN2_TREE), view.WidgetOf(IDC_WIZ_CANCEL),
                            view.WidgetOf(IDC_MODE_COMBO)}));
        ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
        auto* next = Widget<QPushButton>(view, IDC_WIZ_NEXT);
        auto* finish = Widget<QPushButton>(view, IDC_WIZ_FINISH);
        EXPECT_EQ(next->text(), "&Next >");
        EXPECT_TRUE(next->isDefault());

        // Alt+N, Alt+B, Alt+N: to the sources, back, and there again.
        Mnemonic(view, Qt::Key_N, IDD_REPLACE_SOURCE_PAGE);
        Mnemonic(view, Qt::Key_B, IDD_REPLACE_OBJECT_PAGE);
        Mnemonic(view, Qt::Key_N, IDD_REPLACE_SOURCE_PAGE);
        ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_SOURCE_PAGE);
        ClickButton(view, IDC_ALL);

        // Enter presses Next, the default button.
        auto* left = Widget<ListControlView>(view, IDC_SOURCE_LIST);
        left->setFocus();
        Key(Qt::Key_Return);
        ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_COLUMNS_PAGE);

        // The columns page from the keyboard: Space selects the focused
        // column, also the only one left after a first pair.
        auto* oldColumns = Widget<ListControlView>(view, IDC_LEFT_LIST);
        auto* newColumns = Widget<ListControlView>(view, IDC_RIGHT_LIST);
        EXPECT_EQ(QApplication::focusWidget(), oldColumns);
        SelectByKeys(*oldColumns, "CUST_ID");
        Key(Qt::Key_Tab);
        SelectByKeys(*newColumns, "CUSTOMER_ID");
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), view.WidgetOf(IDC_ADD));
        Key(Qt::Key_Space);
        ASSERT_EQ(oldColumns->model()->rowCount(), 1);
        oldColumns->setFocus();
        SelectByKeys(*oldColumns, "AMOUNT");
        // The template's order: Add (not yet), Remove (the new pair is
        // selected), then the new columns.
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), view.WidgetOf(IDC_REMOVE));
        Key(Qt::Key_Tab);
        SelectByKeys(*newColumns, "TOTAL_AMOUNT");
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), view.WidgetOf(IDC_REMOVE));
        Key(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), view.WidgetOf(IDC_ADD));
        Key(Qt::Key_Space);
        ASSERT_EQ(oldColumns->model()->rowCount(), 0);

        // To the last page, where Enter presses Finish.
        while (WizardOf(view).IsNextEnabled() && PageId(WizardOf(view)) != IDD_FINISH_PAGE) {
          const unsigned from = PageId(WizardOf(view));
          QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
          ASSERT_TRUE(QTest::qWaitFor([&] { return PageId(WizardOf(view)) != from; }, 5000));
        }
        ASSERT_EQ(PageId(WizardOf(view)), IDD_FINISH_PAGE);
        EXPECT_TRUE(finish->isDefault());
        EXPECT_FALSE(next->isDefault());
        Key(Qt::Key_Return);
        EXPECT_TRUE(WizardOf(view).IsEndRequested());
      },
      true);
  const std::string saved = SavedByWindow();
  const std::string expected =
      SavedByCommandLine(std::string("table ") + kSample +
                         " --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2"
                         " --pair CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT");
  EXPECT_TRUE(saved == expected) << FirstDifference(saved, expected);
}

TEST_F(WizardWindowTest, AddPressedFromTheKeyboardGivesTheFocusBackNotToRemove) {
  RunWizard([&](const DialogView& view) {
    QWidget* window = view.Widget();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TableReplacementToColumns(view);
    // Remove selects the pair's two columns again; Add makes it again from
    // the keyboard, from the new columns' list.
    ClickRow(*Widget<ListControlView>(view, IDC_MAP_LIST), 0);
    ClickButton(view, IDC_REMOVE);
    const auto& pairs = dynamic_cast<CReplaceWizard&>(view.Dialog()).GetColumnReplacementMap();
    const size_t made = pairs.size();
    auto* newColumns = Widget<ListControlView>(view, IDC_RIGHT_LIST);
    newColumns->setFocus();
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), view.WidgetOf(IDC_ADD));
    Key(Qt::Key_Space);
    ASSERT_EQ(pairs.size(), made + 1);
    EXPECT_EQ(QApplication::focusWidget(), newColumns);
    // Enter then does not take the pair just made back.
    Key(Qt::Key_Return);
    EXPECT_EQ(pairs.size(), made + 1);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
}

TEST_F(WizardWindowTest, ExplanationFitsItsTextIsResizableAndEnterClosesIt) {
  const std::vector<CString> lines = {u"Sales Analysis", u"Order Lines", u"ORDER_LINES"};
  const Ref<ARpObject> broken(m_repository->FindByPath(lines));
  ASSERT_TRUE(broken);
  bool explained = false;
  RunWizard([&](const DialogView& view) {
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    Next(view);
    auto& model = DlgItem<CRpListCtrl>(*WizardOf(view).GetCurrentPage(), IDC_SOURCE_LIST);
    const int row = model.Find(broken);
    ASSERT_GE(row, 0);
    auto* list = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    m_driver.OnShown([&](const ShownWindow& shown) {
      QWidget* box = shown.widget;
      auto* text = Widget<QPlainTextEdit>(*shown.view, IDC_MESSAGE_TEXT);
      // The page's horizontal scrolling stays; the box is as wide as the
      // long sentence, within most of the screen.
      EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
      const QRect screen = box->screen()->availableGeometry();
      EXPECT_GT(box->width(), 480);
      EXPECT_LE(box->width(), screen.width());
      const int longest = text->fontMetrics().horizontalAdvance(text->toPlainText().split('\n')[0]);
      EXPECT_TRUE(longest <= text->viewport()->width() || box->width() >= screen.width() * 8 / 10)
          << "the sentence must be scrolled to though the screen has room";
      // Resizable: the text and the OK button follow the window's edges.
      auto* ok = Widget<QPushButton>(*shown.view, IDC_MESSAGE_OK);
      const QSize textBefore = text->size();
      const QPoint okBefore = ok->pos();
      box->resize(box->width() - 20, box->height() + 40);
      QApplication::processEvents();
      EXPECT_EQ(text->size(), textBefore + QSize(-20, 40));
      EXPECT_EQ(ok->pos(), okBefore + QPoint(-20, 40));
      EXPECT_TRUE(ok->isDefault());
      // Enter, wherever the focus is in it, closes it.
      explained = true;
      Key(Qt::Key_Return);
      EXPECT_TRUE(shown.dialog->IsEndRequested());
      EXPECT_EQ(shown.dialog->GetEndResult(), IDOK);
    });
    // Told apart before it is checked: its icon, its colour and its tip.
    const QModelIndex usable = list->model()->index(row == 0 ? 1 : 0, 0);
    const QModelIndex index = list->model()->index(row, 0);
    EXPECT_TRUE(index.data(Qt::ToolTipRole).toString().contains("would break"));
    EXPECT_FALSE(usable.data(Qt::ToolTipRole).toString().contains("would break"));
    EXPECT_NE(index.data(Qt::ForegroundRole), usable.data(Qt::ForegroundRole));
    ClickCheckBox(*list, row);
    EXPECT_TRUE(explained);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  EXPECT_TRUE(explained);
}

TEST_F(WizardWindowTest, ListsAndTreesNameTheirObjectsAndTheStatusBarItsPage) {
  RunWizard([&](const DialogView& view) {
    auto* status = Widget<QLabel>(view, IDC_WIZ_STATUS);
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    // The trees show the icons of the main window's trees and the
    // qualified name of each item.
    auto* tree = Widget<TreeControlView>(view, IDC_TABLE1_TREE);
    const QModelIndex table = tree->currentIndex();
    EXPECT_FALSE(table.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(table.data(Qt::ToolTipRole).toString().contains("\"Sales\".\"dbo\".\"ORDERS\""));
    EXPECT_TRUE(status->text().contains("ORDERS"));

    // The next page has said nothing to the status bar yet.
    Next(view);
    ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_SOURCE_PAGE);
    EXPECT_EQ(status->text(), QString());
    auto* sources = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    for (int row = 0; row < sources->model()->rowCount(); ++row) {
      const QModelIndex index = sources->model()->index(row, 0);
      EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull());
      // A plain name, and the qualified one as the tip.
      EXPECT_TRUE(index.data(Qt::ToolTipRole)
                      .toString()
                      .contains(".\"" + index.data().toString().replace('"', "\"\"") + "\""))
          << index.data(Qt::ToolTipRole).toString().toStdString();
    }
    // Back on the first page its own status shows again.
    ClickButton(view, IDC_WIZ_BACK);
    EXPECT_TRUE(status->text().contains("ORDERS"));
    Next(view);
    ClickButton(view, IDC_ALL);
    Next(view);
    ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_COLUMNS_PAGE);
    Pair(view, "CUST_ID", "CUSTOMER_ID");
    // The pair list's header shows its sort.
    auto* pairs = Widget<ListControlView>(view, IDC_MAP_LIST);
    EXPECT_TRUE(pairs->header()->isSortIndicatorShown());
    const Qt::SortOrder before = pairs->header()->sortIndicatorOrder();
    QTest::mouseClick(
        pairs->header()->viewport(), Qt::LeftButton, {},
        QPoint(pairs->header()->sectionViewportPosition(pairs->header()->sortIndicatorSection()) +
                   10,
               pairs->header()->height() / 2));
    EXPECT_TRUE(pairs->header()->isSortIndicatorShown());
    EXPECT_NE(pairs->header()->sortIndicatorOrder(), before);
    EXPECT_EQ(
        pairs->header()->sortIndicatorOrder() == Qt::AscendingOrder,
        DlgItem<CRpListCtrl>(*WizardOf(view).GetCurrentPage(), IDC_MAP_LIST).IsSortAscending());
    ClickButton(view, IDC_WIZ_CANCEL);
  });
}

TEST_F(WizardWindowTest, FocusedTreeItemIsFramedThoughNotSelected) {
  RunWizard([&](const DialogView& view) {
    auto* tree = Widget<TreeControlView>(view, IDC_COLUMN1_TREE);
    tree->setFocus(Qt::OtherFocusReason);
    const QModelIndex first = tree->model()->index(0, 0);
    tree->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    ASSERT_FALSE(tree->selectionModel()->isSelected(first));
    QApplication::processEvents();
    // The frame's pixels are the highlight colour, down the item's left edge.
    auto framed = [&] {
      const QImage image = tree->viewport()->grab().toImage();
      const QRect rect = tree->visualRect(first);
      const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
      int pixels = 0;
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        pixels += image.pixelColor(rect.left(), y) == highlight;
      return pixels;
    };
    EXPECT_GT(framed(), 2) << "the focused item is not told apart";
    Widget<QComboBox>(view, IDC_MODE_COMBO)->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(framed(), 0) << "an item is framed in a tree without the focus";
    ClickButton(view, IDC_WIZ_CANCEL);
  });
}

TEST_F(WizardWindowTest, DoubleClickOnASourceOpensItsEditor) {
  ObjectVector edited;
  // The hook only records the object, so no editor opens. It holds `edited` by reference and is of
  // use only while this test body runs.
  m_repository->SetEditHook([&](const Ref<ARpObject>& object) { edited.push_back(object); });
  const std::vector<CString> path = {u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED"};
  const Ref<ARpObject> shipped(m_repository->FindByPath(path));
  RunWizard([&](const DialogView& view) {
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    Next(view);
    auto& model = DlgItem<CRpListCtrl>(*WizardOf(view).GetCurrentPage(), IDC_SOURCE_LIST);
    const int row = model.Find(shipped);
    ASSERT_GE(row, 0);
    auto* list = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    // A user's double click: a press and release, then the double click.
    const QPoint at(rect.right() - 4, rect.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  // Exactly one call: the single click before the double click must not open the editor, and the
  // double click must open it once.
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited.front(), shipped);
}

// The fault of the source page, through the window: the one usable source
// unchecked, Back, Next; the list must show it checked again, as Finish
// will use it.
TEST_F(WizardWindowTest, BackAndNextOverTheSourcePageShowTheSelectionFinishUses) {
  auto builder = std::make_unique<RepoBuilder>();
  RepoBuilder& b = *builder;
  // Column T1.A is replaced by T3.A. U1 reads T1 alone, while B1 also needs T2, and the only join
  // declared links T2 with T1 and not with T3. That leaves U1 as the one usable source.
  b.Table("DB.S.T1", {"A INTEGER", "K INTEGER"});
  b.Table("DB.S.T2", {"K INTEGER"});
  b.Table("DB.S.T3", {"A INTEGER", "K INTEGER"});
  b.Join("T1.K", "T2.K");
  const Ref<ARpObject> usable = b.Source("M.L.U1", {"T1"}, {{"X", {"T1.A"}}});
  b.Source("M.L.B1", {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.K"}}});
  ACRepository::SetCurrentRepository(&b.Repo());
  RunWizardOn(b.Repo(), [&](const DialogView& view) {
    ClickTreePath(*Widget<TreeControlView>(view, IDC_COLUMN1_TREE), {"DB", "S", "T1", "A"});
    ClickTreePath(*Widget<TreeControlView>(view, IDC_COLUMN2_TREE), {"DB", "S", "T3", "A"});
    Next(view);
    CWizDialog& wizard = WizardOf(view);
    ASSERT_EQ(PageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    auto& model = DlgItem<CRpListCtrl>(*wizard.GetCurrentPage(), IDC_SOURCE_LIST);
    const int row = model.Find(usable);
    ASSERT_GE(row, 0);
    auto* list = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    // The usable source starts out checked, so this click clears it. With nothing left selected,
    // Next must be disabled.
    ClickCheckBox(*list, row);
    ASSERT_EQ(model.GetCheck(row), FALSE);
    EXPECT_FALSE(Widget<QWidget>(view, IDC_WIZ_NEXT)->isEnabled());

    ClickButton(view, IDC_WIZ_BACK);
    ASSERT_EQ(PageId(wizard), IDD_REPLACE_OBJECT_PAGE);
    Next(view);
    ASSERT_EQ(PageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    // The widget is fetched again because the page has been left and entered anew. `row` still
    // comes from the first visit, so the list must keep its order.
    auto* shown = Widget<ListControlView>(view, IDC_SOURCE_LIST);
    EXPECT_EQ(shown->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(Widget<QWidget>(view, IDC_WIZ_NEXT)->isEnabled());
    EXPECT_TRUE(Widget<QWidget>(view, IDC_NONE)->isEnabled());
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  // The builder dies at the end of this test; without this line the current repository would point
  // into it until the fixture's destructor runs.
  ACRepository::SetCurrentRepository(m_repository.get());
}

/// Cancel pressed on the page reached by that many Nexts of the sample's
/// table replacement.
class WindowCancelTest : public WizardWindowTest, public testing::WithParamInterface<unsigned> {};

TEST_P(WindowCancelTest, CancelOnThePageLeavesTheRepositoryAsItWas) {
  const unsigned page = GetParam();
  RunWizard([&](const DialogView& view) {
    CWizDialog& wizard = WizardOf(view);
    // The objects page is the first one and needs no steps. The other pages lie at or beyond the
    // columns page, where the helper stops; it has passed the source page by then, so that page
    // has a test of its own.
    if (page != IDD_REPLACE_OBJECT_PAGE)
      TableReplacementToColumns(view);
    // Stopping at the summary as well keeps a page that never turns up from looping for ever; the
    // assertion below then reports it. For the columns page the loop doesn't run at all.
    while (PageId(wizard) != page && PageId(wizard) != IDD_FINISH_PAGE)
      Next(view);
    ASSERT_EQ(PageId(wizard), page);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  EXPECT_TRUE(RepositoryFile::Serialize(*m_repository) == m_before) << "the repository changed";
}

INSTANTIATE_TEST_SUITE_P(Pages, WindowCancelTest,
                         testing::Values(IDD_REPLACE_OBJECT_PAGE, IDD_REPLACE_COLUMNS_PAGE,
                                         IDD_CHECKOUT_PAGE, IDD_FINISH_PAGE),
                         [](const testing::TestParamInfo<unsigned>& p) {
                           // Test names must be unique, and any id without a case becomes
                           // "Summary". A page added to the values above therefore needs its own
                           // case here.
                           switch (p.param) {
                           case IDD_REPLACE_OBJECT_PAGE:
                             return std::string("Objects");
                           case IDD_REPLACE_COLUMNS_PAGE:
                             return std::string("Columns");
                           case IDD_CHECKOUT_PAGE:
                             return std::string("CheckOut");
                           default:
                             return std::string("Summary");
                           }
                         });

TEST_F(WizardWindowTest, CancelOnTheSourcePageAndTheCloseBoxLeaveTheRepositoryAsItWas) {
  RunWizard([&](const DialogView& view) {
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    Next(view);
    ASSERT_EQ(PageId(WizardOf(view)), IDD_REPLACE_SOURCE_PAGE);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  // The second run goes as far as hand-made pairs before Escape closes the window. Both runs use
  // the same repository, so the one comparison at the end covers them both.
  RunWizard([&](const DialogView& view) {
    TableReplacementToColumns(view);
    QTest::keyClick(view.Widget(), Qt::Key_Escape);
  });
  EXPECT_TRUE(RepositoryFile::Serialize(*m_repository) == m_before) << "the repository changed";
}

/// Every rendered window of `window`'s subtree sits at its model rectangle.
void ExpectWidgetsAtModelRects(const DialogView& view, const CWnd& window) {
  for (const CWnd* child : window.GetChildren()) {
    QWidget* widget = view.WidgetOf(child);
    ASSERT_NE(widget, nullptr) << "control " << child->GetDlgCtrlID() << " has no widget";
    // A widget's geometry is relative to its parent widget, so the model's rectangle has to be
    // relative to its parent as well. ToScreen turns its template units into pixels.
    EXPECT_EQ(widget->geometry(), view.ToScreen(child->GetWindowRect()))
        << "control " << child->GetDlgCtrlID();
    ExpectWidgetsAtModelRects(view, *child);
  }
}

TEST_F(WizardWindowTest, ResizingLaysThePageOutAndKeepsTheSize) {
  RunWizard([&](const DialogView& view) {
    ChooseTables(view, {"Sales", "dbo", "ORDERS"}, {"Sales", "dbo", "ORDERS_V2"});
    Next(view);
    CWizDialog& wizard = WizardOf(view);
    ASSERT_EQ(PageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    const CRect before = wizard.GetWindowRect();
    // The gap between the Next button and the window's right edge. It must stay the same at each
    // size, which shows that the button moves with the edge.
    const int nextMargin = before.Width() - wizard.GetDlgItem(IDC_WIZ_NEXT)->GetWindowRect().right;
    for (QSize size : {QSize(900, 560), QSize(720, 440)}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      view.Widget()->resize(size);
      // Lets Qt deliver pending resize and layout events before the models are read.
      QApplication::processEvents();
      ASSERT_EQ(view.Widget()->size(), size);
      EXPECT_EQ(wizard.GetWindowRect().Width(), size.width());
      EXPECT_EQ(wizard.GetWindowRect().Height(), size.height());
      EXPECT_EQ(size.width() - wizard.GetDlgItem(IDC_WIZ_NEXT)->GetWindowRect().right, nextMargin);
      const CWizPage& page = *wizard.GetCurrentPage();
      EXPECT_EQ(page.GetWindowRect(), wizard.GetPageRect());
      EXPECT_EQ(page.GetDlgItem(IDC_SOURCE_LIST)->GetWindowRect().right,
                page.GetWindowRect().Width());
      ExpectWidgetsAtModelRects(view, wizard);
      // The size is written to the profile at each resize, before the wizard closes. The scale is
      // 1.0 here, so pixels and template units are the same number.
      EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, u"Width", 0), size.width());
      EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, u"Height", 0), size.height());
    }
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  // The next run opens at the kept size.
  RunWizard([&](const DialogView& view) {
    // The last size of the loop above, kept although that run was cancelled.
    EXPECT_EQ(view.Widget()->size(), QSize(720, 440));
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  // The fixture doesn't reset the size, so it is put back here; otherwise a later wizard could
  // open at 720 by 440.
  WriteProfileInt(S_REPLACE_WIZARD, u"Width", 688);
  WriteProfileInt(S_REPLACE_WIZARD, u"Height", 416);
}

// On a screen of 144 DPI everything is half as large again on screen,
// while the models and their layouts keep template units.
TEST_F(WizardWindowTest, ScaledScreenKeepsTemplateUnitsInTheModels) {
  // Must come before the run, since the fixture's constructor has set 1.0.
  m_driver.SetScale(1.5);
  RunWizard([&](const DialogView& view) {
    CWizDialog& wizard = WizardOf(view);
    const CRect next = wizard.GetDlgItem(IDC_WIZ_NEXT)->GetWindowRect();
    auto px = [](int units) { return static_cast<int>(std::lround(units * 1.5)); };
    // Edges are rounded, not widths, and a QRect made from two points includes the second one,
    // hence the 1 taken off. Edges at 11 and 22 units become 17 and 33, so the button covers
    // pixels 17 to 32 and is 16 wide, while its 11 units alone would round to 17.
    EXPECT_EQ(Widget<QWidget>(view, IDC_WIZ_NEXT)->geometry(),
              QRect(QPoint(px(next.left), px(next.top)),
                    QPoint(px(next.right) - 1, px(next.bottom) - 1)));
    EXPECT_EQ(view.Widget()->size(),
              QSize(px(wizard.GetWindowRect().Width()), px(wizard.GetWindowRect().Height())));
    view.Widget()->resize(QSize(1200, 690));
    QApplication::processEvents();
    // 1200 / 1.5 = 800 and 690 / 1.5 = 460: a resize in pixels reaches the model in template
    // units.
    EXPECT_EQ(wizard.GetWindowRect().Width(), 800);
    EXPECT_EQ(wizard.GetWindowRect().Height(), 460);
    ExpectWidgetsAtModelRects(view, wizard);
    ClickButton(view, IDC_WIZ_CANCEL);
  });
  WriteProfileInt(S_REPLACE_WIZARD, u"Width", 688);
  WriteProfileInt(S_REPLACE_WIZARD, u"Height", 416);
}

TEST_F(WizardWindowTest, ScreenshotsShowEveryPage) {
  // The images go to the scratch directory and are removed with it.
  const QStringList files = SaveWizardScreenshots(*m_repository, QString::fromStdString(m_dir));
  EXPECT_GE(files.size(), 6);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 400);
    // Controls and texts are drawn: many colours (antialiased text).
    std::set<QRgb> colours;
    // Every third pixel in both directions is sample enough; a page left blank would give a single
    // colour.
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3)
        colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
  }
  EXPECT_TRUE(RepositoryFile::Serialize(*m_repository) == m_before) << "the repository changed";
}

} // namespace

TEST(PropertiesPane, NamesBreakBetweenTheirPartsOnly) {
  DesktopApp();
  const auto repository = RepositoryFile::Load(kSample);
  const std::vector<CString> path = {u"Sales Analysis", u"Order Lines", u"ORDER_LINES"};
  const ARpObject* source = repository->FindByPath(path);
  ASSERT_NE(source, nullptr);
  PropertiesView view;
  view.ShowObject(repository.get(), source);
  // Far narrower than the names: every line of a name ends after a dot
  // between two parts, never inside one ("Order Lines" holds a space).
  view.resize(160, 800);
  view.show();
  QApplication::processEvents();
  QTextDocument& document = *view.document();
  EXPECT_EQ(document.defaultTextOption().wrapMode(), QTextOption::WordWrap);
  int breaks = 0;
  int names = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    // Within a part its spaces are kept from breaking (no-break spaces).
    if (!text.contains(QStringLiteral("\"Sales\u00a0Analysis\"")))
      continue;
    ++names;
    QTextLayout* layout = block.layout();
    for (int i = 1; i < layout->lineCount(); ++i) {
      const int start = layout->lineAt(i).textStart();
      ++breaks;
      EXPECT_TRUE(start >= 2 && text[start - 1] == QChar(0x200B) && text[start - 2] == u'.')
          << "a line breaks inside a part: " << text.left(start).toStdString() << " | "
          << text.mid(start).toStdString();
    }
  }
  EXPECT_GT(breaks, 0) << "the names did not wrap at all (" << names << " names)";
  // Its text, as a copy gives it, reads the name as written.
  EXPECT_TRUE(view.Text().contains("\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\""));
}

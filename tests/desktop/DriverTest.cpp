// The Qt driver on its own: a click on a drawn check box reaches the page
// as the headless UserCheck does; message boxes, the wait cursor, failures
// inside a run and lazily filled trees.

#include "DesktopTestSupport.h"
#include "desktop/MessageDialog.h"
#include "platform/TestUiDriver.h"
#include "platform/Toolkit.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <string>
#include <vector>

namespace {

/// One LVN_ITEMCHANGED as the page received it.
struct ItemChange {
  int item;
  UINT changed;
  UINT oldState;
  UINT newState;
  friend bool operator==(const ItemChange&, const ItemChange&) = default;
};

// gtest prints a failed comparison through this operator. The states are bit masks and so shown in
// hex; std::dec puts the stream back to decimal for whatever is written next.
std::ostream& operator<<(std::ostream& out, const ItemChange& c) {
  return out << "{item " << c.item << ", changed " << c.changed << ", " << std::hex << c.oldState
             << " -> " << c.newState << std::dec << "}";
}

/// A dialog with the source page's list: three items with check boxes; it
/// records every LVN_ITEMCHANGED. A check of item 2 is taken back, as the
/// source page takes back a broken source.
class CheckListDialog : public CDialog {
public:
  CheckListDialog() : CDialog(IDD_REPLACE_SOURCE_PAGE) {}

  BOOL OnInitDialog() override {
    // The base call runs DoDataExchange, which binds m_list to the control; the list calls below
    // need that binding.
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, u"Source", LVCFMT_LEFT, 300);
    for (const char16_t* text : {u"one", u"two", u"three"})
      m_list.InsertItem(m_list.GetItemCount(), text);
    // Drops whatever was recorded while the list was being filled, so the record starts with the
    // first action of the test.
    changes.clear();
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_SOURCE_LIST, m_list); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMapEntry<CheckListDialog> entries[] = {
        msg::ItemChanged(IDC_SOURCE_LIST, &CheckListDialog::OnChange),
        msg::Notify(LVN_COLUMNCLICK, IDC_SOURCE_LIST, &CheckListDialog::OnColumn),
    };
    // Chains to the base class's map, so messages without an entry here are still handled by
    // CDialog.
    static const MessageMap map(CDialog::GetMessageMap(), entries);
    return &map;
  }
  void OnChange(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Recorded before the check is taken back: SetCheck below sends a notification of its own,
    // which re-enters this handler. For item 2 the record therefore reads checked first, then
    // unchecked. The inner call finds the box unchecked and stops there.
    changes.push_back({change->iItem, change->uChanged, change->uOldState, change->uNewState});
    if (change->iItem == 2 && m_list.GetCheck(2) == TRUE)
      m_list.SetCheck(2, FALSE);
  }

  void OnColumn(NMHDR* header, LRESULT* result) {
    *result = 0;
    columnClicks.push_back(reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem);
  }

  CListCtrl m_list;
  std::vector<ItemChange> changes;
  std::vector<int> columnClicks;
};

class QtDriverTest : public testing::Test {
protected:
  // Members are built before this body runs, so in the first test the driver exists before the
  // application does. m_use comes after m_driver and is destroyed before it, so the registration
  // does not outlive the driver.
  QtDriverTest() : m_use(m_driver) {
    DesktopApp();
    m_driver.SetScale(1.0);
    m_driver.SetAutoClose(true);
  }
  QtUiDriver m_driver;
  ScopedUiDriver m_use;
};

TEST_F(QtDriverTest, ClickOnADrawnCheckBoxSendsWhatUserCheckSends) {
  // Check item 0, uncheck it, check item 2 (taken back by the page).
  CheckListDialog rendered;
  // The handler is queued first and runs inside DoModal, once the window is shown. It has to end
  // the dialog itself, or DoModal would not return IDOK.
  m_driver.OnShown([&](const ShownWindow& shown) {
    auto* list = Widget<ListControlView>(*shown.view, IDC_SOURCE_LIST);
    ClickCheckBox(*list, 0);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    ClickCheckBox(*list, 0);
    ClickCheckBox(*list, 2);
    EXPECT_EQ(list->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Clicks on the check boxes must leave the rows unselected; a selection would add further
    // state changes to the record.
    EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
    rendered.EndDialog(IDOK);
  });
  EXPECT_EQ(rendered.DoModal(), IDOK);

  CheckListDialog headless;
  TestUiDriver test;
  {
    // The headless run has its own driver for the length of this block. The same three user
    // actions are made through UserCheck, so that the two records can be compared entry by entry.
    ScopedUiDriver use(test);
    test.OnModal([&](CDialog&) {
      headless.m_list.UserCheck(0, true);
      headless.m_list.UserCheck(0, false);
      headless.m_list.UserCheck(2, true);
      headless.EndDialog(IDOK);
    });
    EXPECT_EQ(headless.DoModal(), IDOK);
  }
  // The check state is a one-based image index in bits 12 to 15 of the item state: unchecked is 1,
  // or 0x1000, and checked is 2, or 0x2000.
  const UINT unchecked = INDEXTOSTATEIMAGEMASK(1);
  const UINT checked = INDEXTOSTATEIMAGEMASK(2);
  // Three user actions give four changes, since the page's own uncheck of item 2 is notified as
  // well.
  const std::vector<ItemChange> expected = {{0, LVIF_STATE, unchecked, checked},
                                            {0, LVIF_STATE, checked, unchecked},
                                            {2, LVIF_STATE, unchecked, checked},
                                            {2, LVIF_STATE, checked, unchecked}};
  EXPECT_EQ(headless.changes, expected);
  EXPECT_EQ(rendered.changes, headless.changes);
}

TEST_F(QtDriverTest, ClickOnARowSelectsItAsUserSelectDoes) {
  CheckListDialog dialog;
  m_driver.OnShown([&](const ShownWindow& shown) {
    auto* list = Widget<ListControlView>(*shown.view, IDC_SOURCE_LIST);
    ClickRow(*list, 1);
    // With Control held the click adds row 2 to row 1; the plain click on row 0 further down
    // replaces both.
    ClickRow(*list, 2, Qt::ControlModifier);
    EXPECT_EQ(dialog.m_list.GetSelectedItems(), (std::vector<int>{1, 2}));
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 2);
    ClickRow(*list, 0);
    EXPECT_EQ(dialog.m_list.GetSelectedItems(), std::vector<int>{0});
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 0);
    // A change by the program shows as well.
    dialog.m_list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(2, {}));
    // Items 0 and 2 are selected at this point. With item 0 deleted, "two" moves up to row 0 and
    // the selected "three" to row 1, so the view's selection has to move with its item.
    dialog.m_list.DeleteItem(0);
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QString("two"));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, {}));
    // A click on a column's heading is the list's column click.
    QHeaderView* header = list->header();
    ASSERT_TRUE(header->isVisible());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(dialog.columnClicks, std::vector<int>{0});
    dialog.EndDialog(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The first change is the click on row 1. Its state goes from 0x1000 to 0x1002: the selection
  // bit is added and the check image stays.
  EXPECT_EQ(dialog.changes.front(), (ItemChange{1, LVIF_STATE, INDEXTOSTATEIMAGEMASK(1),
                                                INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED}));
}

TEST_F(QtDriverTest, MessageBoxesShowTheirIconAndAnswerTheButtonClicked) {
  m_driver.OnShown([](const ShownWindow& shown) {
    auto* box = dynamic_cast<MessageDialog*>(shown.widget);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Icon(), QMessageBox::Warning);
    EXPECT_EQ(box->Messages(), QStringList{"Replace it?"});
    QTest::mouseClick(box->Button(IDNO), Qt::LeftButton);
  });
  EXPECT_EQ(ShowMessageBox(u"Replace it?", MB_YESNO | MB_ICONWARNING), IDNO);
  // With nothing queued the box is closed by its escape button.
  EXPECT_EQ(ShowMessageBox(u"Go on?", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  // Enter presses the first button.
  m_driver.OnShown([](const ShownWindow& shown) { QTest::keyClick(shown.widget, Qt::Key_Return); });
  EXPECT_EQ(ShowMessageBox(u"Go on?", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
}

/// A message of `lines` long lines.
CString LongMessage(int lines) {
  std::u16string text;
  for (int i = 0; i < lines; ++i)
    text += u"The logical column number " + std::u16string(1, char16_t(u'A' + i % 26)) +
            u" has a data type the sources disagree on.\n";
  return CString(text);
}

/// How the driver showed what it was asked to show.
struct ShownMessages {
  std::vector<QStringList> dialogs; ///< each dialog's messages
  std::vector<QSize> sizes;
  bool scrolls = false; ///< some dialog's text scrolls
};

TEST_F(QtDriverTest, NoticesOfOneStepAreListedInOneDialogNoTallerThanTheScreen) {
  auto shown = std::make_shared<ShownMessages>();
  auto record = [shown](const ShownWindow& window) {
    auto* box = dynamic_cast<MessageDialog*>(window.widget);
    ASSERT_NE(box, nullptr);
    shown->dialogs.push_back(box->Messages());
    shown->sizes.push_back(box->size());
    shown->scrolls = shown->scrolls || box->TextView()->verticalScrollBar()->maximum() > 0;
    box->EscapeButton()->click();
  };
  m_driver.OnShown(record);
  m_driver.OnShown(record);
  // Three notices of one step (the apply step shows one per logical table),
  // then a question: the notices come first, in one dialog.
  for (int table = 0; table < 3; ++table)
    EXPECT_EQ(ShowMessageBox(LongMessage(60), MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_TRUE(shown->dialogs.empty()) << "a notice was shown before the step was over";
  // Closed, a box without Cancel answers its first button.
  EXPECT_EQ(ShowMessageBox(LongMessage(200), MB_YESNO | MB_ICONQUESTION), IDYES);
  ASSERT_EQ(shown->dialogs.size(), 2u);
  EXPECT_EQ(shown->dialogs[0].size(), 3);
  EXPECT_EQ(shown->dialogs[1].size(), 1);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QSize& size : shown->sizes) {
    EXPECT_LE(size.height(), screen.height());
    EXPECT_LE(size.width(), screen.width());
  }
  EXPECT_TRUE(shown->scrolls) << "a long text did not scroll inside its dialog";
  EXPECT_EQ(m_driver.Messages().size(), 4u);
}

TEST_F(QtDriverTest, NoticesOfSeveralLinesAreOneNumberedItemEach) {
  // The apply step's notices hold one line per logical column, ended as
  // formatted messages end them (CR LF): each notice is one item of the
  // list, its lines kept together.
  std::vector<std::string> items; // each item's text, a line break as "|"
  m_driver.OnShown([&](const ShownWindow& window) {
    auto* box = dynamic_cast<MessageDialog*>(window.widget);
    ASSERT_NE(box, nullptr);
    const QTextDocument* document = box->TextView()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      if (!block.textList())
        continue;
      const auto item = size_t(block.textList()->itemNumber(block));
      if (item >= items.size())
        items.resize(item + 1);
      items[item] += block.text().replace(QChar::LineSeparator, u'|').toStdString();
    }
    box->EscapeButton()->click();
  });
  ShowMessageBox(u"Column 1 of Orders.\r\nColumn 2 of Orders.", MB_OK | MB_ICONWARNING);
  ShowMessageBox(u"Column 1 of Lines.\nColumn 2 of Lines.", MB_OK | MB_ICONWARNING);
  EXPECT_EQ(ShowMessageBox(u"Go on?", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(items, (std::vector<std::string>{"Column 1 of Orders.|Column 2 of Orders.",
                                             "Column 1 of Lines.|Column 2 of Lines."}));
}

TEST_F(QtDriverTest, BoxIsAsWideAsItsLongestLineWithinTheScreen) {
  // A short line and one wider than the screen, alone and in a list: the
  // box is as wide as its text, or most of the screen's width.
  const QString shortLine = QString::fromStdU16String(LongMessage(1).Str()).trimmed();
  const QString longLine = (shortLine + ' ').repeated(4).trimmed();
  auto fits = [](const QString& line) {
    return [line](const ShownWindow& window) {
      auto* box = dynamic_cast<MessageDialog*>(window.widget);
      ASSERT_NE(box, nullptr);
      const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
      const int longest = box->TextView()->fontMetrics().horizontalAdvance(line);
      SCOPED_TRACE(std::to_string(box->Messages().size()) + " notices, a line of " +
                   std::to_string(longest) + " px, the box " + std::to_string(box->width()));
      EXPECT_TRUE(longest <= box->TextView()->viewport()->width() ||
                  box->width() >= screen.width() * 9 / 10 - 1);
      EXPECT_LE(box->width(), screen.width());
      box->EscapeButton()->click();
    };
  };
  for (const QString& line : {shortLine, longLine}) {
    const CString twoLines(line.toStdU16String() + u"\r\n" + line.toStdU16String());
    m_driver.OnShown(fits(line));
    ShowMessageBox(twoLines, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(ShowMessageBox(u"Go on?", MB_YESNO | MB_ICONQUESTION), IDYES);
    m_driver.OnShown(fits(line));
    ShowMessageBox(twoLines, MB_OK | MB_ICONWARNING);
    ShowMessageBox(twoLines, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(ShowMessageBox(u"Go on?", MB_YESNO | MB_ICONQUESTION), IDYES);
  }
}

TEST_F(QtDriverTest, NoticeLeftWaitingIsShownWhenTheDriversRunEnds) {
  std::vector<QStringList> shown;
  {
    QtUiDriver driver;
    driver.SetAutoClose(true);
    ScopedUiDriver use(driver);
    driver.OnShown([&](const ShownWindow& window) {
      if (auto* box = dynamic_cast<MessageDialog*>(window.widget))
        shown.push_back(box->Messages());
    });
    ShowMessageBox(u"Types of Orders could not be derived.", MB_OK | MB_ICONWARNING);
    EXPECT_TRUE(shown.empty());
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QStringList{"Types of Orders could not be derived."});
}

TEST_F(QtDriverTest, WaitCursorIsTheBusyCursorWhileRaised) {
  ::BeginWaitCursor();
  ::BeginWaitCursor();
  // Two begins need two ends: the busy cursor must survive the first end and go with the second.
  // The recorded depths are thus 1, 2, 1, 0.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
  ::EndWaitCursor();
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  ::EndWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(m_driver.CursorDepths(), (std::vector<int>{1, 2, 1, 0}));
}

TEST_F(QtDriverTest, FailureInsideARunPassesOutOfDoModal) {
  CheckListDialog dialog;
  // The handler throws in the middle of the modal run. The caller must receive the exception with
  // its type, and the dialog must have no window left afterwards.
  m_driver.OnShown([](const ShownWindow&) { throw std::runtime_error("handler failed"); });
  EXPECT_THROW(dialog.DoModal(), std::runtime_error);
  EXPECT_FALSE(dialog.GetSafeHwnd());
}

/// A tree of `count` columns under one table, filled only when expanded.
class LazyTree : public CTreeCtrl {
public:
  explicit LazyTree(int count) : m_count(count) {}
  int filled = 0;

protected:
  bool OnItemExpanding(HTREEITEM item, UINT action) override {
    // Fills an item on its first expansion only. An item that already has a child is skipped, or
    // opening it again would insert the same columns twice.
    if (action != TVE_EXPAND || GetChildItem(item))
      return false;
    for (int i = 0; i < m_count; ++i)
      InsertItem(CString::FromUtf8("C" + std::to_string(i)), item);
    filled += m_count;
    // Returning false lets the expansion go ahead, now with the new children in place.
    return false;
  }

private:
  int m_count;
};

/// The object page's template with its column tree rendered lazily.
class LazyTreeDialog : public CDialog {
public:
  explicit LazyTreeDialog(int count) : CDialog(IDD_REPLACE_OBJECT_PAGE), tree(count) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    for (const char16_t* name : {u"T1", u"T2", u"T3"}) {
      HTREEITEM table = tree.InsertItem(name);
      // The table has no children yet, so it is marked as having some; this gives it an expansion
      // button to click.
      tree.SetItemHasChildren(table, true);
    }
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_COLUMN1_TREE, tree); }
  LazyTree tree;
};

TEST_F(QtDriverTest, TreeFillsWhenExpandedAndIndexesOnlyWhatIsShown) {
  LazyTreeDialog dialog(200000);
  m_driver.OnShown([&](const ShownWindow& shown) {
    auto* tree = Widget<TreeControlView>(*shown.view, IDC_COLUMN1_TREE);
    EXPECT_EQ(tree->model()->rowCount(), 3);
    EXPECT_EQ(dialog.tree.filled, 0);
    // C199999 is the last of the columns C0 to C199999, so the click also needs the view to scroll
    // to the far end of a long branch.
    ClickTreePath(*tree, {"T2", "C199999"});
    EXPECT_EQ(dialog.tree.filled, 200000);
    HTREEITEM caret = dialog.tree.GetSelectedItem();
    ASSERT_NE(caret, nullptr);
    EXPECT_EQ(dialog.tree.GetItemText(caret), CString(u"C199999"));
    // The three tables and the columns of T2 are indexed; T1 and T3 were not opened and add
    // nothing.
    EXPECT_EQ(tree->Model().IndexedItems(), 3u + 200000u);
    // Deleting the expanded table takes its rows from the view first.
    dialog.tree.DeleteItem(dialog.tree.GetParentItem(caret));
    // T1 and T3 remain. The selected column went with its table, so the view must hold no
    // selection that points at a removed item.
    EXPECT_EQ(tree->model()->rowCount(), 2);
    EXPECT_EQ(tree->Model().IndexedItems(), 2u);
    EXPECT_TRUE(tree->selectionModel()->selectedIndexes().isEmpty());
    dialog.EndDialog(IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

} // namespace

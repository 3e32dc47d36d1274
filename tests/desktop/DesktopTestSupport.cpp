#include "DesktopTestSupport.h"

#include <QAbstractButton>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

#if defined(__SANITIZE_THREAD__)
// Qt's own libraries are not built with the thread sanitizer: their locks
// are futexes it never sees, so memory Qt hands from one of its threads to
// another (its thread pool, image conversion, the font cache) looks raced at
// the malloc and free that Qt's code calls. ignore_noninstrumented_modules
// takes exactly those calls out of the sanitizer's view; every access the
// project's code makes, on any thread (the window's loader included), is
// still checked, but for the hand-overs through Qt that tsan-qt.supp lists
// with their reasons. Read by the sanitizer before main.
extern "C" const char* __tsan_default_options() {
  return "ignore_noninstrumented_modules=1 suppressions=" RPADMIN_SOURCE_DIR
         "/tests/desktop/tsan-qt.supp";
}
#endif

QApplication& DesktopApp() {
  static QApplication* app = [] {
    // The last argument 0 keeps a platform that is already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication holds on to argc and argv by reference, so both are static and live as long as
    // the application.
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

void ClickButton(const DialogView& view, int id) {
  auto* button = Widget<QAbstractButton>(view, id);
  if (!button->isVisible() || !button->isEnabled())
    throw std::logic_error("the button " + std::to_string(id) + " cannot be clicked");
  QTest::mouseClick(button, Qt::LeftButton);
}

void ClickRow(ListControlView& list, int row, Qt::KeyboardModifiers modifiers) {
  const QModelIndex index = list.model()->index(row, 0);
  list.scrollTo(index);
  const QRect rect = list.visualRect(index);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers,
                    QPoint(rect.right() - 4, rect.center().y()));
}

void ClickCheckBox(ListControlView& list, int row) {
  list.scrollTo(list.model()->index(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.CheckBoxRect(row).center());
}

int RowOf(const ListControlView& list, const QString& text) {
  for (int row = 0; row < list.model()->rowCount(); ++row)
    if (list.model()->index(row, 0).data().toString() == text)
      return row;
  return -1;
}

void ClickTreePath(TreeControlView& tree, const std::vector<QString>& path) {
  QModelIndex parent;
  for (size_t level = 0; level < path.size(); ++level) {
    QModelIndex found;
    for (int row = 0; row < tree.model()->rowCount(parent); ++row) {
      const QModelIndex index = tree.model()->index(row, 0, parent);
      // The loop goes on after a match, so among equal texts the last row wins, whereas RowOf
      // returns the first.
      if (index.data().toString() == path[level])
        found = index;
    }
    if (!found.isValid())
      throw std::logic_error("the tree shows no item " + path[level].toStdString());
    tree.scrollTo(found);
    const QRect rect = tree.visualRect(found);
    if (level + 1 < path.size()) {
      // The expansion button lies in the indentation left of the item's rectangle, so half an
      // indentation to the left hits it. An item already open is left alone, as a click would
      // close it.
      if (!tree.isExpanded(found))
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() - tree.indentation() / 2, rect.center().y()));
      if (!tree.isExpanded(found))
        throw std::logic_error("the item " + path[level].toStdString() + " did not expand");
    } else {
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                        QPoint(rect.left() + 4, rect.center().y()));
    }
    parent = found;
  }
}

// The system's font configuration library keeps a cache for the life of the
// process that the leak checker of sanitizer builds would report.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

/*
 * Drives a real main window through the sample repository and saves its pictures as PNG files.
 * WriteScreenshots opens the file, reveals an item in each tree and grabs the window, has the
 * wizard's pages saved, then applies the scripted replacement and grabs the window again with its
 * report. The order matters: the replacement changes the repository, so the browsing picture and
 * the wizard pages come first. The first failed step that is checked ends the run with false.
 */
#include "desktop/Screenshots.h"

#include "desktop/MainWindow.h"
#include "desktop/RepositoryTreeModel.h"
#include "desktop/WizardScreenshots.h"
#include "platform/ScriptUiDriver.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QTreeView>

namespace {

// Expands the items along `path` (item texts from the top) and selects the
// last; false when one is missing.
bool Reveal(QTreeView& tree, const QStringList& path) {
  // Each name is compared with the whole display text of the children of the item found before it.
  // Asking for rowCount makes the model list those children. When a name is missing, the items
  // already expanded stay so.
  QAbstractItemModel* model = tree.model();
  QModelIndex at;
  for (const QString& name : path) {
    QModelIndex found;
    for (int row = 0; row < model->rowCount(at) && !found.isValid(); ++row) {
      const QModelIndex child = model->index(row, 0, at);
      if (child.data().toString() == name)
        found = child;
    }
    if (!found.isValid())
      return false;
    tree.expand(found);
    at = found;
  }
  tree.setCurrentIndex(at);
  tree.scrollTo(at);
  return true;
}

bool Grab(QWidget& widget, const QString& path, QString& error) {
  // Pending layout and paint events are handled first, so that the picture shows the window's
  // current state.
  QApplication::processEvents();
  if (widget.grab().save(path))
    return true;
  error = "cannot write " + path;
  return false;
}

} // namespace

std::vector<ScriptAction> SampleTableScript() {
  using A = ScriptAction;
  auto u = [](const char* text) { return CString::FromUtf8(text); };
  // The actions follow the wizard's page order: each page's controls are used before the press
  // that leaves it. Four presses of Next lead through five pages to Finish.
  return {A::Combo(IDC_MODE_COMBO, 1),
          A::SelectTree(IDC_TABLE1_TREE, {u("Sales"), u("dbo"), u("ORDERS")}),
          A::SelectTree(IDC_TABLE2_TREE, {u("Sales"), u("dbo"), u("ORDERS_V2")}),
          A::Press(WizardButton::Next),
          A::Check(IDC_SOURCE_LIST, u("ORDERS_SHIPPED")),
          A::Press(WizardButton::Next),
          A::SelectList(IDC_LEFT_LIST, u("AMOUNT")),
          A::SelectList(IDC_RIGHT_LIST, u("TOTAL_AMOUNT")),
          A::Click(IDC_ADD),
          A::Press(WizardButton::Next),
          A::Press(WizardButton::Next),
          A::Press(WizardButton::Finish)};
}

bool WriteScreenshots(const QString& dir, const QString& file, QString& error) {
  if (!QDir().mkpath(dir)) {
    error = "cannot make " + dir;
    return false;
  }
  MainWindow window;
  // A message of the window is answered with Ok at once and its text kept in error. The bare
  // return after OpenFile relies on this for its explanation.
  window.SetAsker([&error](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    error = text;
    return QMessageBox::Ok;
  });
  window.resize(1280, 760);
  window.show();
  if (!window.OpenFile(file))
    return false;
  Reveal(*window.PhysicalTree(), {"Sales", "dbo", "ORDERS"});
  Reveal(*window.BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  if (!Grab(window, QDir(dir).filePath("main-window.png"), error))
    return false;

  // Every page of the wizard, run on the window's repository and cancelled.
  try {
    SaveWizardScreenshots(*window.Repository(), dir);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }

  window.RunReplaceWizardWith(
      [](WizardRun&) { return std::make_unique<ScriptUiDriver>(SampleTableScript()); });
  // The run's result is read from the report; without an applied replacement the second picture
  // would show the wrong state.
  if (!window.LastReport() || window.LastReport()->m_outcome != ReportOutcome::Applied) {
    error = "the sample replacement did not apply";
    return false;
  }
  // The window grows from 760 to 1000 pixels in height to make room for the report dock, which is
  // asked to take 420 of them.
  window.resize(1280, 1000);
  window.resizeDocks({window.ReportDock()}, {420}, Qt::Vertical);
  return Grab(window, QDir(dir).filePath("main-window-report.png"), error);
}

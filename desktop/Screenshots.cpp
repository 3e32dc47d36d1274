/*
 * Draws a fixed series of pictures of the main window and the wizard from a sample repository,
 * keeping out what differs between machines: fonts, scaling, style and focus.
 * `PrepareScreenshotFonts` must run before the application object exists, because it works through
 * environment variables; `UseScreenshotLook` needs that object, and `WriteScreenshots` comes last.
 * Within `WriteScreenshots` the order matters too: one window serves the whole series, so each
 * picture builds on the tree state, docks and repository left by the steps before it.
 */
#include "desktop/Screenshots.h"

#include "desktop/MainWindow.h"
#include "desktop/RepositoryTreeModel.h"
#include "desktop/WizardScreenshots.h"
#include "host/model/ACRepository.h"
#include "platform/ScriptUiDriver.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Expands the items along `path` (item texts from the top) and selects the
// last; false when one is missing.
bool Reveal(QTreeView& tree, const QStringList& path) {
  QAbstractItemModel* model = tree.model();
  QModelIndex at;
  for (const QString& name : path) {
    QModelIndex found;
    // Compares the text shown in column 0 and takes the first row that fits. Asking for rows also
    // makes a model that lists on demand produce them, so the branch need not have been opened
    // before.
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
  // Must come before the grab, so that no focus frame or caret gets into the picture.
  SettleForPicture();
  if (widget.grab().save(path))
    return true;
  error = "cannot write " + path;
  return false;
}

} // namespace

bool PrepareScreenshotFonts(const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path fonts = fs::path(dir) / "fonts";
  std::error_code ec;
  fs::create_directories(fonts, ec);
  fs::create_directories(fs::path(dir) / "font-cache", ec);
  for (const char* name : kScreenshotFontFiles) {
    const fs::path font = fs::path(kScreenshotFontDir) / name;
    // Checked first because a symbolic link to a missing file is made without an error, and the
    // fault would then show only as wrong text in the pictures.
    if (!fs::is_regular_file(font)) {
      error = "the pictures are drawn with " + font.string() +
              ", which is missing (Debian package fonts-dejavu-core)";
      return false;
    }
    // An existing entry of that name counts as an error, so `dir` must not hold these links yet.
    fs::create_symlink(font, fonts / name, ec);
    if (ec) {
      error = "cannot link " + font.string() + " into " + fonts.string() + ": " + ec.message();
      return false;
    }
  }
  // Only these fonts, rendered the same way everywhere: no system or user
  // configuration is read.
  const fs::path config = fs::path(dir) / "fonts.conf";
  // The file names one font directory and one cache and includes no other configuration. The match
  // rule pins the rendering: grey antialiasing without subpixel colours, slight hinting, and no
  // embedded bitmaps.
  std::ofstream out(config);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
      << "  <dir>" << fonts.string() << "</dir>\n"
      << "  <cachedir>" << (fs::path(dir) / "font-cache").string() << "</cachedir>\n"
      << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer>"
         "</alias>\n"
      << "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer>"
         "</alias>\n"
      << "  <match target=\"font\">\n"
      << "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
      << "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
      << "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
      << "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
      << "    <edit name=\"embeddedbitmap\" mode=\"assign\"><bool>false</bool></edit>\n"
      << "  </match>\n</fontconfig>\n";
  // Closing flushes the buffer, so a write that fails late, on a full disk for instance, still
  // shows in the stream's state tested next.
  out.close();
  if (!out) {
    error = "cannot write " + config.string();
    return false;
  }
  // Replaces any value already set. Fontconfig reads it when it starts up, so this has to happen
  // before the first font is looked up.
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  // These could point fontconfig elsewhere, change the pixel size of text and widgets, or replace
  // the style and palette chosen by `UseScreenshotLook`.
  for (const char* variable :
       {"FONTCONFIG_PATH", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
        "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME"})
    unsetenv(variable);
  return true;
}

void SettleForPicture() {
  // Events run first, since a pending one may still hand a widget the focus; clearing before that
  // would be undone.
  QApplication::processEvents();
  if (QWidget* focused = QApplication::focusWidget())
    focused->clearFocus();
}

void UseScreenshotLook() {
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // Read from the style just set, so this line must follow the one above it.
  QApplication::setPalette(QApplication::style()->standardPalette());
  QApplication::setFont(QFont(kScreenshotFont, kScreenshotFontPoints));
}

std::vector<ScriptAction> SampleTableScript() {
  using A = ScriptAction;
  auto u = [](const char* text) { return CString::FromUtf8(text); };
  // The order of the actions is the order of the pages: each Next relies on the choices made
  // before it, and a name must be selected in both column lists before the Add click can pair
  // them.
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
  // A directory that already exists counts as success.
  if (!QDir().mkpath(dir)) {
    error = "cannot make " + dir;
    return false;
  }
  MainWindow window;
  // Stands in for the message boxes, which would wait for a user: it keeps the text as the error
  // and answers Ok. The captured `error` belongs to the caller and so outlives the window.
  window.SetAsker([&error](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    error = text;
    return QMessageBox::Ok;
  });
  window.resize(1280, 760);
  window.show();
  // No message is set here; the one to report is what the asker above has stored.
  if (!window.OpenFile(file))
    return false;
  Reveal(*window.PhysicalTree(), {"Sales", "dbo", "ORDERS"});
  Reveal(*window.BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  if (!Grab(window, QDir(dir).filePath("main-window.png"), error))
    return false;

  // Every page of the wizard, run on the window's repository and cancelled.
  try {
    // Comes before the replacement below, so the wizard's pages show the sample as it was opened.
    // Failures arrive as exceptions and are turned into this function's false and `error`.
    SaveWizardScreenshots(*window.Repository(), dir);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }

  // From here on the repository in memory holds the replacement, and the later pictures show it in
  // that state.
  window.RunReplaceWizardWith(
      [](WizardRun&) { return std::make_unique<ScriptUiDriver>(SampleTableScript()); });
  // No report at all, or one with another outcome, ends the series, since the remaining pictures
  // would not show an applied replacement.
  if (!window.LastReport() || window.LastReport()->m_outcome != ReportOutcome::Applied) {
    error = "the sample replacement did not apply";
    return false;
  }
  window.resize(1280, 1000);
  window.resizeDocks({window.ReportDock()}, {420}, Qt::Vertical);
  if (!Grab(window, QDir(dir).filePath("main-window-report.png"), error))
    return false;

  // What uses ORDERS.AMOUNT, from its context menu.
  window.ReportDock()->hide();
  Reveal(*window.PhysicalTree(), {"Sales", "dbo", "ORDERS", "AMOUNT"});
  // The same path as the one revealed above, so the selected item and the uses shown are those of
  // one column.
  const CString amount[] = {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"};
  window.ShowUsesOf(*window.Repository()->FindByPath(amount));
  window.resize(1280, 860);
  window.resizeDocks({window.UsesDock()}, {260}, Qt::Vertical);
  if (!Grab(window, QDir(dir).filePath("main-window-uses.png"), error))
    return false;

  // The find boxes.
  window.UsesDock()->hide();
  window.BusinessFilter()->setText("shipped");
  // As a case-folded part of a name, this fits ORDERS_V2 but not ORDERS, which is shorter than the
  // text itself.
  window.PhysicalFilter()->setText("orders_v");
  window.ApplyFilters();
  window.resize(1280, 760);
  if (!Grab(window, QDir(dir).filePath("main-window-find.png"), error))
    return false;

  // The report and the marks under a dark palette.
  window.BusinessFilter()->clear();
  window.PhysicalFilter()->clear();
  window.ApplyFilters();
  // A filter change resets a `RepositoryTreeModel`, and a reset loses the view's expanded and
  // selected items, so they are revealed again.
  Reveal(*window.PhysicalTree(), {"Sales", "dbo", "ORDERS_V2"});
  Reveal(*window.BusinessTree(), {"Sales Analysis", "Orders", "ORDERS_SHIPPED"});
  const QPalette light = QApplication::palette();
  QApplication::setPalette(DarkPalette());
  window.ReportDock()->show();
  window.resize(1280, 1000);
  window.resizeDocks({window.ReportDock()}, {420}, Qt::Vertical);
  // The result is kept rather than returned at once, so that the light palette is restored even
  // when the picture cannot be written.
  const bool dark = Grab(window, QDir(dir).filePath("main-window-dark.png"), error);
  QApplication::setPalette(light);
  return dark;
}

QPalette DarkPalette() {
  QPalette dark;
  const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe6, 0xe6, 0xe6);
  const QColor dim(0x80, 0x80, 0x84), highlight(0x2f, 0x6f, 0xb8);
  // Both groups get the same colours, so the picture does not depend on whether the window counts
  // as active.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    dark.setColor(group, QPalette::Window, window);
    dark.setColor(group, QPalette::WindowText, text);
    dark.setColor(group, QPalette::Base, base);
    dark.setColor(group, QPalette::AlternateBase, window);
    dark.setColor(group, QPalette::Text, text);
    dark.setColor(group, QPalette::Button, window);
    dark.setColor(group, QPalette::ButtonText, text);
    dark.setColor(group, QPalette::ToolTipBase, base);
    dark.setColor(group, QPalette::ToolTipText, text);
    dark.setColor(group, QPalette::PlaceholderText, dim);
    // `ChangedRowColour` blends this over Base for the report's changed rows: 30, 30, 32 and 47,
    // 111, 184 give 34, 52, 74, dark enough for the light text.
    dark.setColor(group, QPalette::Highlight, highlight);
    dark.setColor(group, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    // Also the text colour of changed items in the trees, so it has to stand out on Base.
    dark.setColor(group, QPalette::Link, QColor(0x7a, 0xb8, 0xff));
    dark.setColor(group, QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    dark.setColor(group, QPalette::Midlight, QColor(0x3a, 0x3a, 0x3e));
    // Takes the place of the fixed grey in the report's HTML.
    dark.setColor(group, QPalette::Mid, QColor(0x55, 0x55, 0x5a));
    dark.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    dark.setColor(group, QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
  }
  // Disabled text is dimmed in all three text roles, and the fields below take the window's colour
  // instead of the darker Base.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, dim);
  dark.setColor(QPalette::Disabled, QPalette::Window, window);
  dark.setColor(QPalette::Disabled, QPalette::Base, window);
  dark.setColor(QPalette::Disabled, QPalette::Button, window);
  return dark;
}

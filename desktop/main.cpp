// rpadmin-desktop: the host's main window.
//
//   rpadmin-desktop [QT OPTIONS] [FILE]      open the window, on FILE if given
//   rpadmin-desktop --version                print the version
//   rpadmin-desktop --screenshots DIR FILE   write the user guide's pictures
//   rpadmin-desktop --open-and-quit FILE     open FILE, show the trees, quit
//                                            (for timing the opening)
//   rpadmin-desktop --time-wizard FILE       open FILE, start the wizard, print
//                                            the seconds until its object page
//                                            is on screen, cancel, quit
//   rpadmin-desktop --time-filter FILE TEXT  open FILE, find TEXT in both trees,
//                                            print the seconds it took, quit

#include "desktop/MainWindow.h"
#include "desktop/QtUiDriver.h"
#include "desktop/RepositoryTreeModel.h"
#include "desktop/Screenshots.h"
#include "host/frame/AppSingleton.h"
#include "host/store/HeapSteps.h"
#include "platform/CDialog.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: rpadmin-desktop [QT OPTIONS] [FILE]\n"
    "       rpadmin-desktop --version\n"
    "       rpadmin-desktop --screenshots DIR FILE\n"
    "       rpadmin-desktop --open-and-quit FILE\n"
    "       rpadmin-desktop --time-wizard FILE\n"
    "       rpadmin-desktop --time-filter FILE TEXT\n"
    "\n"
    "Opens the main window of rpadmin: the repository FILE as trees, its\n"
    "objects' properties, and Tools > Replace Column or Table.\n"
    "--screenshots writes the pictures of docs/desktop.md into DIR (offscreen);\n"
    "--open-and-quit opens FILE, shows the trees and exits (status 0 when it\n"
    "opened); --time-wizard opens FILE, starts the wizard and prints the seconds\n"
    "until its first page is on screen; --time-filter the seconds from TEXT\n"
    "in both find boxes to both trees filtered. These are for timing.\n"
    "Qt's standard options are accepted before or after FILE: -style NAME,\n"
    "-stylesheet FILE, -platform NAME[:OPTIONS], -reverse and the others.\n";

// Qt's own options that take the next argument as their value.
bool TakesQtValue(std::string_view option) {
  if (option.starts_with("--"))
    option.remove_prefix(1);
  static constexpr std::string_view kWithValue[] = {
      "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",   "-qwindowgeometry",
      "-qwindowicon", "-qwindowtitle",       "-display",       "-geometry", "-title",
      "-style",       "-stylesheet",         "-session",       "-name"};
  for (std::string_view known : kWithValue)
    if (option == known)
      return true;
  return false;
}

// Qt's own options that stand alone (or carry their value after '=').
bool IsQtFlag(std::string_view option) {
  if (option.starts_with("--"))
    option.remove_prefix(1);
  static constexpr std::string_view kFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                                "-sync"};
  for (std::string_view known : kFlags)
    if (option == known)
      return true;
  const size_t equals = option.find('=');
  return equals != std::string_view::npos && TakesQtValue(option.substr(0, equals));
}

} // namespace

int main(int argc, char** argv) {
  // The program's own arguments, Qt's set aside for QApplication (which
  // reads them itself), so that the file is known, and read, before it.
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (TakesQtValue(arg) && i + 1 < argc)
      ++i;
    else if (!IsQtFlag(arg))
      args.push_back(arg);
  }
  const std::string_view first = args.empty() ? "" : args[0];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version" && args.size() == 1) {
    std::fputs("rpadmin-desktop " RPADMIN_VERSION "\n", stdout);
    return 0;
  }
  const size_t count = args.size() + 1; // as argc counts
  const bool screenshots = first == "--screenshots";
  const bool timeWizard = first == "--time-wizard";
  const bool timeFilter = first == "--time-filter";
  const bool openAndQuit = first == "--open-and-quit" || timeWizard;
  if ((screenshots && count != 4) || (openAndQuit && count != 3) || (timeFilter && count != 4) ||
      (!screenshots && !openAndQuit && !timeFilter && (count > 2 || first.starts_with("-")))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The pictures are the same on any machine: drawn offscreen, not on a screen.
  // and with the settings of a fresh user (the wizard's size, its options).
  std::string settings;
  if (screenshots) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char dir[] = "/tmp/rpadmin-screenshots-XXXXXX";
    if (!mkdtemp(dir)) {
      std::perror("rpadmin-desktop: cannot make a settings directory");
      return 1;
    }
    settings = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    // And drawn with the fonts the project names, whatever the machine has.
    std::string error;
    if (!PrepareScreenshotFonts(settings + "/screenshot-fonts", error)) {
      std::fprintf(stderr, "rpadmin-desktop: %s\n", error.c_str());
      std::error_code ec;
      std::filesystem::remove_all(settings, ec);
      return 1;
    }
  }

  // As in rpadmin: large heap steps for the loader's threads, and the
  // option flags from the settings.
  GrowHeapsInLargeSteps();
  AppSingleton::m_appPtr->Flags().SetFlag(
      AppFlag::HideUnusableSources, GetProfileInt(u"Options", u"HideUnusableSources", 0) != 0);

  // The file is read while the window starts.
  std::unique_ptr<JobOpening> load;
  if (openAndQuit || (!screenshots && count == 2))
    load = std::make_unique<JobOpening>(std::string(args.back()));
  else if (timeFilter)
    load = std::make_unique<JobOpening>(std::string(args[1]));

  QApplication app(argc, argv);
  QApplication::setApplicationName("rpadmin");
  QApplication::setApplicationVersion(RPADMIN_VERSION);

  if (screenshots) {
    UseScreenshotLook();
    QString error;
    const bool written = WriteScreenshots(QString::fromLocal8Bit(args[1].data()),
                                          QString::fromLocal8Bit(args[2].data()), error);
    std::error_code ec;
    std::filesystem::remove_all(settings, ec);
    if (!written) {
      std::fprintf(stderr, "rpadmin-desktop: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }

  MainWindow window;
  window.show();
  if (timeFilter) {
    // The seconds from the text in both find boxes to both trees filtered
    // and unfolded to their matches, as after the pause a typist makes.
    window.SetAsker([](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      std::fprintf(stderr, "rpadmin-desktop: %s\n", text.toLocal8Bit().constData());
      return QMessageBox::Cancel;
    });
    if (!window.OpenStarted(std::move(load)))
      std::_Exit(1);
    QApplication::processEvents();
    const QString text = QString::fromLocal8Bit(args[2].data());
    const auto start = std::chrono::steady_clock::now();
    window.BusinessFilter()->setText(text);
    window.PhysicalFilter()->setText(text);
    window.ApplyFilters();
    QApplication::processEvents();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "%zu business and %zu physical objects match\n",
                 window.BusinessModel()->Matches().size(),
                 window.PhysicalModel()->Matches().size());
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (openAndQuit) {
    // Timing runs ask nobody: what a box would say goes to standard error.
    window.SetAsker([](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      std::fprintf(stderr, "rpadmin-desktop: %s\n", text.toLocal8Bit().constData());
      return QMessageBox::Cancel;
    });
    const bool opened = window.OpenStarted(std::move(load));
    if (opened && timeWizard) {
      using Clock = std::chrono::steady_clock;
      Clock::time_point start;
      double seconds = -1;
      window.SetDriverFactory([&](QWidget* parent) {
        auto driver = std::make_unique<QtUiDriver>(parent);
        driver->SetAutoClose(true);
        driver->OnShown([&](const ShownWindow& shown) {
          seconds = std::chrono::duration<double>(Clock::now() - start).count();
          if (shown.dialog)
            PressWizardButton(*shown.dialog, WizardButton::Cancel);
        });
        return driver;
      });
      start = Clock::now();
      window.RunReplaceWizard();
      std::printf("%.3f\n", seconds);
      std::fflush(stdout);
      std::_Exit(seconds >= 0 ? 0 : 1);
    }
    window.BusinessTree()->expandToDepth(0);
    window.PhysicalTree()->expandToDepth(0);
    QApplication::processEvents();
    // Like rpadmin check, the repository is left to the system.
    std::fflush(stdout);
    std::_Exit(opened ? 0 : 1);
  }
  if (load)
    window.OpenStarted(std::move(load));
  return app.exec();
}

// rpadmin-desktop: the host's main window.
//
//   rpadmin-desktop [FILE]                   open the window, on FILE if given
//   rpadmin-desktop --screenshots DIR FILE   write the user guide's pictures
//   rpadmin-desktop --open-and-quit FILE     open FILE, show the trees, quit
//                                            (for timing the opening)
//   rpadmin-desktop --time-wizard FILE       open FILE, start the wizard, print
//                                            the seconds until its object page
//                                            is on screen, cancel, quit

#include "desktop/MainWindow.h"
#include "desktop/QtUiDriver.h"
#include "desktop/Screenshots.h"
#include "host/frame/AppSingleton.h"
#include "host/store/HeapSteps.h"
#include "platform/CDialog.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: rpadmin-desktop [FILE]\n"
    "       rpadmin-desktop --screenshots DIR FILE\n"
    "       rpadmin-desktop --open-and-quit FILE\n"
    "       rpadmin-desktop --time-wizard FILE\n"
    "\n"
    "Opens the main window of rpadmin: the repository FILE as trees, its\n"
    "objects' properties, and Tools > Replace Column or Table.\n"
    "--screenshots writes the pictures of docs/desktop.md into DIR (offscreen);\n"
    "--open-and-quit opens FILE, shows the trees and exits (status 0 when it\n"
    "opened); --time-wizard opens FILE, starts the wizard and prints the seconds\n"
    "until its first page is on screen. Both are for timing.\n";

} // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool screenshots = first == "--screenshots";
  const bool timeWizard = first == "--time-wizard";
  const bool openAndQuit = first == "--open-and-quit" || timeWizard;
  if ((screenshots && argc != 4) || (openAndQuit && argc != 3) ||
      (!screenshots && !openAndQuit && (argc > 2 || first.starts_with("-")))) {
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
  if (openAndQuit || (!screenshots && argc == 2))
    load = std::make_unique<JobOpening>(argv[argc - 1]);

  QApplication app(argc, argv);
  QApplication::setApplicationName("rpadmin");
  QApplication::setApplicationVersion("0.1");

  if (screenshots) {
    UseScreenshotLook();
    QString error;
    const bool written =
        WriteScreenshots(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), error);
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

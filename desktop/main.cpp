// rpadmin-desktop: the host's main window.
//
//   rpadmin-desktop [FILE]                   open the window, on FILE if given
//   rpadmin-desktop --screenshots DIR FILE   write the user guide's pictures
//   rpadmin-desktop --open-and-quit FILE     open FILE, show the trees, quit
//                                            (for timing the opening)

#include "desktop/MainWindow.h"
#include "desktop/Screenshots.h"
#include "host/frame/AppSingleton.h"
#include "host/store/HeapSteps.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: rpadmin-desktop [FILE]\n"
    "       rpadmin-desktop --screenshots DIR FILE\n"
    "       rpadmin-desktop --open-and-quit FILE\n"
    "\n"
    "Opens the main window of rpadmin: the repository FILE as trees, its\n"
    "objects' properties, and Tools > Replace Column or Table.\n"
    "--screenshots writes the pictures of docs/desktop.md into DIR (offscreen);\n"
    "--open-and-quit opens FILE, shows the trees and exits (status 0 when it\n"
    "opened).\n";

} // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool screenshots = first == "--screenshots";
  const bool openAndQuit = first == "--open-and-quit";
  if ((screenshots && argc != 4) || (openAndQuit && argc != 3) ||
      (!screenshots && !openAndQuit && (argc > 2 || first.starts_with("-")))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The pictures are the same on any machine: drawn offscreen, not on a screen.
  if (screenshots)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // As in rpadmin: large heap steps for the loader's threads, and the
  // option flags from the settings.
  GrowHeapsInLargeSteps();
  AppSingleton::m_appPtr->Flags().SetFlag(
      AppFlag::HideUnusableSources, GetProfileInt(u"Options", u"HideUnusableSources", 0) != 0);

  // The file is read while the window starts.
  std::unique_ptr<RepositoryLoad> load;
  if (openAndQuit || (!screenshots && argc == 2))
    load = std::make_unique<RepositoryLoad>(argv[argc - 1]);

  QApplication app(argc, argv);
  QApplication::setApplicationName("rpadmin");
  QApplication::setApplicationVersion("0.1");

  if (screenshots) {
    QString error;
    if (!WriteScreenshots(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          error)) {
      std::fprintf(stderr, "rpadmin-desktop: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    return 0;
  }

  MainWindow window;
  window.show();
  if (openAndQuit) {
    const bool opened = window.OpenStarted(std::move(load));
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

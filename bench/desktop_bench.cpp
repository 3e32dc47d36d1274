// desktop_bench: the desktop window's opening against `rpadmin check` on the
// same generated repository, and the opening of the wizard's object page.
//
//   1. `rpadmin check FILE` and `rpadmin-desktop --open-and-quit FILE`
//      (offscreen: the program starts, shows its window, loads the file,
//      shows both trees with their top level expanded, draws, exits),
//      alternating, whole processes: median wall time and peak resident
//      memory of each, and the window's cost over check.
//   2. `rpadmin-desktop --time-wizard FILE`: the window, the file open, starts
//      the replace wizard from its menu; the time until the object page is on
//      screen in the Qt driver's dialog (the wizard's scan of the sources,
//      the page's trees filled, the dialog built and shown).
//   3. In this process, with the file loaded: the same without a screen,
//      until the object page is ready to show, with a driver that records
//      the moment and cancels.
//   4. `rpadmin-desktop --time-filter FILE TEXT`: the window, the file open,
//      TEXT typed in both find boxes; the time until both trees are
//      filtered and unfolded to their matches (the pause the boxes wait
//      after the last key press, 0.2 s, is not counted), for a name that
//      few objects hold, one that hundreds hold and one that tens of
//      thousands hold.
//
// usage: desktop_bench [--size MB] [--rounds N] [--file FILE]
// rpadmin, rpadmin-desktop and gen_repo are taken from the directory of this
// program; without --file, FILE is generated with gen_repo --seed 7.

#include "bench/ProcessRun.h"
#include "host/model/ACRepository.h"
#include "host/store/HeapSteps.h"
#include "host/store/RepositoryFile.h"
#include "platform/CDialog.h"
#include "platform/UiDriver.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `command` through the shell and reads the number it prints; negative
// when it fails.
double Printed(const std::string& command) {
  FILE* out = popen(command.c_str(), "r");
  if (!out)
    return -1;
  double value = -1;
  if (std::fscanf(out, "%lf", &value) != 1)
    value = -1;
  return pclose(out) == 0 ? value : -1;
}

// Notes when the wizard's first modal run begins (its object page is made
// and initialised, ready to be shown), then cancels it.
class FirstPageDriver : public UiDriver {
public:
  void RunModal(CDialog&) override {
    if (!m_shown)
      m_shown = Clock::now();
  }
  int MessageBox(const CString&, const CString&, UINT type) override {
    return DefaultMessageBoxAnswer(type);
  }
  void Beep(UINT) override {}
  void WaitCursorChanged(int) override {}
  void EditorOpened(const CString&) override {}
  std::optional<Clock::time_point> m_shown;
};

} // namespace

int main(int argc, char** argv) {
  GrowHeapsInLargeSteps();
  double sizeMb = 200;
  int rounds = 5;
  std::string file;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 < argc && std::strcmp(argv[i], "--size") == 0) {
      sizeMb = std::atof(argv[i + 1]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--file") == 0) {
      file = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: desktop_bench [--size MB] [--rounds N] [--file FILE]\n");
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path dir = fs::temp_directory_path() / ("desktop_bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (file.empty()) {
    file = (dir / "generated.json").string();
    if (MeasureProcess({(bin / "gen_repo").string(), "--seed", "7", "--size",
                        std::to_string(sizeMb), "-o", file})
            .m_status != 0) {
      std::fprintf(stderr, "desktop_bench: gen_repo failed\n");
      return 1;
    }
  }
  std::printf("file: %s, %.1f MB\n", file.c_str(),
              static_cast<double>(fs::file_size(file)) / (1 << 20));

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The window's settings (recent files) go to the bench's own folder.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  std::vector<double> checkSeconds, checkMb, windowSeconds, windowMb;
  for (int round = 0; round < rounds; ++round) {
    const ProcessRun check = MeasureProcess({(bin / "rpadmin").string(), "check", file});
    const ProcessRun window =
        MeasureProcess({(bin / "rpadmin-desktop").string(), "--open-and-quit", file});
    if (check.m_status != 0 || window.m_status != 0) {
      std::fprintf(stderr, "desktop_bench: a run failed (check %d, window %d)\n", check.m_status,
                   window.m_status);
      return 1;
    }
    checkSeconds.push_back(check.m_seconds);
    checkMb.push_back(check.m_peakMb);
    windowSeconds.push_back(window.m_seconds);
    windowMb.push_back(window.m_peakMb);
    std::printf("round %d: check %.2f s, window %.2f s\n", round + 1, check.m_seconds,
                window.m_seconds);
    std::fflush(stdout);
  }
  const double check = Median(checkSeconds), window = Median(windowSeconds);
  std::printf("rpadmin check            %.2f s  %.0f MB peak\n", check, Median(checkMb));
  std::printf("window open, trees shown %.2f s  %.0f MB peak  (%+.1f%% over check)\n", window,
              Median(windowMb), (window / check - 1) * 100);

  // The object page in the window.
  std::vector<double> shownSeconds;
  for (int round = 0; round < rounds; ++round) {
    const double seconds = Printed("'" + (bin / "rpadmin-desktop").string() + "' --time-wizard '" +
                                   file + "' 2>/dev/null");
    if (seconds < 0) {
      std::fprintf(stderr, "desktop_bench: rpadmin-desktop --time-wizard failed\n");
      return 1;
    }
    shownSeconds.push_back(seconds);
  }
  std::printf("wizard object page shown %.3f s in the window (median of %d)\n",
              Median(shownSeconds), rounds);

  // The find boxes.
  for (const char* text : {"TABLE_01234", "Logical Table 0001", "LTS 02"}) {
    std::vector<double> filterSeconds;
    for (int round = 0; round < rounds; ++round) {
      const double seconds = Printed("'" + (bin / "rpadmin-desktop").string() +
                                     "' --time-filter '" + file + "' '" + text + "' 2>/dev/null");
      if (seconds < 0) {
        std::fprintf(stderr, "desktop_bench: rpadmin-desktop --time-filter failed\n");
        return 1;
      }
      filterSeconds.push_back(seconds);
    }
    std::printf("find \"%s\" in both trees %.3f s (median of %d)\n", text, Median(filterSeconds),
                rounds);
  }

  // The object page, in this process.
  auto repository = RepositoryFile::Load(file);
  ACRepository::SetCurrentRepository(repository.get());
  std::vector<double> pageSeconds;
  for (int round = 0; round < rounds; ++round) {
    FirstPageDriver driver;
    ScopedUiDriver use(driver);
    const auto start = Clock::now();
    CReplaceWizard::DoReplaceWizard(repository.get());
    if (!driver.m_shown) {
      std::fprintf(stderr, "desktop_bench: the wizard showed no page\n");
      return 1;
    }
    pageSeconds.push_back(std::chrono::duration<double>(*driver.m_shown - start).count());
  }
  std::printf("wizard object page ready %.3f s headless (median of %d)\n", Median(pageSeconds),
              rounds);
  ACRepository::SetCurrentRepository(nullptr);
  static_cast<void>(repository.release()); // left to the system, as rpadmin does
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

// replace_bench: whole rpadmin commands on generated repositories against
// the floors of the same work, alternating in one run: a durable copy of the
// file (dd conv=fsync), sed rewriting a table's name into a new file,
// `rpadmin check`, `rpadmin replace table ... -o OUT` and its --dry-run.
// For each size it prints the median wall time and peak resident memory of
// every command and the ratios against both floors and the file's size
// (figures in docs/performance.md).
//
// usage: replace_bench [--sizes MB,MB,...] [--rounds N] [--also DIR]
// rpadmin and gen_repo are taken from the directory of this program; with
// --also, the check and replace -o of DIR/rpadmin (another build) run in
// the same rounds, for a before and after in one run.

#include "bench/ProcessRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Pair {
  const char* m_old;
  const char* m_new;
};

// Tables of the generator's first database, tried in order until one
// replacement has sources that can take it.
constexpr Pair kCandidates[] = {{"TABLE_000001", "TABLE_000003"},
                                {"TABLE_000003", "TABLE_000005"},
                                {"TABLE_000005", "TABLE_000007"},
                                {"TABLE_000009", "TABLE_000011"}};

struct Command {
  Command(const char* name, std::vector<std::string> args)
      : m_name(name), m_args(std::move(args)) {}
  const char* m_name;
  std::vector<std::string> m_args;
  std::vector<double> m_seconds, m_peakMb, m_cpu;
};

// One size: generates the file, then times every command `rounds` times,
// alternating. Returns false on a failure, which it reports.
bool BenchSize(const fs::path& bin, const fs::path& also, const fs::path& dir, double sizeMb,
               int rounds) {
  const fs::path source = dir / "generated.json", out = dir / "out.json";
  std::printf("\n== about %.0f MB\n", sizeMb);
  std::fflush(stdout);
  if (MeasureProcess({(bin / "gen_repo").string(), "--seed", "7", "--size", std::to_string(sizeMb),
                      "-o", source.string()})
          .m_status != 0) {
    std::fprintf(stderr, "replace_bench: gen_repo failed\n");
    return false;
  }
  const double fileMb = static_cast<double>(fs::file_size(source)) / (1 << 20);
  const std::string rpadmin = (bin / "rpadmin").string();
  const Pair* pair = nullptr;
  for (const Pair& candidate : kCandidates) {
    if (MeasureProcess({rpadmin, "replace", "table", source.string(), "--old",
                        std::string("DB_01.dbo.") + candidate.m_old, "--new",
                        std::string("DB_01.dbo.") + candidate.m_new, "--dry-run"})
            .m_status == 0) {
      pair = &candidate;
      break;
    }
  }
  if (!pair) {
    std::fprintf(stderr, "replace_bench: no candidate table replacement applies\n");
    return false;
  }
  std::printf("file %.1f MiB; replacing DB_01.dbo.%s by DB_01.dbo.%s\n", fileMb, pair->m_old,
              pair->m_new);
  const std::string oldName = std::string("DB_01.dbo.") + pair->m_old;
  const std::string newName = std::string("DB_01.dbo.") + pair->m_new;
  const std::string sedScript = std::string("s/") + pair->m_old + "/" + pair->m_new + "/g";
  std::vector<Command> commands = {
      {"durable copy (dd conv=fsync)",
       {"dd", "if=" + source.string(), "of=" + out.string(), "bs=4M", "conv=fsync", "status=none"}},
      {"sed s/OLD/NEW/g FILE > OUT",
       {"sh", "-c", "sed '" + sedScript + "' \"$0\" > \"$1\"", source.string(), out.string()}},
      {"rpadmin check", {rpadmin, "check", source.string()}},
      {"rpadmin replace --dry-run",
       {rpadmin, "replace", "table", source.string(), "--old", oldName, "--new", newName,
        "--dry-run"}},
      {"rpadmin replace -o OUT",
       {rpadmin, "replace", "table", source.string(), "--old", oldName, "--new", newName, "-o",
        out.string()}},
  };
  if (!also.empty()) {
    const std::string other = (also / "rpadmin").string();
    commands.emplace_back("other: rpadmin check",
                          std::vector<std::string>{other, "check", source.string()});
    commands.emplace_back("other: rpadmin replace -o OUT",
                          std::vector<std::string>{other, "replace", "table", source.string(),
                                                   "--old", oldName, "--new", newName, "-o",
                                                   out.string()});
  }
  for (int round = 0; round < rounds; ++round) {
    for (Command& c : commands) {
      std::error_code ec;
      fs::remove(out, ec);
      const ProcessRun run = MeasureProcess(c.m_args);
      if (run.m_status != 0) {
        std::fprintf(stderr, "replace_bench: %s failed (%d)\n", c.m_name, run.m_status);
        return false;
      }
      c.m_seconds.push_back(run.m_seconds);
      c.m_peakMb.push_back(run.m_peakMb);
      c.m_cpu.push_back(run.m_cpu);
    }
  }
  std::printf("%-30s %10s %10s %10s %10s %10s %12s\n",
              ("median of " + std::to_string(rounds)).c_str(), "wall (s)", "/ sed", "/ dd",
              "cpu (s)", "peak MiB", "peak / file");
  const double sed = Median(commands[1].m_seconds), dd = Median(commands[0].m_seconds);
  for (const Command& c : commands) {
    const double t = Median(c.m_seconds), peak = Median(c.m_peakMb);
    std::printf("%-30s %10.3f %10.2f %10.2f %10.2f %10.0f %12.2f\n", c.m_name, t, t / sed, t / dd,
                Median(c.m_cpu), peak, peak / fileMb);
  }
  std::printf("targets: replace -o <= 0.5 x sed and <= 3 x dd, peak <= 1.5 x file; "
              "check <= 0.4 x sed, peak <= 1.3 x file\n");
  std::fflush(stdout);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes = {50, 200, 400};
  int rounds = 5;
  fs::path also;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (i + 1 == argc || (arg != "--sizes" && arg != "--rounds" && arg != "--also")) {
      std::fprintf(stderr, "usage: replace_bench [--sizes MB,MB,...] [--rounds N] [--also DIR]\n");
      return 2;
    }
    if (arg == "--sizes") {
      sizes.clear();
      for (std::string_view s = argv[i + 1]; !s.empty();) {
        const size_t comma = std::min(s.find(','), s.size());
        sizes.push_back(std::atof(std::string(s.substr(0, comma)).c_str()));
        s.remove_prefix(std::min(comma + 1, s.size()));
      }
    } else if (arg == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--also") {
      also = argv[i + 1];
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path dir = fs::temp_directory_path() / ("replace-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  std::printf("%u cores, load average at start: ",
              std::max(1u, std::thread::hardware_concurrency()));
  double load[3] = {};
  if (getloadavg(load, 3) == 3)
    std::printf("%.1f %.1f %.1f\n", load[0], load[1], load[2]);
  for (double size : sizes)
    if (!BenchSize(bin, also, dir, size, rounds))
      return 1;
  return 0;
}

// replace_bench: whole rpadmin commands on generated repositories against
// the floors of the same work, alternating in one run: a durable copy of the
// file (dd conv=fsync), sed rewriting a table's name into a new file,
// `rpadmin check`, `rpadmin replace table ... -o OUT`, its --dry-run with
// and without --diff, and `rpadmin diff` of the file and its replaced copy;
// `rpadmin check` again without the repository rules (--no-rules) and
// counting their problems alone (--quiet). The replacements are given
// --allow-new-problems: the generated files get new problems from them,
// and they are saved all the same, so that the whole work is measured.
// For each size it prints the median wall time and peak resident memory of
// every command and the ratios against both floors and the file's size
// (figures in docs/performance.md).
//
// usage: replace_bench [--sizes MB,MB,...] [--rounds N] [--cores all,N,...]
//                      [--also DIR]
// rpadmin and gen_repo are taken from the directory of this program; with
// --also, the check and replace -o of DIR/rpadmin (another build; it is
// given --allow-new-problems when its help names it) run in the same
// rounds, for a before and after in one run. --cores runs every
// size once per entry: "all" on every core the process may use, N pinned to
// the first N of them (every command, the floors included, inherits the
// pinning); the default is all,2. For each, the four target ratios are
// printed with the range of the per-round ratios (a round runs every
// command once, one after the other, so its ratios compare like with like).

#include "bench/ProcessRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Pins this process, and so every process it starts, to the first `cores`
// of the processors it may use (0: all of them). Returns the count in use.
int PinToCores(const cpu_set_t& allowed, int cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int used = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && (cores == 0 || used < cores); ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &set);
      ++used;
    }
  sched_setaffinity(0, sizeof set, &set);
  return used;
}

// The median of the per-round ratios of `a` to `b`, with their range.
void PrintRatio(const char* name, const std::vector<double>& a, const std::vector<double>& b,
                double target) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    ratios.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("  %-28s %6.2f  (%.2f-%.2f)  target <= %.1f  %s\n", name, Median(ratios),
              low == ratios.end() ? 0 : *low, high == ratios.end() ? 0 : *high, target,
              Median(ratios) <= target ? "met" : "not met");
}

bool RunRounds(std::vector<Command>& commands, const fs::path& out, int rounds, double fileMb,
               int cores);

// Whether `rpadmin`'s help for `command` names `option` (an older build
// may not know it).
bool Knows(const std::string& rpadmin, const char* command, const char* option) {
  // Quoted for the shell: the path may hold spaces or quotes.
  std::string quoted = "'";
  for (char c : rpadmin)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string line = quoted + "' " + command + " --help";
  FILE* help = ::popen(line.c_str(), "r");
  if (!help)
    return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, help)) > 0;)
    text.append(buffer, n);
  ::pclose(help);
  return text.find(option) != std::string::npos;
}

// One size: generates the file, then for each core count times every
// command `rounds` times, alternating. Returns false on a failure, which it
// reports.
bool BenchSize(const fs::path& bin, const fs::path& also, const fs::path& dir, double sizeMb,
               int rounds, const std::vector<int>& coreCounts) {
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
                        std::string("DB_01.dbo.") + candidate.m_new, "--dry-run",
                        "--allow-new-problems"})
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
  // The replaced copy for the model diff; both files aged, as files are
  // that a save copies from (a file modified just before it is read is
  // not, SavedLayout), so that --diff is made from the spans.
  const fs::path replaced = dir / "replaced.json";
  if (MeasureProcess({rpadmin, "replace", "table", source.string(), "--old", oldName, "--new",
                      newName, "-o", replaced.string(), "--allow-new-problems"})
          .m_status != 0) {
    std::fprintf(stderr, "replace_bench: the replaced copy could not be made\n");
    return false;
  }
  const timespec aged[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, source.c_str(), aged, 0);
  ::utimensat(AT_FDCWD, replaced.c_str(), aged, 0);
  std::vector<Command> commands = {
      {"durable copy (dd conv=fsync)",
       {"dd", "if=" + source.string(), "of=" + out.string(), "bs=4M", "conv=fsync", "status=none"}},
      {"sed s/OLD/NEW/g FILE > OUT",
       {"sh", "-c", "sed '" + sedScript + "' \"$0\" > \"$1\"", source.string(), out.string()}},
      {"rpadmin check", {rpadmin, "check", source.string()}},
      {"rpadmin replace --dry-run",
       {rpadmin, "replace", "table", source.string(), "--old", oldName, "--new", newName,
        "--dry-run", "--allow-new-problems"}},
      {"rpadmin replace -o OUT",
       {rpadmin, "replace", "table", source.string(), "--old", oldName, "--new", newName, "-o",
        out.string(), "--allow-new-problems"}},
      {"rpadmin replace --dry-run --diff",
       {rpadmin, "replace", "table", source.string(), "--old", oldName, "--new", newName,
        "--dry-run", "--diff", "--allow-new-problems"}},
      {"rpadmin diff FILE REPLACED", {rpadmin, "diff", source.string(), replaced.string()}},
      {"rpadmin check --no-rules", {rpadmin, "check", source.string(), "--no-rules"}},
      {"rpadmin check --quiet", {rpadmin, "check", source.string(), "--quiet"}},
  };
  if (!also.empty()) {
    const std::string other = (also / "rpadmin").string();
    commands.emplace_back("other: rpadmin check",
                          std::vector<std::string>{other, "check", source.string()});
    std::vector<std::string> replace = {other,   "replace",   "table", source.string(),
                                        "--old", oldName,     "--new", newName,
                                        "-o",    out.string()};
    if (Knows(other, "replace", "--allow-new-problems"))
      replace.emplace_back("--allow-new-problems");
    commands.emplace_back("other: rpadmin replace -o OUT", std::move(replace));
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (int cores : coreCounts) {
    for (Command& c : commands)
      c.m_seconds.clear(), c.m_peakMb.clear(), c.m_cpu.clear();
    const int used = PinToCores(allowed, cores);
    std::printf("\n-- %d cores%s\n", used, cores == 0 ? " (all)" : "");
    if (!RunRounds(commands, out, rounds, fileMb, used))
      return false;
  }
  sched_setaffinity(0, sizeof allowed, &allowed);
  return true;
}

// Runs every command `rounds` times, alternating, and prints the medians
// and the target ratios.
bool RunRounds(std::vector<Command>& commands, const fs::path& out, int rounds, double fileMb,
               int cores) {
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
  const Command &dd = commands[0], &sed = commands[1], &check = commands[2], &dryRun = commands[3],
                &replace = commands[4], &dryRunDiff = commands[5], &modelDiff = commands[6];
  const double sedTime = Median(sed.m_seconds), ddTime = Median(dd.m_seconds);
  for (const Command& c : commands) {
    const double t = Median(c.m_seconds), peak = Median(c.m_peakMb);
    std::printf("%-30s %10.3f %10.2f %10.2f %10.2f %10.0f %12.2f\n", c.m_name, t, t / sedTime,
                t / ddTime, Median(c.m_cpu), peak, peak / fileMb);
  }
  // Two cores have targets of their own: sed is as fast there as anywhere,
  // the load is not.
  const bool twoCores = cores == 2;
  PrintRatio("replace -o / sed", replace.m_seconds, sed.m_seconds, twoCores ? 1.2 : 0.5);
  PrintRatio("replace -o / dd conv=fsync", replace.m_seconds, dd.m_seconds, 3);
  std::vector<double> file(replace.m_peakMb.size(), fileMb);
  PrintRatio("replace -o peak / file", replace.m_peakMb, file, 1.5);
  PrintRatio("check / sed", check.m_seconds, sed.m_seconds, twoCores ? 0.8 : 0.4);
  PrintRatio("dry run --diff / dry run", dryRunDiff.m_seconds, dryRun.m_seconds, 1.2);
  PrintRatio("dry run --diff peak / dry run", dryRunDiff.m_peakMb, dryRun.m_peakMb, 1.1);
  PrintRatio("diff FILE REPLACED / check", modelDiff.m_seconds, check.m_seconds, 1.5);
  // The rules' cost: check against check --no-rules, listing every problem
  // (text) and counting them (--quiet); and a replacement against another
  // build's (--also), which ran the same rounds.
  const Command &noRules = commands[7], &quiet = commands[8];
  PrintRatio("check / check --no-rules", check.m_seconds, noRules.m_seconds, 1.3);
  PrintRatio("check --quiet / --no-rules", quiet.m_seconds, noRules.m_seconds, 1.3);
  if (commands.size() > 10)
    PrintRatio("replace -o / other's", replace.m_seconds, commands[10].m_seconds, 1.05);
  std::fflush(stdout);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes = {50, 200, 400};
  int rounds = 5;
  std::vector<int> coreCounts = {0, 2};
  fs::path also;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (i + 1 == argc ||
        (arg != "--sizes" && arg != "--rounds" && arg != "--also" && arg != "--cores")) {
      std::fprintf(stderr, "usage: replace_bench [--sizes MB,MB,...] [--rounds N] "
                           "[--cores all,N,...] [--also DIR]\n");
      return 2;
    }
    if (arg == "--cores") {
      coreCounts.clear();
      for (std::string_view s = argv[i + 1]; !s.empty();) {
        const size_t comma = std::min(s.find(','), s.size());
        const std::string item(s.substr(0, comma));
        coreCounts.push_back(item == "all" ? 0 : std::max(1, std::atoi(item.c_str())));
        s.remove_prefix(std::min(comma + 1, s.size()));
      }
      continue;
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
    if (!BenchSize(bin, also, dir, size, rounds, coreCounts))
      return 1;
  return 0;
}

// plan_bench: a plan of 40 table steps (`rpadmin apply`) on a generated
// repository of about 200 MB, against one `rpadmin replace table` of its
// first step and against the same 40 steps as 40 separate `replace` runs,
// alternating in each round. Prints the median wall time and peak resident
// memory of each and the plan's ratios to one replace (figures in
// docs/performance.md).
//
// usage: plan_bench [--size MB] [--rounds N] [--steps N]
// rpadmin and gen_repo are taken from the directory of this program. The
// repository has a second schema per database (gen_repo --moved-schema dw
// --moved 10) holding copies of a tenth of the tables, joined as their
// originals are; the plan moves the first N tables that have a copy and a
// source (rpadmin plan --map 'DB_01.dbo.*=DB_01.dw.*', cut to N steps).

#include "app/PlanFile.h"
#include "bench/ProcessRun.h"
#include "host/store/RepositoryFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Figures {
  std::vector<double> m_seconds, m_peakMb;
  void Add(double seconds, double peak) {
    m_seconds.push_back(seconds);
    m_peakMb.push_back(peak);
  }
};

bool Run(const std::vector<std::string>& args, ProcessRun& run, const char* what) {
  run = MeasureProcess(args);
  if (run.m_status == 0)
    return true;
  std::fprintf(stderr, "plan_bench: %s failed (status %d)\n", what, run.m_status);
  return false;
}

} // namespace

int main(int argc, char** argv) {
  double sizeMb = 200;
  int rounds = 3;
  size_t steps = 40;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--size")
      sizeMb = std::atof(argv[i + 1]);
    else if (arg == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--steps")
      steps = static_cast<size_t>(std::max(1, std::atoi(argv[i + 1])));
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const std::string rpadmin = (bin / "rpadmin").string();
  const fs::path dir = fs::temp_directory_path() / ("plan_bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "generated.json", out = dir / "out.json", work = dir / "work.json",
                 full = dir / "full.json", plan = dir / "plan.json";
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  ProcessRun run;
  if (!Run({(bin / "gen_repo").string(), "--seed", "7", "--size", std::to_string(sizeMb),
            "--moved-schema", "dw", "--moved", "10", "-o", source.string()},
           run, "gen_repo"))
    return 1;
  if (!Run({rpadmin, "plan", source.string(), "--map", "DB_01.dbo.*=DB_01.dw.*", "-o",
            full.string()},
           run, "rpadmin plan"))
    return 1;
  Plan made = ParsePlan(RepositoryFile::ReadSmallFile(full.string()), full.string());
  if (made.m_steps.size() < steps) {
    std::fprintf(stderr, "plan_bench: the plan has %zu steps, not %zu\n", made.m_steps.size(),
                 steps);
    return 1;
  }
  made.m_steps.resize(steps);
  if (!RepositoryFile::SaveText(plan.string(), WritePlan(made)).m_warning.empty())
    std::fprintf(stderr, "plan_bench: the plan may not be durable\n");
  auto replaceArgs = [&](const PlanStep& step, const fs::path& file,
                         std::vector<std::string> more) {
    std::vector<std::string> args{rpadmin, "replace",
                                  "table", file.string(),
                                  "--old", step.m_request.m_old.m_text,
                                  "--new", step.m_request.m_new.m_text};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const double fileMb = static_cast<double>(fs::file_size(source)) / (1 << 20);
  std::printf("file: %.1f MB, plan of %zu table steps, %d rounds\n", fileMb, steps, rounds);
  std::fflush(stdout);

  Figures one, planned, separate;
  for (int round = 0; round < rounds; ++round) {
    if (!Run(replaceArgs(made.m_steps[0], source, {"-o", out.string()}), run, "replace"))
      return 1;
    one.Add(run.m_seconds, run.m_peakMb);
    if (!Run({rpadmin, "apply", source.string(), plan.string(), "-o", out.string()}, run,
             "rpadmin apply"))
      return 1;
    planned.Add(run.m_seconds, run.m_peakMb);
    const std::string planResult = RepositoryFile::ReadSmallFile(out.string());
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    double seconds = 0, peak = 0;
    for (const PlanStep& step : made.m_steps) {
      if (!Run(replaceArgs(step, work, {}), run, "replace of a step"))
        return 1;
      seconds += run.m_seconds;
      peak = std::max(peak, run.m_peakMb);
    }
    separate.Add(seconds, peak);
    // The plan and the steps one by one give the same bytes.
    if (RepositoryFile::ReadSmallFile(work.string()) != planResult) {
      std::fprintf(stderr, "plan_bench: the plan's file differs from the steps run one by one\n");
      return 1;
    }
    std::printf("round %d: replace %.2f s %.0f MB, apply %.2f s %.0f MB, %zu replaces %.1f s "
                "%.0f MB\n",
                round + 1, one.m_seconds.back(), one.m_peakMb.back(), planned.m_seconds.back(),
                planned.m_peakMb.back(), steps, seconds, peak);
    std::fflush(stdout);
  }
  const double oneS = Median(one.m_seconds), planS = Median(planned.m_seconds),
               sepS = Median(separate.m_seconds);
  const double oneMb = Median(one.m_peakMb), planMb = Median(planned.m_peakMb),
               sepMb = Median(separate.m_peakMb);
  std::printf("\n| %.0f MB file | wall (median) | peak resident |\n|---|---:|---:|\n", fileMb);
  std::printf("| one `replace table` | %.2f s | %.0f MB |\n", oneS, oneMb);
  std::printf("| `apply`, %zu steps | %.2f s | %.0f MB |\n", steps, planS, planMb);
  std::printf("| %zu separate `replace` | %.1f s | %.0f MB |\n", steps, sepS, sepMb);
  std::printf("\nplan / one replace: %.2fx time (target at most 6x), %.2fx peak (target at most "
              "1.10x); %zu separate / plan: %.1fx time\n",
              planS / oneS, planMb / oneMb, steps, sepS / planS);
  return 0;
}

// replace_bench: a whole `rpadmin replace table` (load, wizard, apply, atomic
// save) on a generated repository of about 200 MB, against sed rewriting the
// same table's name in the same file, side by side in one run. Prints the
// best of a few rounds of each and their ratio (figures in
// docs/performance.md).
//
// usage: replace_bench [--size MB] [--rounds N]
// rpadmin and gen_repo are taken from the directory of this program.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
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
constexpr Pair kCandidates[] = {{"TABLE_000003", "TABLE_000005"},
                                {"TABLE_000001", "TABLE_000003"},
                                {"TABLE_000005", "TABLE_000007"},
                                {"TABLE_000009", "TABLE_000011"}};

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == -1 ? -1 : WEXITSTATUS(status);
}

double Seconds(const std::string& command, int& status) {
  const auto start = std::chrono::steady_clock::now();
  status = Shell(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
  double sizeMb = 200;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--size")
      sizeMb = std::atof(argv[i + 1]);
    else if (arg == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path rpadmin = bin / "rpadmin", genRepo = bin / "gen_repo";
  const fs::path dir = fs::temp_directory_path() / ("replace-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = dir / "generated.json", work = dir / "work.json";
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};

  std::printf("generating about %.0f MB ...\n", sizeMb);
  if (Shell(Quote(genRepo) + " --size " + std::to_string(sizeMb) + " -o " + Quote(source)) != 0) {
    std::fprintf(stderr, "replace_bench: gen_repo failed\n");
    return 1;
  }
  const double megabytes = static_cast<double>(fs::file_size(source)) / (1 << 20);
  std::printf("repository: %.1f MB\n", megabytes);

  const Pair* pair = nullptr;
  for (const Pair& candidate : kCandidates) {
    const std::string dry = Quote(rpadmin) + " replace table " + Quote(source) +
                            " --old DB_01.dbo." + candidate.m_old + " --new DB_01.dbo." +
                            candidate.m_new + " --dry-run > /dev/null 2>&1";
    if (Shell(dry) == 0) {
      pair = &candidate;
      break;
    }
  }
  if (!pair) {
    std::fprintf(stderr, "replace_bench: no candidate table replacement applies\n");
    return 1;
  }
  std::printf("replacing DB_01.dbo.%s by DB_01.dbo.%s\n", pair->m_old, pair->m_new);

  const std::string replace = Quote(rpadmin) + " replace table " + Quote(work) +
                              " --old DB_01.dbo." + pair->m_old + " --new DB_01.dbo." +
                              pair->m_new + " > /dev/null";
  const std::string sed =
      "sed -i 's/\"" + std::string(pair->m_old) + "\"/\"" + pair->m_new + "\"/g' " + Quote(work);
  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    int status = 0;
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    ours.push_back(Seconds(replace, status));
    if (status != 0) {
      std::fprintf(stderr, "replace_bench: rpadmin replace failed (%d)\n", status);
      return 1;
    }
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    theirs.push_back(Seconds(sed, status));
    if (status != 0) {
      std::fprintf(stderr, "replace_bench: sed failed (%d)\n", status);
      return 1;
    }
    std::printf("round %d: rpadmin replace table %.2f s, sed %.2f s\n", round + 1, ours.back(),
                theirs.back());
  }
  const double best = *std::min_element(ours.begin(), ours.end());
  const double bestSed = *std::min_element(theirs.begin(), theirs.end());
  std::printf("\n%-28s %10s %12s\n", "", "best (s)", "MB/s");
  std::printf("%-28s %10.2f %12.1f\n", "rpadmin replace table", best, megabytes / best);
  std::printf("%-28s %10.2f %12.1f\n", "sed -i (table name)", bestSed, megabytes / bestSed);
  std::printf("ratio rpadmin / sed: %.2f (target: at most 3)\n", best / bestSed);
  return 0;
}

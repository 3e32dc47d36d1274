// The repository rules on generated repositories of about 20 MB and 200 MB:
// the whole run on every core and on one, and as the text listing runs it
// (the first of each rule kept, then worded); the run over one logical
// table (what a replacement pays per table it touches), what still uses a
// table after a replacement (every source looked at), finding the
// problems' lines in the file, and making the report's problems; with the
// load beside them, as the floor they add to (figures in
// docs/performance.md).

#include "app/ProblemReport.h"
#include "app/Remaining.h"
#include "host/model/ACRepository.h"
#include "host/rules/RepositoryRules.h"
#include "host/store/HeapSteps.h"
#include "host/store/ObjectLines.h"
#include "host/store/RepositoryFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The generated files and their repositories, made once; the directory is
// removed at exit.
class Files {
public:
  static Files& Get() {
    static Files files;
    return files;
  }
  const std::string& Path(int mb) {
    auto it = m_paths.find(mb);
    if (it != m_paths.end())
      return it->second;
    std::string path = (m_dir / ("repo-" + std::to_string(mb) + "mb.json")).string();
    const std::string command =
        std::string(RPADMIN_GEN_REPO) + " --size " + std::to_string(mb) + " --seed 7 -o " + path;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "rules_bench: %s failed\n", command.c_str());
      std::exit(1);
    }
    return m_paths[mb] = path;
  }
  const ACRepository& Repository(int mb) {
    auto& repository = m_repositories[mb];
    if (!repository)
      repository = RepositoryFile::Load(Path(mb));
    return *repository;
  }
  const Problems& AllProblems(int mb) {
    auto it = m_problems.find(mb);
    if (it == m_problems.end())
      it = m_problems.emplace(mb, RunRules(Repository(mb))).first;
    return it->second;
  }

private:
  Files() {
    m_dir = fs::temp_directory_path() / ("rpadmin-rules-bench-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  fs::path m_dir;
  std::map<int, std::string> m_paths;
  std::map<int, std::unique_ptr<ACRepository>> m_repositories;
  std::map<int, Problems> m_problems;
};

void Load(benchmark::State& state) {
  const std::string& path = Files::Get().Path(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(RepositoryFile::Load(path));
}

void WholeRun(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  size_t found = 0;
  for (auto _ : state)
    found = RunRules(repository).size();
  state.counters["problems"] = static_cast<double>(found);
}

void WholeRunOneThread(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(RunRules(repository, 1));
}

// The whole rule set as the text listing runs it: the first 20 problems of
// each rule kept, the rest counted, none worded.
void Listing(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  size_t kept = 0;
  for (auto _ : state)
    kept = RunRulesListing(repository, 20).m_problems.size();
  state.counters["kept"] = static_cast<double>(kept);
}

void ListingOneThread(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(RunRulesListing(repository, 20, 1));
}

// Wording the listing's problems: their tables' rules run again.
void WordListed(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  const Problems listed = RunRulesListing(repository, 20).m_problems;
  for (auto _ : state) {
    Problems problems = listed;
    WordProblems(repository, problems);
    benchmark::DoNotOptimize(problems);
  }
}

// The rules over three logical tables from the middle of the repository,
// twice, as a replacement touching them runs them before and after.
void TouchedTables(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  std::vector<VoidID> tables;
  repository.AppendIDsOfType(TypeCode::LogicalTable, tables);
  const std::set<VoidID> touched{tables[tables.size() / 2], tables[tables.size() / 2 + 1],
                                 tables[tables.size() / 2 + 2]};
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunRulesFor(repository, touched));
    benchmark::DoNotOptimize(RunRulesFor(repository, touched));
  }
}

void Lines(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const ACRepository& repository = Files::Get().Repository(mb);
  const std::set<VoidID> wanted = ObjectsOf(Files::Get().AllProblems(mb));
  size_t found = 0;
  for (auto _ : state)
    found = LocateObjectLinesInFile(Files::Get().Path(mb), repository, wanted).size();
  state.counters["objects"] = static_cast<double>(found);
}

// The lines of the listing's problems, the walk going only as far as their
// last table.
void ListedLines(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const ACRepository& repository = Files::Get().Repository(mb);
  const std::set<VoidID> wanted = ObjectsOf(RunRulesListing(repository, 20).m_problems);
  size_t found = 0;
  for (auto _ : state)
    found = ObjectLineFinder(Files::Get().Path(mb), ObjectLineFinder::Ahead::ModelsOnly)
                .Find(repository, wanted)
                .size();
  state.counters["objects"] = static_cast<double>(found);
}

void ReportProblems(benchmark::State& state) {
  const int mb = static_cast<int>(state.range(0));
  const ACRepository& repository = Files::Get().Repository(mb);
  const Problems& problems = Files::Get().AllProblems(mb);
  for (auto _ : state)
    benchmark::DoNotOptimize(ToReportProblems(problems, *repository.GetGateway()));
}

// What still uses a table after a replacement: every source of the
// repository looked at once, as each applied run does.
void RemainingUses(benchmark::State& state) {
  const ACRepository& repository = Files::Get().Repository(static_cast<int>(state.range(0)));
  const std::vector<CString> parts = {u"DB_01", u"dbo", u"TABLE_000001"};
  ReplacementChoice choice;
  choice.m_tableMode = true;
  choice.m_old = Ref<ARpObject>(repository.FindByPath(parts));
  size_t left = 0;
  for (auto _ : state)
    left = FindRemaining(repository, choice).m_remaining.size();
  state.counters["remaining"] = static_cast<double>(left);
}

#define RULES_CASE(fn)                                                                             \
  BENCHMARK(fn)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);            \
  BENCHMARK(fn)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)

RULES_CASE(Load);
RULES_CASE(WholeRun);
RULES_CASE(WholeRunOneThread);
RULES_CASE(Listing);
RULES_CASE(ListingOneThread);
RULES_CASE(WordListed);
RULES_CASE(Lines);
RULES_CASE(ListedLines);
RULES_CASE(ReportProblems);
RULES_CASE(RemainingUses);
BENCHMARK(TouchedTables)->Arg(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  // As rpadmin does at its start.
  GrowHeapsInLargeSteps();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

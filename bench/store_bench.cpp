// Load and save of generated repository files of about 20 MB and 200 MB,
// side by side with the floors on the same files: reading the file into
// memory and simdjson parsing it (for loading), writing its bytes durably
// (for saving). Each case reports its throughput and the peak resident
// memory it reached (peak_rss_mb) and gained over what the process held
// before it (peak_gain_mb; for loads also after the first of the
// iterations, first_peak_gain_mb).

#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/store/HeapSteps.h"
#include "host/store/RangeCopy.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <simdjson.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Resident memory from /proc/self/status, in MB: "VmRSS" or "VmHWM".
double StatusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::strlen(field) + 1, nullptr) / 1024.0;
  }
  return 0;
}

// Resets the peak so that each case measures its own.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class PeakMemory {
public:
  PeakMemory() {
    ResetPeak();
    m_before = StatusMb("VmRSS:");
  }
  void Report(benchmark::State& state) const {
    double peak = StatusMb("VmHWM:");
    state.counters["peak_rss_mb"] = peak;
    state.counters["peak_gain_mb"] = peak - m_before;
  }
  // The peak gained so far, as `name`: for the first of several iterations,
  // before memory the allocator kept from it blurs what later ones gain.
  void Note(benchmark::State& state, const char* name) const {
    state.counters[name] = StatusMb("VmHWM:") - m_before;
  }

private:
  double m_before;
};

// The generated files, made once into a directory removed at exit.
class Files {
public:
  static const std::string& Get(int mb) {
    static Files files;
    return files.Path(mb);
  }

private:
  Files() {
    m_dir = fs::temp_directory_path() / ("rpadmin-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  const std::string& Path(int mb) {
    auto it = m_paths.find(mb);
    if (it != m_paths.end())
      return it->second;
    std::string path = (m_dir / ("repo-" + std::to_string(mb) + "mb.json")).string();
    std::string command =
        std::string(RPADMIN_GEN_REPO) + " --size " + std::to_string(mb) + " --seed 7 -o " + path;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "store_bench: %s failed\n", command.c_str());
      std::exit(1);
    }
    // Dated back, as a file saved a while ago: a save copies only from a
    // file that was not modified just before it was read.
    const struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return m_paths[mb] = path;
  }
  fs::path m_dir;
  std::map<int, std::string> m_paths;
};

int64_t FileSize(const std::string& path) {
  return static_cast<int64_t>(fs::file_size(path));
}

void ReadFile(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  PeakMemory memory;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::string buffer(static_cast<size_t>(FileSize(path)), '\0');
    size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

// The floor for saving: the file's bytes, already in memory, written to a
// new file beside it, synced and renamed over a copy, as a save does.
void WriteDurably(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  std::string text(static_cast<size_t>(FileSize(path)), '\0');
  {
    int fd = ::open(path.c_str(), O_RDONLY);
    size_t done = 0;
    for (ssize_t n;
         done < text.size() && (n = ::read(fd, text.data() + done, text.size() - done)) > 0;)
      done += static_cast<size_t>(n);
    ::close(fd);
  }
  const std::string target = path + ".copy", temp = path + ".copy.tmp";
  PeakMemory memory;
  for (auto _ : state) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    for (ssize_t n;
         done < text.size() && (n = ::write(fd, text.data() + done, text.size() - done)) > 0;)
      done += static_cast<size_t>(n);
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  fs::remove(target);
}

void SimdjsonParse(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  simdjson::padded_string text = simdjson::padded_string::load(path);
  simdjson::dom::parser parser;
  PeakMemory memory;
  for (auto _ : state) {
    simdjson::dom::element doc;
    auto error = parser.parse(text).get(doc);
    if (error) {
      state.SkipWithError(simdjson::error_message(error));
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void Load(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  PeakMemory memory;
  bool first = true;
  for (auto _ : state) {
    auto repository = RepositoryFile::Load(path);
    benchmark::DoNotOptimize(repository.get());
    state.PauseTiming();
    if (first)
      memory.Note(state, "first_peak_gain_mb");
    first = false;
    repository.reset();
    state.ResumeTiming();
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void Save(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  auto repository = RepositoryFile::Load(path);
  std::string target = path + ".saved";
  PeakMemory memory;
  for (auto _ : state)
    RepositoryFile::Save(*repository, target);
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(target));
  fs::remove(target);
}

// Save after a few sources were edited, of a repository loaded keeping its
// layout: the items that did not change are copied from the file loaded
// (copied_mb of the file's size), the rest rendered.
void SaveSpliced(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  auto repository = RepositoryFile::Load(path, {}, nullptr, true);
  ObjectVector models;
  repository->GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  size_t edited = 0;
  for (const Ref<ARpObject>& m : models) {
    Ref<ABusinessModel> model = m;
    size_t i = 0;
    for (const Ref<ALogicalTable>& table : model->GetLogicalTables()) {
      if (i++ % 997 != 0 || edited == 8)
        continue;
      for (const Ref<ALogicalTableSource>& source : table->GetSources()) {
        SourceDefinition def;
        source->GetSourceDefinition(def);
        source->SetSourceDefinition(std::move(def));
        ++edited;
        break;
      }
    }
  }
  const std::string target = path + ".spliced";
  PeakMemory memory;
  uint64_t copied = 0;
  for (auto _ : state)
    copied = RepositoryFile::Save(*repository, target).m_copiedBytes;
  memory.Report(state);
  state.counters["copied_mb"] = static_cast<double>(copied) / (1024.0 * 1024.0);
  state.counters["sources_edited"] = static_cast<double>(edited);
  state.SetBytesProcessed(state.iterations() * FileSize(target));
  fs::remove(target);
}

// The save's own work: rendering the text and handing it to the system as
// Save does, piece by piece, without waiting for the disk.
void SaveUnsynced(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  auto repository = RepositoryFile::Load(path);
  const std::string target = path + ".unsynced";
  PeakMemory memory;
  for (auto _ : state) {
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    WriteRepository(*repository, target, [fd](std::string& piece) {
      size_t done = 0;
      for (ssize_t n;
           done < piece.size() && (n = ::write(fd, piece.data() + done, piece.size() - done)) > 0;)
        done += static_cast<size_t>(n);
    });
    ::close(fd);
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * FileSize(target));
  fs::remove(target);
}

// The spliced save's copy alone: the whole file copied into a new unnamed
// file beside it in ranges of 8 MB on range(1) threads (0: on the caller),
// each range's writeback started once copied; with range(2) the new file is
// synced too. Processor time counts every thread.
void CopyRanges(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  const uint64_t size = static_cast<uint64_t>(FileSize(path));
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string dir = fs::path(path).parent_path().string();
  for (auto _ : state) {
    const int out = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    RangeCopy copy(in, out, static_cast<size_t>(state.range(1)), uint64_t(8) << 20);
    copy.Add(0, 0, size);
    if (copy.Finish() != RangeCopy::Result::Copied)
      state.SkipWithError("the copy failed");
    if (state.range(2) != 0)
      ::fsync(out);
    state.PauseTiming();
    ::close(out); // the unnamed file's blocks freed out of the timing
    state.ResumeTiming();
  }
  ::close(in);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void Serialize(benchmark::State& state) {
  const std::string& path = Files::Get(static_cast<int>(state.range(0)));
  auto repository = RepositoryFile::Load(path);
  PeakMemory memory;
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string text = RepositoryFile::Serialize(*repository);
    bytes = static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  memory.Report(state);
  state.SetBytesProcessed(state.iterations() * bytes);
}

#define STORE_CASE(fn)                                                                             \
  BENCHMARK(fn)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);            \
  BENCHMARK(fn)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

STORE_CASE(ReadFile);
STORE_CASE(SimdjsonParse);
STORE_CASE(Load);
STORE_CASE(WriteDurably);
STORE_CASE(Save);
STORE_CASE(SaveSpliced);
STORE_CASE(SaveUnsynced);
STORE_CASE(Serialize);
BENCHMARK(CopyRanges)
    ->ArgsProduct({{200}, {0, 1, 2, 4}, {0, 1}})
    ->ArgNames({"mb", "threads", "synced"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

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

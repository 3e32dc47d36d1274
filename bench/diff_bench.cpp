// The unified diff of a repository file before and after a replacement: a
// text of about 200 MB with a few changed lines, against one pass of memcmp
// over both texts (the floor: every byte must be compared once).

#include "app/UnifiedDiff.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

struct Texts {
  std::string before, after;
};

// Lines in the shape of a repository file (long runs of similar lines, many
// repeated ones), `changes` of them changed at even spaces.
Texts Make(size_t bytes, size_t changes) {
  Texts t;
  t.before.reserve(bytes + 256);
  size_t lines = 0;
  while (t.before.size() < bytes) {
    const std::string n = std::to_string(lines++);
    t.before += lines % 9 == 0 ? "          ]\n"
                               : "          {\"column\": \"COLUMN_" + n +
                                     "\", \"expr\": \"\\\"DB_01\\\".\\\"dbo\\\".\\\"TABLE_" + n +
                                     "\\\".\\\"ID\\\"\"},\n";
  }
  t.after = t.before;
  for (size_t c = 1; c <= changes; ++c) {
    size_t at = t.after.find("TABLE_", t.after.size() / (changes + 1) * c);
    t.after.replace(at, 6, "TABLE_NEW_");
  }
  return t;
}

void BM_UnifiedDiff(benchmark::State& state) {
  static const Texts few = Make(200u << 20, 10);
  static const Texts many = Make(200u << 20, 2000);
  const Texts& t = state.range(0) == 10 ? few : many;
  size_t out = 0;
  for (auto _ : state)
    out = UnifiedDiff(t.before, t.after, "before", "after").size();
  state.counters["diff_bytes"] = static_cast<double>(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.before.size()));
}
BENCHMARK(BM_UnifiedDiff)->Arg(10)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CompareFloor(benchmark::State& state) {
  static const Texts t = Make(200u << 20, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(std::memcmp(t.before.data(), t.after.data(), t.before.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.before.size()));
}
BENCHMARK(BM_CompareFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Parse and print throughput of expression text, on generated mapping and
// filter expressions of the shapes a repository holds.

#include "host/expr/ExprText.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds one shared set of expression texts and measures how many bytes of it per second the
// parser reads and the printer writes. The first benchmark to ask for the corpus builds it, before
// its timed loop, and the others reuse it unchanged. Parsing turns each reference's text into an
// ID through a resolver, and printing turns the ID back into text through a namer, so both depend
// on the same numbering of names.
struct NameHash {
  using is_transparent = void;
  // With is_transparent and std::equal_to<>, the map's find accepts a string_view without building
  // a std::string key, which would otherwise add an allocation to the parse timing.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Reference names stand for physical columns; IDs are their positions. The
// resolver looks a reference's text up as it stands, as a loader's index of
// qualified names would.
struct Corpus {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> ids;
  std::vector<std::string> texts;
  size_t bytes = 0;
};

const Corpus& GetCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    // The fixed seed gives the same corpus on every run of a build, so timings can be compared.
    std::mt19937 rng(42);
    for (int t = 0; t < 200; ++t) {
      for (int k = 0; k < 20; ++k) {
        std::string name = "\"Sales\".\"dbo\".\"TABLE_" + std::to_string(t) + "\".\"COLUMN_" +
                           std::to_string(k) + "\"";
        // IDs are positions counted from 1, taken before the push: table 3, column 4 lands at
        // index 64 and gets ID 65. The emplace must come first, because the next line moves the
        // name away.
        c.ids.emplace(name, static_cast<uint32_t>(c.names.size() + 1));
        c.names.push_back(std::move(name));
      }
    }
    auto col = [&] { return c.names[rng() % c.names.size()]; };
    for (int i = 0; i < 20000; ++i) {
      std::string text;
      switch (rng() % 6) {
      case 0:
        text = col();
        break;
      case 1:
        text = col() + " * 1.0 + " + col();
        break;
      case 2:
        text = "UPPER(TRIM(" + col() + ")) || ' - ' || " + col();
        break;
      case 3:
        text = col() + " = 'OPEN' AND " + col() + " BETWEEN 1 AND 100 OR " + col() + " IS NULL";
        break;
      case 4:
        text = "CASE WHEN " + col() + " > 0 THEN " + col() + " ELSE 0 END";
        break;
      default:
        text = "CAST(" + col() + " AS DECIMAL(10,2)) / COUNT(DISTINCT " + col() + ")";
        break;
      }
      c.bytes += text.size();
      c.texts.push_back(std::move(text));
    }
    return c;
  }();
  return corpus;
}

VoidID Resolve(const Corpus& c, const ExprReference& ref) {
  auto it = c.ids.find(ref.text);
  // A text that is not in the map yields a default VoidID.
  return it == c.ids.end() ? VoidID() : VoidID(3003, it->second);
}

void BM_Parse(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  ExprParser parser;
  ExprResolver resolve = [&](const ExprReference& ref) { return Resolve(c, ref); };
  // Sized before timing and parsed into again on each iteration, so growing the vector is not
  // measured.
  std::vector<Expr> out(c.texts.size());
  for (auto _ : state) {
    for (size_t i = 0; i < c.texts.size(); ++i)
      parser.Parse(c.texts[i], resolve, out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_Parse);

// The same without the resolver's hash lookup: the parser's own cost.
void BM_ParseTrivialResolver(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  ExprParser parser;
  ExprResolver resolve = [](const ExprReference& ref) {
    return VoidID(3003, static_cast<uint32_t>(ref.text.size()));
  };
  std::vector<Expr> out(c.texts.size());
  for (auto _ : state) {
    for (size_t i = 0; i < c.texts.size(); ++i)
      parser.Parse(c.texts[i], resolve, out[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_ParseTrivialResolver);

void BM_Print(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  ExprParser parser;
  ExprResolver resolve = [&](const ExprReference& ref) { return Resolve(c, ref); };
  std::vector<Expr> exprs(c.texts.size());
  for (size_t i = 0; i < c.texts.size(); ++i)
    parser.Parse(c.texts[i], resolve, exprs[i]);
  // Undoes the numbering: ID 65 reads names[64]. There is no bounds check, so it relies on every
  // reference having been resolved.
  ExprNamer name = [&](VoidID id, std::string& out) { out += c.names[id.GetNumber() - 1]; };
  std::string out;
  for (auto _ : state) {
    // Leaves just one pass of text in the buffer, as the size check after the loop requires.
    out.clear();
    for (const Expr& e : exprs)
      PrintExpr(e, name, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Compares length only, not content. The corpus texts must therefore be spelled and spaced as
  // the printer writes them, or a changed template fails here.
  if (out.size() != c.bytes)
    state.SkipWithError("printed text differs in size from the parsed text");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
}
BENCHMARK(BM_Print);

} // namespace

BENCHMARK_MAIN();

// Fuzzes the repository loader. The reader on every core, with and without
// the structural index, and the one-thread reader must agree on every input:
// the same objects (the same saved text) or the same message. What the
// layout a read keeps calls canonical must be what a save writes for it,
// since a save copies it.

#include "host/model/ACRepository.h"
#include "host/store/ParallelPlan.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFormat.h"
#include "host/store/RepositoryReader.h"
#include "host/store/RepositoryWriter.h"
#include "host/store/SavedLayout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// What a reader made of the text: the saved text of the repository, or the
// message that refused it.
struct Result {
  bool m_loaded = false;
  std::string m_text;
};

Result Describe(std::unique_ptr<ACRepository> repository) {
  try {
    return {true, RepositoryFile::Serialize(*repository)};
  } catch (const RepositoryFileError& e) {
    return {true, std::string("cannot save: ") + e.what()};
  }
}

template <class Read> Result Run(Read read) {
  try {
    return Describe(read());
  } catch (const RepositoryFileError& e) {
    return {false, e.what()};
  }
}

[[noreturn]] void Disagree(const char* what, const Result& a, const Result& b) {
  std::fprintf(stderr, "readers disagree (%s)\n--- one thread (%s):\n%s\n--- other (%s):\n%s\n",
               what, a.m_loaded ? "loaded" : "refused", a.m_text.c_str(),
               b.m_loaded ? "loaded" : "refused", b.m_text.c_str());
  std::abort();
}

// Every item the layout of `text` calls canonical, and the text before each
// it calls joined, is what the writer writes for the repository read.
void CheckLayout(std::string_view text, const ACRepository& repository) {
  const auto* kept = dynamic_cast<const SavedLayout*>(repository.GetOrigin());
  if (!kept) {
    std::fprintf(stderr, "a read that keeps its layout kept none\n");
    std::abort();
  }
  std::string rendered;
  SavedLayout written;
  try {
    WriteRepository(
        repository, "fuzz.json", [&](std::string& piece) { rendered += piece; }, {}, &written);
  } catch (const RepositoryFileError&) {
    return;
  }
  struct List {
    const std::vector<SavedLayout::Span>* m_kept;
    const std::vector<SavedLayout::Span>* m_written;
    int m_depth;
  };
  const List lists[] = {
      {&kept->m_tables, &written.m_tables, RepositoryFormat::kTableDepth},
      {&kept->m_joins, &written.m_joins, RepositoryFormat::kJoinDepth},
      {&kept->m_logicalTables, &written.m_logicalTables, RepositoryFormat::kLogicalTableDepth}};
  auto piece = [](std::string_view t, uint64_t begin, uint64_t end) {
    return t.substr(begin, end - begin);
  };
  for (const auto& [spans, out, depth] : lists) {
    if (spans->size() != out->size()) {
      std::fprintf(stderr, "the layout lists %zu items, the save %zu\n", spans->size(),
                   out->size());
      std::abort();
    }
    for (size_t i = 0; i < spans->size(); ++i) {
      const SavedLayout::Span& a = (*spans)[i];
      const SavedLayout::Span& b = (*out)[i];
      const bool same =
          !a.m_canonical || piece(text, a.m_begin, a.m_end) == piece(rendered, b.m_begin, b.m_end);
      // The first item's separator is the new line and indentation alone.
      const uint64_t first = 1 + 2 * static_cast<uint64_t>(depth);
      const bool sameBefore =
          !a.m_joined || (i == 0 ? a.m_begin >= first && b.m_begin >= first &&
                                       piece(text, a.m_begin - first, a.m_begin) ==
                                           piece(rendered, b.m_begin - first, b.m_begin)
                                 : piece(text, (*spans)[i - 1].m_end, a.m_begin) ==
                                       piece(rendered, (*out)[i - 1].m_end, b.m_begin));
      if (!same || !sameBefore) {
        std::fprintf(stderr, "item %zu is called canonical but a save writes:\n%.*s\n", i,
                     static_cast<int>(b.m_end - b.m_begin), rendered.data() + b.m_begin);
        std::abort();
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result alone = Run([&] { return ReadRepositoryOnOneThread(text, "fuzz.json"); });
  const Result both = Run([&] { return ReadRepository(text, "fuzz.json"); });
  if (alone.m_loaded != both.m_loaded || alone.m_text != both.m_text)
    Disagree("ReadRepository", alone, both);
  // The reader on every core gives up (null) on anything unusual; what it
  // does load must be what the one-thread reader loads.
  std::unique_ptr<ACRepository> parallel;
  try {
    parallel = ReadRepositoryInParallel(text, "fuzz.json");
  } catch (const std::exception& e) {
    Disagree("the parallel reader threw", alone, {false, e.what()});
  }
  if (parallel) {
    if (auto kept = ReadRepositoryInParallel(text, "fuzz.json", {}, {}, nullptr, true))
      CheckLayout(text, *kept);
    const Result mine = Describe(std::move(parallel));
    if (!alone.m_loaded || mine.m_text != alone.m_text)
      Disagree("ReadRepositoryInParallel", alone, mine);
  }
  // The same where the structural index finds the items' ends, in parts
  // small enough that their edges fall anywhere, as in a large file.
  ParallelPlan::SetShape({4, 16 + size % 61});
  std::unique_ptr<ACRepository> indexed;
  try {
    indexed = ReadRepositoryInParallel(text, "fuzz.json");
  } catch (const std::exception& e) {
    ParallelPlan::SetShape({});
    Disagree("the parallel reader threw through the index", alone, {false, e.what()});
  }
  ParallelPlan::SetShape({});
  if (indexed) {
    const Result mine = Describe(std::move(indexed));
    if (!alone.m_loaded || mine.m_text != alone.m_text)
      Disagree("ReadRepositoryInParallel through the index", alone, mine);
  }
  return 0;
}

// Fuzzes the repository loader. The reader on every core and the one-thread
// reader must agree on every input: the same objects (the same saved text)
// or the same message.

#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryReader.h"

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
    const Result mine = Describe(std::move(parallel));
    if (!alone.m_loaded || mine.m_text != alone.m_text)
      Disagree("ReadRepositoryInParallel", alone, mine);
  }
  return 0;
}

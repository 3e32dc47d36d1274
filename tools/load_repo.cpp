// Loads a repository file and reports how long the load took, the objects it
// holds and the process's peak resident memory: a driver for measuring the
// load outside the benchmark (e.g. under perf or /usr/bin/time).

#include "host/model/ACRepository.h"
#include "host/store/HeapSteps.h"
#include "host/store/RepositoryFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status, in MB ("VmRSS", "VmHWM").
double StatusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtod(line.c_str() + std::strlen(field) + 1, nullptr) / 1024.0;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_repo FILE\n");
    return 2;
  }
  GrowHeapsInLargeSteps();
  try {
    const double before = StatusMb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto repository = RepositoryFile::Load(argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("loaded %zu objects in %.3f s; resident %.0f MB, peak %.0f MB (%.0f MB before)\n",
                repository->GetObjectCount(), took.count(), StatusMb("VmRSS:"), StatusMb("VmHWM:"),
                before);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "load_repo: %s\n", e.what());
    return 2;
  }
}

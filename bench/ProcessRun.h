#ifndef BENCH_PROCESSRUN_H
#define BENCH_PROCESSRUN_H

// Timing a program that a benchmark runs as a process of its own: wall time,
// processor time and peak resident memory, as wait4 reports them.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

struct ProcessRun {
  double m_seconds = 0;
  double m_peakMb = 0;
  double m_cpu = 0;  // user and system time of all its threads
  int m_status = -1; // its exit status; -1 when it did not run or exit
};

// Runs `args` (the program looked up in PATH), its output to /dev/null, and
// measures it.
inline ProcessRun MeasureProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid)
    return run;
  run.m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.m_peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  run.m_cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The median of `v`; 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

#endif

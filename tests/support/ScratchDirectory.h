#ifndef TESTS_SUPPORT_SCRATCHDIRECTORY_H
#define TESTS_SUPPORT_SCRATCHDIRECTORY_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// A path of the running test's own under the system's temporary directory,
// named after `prefix`, the process and the test. A case of a table of cases
// is named "Test/Case"; its "/" becomes "-", so that the path is one
// directory and removing it leaves nothing behind.
inline std::filesystem::path TestScratchPath(const std::string& prefix) {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/')
      c = '-';
  return std::filesystem::temp_directory_path() /
         (prefix + "-" + std::to_string(::getpid()) + "-" + name);
}

// That directory, made empty and removed with the object.
class ScratchDirectory : public std::filesystem::path {
public:
  explicit ScratchDirectory(const std::string& prefix)
      : std::filesystem::path(TestScratchPath(prefix)) {
    std::filesystem::remove_all(*this);
    std::filesystem::create_directories(*this);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(*this, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

#endif

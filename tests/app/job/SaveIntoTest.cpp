// Where an editing job saves, and what it copies and keeps, when the file
// it loaded is changed or its link switched between the load and the save.

#include "app/EditingJob.h"
#include "host/model/ACRepository.h"
#include "host/store/SavedLayout.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const char* const kSample = RPADMIN_SOURCE_DIR "/examples/sales.json";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A copy of the sample, dated back so that a save may copy from it (a file
// modified just before it is read is never copied from).
void WriteOldSample(const fs::path& path) {
  WriteAll(path, ReadAll(kSample));
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(1));
}

std::unique_ptr<EditingJob> OpenForSave(const fs::path& path) {
  OpenError error;
  auto job = EditingJob::Open(path.string(), {}, error);
  EXPECT_TRUE(job) << error.m_message;
  return job;
}

class SaveInto : public testing::Test {
protected:
  SaveInto() : m_dir("rpadmin-save-into") {}
  ScratchDirectory m_dir;
};

// Another program rewrites the file in place between the load and the save,
// with bytes of the same size, and puts its modification time back (as
// `touch -r` does). The backup's link must not hide that change: the save
// renders what the job holds and copies none of the other program's bytes.
TEST_F(SaveInto, BackupOfAFileChangedInPlaceSavesNothingOfTheChange) {
  const fs::path file = m_dir / "sales.json";
  WriteOldSample(file);
  auto job = OpenForSave(file);
  ASSERT_TRUE(job);
  const auto* layout = dynamic_cast<const SavedLayout*>(job->Repository().GetOrigin());
  ASSERT_TRUE(layout && layout->IsAsRead()) << "the save would copy nothing anyway";
  const std::string expected = job->CurrentText();

  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string theirs = ReadAll(file);
  const size_t at = theirs.find("\"CUSTOMERS_EU\"");
  ASSERT_NE(at, std::string::npos);
  theirs.replace(at, 14, "\"CUSTOMERS_US\"");
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write(theirs.data(), static_cast<std::streamsize>(theirs.size()));
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  EditingJob::SaveOptions save;
  save.m_backup = true;
  ASSERT_TRUE(job->Save(save)) << job->GetReport().m_saveError;
  EXPECT_TRUE(ReadAll(file) == expected);
  EXPECT_TRUE(ReadAll(m_dir / "sales.json.bak") == theirs); // what was replaced
}

// The file is given as a link; the link is switched to another file before
// the save. The save goes to the file loaded and locked, never to the other.
TEST_F(SaveInto, LinkSwitchedAfterTheLoadDoesNotRedirectTheSave) {
  fs::create_directory(m_dir / "v1");
  fs::create_directory(m_dir / "v2");
  WriteOldSample(m_dir / "v1" / "sales.json");
  const std::string other = ReadAll(kSample) + "\n";
  WriteAll(m_dir / "v2" / "sales.json", other);
  const fs::path link = m_dir / "current.json";
  fs::create_symlink("v1/sales.json", link);
  auto job = OpenForSave(link);
  ASSERT_TRUE(job);
  const std::string expected = job->CurrentText();

  fs::remove(link);
  fs::create_symlink("v2/sales.json", link);
  EditingJob::SaveOptions save;
  save.m_backup = true;
  ASSERT_TRUE(job->Save(save)) << job->GetReport().m_saveError;
  EXPECT_TRUE(ReadAll(m_dir / "v2" / "sales.json") == other);
  EXPECT_TRUE(ReadAll(m_dir / "v1" / "sales.json") == expected);
  EXPECT_TRUE(fs::is_symlink(link));
  // The backup is of the file replaced, and a file of its own, not a link.
  EXPECT_FALSE(fs::is_symlink(m_dir / "current.json.bak"));
  EXPECT_TRUE(ReadAll(m_dir / "current.json.bak") == ReadAll(kSample));
}

} // namespace

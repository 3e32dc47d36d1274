#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A directory of its own holding one old repository file.
class AtomicSave : public testing::Test {
protected:
  // m_target is built from m_dir, so m_dir must stay declared before it: members are initialised
  // in declaration order.
  AtomicSave()
      : m_dir("rpadmin-save"), m_target(m_dir / "repo.json"),
        m_repository(RepositoryFile::Parse(kCanonicalRepository, "f")) {
    // The unnamed stream closes at the end of the statement, so the old text is written out before
    // a test starts.
    std::ofstream(m_target, std::ios::binary) << kOld;
    fs::permissions(m_target, fs::perms(0640));
  }
  // Runs even when an assertion ends the test early, so a fault still armed cannot fail a save in
  // the next test.
  ~AtomicSave() override { FaultInjection::Reset(); }
  // Counts direct entries, names with a leading dot included, and a subdirectory as one; 1 means
  // the target alone.
  size_t FilesInDir() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
  }

  static constexpr std::string_view kOld = "old content";
  ScratchDirectory m_dir;
  fs::path m_target;
  std::unique_ptr<ACRepository> m_repository;
};

TEST_F(AtomicSave, ReplacesTheFileKeepingItsPermissions) {
  RepositoryFile::Save(*m_repository, m_target.string());
  EXPECT_EQ(ReadAll(m_target), kCanonicalRepository);
  EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(FilesInDir(), 1u);
}

class AtomicSaveFault : public AtomicSave, public testing::WithParamInterface<const char*> {};

// Runs once for each fault name below; whichever step fails, Save must throw, keep the old content
// and clean up after itself.
TEST_P(AtomicSaveFault, LeavesTheOldFileWholeAndNoTemporaryFile) {
  FaultInjection::Arm(GetParam(), 1, nullptr);
  EXPECT_THROW(RepositoryFile::Save(*m_repository, m_target.string()), RepositoryFileError);
  EXPECT_EQ(ReadAll(m_target), kOld);
  EXPECT_EQ(FilesInDir(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, AtomicSaveFault, testing::Values("SaveWrite", "SaveSync", "SaveRename"));

TEST_F(AtomicSave, DirectoryInTheTargetsPlaceIsRefusedLeavingNothingBehind) {
  // A directory in the target's place cannot be replaced by a file.
  fs::path target = m_dir / "sub";
  // The inner directory makes the target non-empty, so its survival shows that nothing inside was
  // cleared to make room.
  fs::create_directories(target / "inner");
  try {
    RepositoryFile::Save(*m_repository, target.string());
    FAIL() << "saved";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file: it is a directory"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(AtomicSave, RepositoryTheFormatCannotHoldLeavesTheOldFile) {
  // Large enough that pieces before the faulty source are written to the
  // temporary file before its fault is found.
  auto repository = RepositoryFile::Parse(LargeCanonicalText(), "large.json");
  // The last source is the one spoiled, so that as much text as possible comes before the fault.
  std::vector<VoidID> sources;
  repository->AppendIDsOfType(TypeCode::LogicalTableSource, sources);
  ASSERT_FALSE(sources.empty());
  Ref<ALogicalTableSource> last = repository->GetGateway()->GetObject(sources.back());
  SourceDefinition definition;
  last->GetSourceDefinition(definition);
  // A mapping's first expression must be a logical column of the source's
  // own table, not a physical column.
  const VoidID column = definition.GetColumnMappings()[0].second.GetTokens()[0].GetObjectID();
  definition.GetColumnMappings()[0].first = Expr();
  definition.GetColumnMappings()[0].first.AppendObject(column);
  // The changes above were made to a local definition; they reach the repository only through this
  // call.
  last->SetSourceDefinition(definition);
  try {
    RepositoryFile::Save(*repository, m_target.string());
    FAIL() << "saved";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(e.GetPath().find("mappings[0]"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadAll(m_target), kOld);
  EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(AtomicSave, MissingDirectoryIsReported) {
  fs::path target = m_dir / "no" / "such" / "repo.json";
  EXPECT_THROW(RepositoryFile::Save(*m_repository, target.string()), RepositoryFileError);
  // Save must not create missing parent directories, not even the first of them.
  EXPECT_FALSE(fs::exists(m_dir / "no"));
}

TEST_F(AtomicSave, SavingThroughASymbolicLinkReplacesTheFileItNames) {
  fs::path link = m_dir / "link.json";
  fs::create_symlink(m_target, link);
  RepositoryFile::Save(*m_repository, link.string());
  // Renaming the new file over the link itself would turn the link into a regular file and leave
  // the old content in m_target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(m_target), kCanonicalRepository);
}

// A process killed while it writes leaves nothing visible: the new file has
// no name until it is complete and synced.
TEST_F(AtomicSave, NewFileHasNoNameWhileItIsWritten) {
  size_t filesWhileWriting = 0;
  // The hook runs after the whole file is written, then fails the save.
  FaultInjection::Arm("SaveSync", 1, [&] { filesWhileWriting = FilesInDir(); });
  EXPECT_THROW(RepositoryFile::Save(*m_repository, m_target.string()), RepositoryFileError);
  // 1 is the old file alone. The counter starts at 0, so this also proves that the hook ran.
  EXPECT_EQ(filesWhileWriting, 1u);
  EXPECT_EQ(ReadAll(m_target), kOld);
}

// Only what a save of this program makes goes: its exact name, a regular
// file, not a link. An older program's `.NAME.tmp-XXXXXX` (a name a user may
// give a file of their own) and other look-alikes are left and named.
TEST_F(AtomicSave, LeftoversOfInterruptedSavesAreRecognisedAndRemoved) {
  const std::vector<std::string> ours = {".repo.json.rpadmin-save-a1B2c3"};
  const std::vector<std::string> lookAlike = {
      ".repo.json.rpadmin-save-toolong", ".repo.json.tmp-Xy9Zq0", ".repo.json.tmp-mydata",
      ".repo.json.rpadmin-save-dir123", ".repo.json.rpadmin-save-link12"};
  const std::vector<std::string> others = {".other.json.tmp-Xy9Zq0", "repo.json.tmp-Xy9Zq0"};
  for (const std::string& name : ours)
    std::ofstream(m_dir / name) << "partial";
  for (const std::string& name : lookAlike)
    std::ofstream(m_dir / name) << "not ours";
  for (const std::string& name : others)
    std::ofstream(m_dir / name) << "not ours";
  fs::remove(m_dir / ".repo.json.rpadmin-save-dir123");
  fs::create_directory(m_dir / ".repo.json.rpadmin-save-dir123");
  fs::remove(m_dir / ".repo.json.rpadmin-save-link12");
  fs::create_symlink("repo.json", m_dir / ".repo.json.rpadmin-save-link12");

  std::vector<std::string> leftAlone;
  std::vector<std::string> removed = RepositoryFile::RemoveLeftovers(m_target.string(), &leftAlone);
  auto paths = [&](const std::vector<std::string>& names) {
    std::vector<std::string> all;
    for (const std::string& name : names)
      all.push_back((m_dir / name).string());
    std::sort(all.begin(), all.end());
    return all;
  };
  EXPECT_EQ(removed, paths(ours));
  EXPECT_EQ(leftAlone, paths(lookAlike));
  for (const std::string& name : ours)
    EXPECT_FALSE(fs::exists(m_dir / name)) << name;
  for (const std::string& name : lookAlike)
    EXPECT_TRUE(fs::exists(fs::symlink_status(m_dir / name))) << name;
  for (const std::string& name : others)
    EXPECT_TRUE(fs::exists(m_dir / name)) << name;
}

TEST_F(AtomicSave, FailedDirectorySyncAfterTheRenameIsAWarningNotAFailure) {
  FaultInjection::Arm("SaveSyncDirectory", 1, nullptr);
  const SaveOutcome outcome = RepositoryFile::Save(*m_repository, m_target.string());
  EXPECT_EQ(ReadAll(m_target), kCanonicalRepository);
  EXPECT_NE(outcome.m_warning.find("the new file is in place, but it may not survive a power loss"),
            std::string::npos)
      << outcome.m_warning;
  EXPECT_EQ(FilesInDir(), 1u);
  // The armed fault fires once, so a second save goes through without a warning.
  EXPECT_EQ(RepositoryFile::Save(*m_repository, m_target.string()).m_warning, "");
}

TEST_F(AtomicSave, FifoInTheTargetsPlaceIsNeverReplaced) {
  const fs::path fifo = m_dir / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    RepositoryFile::Save(*m_repository, fifo.string());
    FAIL() << "saved";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file: it is a named pipe"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  // The two entries are the fixture's repo.json and the pipe.
  EXPECT_EQ(FilesInDir(), 2u);
}

// Only a process that may give files away (root) can keep another owner.
TEST_F(AtomicSave, KeepsTheOwnerAndGroupWhereItMay) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs to run as root to give a file another owner";
  ASSERT_EQ(::chown(m_target.c_str(), 4321, 8765), 0);
  RepositoryFile::Save(*m_repository, m_target.string());
  struct stat st {};
  ASSERT_EQ(::stat(m_target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  // The mask drops the file type bits but keeps set-user-ID, set-group-ID and sticky, so none of
  // those may appear either.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace

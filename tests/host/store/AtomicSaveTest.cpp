#include "host/model/Business.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A directory of its own holding one old repository file.
class AtomicSave : public testing::Test {
protected:
  AtomicSave()
      : m_dir(fs::temp_directory_path() /
              ("rpadmin-save-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())),
        m_target(m_dir / "repo.json"),
        m_repository(RepositoryFile::Parse(kCanonicalRepository, "f")) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    std::ofstream(m_target, std::ios::binary) << kOld;
    fs::permissions(m_target, fs::perms(0640));
  }
  ~AtomicSave() override {
    FaultInjection::Reset();
    fs::remove_all(m_dir);
  }
  size_t FilesInDir() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
  }

  static constexpr std::string_view kOld = "old content";
  fs::path m_dir;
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

TEST_P(AtomicSaveFault, LeavesTheOldFileWholeAndNoTemporaryFile) {
  FaultInjection::Arm(GetParam(), 1, nullptr);
  EXPECT_THROW(RepositoryFile::Save(*m_repository, m_target.string()), RepositoryFileError);
  EXPECT_EQ(ReadAll(m_target), kOld);
  EXPECT_EQ(FilesInDir(), 1u);
}

INSTANTIATE_TEST_SUITE_P(, AtomicSaveFault, testing::Values("SaveWrite", "SaveSync", "SaveRename"));

TEST_F(AtomicSave, FailureOfTheRenameLeavesNothingBehind) {
  // A directory in the target's place cannot be replaced by a file.
  fs::path target = m_dir / "sub";
  fs::create_directories(target / "inner");
  try {
    RepositoryFile::Save(*m_repository, target.string());
    FAIL() << "saved";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot replace the file"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(AtomicSave, RepositoryTheFormatCannotHoldLeavesTheOldFile) {
  // Large enough that pieces before the faulty source are written to the
  // temporary file before its fault is found.
  auto repository = RepositoryFile::Parse(LargeCanonicalText(), "large.json");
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
  EXPECT_FALSE(fs::exists(m_dir / "no"));
}

TEST_F(AtomicSave, SavingThroughASymbolicLinkReplacesTheFileItNames) {
  fs::path link = m_dir / "link.json";
  fs::create_symlink(m_target, link);
  RepositoryFile::Save(*m_repository, link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(m_target), kCanonicalRepository);
}

} // namespace

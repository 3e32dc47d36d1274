// Paths of one command that would lose data: outputs naming an input or one
// another, a repository file given as a link, a planted lock-file link.

#include "ReplaceTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace replacetest {
namespace {

const char* const kColumn =
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";
const char* const kScript = R"({"actions": [{"action": "press", "button": "Cancel"}]})";

struct SharedCase {
  const char* name;
  void (*setup)(const fs::path& dir);
  const char* args;
  const char* first; // the two files named in the refusal
  const char* second;
};

void PrintTo(const SharedCase& c, std::ostream* os) {
  *os << c.name;
}

void NoSetup(const fs::path&) {}

class SharedPaths : public RpadminTest, public testing::WithParamInterface<SharedCase> {};

// Refused before any work, exit 2, naming both: no file of the directory is
// written, made or removed.
TEST_P(SharedPaths, AreRefusedBeforeAnyWorkNamingBoth) {
  GetParam().setup(m_dir);
  std::vector<std::pair<std::string, std::string>> before;
  for (const std::string& name : Files())
    before.emplace_back(name, fs::is_symlink(m_dir / name) ? "link" : ReadAll(m_dir / name));
  Outcome run = Rpad(GetParam().args);
  EXPECT_EQ(run.m_status, 2) << run.m_err;
  EXPECT_NE(run.m_err.find("are the same file"), std::string::npos) << run.m_err;
  EXPECT_NE(run.m_err.find(GetParam().first), std::string::npos) << run.m_err;
  EXPECT_NE(run.m_err.find(GetParam().second), std::string::npos) << run.m_err;
  std::vector<std::pair<std::string, std::string>> after;
  for (const std::string& name : Files())
    after.emplace_back(name, fs::is_symlink(m_dir / name) ? "link" : ReadAll(m_dir / name));
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    , SharedPaths,
    testing::Values(
        SharedCase{"RecordOverTheInput", NoSetup,
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT --record sales.json",
                   "--record sales.json", "the repository file sales.json"},
        SharedCase{"RecordOverTheInputInADryRun", NoSetup,
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT --dry-run --record ./sales.json",
                   "--record ./sales.json", "the repository file sales.json"},
        SharedCase{"RecordThroughALinkToTheInput",
                   [](const fs::path& d) { fs::create_symlink("sales.json", d / "link.json"); },
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT --record link.json",
                   "--record link.json", "the repository file sales.json"},
        SharedCase{"RecordOverANewOutput", NoSetup,
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT -o out.json --record ./out.json",
                   "--record ./out.json", "-o out.json"},
        SharedCase{"RecordThroughADanglingLinkToTheOutput",
                   [](const fs::path& d) { fs::create_symlink("out.json", d / "rec.json"); },
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT -o out.json --record rec.json",
                   "--record rec.json", "-o out.json"},
        SharedCase{"RecordOverTheSourceList",
                   [](const fs::path& d) { WriteAll(d / "l.txt", "\"Sales Analysis\".*.*\n"); },
                   "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                   "Sales.dbo.ORDERS.DISCOUNT --sources-from l.txt --record l.txt",
                   "--record l.txt", "--sources-from l.txt"},
        SharedCase{"OutputOverTheScript",
                   [](const fs::path& d) { WriteAll(d / "s.json", kScript); },
                   "wizard sales.json --script s.json -o s.json", "-o s.json", "--script s.json"},
        SharedCase{"OutputOverTheRevertReport",
                   [](const fs::path& d) { WriteAll(d / "r.json", "{}"); },
                   "revert sales.json --from r.json -o r.json", "-o r.json", "--from r.json"}),
    [](const auto& param) { return std::string(param.param.name); });

using PathSafety = RpadminTest;

// The script would be written over the file first; were the save then to
// fail (the second write, the repository's, made to fail), the file would
// be the script. Refused before that.
TEST_F(PathSafety, RecordOverTheInputWithAFailingSaveLeavesTheFile) {
  Outcome run = Rpad(std::string(kColumn) + " --record sales.json", "RPADMIN_FAULT=SaveWrite:2");
  EXPECT_EQ(run.m_status, 2) << run.m_err;
  EXPECT_TRUE(Sample() == m_original);
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

// The repository file is a link: --backup keeps the previous content in a
// file of its own, and the link stays a link to the new content.
TEST_F(PathSafety, BackupOfALinkedFileHoldsThePreviousContent) {
  fs::create_directory(m_dir / "data");
  fs::rename(m_dir / "sales.json", m_dir / "data" / "real.json");
  fs::create_symlink("data/real.json", m_dir / "sales.json");
  Outcome run = Rpad(std::string(kColumn) + " --backup");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_TRUE(fs::is_symlink(m_dir / "sales.json"));
  EXPECT_TRUE(ReadAll(m_dir / "data" / "real.json") != m_original);
  EXPECT_FALSE(fs::is_symlink(m_dir / "sales.json.bak"));
  EXPECT_TRUE(ReadAll(m_dir / "sales.json.bak") == m_original);
}

// FILE.bak already a link to FILE (a run killed after its backup, before
// its rename): the backup's rename then does nothing, and its temporary
// name must not stay behind.
TEST_F(PathSafety, BackupThatIsAlreadyALinkToTheFileLeavesNothingBeside) {
  fs::create_hard_link(m_dir / "sales.json", m_dir / "sales.json.bak");
  Outcome run = Rpad(std::string(kColumn) + " --backup");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"sales.json", "sales.json.bak"}));
  EXPECT_TRUE(ReadAll(m_dir / "sales.json.bak") == m_original);
}

// An output given as a link that names nothing yet: the link is replaced
// by the saved file, nothing is made where it pointed.
TEST_F(PathSafety, DanglingLinkAsOutputIsReplacedNotWrittenThrough) {
  fs::create_directory(m_dir / "elsewhere");
  fs::create_symlink("elsewhere/new.json", m_dir / "out.json");
  Outcome run = Rpad(std::string(kColumn) + " -o out.json");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_FALSE(fs::is_symlink(m_dir / "out.json"));
  EXPECT_TRUE(fs::is_regular_file(m_dir / "out.json"));
  EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
}

// A link planted where the lock file of a new output goes never makes this
// process create or open a file where it points.
TEST_F(PathSafety, PlantedLockFileLinkCreatesNothingElsewhere) {
  fs::create_directory(m_dir / "elsewhere");
  fs::create_symlink("elsewhere/planted", m_dir / ".new.json.rpadmin-lock");
  Outcome run = Rpad(std::string(kColumn) + " -o new.json", "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_NE(run.m_err.find("its lock file is a symbolic link"), std::string::npos) << run.m_err;
  EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(m_dir / "new.json"));
  EXPECT_TRUE(Sample() == m_original);
}

// A full disk (a small file system of its own): the save fails, exit 1,
// and the file stays whole with nothing beside it; a --record naming the
// file is refused before anything is written.
TEST_F(PathSafety, FullDiskLeavesTheFileWholeAndARecordOverItIsRefused) {
  const fs::path small = m_dir / "small";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here (needs root): " << std::strerror(errno);
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  WriteAll(small / "sales.json", m_original);
  // Fill it to within less than another copy of the file.
  {
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(1024, 'x');
    for (int i = 0; i < 64 && filler; ++i)
      filler << block;
  }
  ASSERT_LT(fs::space(small).available, m_original.size());
  const std::string column = "replace column small/sales.json --old Sales.dbo.ORDERS.AMOUNT "
                             "--new Sales.dbo.ORDERS.DISCOUNT";
  Outcome full = Rpad(column);
  EXPECT_EQ(full.m_status, 1) << full.m_err;
  EXPECT_NE(full.m_err.find("No space left on device"), std::string::npos) << full.m_err;
  EXPECT_TRUE(ReadAll(small / "sales.json") == m_original);
  Outcome record = Rpad(column + " --record small/sales.json");
  EXPECT_EQ(record.m_status, 2) << record.m_err;
  EXPECT_TRUE(ReadAll(small / "sales.json") == m_original);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(small))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"filler", "sales.json"}));
}

} // namespace
} // namespace replacetest

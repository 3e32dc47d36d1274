// Failures told by their real cause and exit status: a file this user may
// not read, one no --force can write, a bad report, a list file's byte order
// mark, a name too long to print back.

#include "ReplaceTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace replacetest {
namespace {

const char* const kColumn =
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";
const char* const kScript = R"({"actions": [{"action": "press", "button": "Cancel"}]})";

using Cause = RpadminTest;

// Sets or clears the immutable attribute; false where the file system or
// the process cannot.
bool SetImmutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// A mode-000 file of another user: every command says it cannot open it,
// as check does, exit 2; none calls it read-only or offers --force.
TEST_F(Cause, FileThisUserCannotReadIsABadInputForEveryCommand) {
  Outcome replaced = Rpad(std::string(kColumn) + " -o after.json --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  WriteAll(m_dir / "s.json", kScript);
  fs::permissions(m_dir / "sales.json", fs::perms::none);
  // As root any file can be read: the commands run as nobody then.
  const std::string as =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const Outcome check = Rpad("check sales.json", as);
  ASSERT_EQ(check.m_status, 2) << check.m_err;
  ASSERT_NE(check.m_err.find("sales.json: cannot open: Permission denied"), std::string::npos)
      << check.m_err;
  for (const std::string& command : {std::string(kColumn), std::string(kColumn) + " --force",
                                     std::string("wizard sales.json --script s.json"),
                                     std::string("revert sales.json --report report.json")}) {
    SCOPED_TRACE(command);
    const Outcome run = Rpad(command, as);
    EXPECT_EQ(run.m_status, 2) << run.m_err;
    EXPECT_NE(run.m_err.find("sales.json: cannot open: Permission denied"), std::string::npos)
        << run.m_err;
    EXPECT_EQ(run.m_err.find("read-only"), std::string::npos) << run.m_err;
  }
}

// An immutable file: not "read-only", and no --force offered, since none
// would do; with --force the same.
TEST_F(Cause, ImmutableFileIsToldAsSuchWithoutOfferingForce) {
  if (!SetImmutable(m_dir / "sales.json", true))
    GTEST_SKIP() << "cannot make a file immutable here: " << std::strerror(errno);
  struct Clear {
    fs::path path;
    ~Clear() { SetImmutable(path, false); }
  } clear{m_dir / "sales.json"};
  for (const char* force : {"", " --force"}) {
    SCOPED_TRACE(force);
    const Outcome run = Rpad(std::string(kColumn) + force);
    EXPECT_EQ(run.m_status, 1) << run.m_err;
    EXPECT_NE(run.m_err.find("sales.json: cannot be replaced: it is marked immutable"),
              std::string::npos)
        << run.m_err;
    EXPECT_EQ(run.m_err.find("--force saves"), std::string::npos) << run.m_err;
  }
  SetImmutable(m_dir / "sales.json", false);
  EXPECT_TRUE(Sample() == m_original);
}

// A file system mounted read-only (a small one of its own; mounting needs
// root, the test is skipped without it).
TEST_F(Cause, ReadOnlyFileSystemIsToldAsSuchWithoutOfferingForce) {
  const fs::path ro = m_dir / "ro";
  fs::create_directory(ro);
  if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a file system here (needs root): " << std::strerror(errno);
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{ro};
  WriteAll(ro / "sales.json", m_original);
  ASSERT_EQ(::mount("tmpfs", ro.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k"), 0)
      << std::strerror(errno);
  for (const char* force : {"", " --force"}) {
    SCOPED_TRACE(force);
    const Outcome run = Rpad("replace column ro/sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                             "Sales.dbo.ORDERS.DISCOUNT" +
                             std::string(force));
    EXPECT_EQ(run.m_status, 1) << run.m_err;
    EXPECT_NE(run.m_err.find("ro/sales.json: cannot be written: it is on a read-only file system"),
              std::string::npos)
        << run.m_err;
    EXPECT_EQ(run.m_err.find("--force saves"), std::string::npos) << run.m_err;
  }
}

struct BadReportCase {
  const char* name;
  const char* from; // replaced in the report's text, first occurrence after `after`
  const char* to;
  const char* after;
  const char* place;
};

void PrintTo(const BadReportCase& c, std::ostream* os) {
  *os << c.name;
}

class BadReport : public RpadminTest, public testing::WithParamInterface<BadReportCase> {};

// A report whose `before` does not parse is a bad report, exit 2, named
// with its place; the file is not blamed and nothing is saved.
TEST_P(BadReport, IsABadInputNamingTheReportAndThePlace) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.STATUS --new "
                                "Sales.dbo.ORDERS.CUST_ID --allow-new-problems --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  const std::string after = Sample();
  std::string report = replaced.m_out;
  const size_t from = report.find(GetParam().after);
  ASSERT_NE(from, std::string::npos) << report;
  const size_t at = report.find(GetParam().from, from);
  ASSERT_NE(at, std::string::npos) << report;
  report.replace(at, std::strlen(GetParam().from), GetParam().to);
  WriteAll(m_dir / "report.json", report);
  const Outcome reverted = Rpad("revert sales.json --report report.json");
  EXPECT_EQ(reverted.m_status, 2) << reverted.m_err;
  EXPECT_NE(reverted.m_err.find(std::string("report.json: ") + GetParam().place), std::string::npos)
      << reverted.m_err;
  EXPECT_EQ(reverted.m_err.find("changed since"), std::string::npos) << reverted.m_err;
  EXPECT_TRUE(Sample() == after);
}

INSTANTIATE_TEST_SUITE_P(
    , BadReport,
    testing::Values(BadReportCase{"MappingBefore", "\"before\": \"", "\"before\": \"((( ",
                                  "\"mappings\"", "rewritten[0].mappings[0].before"},
                    BadReportCase{"FilterBefore", "\"before\": \"", "\"before\": \"1 + ) ",
                                  "\"filter\"", "rewritten[0].filter.before"},
                    BadReportCase{"DataTypeBefore", "\"before\": \"", "\"before\": \"VARCHAR(",
                                  "\"dataTypes\"", "dataTypes[0].before"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Cause, ByteOrderMarkOfASourceListIsReadPast) {
  WriteAll(m_dir / "l.txt", "\xEF\xBB\xBF\"Sales Analysis\".\"Orders\".\"ORDERS\"\n");
  const Outcome run = Rpad(std::string(kColumn) + " --sources-from l.txt");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_TRUE(Sample() != m_original);
}

// A name of a MiB is cut in every message, which gives its place instead.
TEST_F(Cause, VeryLongNamesAreCutInMessagesWithTheirPlace) {
  const std::string name(1 << 20, 'A');
  for (const std::string& line : {name, "\"" + name}) {
    WriteAll(m_dir / "l.txt", line + "\n");
    const Outcome run = Rpad(std::string(kColumn) + " --sources-from l.txt");
    EXPECT_NE(run.m_status, 0);
    EXPECT_LT(run.m_err.size() + run.m_out.size(), 4096u) << run.m_err.substr(0, 400);
    EXPECT_NE(run.m_err.find("l.txt:1"), std::string::npos) << run.m_err.substr(0, 400);
    EXPECT_NE(run.m_err.find("... (" + std::to_string(line.size()) + " bytes)"), std::string::npos)
        << run.m_err.substr(0, 400);
  }
  EXPECT_TRUE(Sample() == m_original);
}

} // namespace
} // namespace replacetest

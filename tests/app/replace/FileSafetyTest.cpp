// What rpadmin does with files that are not what a repository file or a
// script should be, and with what interrupted or concurrent runs leave.

#include "ReplaceTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace replacetest {
namespace {

// A replacement that succeeds on the sample as it stands, saving over sales.json. Tests append
// options to it, such as " -o full" or " --record r", so a different outcome comes from the file
// or the fault they set up.
const char* const kColumn =
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";
// The same two names without the command and the file, for a run on a file other than sales.json.
const char* const kColumnOf = "--old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT";
// A run that has read this script ends with "the wizard was cancelled", which tells it apart from
// a run that refused the script.
const char* const kScript = R"({"actions": [{"action": "press", "button": "Cancel"}]})";

using FileSafety = RpadminTest;

// A device node like /dev/full: a real one where the process may make one.
void MakeDevice(const fs::path& path) {
  // Making a device node needs privilege. Without it the symbolic link stands in: stat and open
  // follow it, so the command meets a character device either way.
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    fs::create_symlink("/dev/full", path);
}

// One row: what to put in the scratch directory, the command to run there, and how it must refuse.
struct RefusedCase {
  const char* name;
  // A plain function pointer, so a row's lambda can capture nothing; it gets the scratch directory
  // as its argument.
  void (*setup)(const fs::path& dir);
  // Read by a shell, so quoting counts: --old '' passes an empty argument.
  const char* args;
  // In the rows below, 2 goes with a file of the wrong type or a malformed name, and 1 with a file
  // that cannot be written or is read-only.
  int status;
  const char* message; // in the error output
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure instead
// of the bytes of the struct. It has to stay in the namespace of RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class FileSafetyRefuses : public RpadminTest, public testing::WithParamInterface<RefusedCase> {};

// An ordinary open of a FIFO for reading blocks until somebody opens it for writing, and no row
// starts a writer. A FIFO row therefore ends only if the command learns the file's type without
// waiting for data.
TEST_P(FileSafetyRefuses, AtOnceWithAMessageNamingTheCause) {
  GetParam().setup(m_dir);
  Outcome run = Rpad(GetParam().args, "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(run.m_status, GetParam().status) << run.m_err;
  EXPECT_NE(run.m_err.find(GetParam().message), std::string::npos) << run.m_err;
  // Holds for the rows that name sales.json and for those that name another file: a refusal leaves
  // the sample's bytes alone.
  EXPECT_EQ(Sample(), m_original);
}

// The lambda at the end makes each row's name the test's suffix, so names must be unique and hold
// only letters, digits and underscores. The rows with a bad output give a.b.c.d as the old name
// but expect a message about the file, so the output has to be checked before any complaint about
// the names.
INSTANTIATE_TEST_SUITE_P(
    , FileSafetyRefuses,
    testing::Values(
        RefusedCase{"FifoAsFile", [](const fs::path& d) { ::mkfifo((d / "r.json").c_str(), 0600); },
                    "replace column r.json --old a.b.c.d --new a.b.c.e", 2,
                    "r.json: not a regular file: it is a named pipe (FIFO)"},
        RefusedCase{"FifoChecked",
                    [](const fs::path& d) { ::mkfifo((d / "r.json").c_str(), 0600); },
                    "check r.json", 2, "r.json: not a regular file"},
        RefusedCase{"DirectoryAsFile", [](const fs::path& d) { fs::create_directory(d / "r"); },
                    "replace column r --old a.b.c.d --new a.b.c.e", 2,
                    "r: not a regular file: it is a directory"},
        RefusedCase{"FifoAsScript",
                    [](const fs::path& d) { ::mkfifo((d / "s.json").c_str(), 0600); },
                    "wizard sales.json --script s.json", 2,
                    "s.json: not a regular file: it is a named pipe (FIFO)"},
        RefusedCase{"DirectoryAsScript", [](const fs::path& d) { fs::create_directory(d / "s"); },
                    "wizard sales.json --script s", 2, "s: not a regular file: it is a directory"},
        RefusedCase{"FifoAsRevertReport",
                    [](const fs::path& d) { ::mkfifo((d / "r.json").c_str(), 0600); },
                    "revert sales.json --from r.json", 2,
                    "cannot open the report r.json: not a regular file: it is a named pipe"},
        RefusedCase{"DirectoryAsRevertReport",
                    [](const fs::path& d) { fs::create_directory(d / "r"); },
                    "revert sales.json --from r", 2,
                    "cannot open the report r: not a regular file: it is a directory"},
        RefusedCase{"FifoAsSourceList",
                    [](const fs::path& d) { ::mkfifo((d / "l.txt").c_str(), 0600); },
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --sources-from l.txt",
                    2, "l.txt: not a regular file: it is a named pipe"},
        RefusedCase{"DirectoryAsSourceList",
                    [](const fs::path& d) { fs::create_directory(d / "l"); },
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --sources-from l",
                    2, "l: not a regular file: it is a directory"},
        RefusedCase{"DirectoryAsRecord", [](const fs::path& d) { fs::create_directory(d / "r"); },
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --record r",
                    2, "r: not a regular file: it is a directory"},
        RefusedCase{"FifoAsRecord", [](const fs::path& d) { ::mkfifo((d / "r").c_str(), 0600); },
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --record r",
                    2, "r: not a regular file: it is a named pipe"},
        RefusedCase{"RecordThatCannotBeWritten", [](const fs::path&) {},
                    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --record none/r.json",
                    1, "cannot write none/r.json"},
        RefusedCase{"DeviceAsOutput", [](const fs::path& d) { MakeDevice(d / "full"); },
                    "replace column sales.json -o full --old a.b.c.d --new a.b.c.e", 2,
                    "full: not a regular file: it is a device"},
        RefusedCase{"FifoAsOutput", [](const fs::path& d) { ::mkfifo((d / "o").c_str(), 0600); },
                    "replace column sales.json -o o --old a.b.c.d --new a.b.c.e", 2,
                    "o: not a regular file: it is a named pipe"},
        RefusedCase{"EmptyOldName", [](const fs::path&) {},
                    "replace column sales.json --old '' --new a.b.c.e", 2,
                    "--old: bad qualified name '': empty part"},
        RefusedCase{"EmptyNewName", [](const fs::path&) {},
                    "replace column sales.json --old a.b.c.d --new ''", 2,
                    "--new: bad qualified name '': empty part"},
        RefusedCase{"ReadOnlyFile",
                    [](const fs::path& d) { fs::permissions(d / "sales.json", fs::perms(0444)); },
                    kColumn, 1, "sales.json is read-only"},
        RefusedCase{"ReadOnlyOutput",
                    [](const fs::path& d) {
                      // The output has to exist before its mode is set, because fs::permissions
                      // throws for a missing path. Mode 0400 then lets the owner read it but not
                      // write it.
                      WriteAll(d / "out.json", "{}");
                      fs::permissions(d / "out.json", fs::perms(0400));
                    },
                    "replace column sales.json -o out.json --old a.b.c.d --new a.b.c.e", 1,
                    "out.json is read-only"}),
    [](const auto& param) { return std::string(param.param.name); });

// A save that renames a new file over its target would turn the device into an ordinary file, so
// the type is looked at again after the refusal.
TEST_F(FileSafety, DeviceGivenAsOutputIsLeftADevice) {
  MakeDevice(m_dir / "full");
  Outcome run = Rpad(std::string(kColumn) + " -o full");
  EXPECT_EQ(run.m_status, 2) << run.m_err;
  struct stat st {};
  // stat follows the symbolic link MakeDevice may have made. Had the command replaced that link
  // with a regular file, S_ISCHR would be false as well.
  ASSERT_EQ(::stat((m_dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// replace on a file it cannot open is a bad input, worded as check words it.
TEST_F(FileSafety, FileThatCannotBeOpenedIsABadInputAsForCheck) {
  // A link to itself: creating it succeeds, since the target is not checked, but opening it fails
  // with ELOOP, whose system text is the one expected below.
  fs::create_symlink("loop.json", m_dir / "loop.json");
  Outcome check = Rpad("check loop.json");
  Outcome replace = Rpad("replace column loop.json " + std::string(kColumnOf));
  EXPECT_EQ(check.m_status, 2);
  EXPECT_EQ(replace.m_status, 2) << replace.m_err;
  EXPECT_NE(check.m_err.find("loop.json: cannot open: Too many levels of symbolic links"),
            std::string::npos)
      << check.m_err;
  // The whole error output is compared, so wording that differs between the two commands, even by
  // a command name in front, breaks this.
  EXPECT_EQ(replace.m_err, check.m_err);
}

// The ReadOnlyFile row above shows the same file and command refused with status 1 when --force is
// not given.
TEST_F(FileSafety, ReadOnlyFileIsSavedWithForceKeepingItsMode) {
  fs::permissions(m_dir / "sales.json", fs::perms(0444));
  Outcome run = Rpad(std::string(kColumn) + " --force");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(Sample(), m_original);
  // A save that puts a new file in place has to carry the old mode over. The mask keeps the nine
  // permission bits and drops set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(fs::status(m_dir / "sales.json").permissions() & fs::perms::all, fs::perms(0444));
}

// -o naming the input by another spelling writes over the input, without
// waiting for the lock the command itself holds.
TEST_F(FileSafety, OutputNamingTheInputByAnotherSpellingIsTheInput) {
  // The run without -o supplies the bytes that each spelling must reproduce.
  Outcome plain = Rpad(kColumn);
  ASSERT_EQ(plain.m_status, 0) << plain.m_err;
  const std::string expected = Sample();
  fs::create_symlink("sales.json", m_dir / "link.json");
  for (const std::string& output :
       {std::string("./sales.json"), (m_dir / "sales.json").string(), std::string("link.json")}) {
    SCOPED_TRACE(output);
    // The previous turn left the replaced model in the file, so each turn has to start again from
    // the original.
    WriteAll(m_dir / "sales.json", m_original);
    // If the output were taken for a second file with a lock of its own, the command would wait
    // for itself until these 3 seconds ran out and would not exit with 0.
    Outcome run = Rpad(std::string(kColumn) + " -o " + output, "RPADMIN_LOCK_WAIT=3");
    EXPECT_EQ(run.m_status, 0) << run.m_err;
    EXPECT_EQ(Sample(), expected);
    // Renaming a new file onto link.json would replace the link itself; the save has to go to the
    // file the link points to.
    EXPECT_TRUE(fs::is_symlink(m_dir / "link.json"));
  }
}

TEST_F(FileSafety, TemporaryFileOfAnInterruptedSaveIsRemovedSayingSo) {
  // The name is a dot, the name of the file being saved, the marker .rpadmin-save- and a varying
  // tail. The next run on sales.json recognises a leftover by it.
  WriteAll(m_dir / ".sales.json.rpadmin-save-k1LLed", "half a file");
  Outcome run = Rpad(kColumn);
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(run.m_err.find("removed ./.sales.json.rpadmin-save-k1LLed, left behind by an "
                           "interrupted save"),
            std::string::npos)
      << run.m_err;
  // Files() lists dot files too, as the next test relies on, so this also shows that the run left
  // no temporary or lock file of its own.
  EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
}

// A kill while --backup made its copy leaves the copy under a temporary
// name; the next writer removes it, and only what provably is one: the names
// of an older program's kind, which a user may give files of their own, stay
// and are named.
TEST_F(FileSafety, BackupCopyOfAnInterruptedSaveIsRemovedSayingSo) {
  // Only this name carries the program's own marker. The two below it resemble temporary names but
  // could be a user's, so they must survive and be reported.
  WriteAll(m_dir / ".sales.json.rpadmin-backup-k1LLed", m_original);
  WriteAll(m_dir / "sales.json.bak.tmp-4194304", "kept");
  WriteAll(m_dir / ".sales.json.tmp-mydata", "a user's own data");
  Outcome run = Rpad(std::string(kColumn) + " --backup");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(run.m_err.find("removed ./.sales.json.rpadmin-backup-k1LLed, left behind by an "
                           "interrupted save"),
            std::string::npos)
      << run.m_err;
  for (const char* kept : {"./sales.json.bak.tmp-4194304", "./.sales.json.tmp-mydata"})
    EXPECT_NE(run.m_err.find(std::string("left ") + kept + " alone"), std::string::npos)
        << run.m_err;
  EXPECT_EQ(Files(), (std::vector<std::string>{".sales.json.tmp-mydata", "sales.json",
                                               "sales.json.bak", "sales.json.bak.tmp-4194304"}));
  EXPECT_EQ(ReadAll(m_dir / ".sales.json.tmp-mydata"), "a user's own data");
  // The new backup holds the bytes from before this run's replacement.
  EXPECT_EQ(ReadAll(m_dir / "sales.json.bak"), m_original);
}

// Another writer of the same new output holds its lock file: this one waits,
// and runs once it is free.
TEST_F(FileSafety, WritersOfANewOutputAreSerialised) {
  const fs::path lockFile = m_dir / ".new.json.rpadmin-lock";
  // flock locks belong to the open file description. The command opens the lock file for itself,
  // so the lock held here shuts it out although this test started it.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The lock is not released during this run, so the command gives up after 0.2 seconds with
  // status 1, having created no output.
  Outcome busy = Rpad(std::string(kColumn) + " -o new.json", "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(busy.m_status, 1);
  EXPECT_NE(busy.m_err.find("new.json is in use by another rpadmin command"), std::string::npos)
      << busy.m_err;
  EXPECT_FALSE(fs::exists(m_dir / "new.json"));
  ::unlink(lockFile.c_str());
  ::close(fd);
  // The lock file was unlinked and its descriptor closed, which released the lock. This run starts
  // without one and must leave none behind, as the list of files shows.
  Outcome run = Rpad(std::string(kColumn) + " -o new.json", "RPADMIN_LOCK_WAIT=0.2");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"new.json", "sales.json"}));
}

// Whether files can be made unnamed (O_TMPFILE) in `dir`.
bool UnnamedFilesWork(const fs::path& dir) {
  // Support depends on the file system, so the probe is made in the directory itself. The file
  // never gets a name and is gone once it is closed.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

// The --record script is written as the file is saved: a kill while it is
// written or synced leaves the old script and nothing beside it.
TEST_F(FileSafety, KillWhileARecordedScriptIsWrittenLeavesNothing) {
  if (!UnnamedFilesWork(m_dir))
    GTEST_SKIP() << "no O_TMPFILE here; the named temporary's case is the test below";
  WriteAll(m_dir / "r", "old script");
  for (const char* instant : {"SaveWrite:1", "SaveSync:1"}) {
    SCOPED_TRACE(instant);
    Outcome run =
        Rpad(std::string(kColumn) + " --record r", std::string("RPADMIN_KILL_AT=") + instant);
    // A shell reports a command killed by signal n as 128 + n, so SIGKILL, which is 9, gives 137;
    // -1 is accepted as well.
    EXPECT_TRUE(run.m_status == -1 || run.m_status == 128 + SIGKILL) << run.m_status << run.m_err;
    // An unnamed file disappears with the process that held it open, so there is nothing for a
    // later run to clean up.
    EXPECT_EQ(Files(), (std::vector<std::string>{"r", "sales.json"}));
    EXPECT_EQ(ReadAll(m_dir / "r"), "old script");
    // The script is written before the repository is replaced: a kill during the script's write
    // finds sales.json still unchanged.
    EXPECT_EQ(Sample(), m_original);
  }
}

// A kill between naming the new script and renaming it leaves the named
// temporary file; the next writer of the script removes it and says so.
TEST_F(FileSafety, TemporaryFileOfAnInterruptedRecordIsRemovedSayingSo) {
  Outcome killed = Rpad(std::string(kColumn) + " --record r", "RPADMIN_KILL_AT=SaveRename:1");
  EXPECT_TRUE(killed.m_status == -1 || killed.m_status == 128 + SIGKILL) << killed.m_err;
  const std::vector<std::string> left = Files();
  // Guards the index below. The two entries are the temporary file and sales.json; there is no r
  // yet, because the rename did not happen. The dot sorts before letters, which puts the temporary
  // file first.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].rfind(".r.rpadmin-save-", 0), 0u) << left[0];
  EXPECT_EQ(Sample(), m_original);

  Outcome run = Rpad(std::string(kColumn) + " --record r");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  // The tail of the temporary name differs from run to run, so the message is matched against the
  // name found after the kill.
  EXPECT_NE(run.m_err.find("removed ./" + left[0] + ", left behind by an interrupted save"),
            std::string::npos)
      << run.m_err;
  EXPECT_EQ(Files(), (std::vector<std::string>{"r", "sales.json"}));
  EXPECT_EQ(ReadAll(m_dir / "r").rfind("{", 0), 0u);
}

TEST_F(FileSafety, FailedDirectorySyncIsReportedAsSavedButNotDurable) {
  Outcome run;
  // The fault comes after the rename: the new file is already visible, but the directory entry may
  // be lost in a crash. The save therefore counts as done, with status 0 and no error, and the
  // doubt is given as a warning in both the report and the error output.
  Json report = RpadJson(kColumn, run, "RPADMIN_FAULT=SaveSyncDirectory:1");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_TRUE(report["save"]["saved"].m_bool);
  EXPECT_TRUE(report["save"]["error"].IsNull());
  EXPECT_NE(report["save"]["warning"].m_string.find("may not survive a power loss"),
            std::string::npos);
  EXPECT_NE(run.m_err.find("warning: the new file is in place"), std::string::npos) << run.m_err;
  EXPECT_NE(Sample(), m_original);
}

TEST_F(FileSafety, ScriptWithAByteOrderMarkIsRead) {
  // The three bytes are U+FEFF in UTF-8. A script may begin with them, while the next test expects
  // a repository file that does to be refused.
  WriteAll(m_dir / "s.json", "\xEF\xBB\xBF" + std::string(kScript));
  Outcome run = Rpad("wizard sales.json --script s.json");
  EXPECT_EQ(run.m_status, 1) << run.m_err; // cancelled: the script was read
  EXPECT_NE(run.m_err.find("the wizard was cancelled"), std::string::npos) << run.m_err;
}

TEST_F(FileSafety, RepositoryWithAByteOrderMarkIsRefusedNamingIt) {
  WriteAll(m_dir / "sales.json", "\xEF\xBB\xBF" + m_original);
  Outcome run = Rpad("check sales.json");
  EXPECT_EQ(run.m_status, 2);
  EXPECT_NE(run.m_err.find("sales.json:1:1: "), std::string::npos) << run.m_err;
  EXPECT_NE(run.m_err.find("a UTF-8 byte order mark"), std::string::npos) << run.m_err;
}

// Names from a file (or the command line) holding control characters are
// printed escaped: they can neither drive the terminal nor forge a line.
TEST_F(FileSafety, ControlCharactersInNamesArePrintedEscaped) {
  std::string text = m_original;
  // Replaces the first occurrence only. A failed ASSERT_NE returns from this lambda, not from the
  // test, so the test goes on with the text unchanged but is marked as failed.
  auto rename = [&](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // In a raw string the backslashes reach the file as JSON escapes. Reading the file turns them
  // into real control characters, which the output must escape again. U+009B does the work of ESC
  // [ in a single character.
  rename(R"("source": "ORDERS_SHIPPED")", R"("source": "OPEN\u001b[2J\r\nForged: line\u009b")");
  // ESC ] 0; up to BEL sets a terminal's window title.
  rename(R"("column": "CHANNEL")", R"("column": "SEG\u001b]0;title\u0007MENT\nX")");
  WriteAll(m_dir / "sales.json", text);
  auto expectEscaped = [](const std::string& output, const std::string& escaped) {
    SCOPED_TRACE(output);
    EXPECT_EQ(output.find_first_of("\x1b\r\x07"), std::string::npos);
    // Searched for as a pair, since either byte alone may be part of a harmless UTF-8 character.
    EXPECT_EQ(output.find("\xC2\x9B"), std::string::npos);
    // Line breaks are normal in the output, so what is ruled out is a line that begins with the
    // text after the name's own line break.
    EXPECT_EQ(output.find("\nForged"), std::string::npos);
    EXPECT_EQ(output.find("\nX"), std::string::npos);
    EXPECT_NE(output.find(escaped), std::string::npos);
  };
  Outcome report = Rpad(std::string(kColumn) + " --dry-run");
  EXPECT_EQ(report.m_status, 0) << report.m_err;
  expectEscaped(report.m_out, R"(OPEN\u001b[2J\r\nForged: line\u009b)");
  Outcome show = Rpad("show sales.json");
  EXPECT_EQ(show.m_status, 0) << show.m_err;
  expectEscaped(show.m_out, R"(SEG\u001b]0;title\u0007MENT\nX)");
  // The shell's printf makes a real ESC and carriage return, so here the characters arrive by the
  // command line and not from the file.
  Outcome error = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                       "\"$(printf 'a.b.c.\\033[2J\\rX')\"");
  // The name has four non-empty parts, so it is well formed and ends with 1, unlike the empty
  // names above, which end with 2.
  EXPECT_EQ(error.m_status, 1) << error.m_err;
  expectEscaped(error.m_err, R"(a.b.c.\u001b[2J\rX)");
}

} // namespace
} // namespace replacetest

/*
 * Checks how profile settings are read, saved and kept through failures. The profile finds its
 * file through XDG_CONFIG_HOME, so the environment is the state that the fixture and the tests
 * share. Values also stay in memory, so a test that wants to see what reached the disk calls
 * Profile::Reload between writing and reading. Tests of bad input put a file, directory, link or
 * FIFO in place before the profile first looks there, then check the default, the load error and
 * often that a later write recovers.
 */
#include "platform/Profile.h"

#include "resources/SettingsKeys.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Points the profile at a fresh configuration directory of its own for each
// test, and restores the process's directory afterwards.
class ProfileTest : public testing::Test {
protected:
  // Clears what an earlier run may have left under the same path. No Reload is needed after the
  // switch, because the profile notices a changed directory by itself, as
  // ChangedConfigurationDirectoryIsReadAnew shows.
  ProfileTest() {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string, since the setenv that follows may invalidate the pointer from getenv.
    // An unset variable is kept, and later restored, as an empty one, for which the profile falls
    // back to .config under HOME.
    m_previous = previous ? previous : "";
    m_dir = TestScratchPath("rpadmin-profile");
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    UseConfigDir(m_dir);
  }
  ~ProfileTest() override {
    setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
    Profile::Reload();
    // With an error code a failed clean-up is ignored; the other overload would throw out of a
    // destructor and end the process.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  static void UseConfigDir(const fs::path& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
  fs::path SettingsFile() const { return m_dir / "rpadmin" / "settings"; }
  // Bypasses the profile, so the tests call it before their first read. The temporary stream
  // closes at the end of its statement, so the text is complete on disk on return.
  void WriteSettingsFile(const std::string& text) const {
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile(), std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file, so compare the
  // result with text that is not empty.
  std::string ReadFile(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path m_dir;

private:
  std::string m_previous;
};

TEST_F(ProfileTest, FileFollowsTheConfigurationDirectory) {
  EXPECT_EQ(Profile::GetPath(), SettingsFile());
  std::string saved = std::getenv("XDG_CONFIG_HOME");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(Profile::GetPath(), fs::path("/home/someone/.config/rpadmin/settings"));
  setenv("HOME", home.c_str(), 1);
  UseConfigDir(saved);
}

TEST_F(ProfileTest, MissingEntryGivesTheDefault) {
  EXPECT_EQ(GetProfileInt(u"ReplaceWizard", u"UseQualifiedNames", 0), 0);
  EXPECT_EQ(GetProfileInt(u"ReplaceWizard", u"Width", 688), 688);
  EXPECT_EQ(GetProfileString(u"S", u"E", u"fallback"), u"fallback");
  EXPECT_TRUE(Profile::GetLoadError().IsEmpty());
  // Reading alone does not create the file, and a missing file is no load error.
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(ProfileTest, ValuesSurviveIntoTheNextRun) {
  ASSERT_TRUE(WriteProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 1));
  ASSERT_TRUE(WriteProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, -900));
  // The same entry name in another section, with the largest 32-bit int: the later write of 901
  // must replace -900 and leave this value alone.
  ASSERT_TRUE(WriteProfileInt(u"Other", S_SORT_ORDER, 2147483647));
  ASSERT_TRUE(WriteProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 901));
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 0), 901);

  Profile::Reload();
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_USE_QUAL_NAMES, 0), 1);
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 0), 901);
  EXPECT_EQ(GetProfileInt(u"Other", S_SORT_ORDER, 0), 2147483647);
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_SORT_COLUMN, 5), 5);
  EXPECT_TRUE(Profile::GetLoadError().IsEmpty());
  // Nothing but the settings file is left in the directory.
  for (const auto& entry : fs::directory_iterator(SettingsFile().parent_path()))
    EXPECT_EQ(entry.path().filename(), "settings");
}

// A link planted under the name the settings are written to first is never
// followed: the file it points at stays as it was.
TEST_F(ProfileTest, PlantedLinkAtTheTemporaryNameIsNotWrittenThrough) {
  fs::create_directories(SettingsFile().parent_path());
  const fs::path victim = m_dir / "victim";
  std::ofstream(victim) << "precious";
  fs::path temp = SettingsFile();
  // Has to match the name the profile builds; the process id fits because the profile runs inside
  // the test process.
  temp += ".tmp-" + std::to_string(::getpid());
  fs::create_symlink(victim, temp);
  ASSERT_TRUE(WriteProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 3));
  EXPECT_EQ(ReadFile(victim), "precious");
  // symlink_status looks at the link itself, not at its target. That the link is gone also shows
  // that the profile really used this name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  Profile::Reload();
  EXPECT_EQ(GetProfileInt(S_REPLACE_WIZARD, S_SORT_ORDER, 0), 3);
}

TEST_F(ProfileTest, AwkwardNamesAndValuesRoundTrip) {
  // Each value holds something the file format could trip over: line breaks, the separator, the
  // escape character, outer spaces, characters beyond ASCII, and nothing at all. Each name serves
  // as both section and entry, so both places are tried; the two arrays must stay equally long.
  const CString values[] = {u"two\nlines\r\n",
                            u"a=b",
                            u"back\\slash\\n",
                            u"  padded  ",
                            u"caf\u00e9 \u2192 \U0001F600",
                            u""};
  const CString names[] = {u"[bracket", u"#hash", u"x=y", u"end]", u"\\", u"line\nbreak"};
  for (size_t i = 0; i < std::size(values); ++i)
    ASSERT_TRUE(WriteProfileString(names[i], names[i], values[i]));
  Profile::Reload();
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(names[i]);
    // The default differs from every stored value, so the empty string is seen to be stored and
    // not merely missing.
    EXPECT_EQ(GetProfileString(names[i], names[i], u"missing"), values[i]);
  }
  EXPECT_TRUE(Profile::GetLoadError().IsEmpty());
}

TEST_F(ProfileTest, ReadsAHandWrittenFile) {
  WriteSettingsFile("# comment\r\n\n[ReplaceWizard]\r\nSortColumn=2\nSortOrder=x1\n"
                    "Width= 12\n[Empty]\n");
  EXPECT_EQ(GetProfileInt(u"ReplaceWizard", u"SortColumn", 0), 2);
  // Values that are not plain integers give the default.
  EXPECT_EQ(GetProfileInt(u"ReplaceWizard", u"SortOrder", 7), 7);
  // The space after the equals sign belongs to the value, so it is " 12" and no plain integer.
  EXPECT_EQ(GetProfileInt(u"ReplaceWizard", u"Width", 7), 7);
  EXPECT_EQ(GetProfileString(u"ReplaceWizard", u"Width", u""), u" 12");
}

TEST_F(ProfileTest, ChangedConfigurationDirectoryIsReadAnew) {
  ASSERT_TRUE(WriteProfileInt(u"S", u"E", 1));
  fs::path other = m_dir / "other";
  UseConfigDir(other);
  // This directory does not exist yet, so the default comes back; the write below creates it. A 1
  // here would mean that values of the previous directory were still in use.
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 0);
  ASSERT_TRUE(WriteProfileInt(u"S", u"E", 2));
  UseConfigDir(m_dir);
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 1);
  UseConfigDir(other);
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 2);
}

TEST_F(ProfileTest, UnwritableDirectoryFailsWithoutLosingTheValue) {
  // The configuration "directory" is a plain file, so nothing can be created in it.
  fs::path blocker = m_dir / "blocker";
  std::ofstream(blocker) << "x";
  UseConfigDir(blocker);
  EXPECT_FALSE(WriteProfileInt(u"S", u"E", 3));
  // The failed save still leaves the value in memory, so the running program goes on with 3.
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 3);
  EXPECT_EQ(ReadFile(blocker), "x");
}

// Each save replaces the file by a new one, so its inode tells whether a
// write reached the disk.
TEST_F(ProfileTest, UnchangedValueIsNotWrittenAgain) {
  // Gives 0 when there is no file, hence the check below that the first inode is not 0.
  auto inode = [&] {
    struct stat st {};
    return ::stat(SettingsFile().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(WriteProfileInt(u"S", u"E", 1));
  ino_t first = inode();
  ASSERT_NE(first, 0u);
  // Makes the next write compare with the value read from the file, not with one remembered from
  // the first write.
  Profile::Reload();
  EXPECT_TRUE(WriteProfileInt(u"S", u"E", 1));
  EXPECT_EQ(inode(), first);
  EXPECT_TRUE(WriteProfileString(u"S", u"New", u""));
  EXPECT_NE(inode(), first) << "a new entry is written even when its value is empty";
  Profile::Reload();
  EXPECT_EQ(GetProfileString(u"S", u"New", u"default"), CString(u""));
}

TEST_F(ProfileTest, ValueWhoseSaveFailedIsWrittenOnTheNextWrite) {
  fs::path blocker = m_dir / "late";
  std::ofstream(blocker) << "x";
  UseConfigDir(blocker);
  EXPECT_FALSE(WriteProfileInt(u"S", u"E", 7));
  fs::remove(blocker);
  fs::create_directories(blocker);
  // Same path and same value as in the failed write: memory already holds 7, so a test for a
  // changed value alone would skip this save.
  EXPECT_TRUE(WriteProfileInt(u"S", u"E", 7));
  Profile::Reload();
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 7);
}

TEST_F(ProfileTest, DirectoryInPlaceOfTheFileIsReportedAndKept) {
  // Creates the settings path itself as a directory with content, which a plain rename of a file
  // could not replace. It has to be moved aside whole, which the check for "inside" confirms.
  fs::create_directories(SettingsFile() / "inside");
  EXPECT_EQ(GetProfileInt(u"S", u"E", 42), 42);
  EXPECT_NE(Profile::GetLoadError().ToUtf8().find("not a regular file"), std::string::npos);
  ASSERT_TRUE(WriteProfileInt(u"S", u"E", 5));
  EXPECT_TRUE(fs::exists(SettingsFile().parent_path() / "settings.corrupt" / "inside"));
  Profile::Reload();
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 5);
}

// A settings directory that cannot be searched: the warning gives the
// system's reason, not "not a regular file".
TEST_F(ProfileTest, InaccessibleDirectoryIsReportedWithItsRealCause) {
  fs::create_symlink("rpadmin", m_dir / "rpadmin"); // a loop: fails for root too
  EXPECT_EQ(GetProfileInt(u"S", u"E", 42), 42);
  EXPECT_NE(
      Profile::GetLoadError().ToUtf8().find("cannot be read: Too many levels of symbolic links"),
      std::string::npos)
      << Profile::GetLoadError().ToUtf8();
  if (::geteuid() == 0)
    return; // permissions do not stop root
  fs::remove(m_dir / "rpadmin");
  fs::create_directories(SettingsFile().parent_path());
  // A sound file holding 1, so getting 42 below proves that it was not read.
  std::ofstream(SettingsFile()) << "[S]\nE=1\n";
  fs::permissions(SettingsFile().parent_path(), fs::perms::none);
  Profile::Reload();
  EXPECT_EQ(GetProfileInt(u"S", u"E", 42), 42);
  EXPECT_NE(Profile::GetLoadError().ToUtf8().find("cannot be read: Permission denied"),
            std::string::npos)
      << Profile::GetLoadError().ToUtf8();
  // Restores access so that the fixture can delete the directory. The checks above are EXPECTs, so
  // a failed one still reaches this line.
  fs::permissions(SettingsFile().parent_path(), fs::perms::owner_all);
}

TEST_F(ProfileTest, FifoInPlaceOfTheFileIsReportedWithoutWaiting) {
  fs::create_directories(SettingsFile().parent_path());
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
  EXPECT_EQ(GetProfileInt(u"S", u"E", 42), 42);
  EXPECT_NE(Profile::GetLoadError().ToUtf8().find("is not a regular file"), std::string::npos);
}

struct CorruptCase {
  const char* name;
  std::string text;
  int line;
};

// GoogleTest finds this through the argument's namespace and prints the name instead of the raw
// bytes of the case.
void PrintTo(const CorruptCase& row, std::ostream* os) {
  *os << row.name;
}

class CorruptProfileTest : public ProfileTest, public testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptProfileTest, IsReportedAndTreatedAsEmpty) {
  WriteSettingsFile(GetParam().text);
  // The Garbage case has a valid E=1 before its bad line and still gives 42: one bad line refuses
  // the whole file.
  EXPECT_EQ(GetProfileInt(u"S", u"E", 42), 42);
  std::string error = Profile::GetLoadError().ToUtf8();
  EXPECT_NE(error.find(SettingsFile().string()), std::string::npos) << error;
  EXPECT_NE(error.find("line " + std::to_string(GetParam().line) + ":"), std::string::npos)
      << error;

  // The first write keeps the refused file aside and writes a sound one.
  ASSERT_TRUE(WriteProfileInt(u"S", u"E", 5));
  EXPECT_EQ(ReadFile(SettingsFile().parent_path() / "settings.corrupt"), GetParam().text);
  Profile::Reload();
  EXPECT_EQ(GetProfileInt(u"S", u"E", 0), 5);
  EXPECT_TRUE(Profile::GetLoadError().IsEmpty());
}

// The names become part of the test names, so they need to be plain letters and digits.
// BinaryNoise passes its length because the text contains a zero byte, at which a C string would
// end.
INSTANTIATE_TEST_SUITE_P(Files, CorruptProfileTest,
                         testing::Values(CorruptCase{"Garbage", "[S]\nE=1\nnot a setting\n", 3},
                                         CorruptCase{"EntryBeforeSection", "E=1\n[S]\n", 1},
                                         CorruptCase{"UnclosedSection", "# c\n[S\nE=1\n", 2},
                                         CorruptCase{"TextAfterSection", "[S] x\n", 1},
                                         CorruptCase{"UnknownEscape", "[S]\nE=\\q\n", 2},
                                         CorruptCase{"DanglingEscape", "[S]\nE=1\\\n", 2},
                                         CorruptCase{"NotUtf8", "[S]\nE=\xff\xfe\n", 2},
                                         CorruptCase{"BinaryNoise",
                                                     std::string("\x01\x02\x00\x03", 4), 1}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace

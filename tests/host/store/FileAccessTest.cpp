// How the loader treats what is not a plain, steady repository file: special
// files, a file that shrinks while it is read, a byte order mark.

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "host/store/StoreFixture.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileAccess : public testing::Test {
protected:
  FileAccess() : m_dir(TestScratchPath("rpadmin-access")) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  ~FileAccess() override { fs::remove_all(m_dir); }

  // The message loading `path` gives; empty when it loads.
  static std::string LoadError(const fs::path& path) {
    try {
      RepositoryFile::Load(path.string());
    } catch (const RepositoryFileError& e) {
      return e.what();
    }
    return "";
  }

  fs::path m_dir;
};

struct SpecialFile {
  const char* m_name;
  const char* m_kind; // as the message says it
  void (*m_make)(const fs::path& path);
};

class SpecialFileAccess : public FileAccess, public testing::WithParamInterface<SpecialFile> {};

// Refused at once: a FIFO would block the open for ever, waiting for a writer.
TEST_P(SpecialFileAccess, IsRefusedAtOnceAsNotARegularFile) {
  const fs::path path = m_dir / "repo.json";
  GetParam().m_make(path);
  const std::string error = LoadError(path);
  EXPECT_NE(error.find(path.string() + ": not a regular file: it is " + GetParam().m_kind),
            std::string::npos)
      << error;
  try {
    RepositoryFile::ReadSmallFile(path.string());
    ADD_FAILURE() << "read";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
}

void MakeFifo(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}
void MakeDirectory(const fs::path& path) {
  fs::create_directory(path);
}
void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  ::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}
void MakeDeviceLink(const fs::path& path) {
  fs::create_symlink("/dev/null", path);
}

INSTANTIATE_TEST_SUITE_P(, SpecialFileAccess,
                         testing::Values(SpecialFile{"Fifo", "a named pipe (FIFO)", &MakeFifo},
                                         SpecialFile{"Directory", "a directory", &MakeDirectory},
                                         SpecialFile{"Socket", "a socket", &MakeSocket},
                                         SpecialFile{"Device", "a device", &MakeDeviceLink}),
                         [](const auto& param) { return std::string(param.param.m_name); });

TEST_F(FileAccess, SymbolicLinkLoopIsReportedByTheSystemsWords) {
  const fs::path path = m_dir / "loop.json";
  fs::create_symlink(path, path);
  EXPECT_NE(LoadError(path).find("cannot open: Too many levels of symbolic links"),
            std::string::npos)
      << LoadError(path);
}

// Another program truncates the file while it is read: the pages past the
// new end are gone from the mapping. The load ends with a message naming the
// file, not with SIGBUS.
TEST_F(FileAccess, FileThatShrinksWhileReadIsRefusedNamingIt) {
  const fs::path path = m_dir / "large.json";
  std::string text = LargeCanonicalText();
  while (text.size() < (8u << 20))
    text = LargeCanonicalText() + std::string(text.size(), ' ');
  std::ofstream(path, std::ios::binary) << text;
  bool truncated = false;
  try {
    RepositoryFile::Load(path.string(), [&](size_t) {
      if (!truncated)
        truncated = ::truncate(path.c_str(), 4096) == 0;
    });
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    EXPECT_TRUE(truncated);
    EXPECT_EQ(std::string(e.what()),
              path.string() + ": the file shrank while it was read (another program changed "
                              "it); nothing was loaded");
  }
}

TEST_F(FileAccess, ByteOrderMarkIsRefusedNamingIt) {
  try {
    RepositoryFile::Parse("\xEF\xBB\xBF" + std::string(kCanonicalRepository), "bom.json");
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("bom.json:1:1: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("a UTF-8 byte order mark"), std::string::npos) << e.what();
  }
}

} // namespace

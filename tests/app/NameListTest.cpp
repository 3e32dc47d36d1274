/*
 * Writes small text files to the temporary directory and reads them back with ReadNameList, to pin
 * which lines count as names, which line number each keeps, and how an error begins. Each test has
 * one file path of its own, which Write fills and TearDown removes. The missing-file test never
 * calls Write, so the path it passes does not exist.
 */
#include "app/NameList.h"

#include "app/Command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class NameListTest : public ::testing::Test {
protected:
  std::string Write(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps the "\r\n" of the test text as it is.
    std::ofstream(m_path, std::ios::binary) << text;
    return m_path.string();
  }
  // Removing a file that does not exist is no error, so a test that wrote nothing also passes
  // through here.
  void TearDown() override { std::filesystem::remove(m_path); }

  // The test name and process id keep tests that run at the same time in separate processes off
  // each other's files.
  std::filesystem::path m_path =
      std::filesystem::temp_directory_path() /
      (std::string("names-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
       "-" + std::to_string(getpid()) + ".txt");
};

TEST_F(NameListTest, SkipsBlankLinesAndCommentsAndKeepsLineNumbers) {
  const std::string path = Write("# sources to re-point\n"
                                 "\n"
                                 "  \"Sales Analysis\".\"Orders\".\"LTS 1\"  \r\n"
                                 "\t# an indented comment\n"
                                 "Sales.Orders.*\n"
                                 "Sales.Orders.\"a # b\"");
  const std::vector<ListedName> names = ReadNameList(path);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].m_text, "\"Sales Analysis\".\"Orders\".\"LTS 1\"");
  EXPECT_EQ(names[0].m_line, 3u);
  EXPECT_EQ(names[1].m_text, "Sales.Orders.*");
  EXPECT_EQ(names[1].m_line, 5u);
  EXPECT_EQ(names[2].m_text, "Sales.Orders.\"a # b\"");
  EXPECT_EQ(names[2].m_line, 6u);
}

TEST_F(NameListTest, ABadLineNamesFileAndLine) {
  const std::string path = Write("Sales.Orders.A\n\nSales..B\n");
  try {
    ReadNameList(path);
    FAIL() << "no error";
  } catch (const InputError& e) {
    // rfind with start 0 can match nowhere but at the front, so this asks whether the message
    // starts with the text.
    EXPECT_EQ(std::string(e.what()).rfind(path + ":3: bad name pattern 'Sales..B'", 0), 0u)
        << e.what();
  }
}

TEST_F(NameListTest, AMissingFileIsNamed) {
  try {
    ReadNameList(m_path.string());
    FAIL() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(m_path.string() + ": cannot open", 0), 0u) << e.what();
  }
}

} // namespace

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int m_status;
  std::string m_out;
  std::string m_err;
};

// Runs rpadmin in a scratch directory of its own, the sample repository
// copied there as sales.json.
class Rpadmin : public testing::Test {
protected:
  Rpadmin()
      : m_dir(fs::temp_directory_path() /
              ("rpadmin-app-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy_file(fs::path(RPADMIN_SOURCE_DIR) / "examples" / "sales.json", m_dir / "sales.json");
  }
  ~Rpadmin() override { fs::remove_all(m_dir); }

  Outcome Rpad(const std::string& args) const {
    std::string command =
        "cd '" + m_dir.string() + "' && '" RPADMIN_EXE "' " + args + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(m_dir / "out.txt"),
            ReadAll(m_dir / "err.txt")};
  }
  // Writes a copy of the sample with `find` replaced by `replace`.
  void Break(const std::string& find, const std::string& replace) const {
    std::string text = ReadAll(m_dir / "sales.json");
    size_t at = text.find(find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, find.size(), replace);
    std::ofstream(m_dir / "broken.json", std::ios::binary) << text;
  }

  fs::path m_dir;
};

TEST_F(Rpadmin, CheckCountsTheSample) {
  Outcome r = Rpad("check sales.json");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  EXPECT_EQ(r.m_err, "");
  EXPECT_NE(r.m_out.find("sales.json: valid repository file"), std::string::npos) << r.m_out;
  for (const char* row :
       {"  databases                      2\n", "  alias tables                   1\n",
        "  views                          1\n", "  business models                2\n",
        "  logical tables                11\n", "  logical table sources         16\n"})
    EXPECT_NE(r.m_out.find(row), std::string::npos) << row << "in\n" << r.m_out;
}

TEST_F(Rpadmin, CheckOfABrokenCopyNamesThePlace) {
  Break("\"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATUS\\\"\"",
        "\"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"STATE\\\"\"");
  Outcome r = Rpad("check broken.json");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find("broken.json:241:"), std::string::npos) << r.m_err;
  EXPECT_NE(r.m_err.find(": models[0].tables[1].sources[0].mappings[5].expr: unknown object "
                         "\"Sales\".\"dbo\".\"ORDERS\".\"STATE\""),
            std::string::npos)
      << r.m_err;
}

TEST_F(Rpadmin, ShowPrintsThePhysicalTree) {
  Outcome r = Rpad("show sales.json");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  for (const char* line :
       {"Sales (database)\n  dbo (schema)\n    ORDERS (table)\n      ORDER_ID INTEGER\n",
        "    SHIP_DATES (alias)\n      DATE_ID INTEGER (alias)\n",
        "      LINE_AMOUNT DECIMAL(12,2) (derived)\n", "Warehouse (database)\n  inv (schema)\n",
        "    TOP_PRODUCTS (select)\n",
        "joins\n  \"Sales\".\"dbo\".\"ORDERS\".\"CUST_ID\" = "
        "\"Sales\".\"dbo\".\"CUSTOMERS\".\"CUST_ID\"\n"})
    EXPECT_NE(r.m_out.find(line), std::string::npos) << line;
}

TEST_F(Rpadmin, ShowUsesListsTheSourcesOfATable) {
  Outcome plain = Rpad("show sales.json --uses Sales.dbo.ORDERS");
  Outcome quoted = Rpad("show sales.json --uses '\"Sales\".\"dbo\".\"ORDERS\"'");
  EXPECT_EQ(plain.m_status, 0) << plain.m_err;
  EXPECT_EQ(plain.m_out, quoted.m_out);
  // Mappings through the columns, the filter, and the join graph's node.
  EXPECT_NE(plain.m_out.find("\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\": mappings "
                             "(Order Status), join graph\n"),
            std::string::npos)
      << plain.m_out;
  EXPECT_NE(plain.m_out.find("\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\": mappings "
                             "(Amount), filter, join graph\n"),
            std::string::npos)
      << plain.m_out;
  EXPECT_EQ(plain.m_out.find("CUSTOMERS\":"), std::string::npos) << plain.m_out;
}

TEST_F(Rpadmin, ShowUsesOfAColumnCountsJoinsOfTheGraph) {
  Outcome r = Rpad("show sales.json --uses Sales.dbo.ORDERS.SHIP_DATE_ID");
  EXPECT_EQ(r.m_status, 0) << r.m_err;
  EXPECT_EQ(r.m_out, "\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\": join graph\n");
}

struct UsageCase {
  const char* name;
  const char* args;
  const char* message;
};

// Prints a case by its name in test output.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

class RpadminUsage : public Rpadmin, public testing::WithParamInterface<UsageCase> {};

TEST_P(RpadminUsage, ExitsWithTwoAndSaysWhy) {
  Outcome r = Rpad(GetParam().args);
  EXPECT_EQ(r.m_status, 2);
  EXPECT_EQ(r.m_out, "");
  EXPECT_NE(r.m_err.find(GetParam().message), std::string::npos) << r.m_err;
  EXPECT_NE(r.m_err.find("--help"), std::string::npos) << r.m_err;
}

INSTANTIATE_TEST_SUITE_P(
    , RpadminUsage,
    testing::Values(
        UsageCase{"NoCommand", "", "no command given"},
        UsageCase{"UnknownCommand", "frobnicate", "unknown command 'frobnicate'"},
        UsageCase{"CheckWithoutFile", "check", "no FILE given"},
        UsageCase{"CheckTwoFiles", "check a.json b.json", "more than one FILE"},
        UsageCase{"UnknownOption", "show sales.json --color", "unknown option --color"},
        UsageCase{"UsesWithoutValue", "show sales.json --uses", "needs a value"},
        UsageCase{"UsesUnknownObject", "show sales.json --uses Sales.dbo.NOPE", "names no object"},
        UsageCase{"UsesNotPhysical", "show sales.json --uses '\"Sales Analysis\"'",
                  "is not a physical table or column"},
        UsageCase{"UsesBadName", "show sales.json --uses 'Sales.\"dbo'", "unterminated quote"}),
    [](const testing::TestParamInfo<UsageCase>& c) { return std::string(c.param.name); });

TEST_F(Rpadmin, MissingFileIsBadInput) {
  Outcome r = Rpad("check nothing.json");
  EXPECT_EQ(r.m_status, 2);
  EXPECT_NE(r.m_err.find("nothing.json: cannot open"), std::string::npos) << r.m_err;
}

TEST_F(Rpadmin, HelpForEveryCommand) {
  for (const char* args : {"--help", "check --help", "show --help", "help"}) {
    SCOPED_TRACE(args);
    Outcome r = Rpad(args);
    EXPECT_EQ(r.m_status, 0);
    EXPECT_EQ(r.m_out.rfind("usage: rpadmin", 0), 0u) << r.m_out;
  }
}

} // namespace

/*
 * Records replace runs as wizard scripts and checks that the wizard command, fed such a script,
 * reports exactly what the recorded run reported. The parameterized test runs replace, reads the
 * run.json it wrote, replays it and compares both JSON reports once the command name is cut out. A
 * separate test checks that a refused run still writes its script.
 */
#include "ReplaceTestSupport.h"

namespace replacetest {
namespace {

struct RecordCase {
  const char* name;
  const char* replace;
};

// GoogleTest finds this through argument-dependent lookup; without it a failing case would be
// shown as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

using RecordCommand = RpadminTest;

class RecordReplay : public RpadminTest, public testing::WithParamInterface<RecordCase> {};

// The report without the command's name, which is all that tells the two
// runs apart.
std::string WithoutCommand(std::string report) {
  // A report holds one of the two texts, so the other search finds nothing and erases nothing.
  for (const char* command : {"\"command\": \"replace\"", "\"command\": \"wizard\""})
    if (size_t at = report.find(command); at != std::string::npos)
      report.erase(at, std::string_view(command).size());
  return report;
}

TEST_P(RecordReplay, TheRecordedScriptReplaysTheRunExactly) {
  // Both runs are dry, so the replay starts from the same sales.json that the recording saw.
  const Outcome replaced =
      Rpad(std::string(GetParam().replace) + " --record run.json --report json --dry-run");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  const std::string script = ReadAll(m_dir / "run.json");
  // Controls are named, not numbered.
  EXPECT_NE(script.find("\"control\": \"mode\""), std::string::npos) << script;

  const Outcome replayed = Rpad("wizard sales.json --script run.json --report json --dry-run");
  ASSERT_EQ(replayed.m_status, 0) << replayed.m_err;
  EXPECT_EQ(WithoutCommand(replayed.m_out), WithoutCommand(replaced.m_out));
  EXPECT_EQ(Sample(), m_original);
}

INSTANTIATE_TEST_SUITE_P(
    , RecordReplay,
    testing::Values(RecordCase{"TableWithPairs",
                               "replace table sales.json --old Sales.dbo.ORDERS --new "
                               "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                               "AMOUNT=TOTAL_AMOUNT"},
                    RecordCase{"ColumnInTwoSources",
                               "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                               "Sales.dbo.ORDERS.DISCOUNT --source "
                               "'\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\"' --source "
                               "'\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE'"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RecordCommand, IsWrittenForARefusedRunToo) {
  // Old and new are the same column, which gets the run refused with status 1.
  const Outcome refused = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                               "Sales.dbo.ORDERS.AMOUNT --record run.json");
  EXPECT_EQ(refused.m_status, 1);
  const std::string script = ReadAll(m_dir / "run.json");
  EXPECT_NE(script.find("\"columnToReplace\""), std::string::npos) << script;
  // Nothing but the script is left beside the file.
  EXPECT_EQ(Files(), (std::vector<std::string>{"run.json", "sales.json"}));
}

} // namespace
} // namespace replacetest

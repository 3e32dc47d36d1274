// rpadmin apply, plan and the revert of a plan: the built binary on copies
// of the sample and on generated repositories.

#include "ReplaceTestSupport.h"

#include <algorithm>
#include <map>

namespace replacetest {
namespace {

using PlanCommand = RpadminTest;

// A column step on one source, then the table step over what it left.
constexpr const char* kTwoSteps = R"({
  "format": "rpadmin-plan",
  "version": 1,
  "steps": [
    {"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT",
     "sources": ["\"Sales Analysis\".Orders.ORDERS_SHIPPED"]},
    {"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
     "pairs": [{"old": "CUST_ID", "new": "CUSTOMER_ID"}, {"old": "AMOUNT", "new": "TOTAL_AMOUNT"}]}
  ]
}
)";

// The steps of kTwoSteps as replace runs, one by one.
constexpr const char* kOneByOne[] = {
    "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new Sales.dbo.ORDERS.DISCOUNT "
    "--source '\"Sales Analysis\".Orders.ORDERS_SHIPPED'",
    "replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 --pair "
    "CUST_ID=CUSTOMER_ID --pair AMOUNT=TOTAL_AMOUNT"};

TEST_F(PlanCommand, GivesByteForByteTheFileOfItsStepsRunOneByOne) {
  for (const char* step : kOneByOne) {
    const Outcome run = Rpad(step);
    ASSERT_EQ(run.m_status, 0) << step << "\n" << run.m_err;
  }
  const std::string oneByOne = Sample();
  WriteAll(m_dir / "sales.json", m_original);
  WriteAll(m_dir / "plan.json", kTwoSteps);

  Outcome run;
  const Json report = RpadJson("apply sales.json plan.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(Sample(), oneByOne);
  EXPECT_EQ(report["outcome"].m_string, "applied");
  EXPECT_TRUE(report["stoppedAt"].IsNull());
  ASSERT_EQ(report["steps"].Size(), 2u);
  EXPECT_EQ(report["steps"][0]["mode"].m_string, "column");
  EXPECT_EQ(report["steps"][1]["replace"].m_string, "\"Sales\".\"dbo\".\"ORDERS\"");
  EXPECT_EQ(report["steps"][1]["rewritten"].Size(), 4u);
  EXPECT_TRUE(report["save"]["saved"].m_bool);
  // ORDER_LINES cannot take ORDERS_V2 and still reads ORDERS; the column
  // step's other sources were moved on by the table step.
  ASSERT_EQ(report["remaining"].Size(), 2u);
  EXPECT_EQ(report["remaining"][0]["object"].m_string, "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"");
  EXPECT_EQ(report["remaining"][0]["sources"].Size(), 0u);
  const Json& left = report["remaining"][1]["sources"];
  ASSERT_EQ(left.Size(), 1u);
  EXPECT_EQ(left[0]["source"].m_string, "\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\"");
  EXPECT_EQ(left[0]["reason"].m_string, "joins would break");
  // The plan as a whole: Amount's sources now disagree on its precision (a
  // warning, which does not stop it); Net Amount's stale type is fixed.
  const Json& added = report["problems"]["new"];
  ASSERT_EQ(added.Size(), 1u);
  EXPECT_EQ(added[0]["rule"].m_string, "column-types-disagree");
  EXPECT_EQ(added[0]["severity"].m_string, "warning");
  ASSERT_EQ(report["problems"]["fixed"].Size(), 1u);
  EXPECT_EQ(report["problems"]["fixed"][0]["rule"].m_string, "column-type-stale");
}

TEST_F(PlanCommand, DryRunWithDiffShowsTheWholePlanAndSavesNothing) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  const Outcome run = Rpad("apply sales.json plan.json --dry-run --diff");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(run.m_out.rfind("--- sales.json\n+++ sales.json\n", 0), 0u) << run.m_out;
  EXPECT_NE(run.m_out.find("ORDERS_V2\\\".\\\"TOTAL_AMOUNT"), std::string::npos);
  EXPECT_NE(run.m_out.find("Outcome: applied, 2 of 2 steps\n"), std::string::npos) << run.m_out;
  EXPECT_NE(run.m_out.find("Dry run: nothing saved\n"), std::string::npos);
  EXPECT_EQ(Sample(), m_original);
}

struct StopCase {
  const char* name;
  const char* lastStep; ///< appended to the column step of kTwoSteps
  const char* options;
  const char* reason; ///< in the report's reason
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanStops : public RpadminTest, public testing::WithParamInterface<StopCase> {};

// Step 2 of 2 does not apply as asked: nothing is saved, the file keeps its
// bytes, the report names step 2 and why, and holds what step 1 would
// have done.
TEST_P(PlanStops, AtTheStepNamedAndLeavesTheFileByteIdentical) {
  const std::string plan = std::string(R"({"format": "rpadmin-plan", "version": 1, "steps": [
    {"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT"},
    )") + GetParam().lastStep +
                           "]}";
  WriteAll(m_dir / "plan.json", plan);
  Outcome run;
  const Json report =
      RpadJson(std::string("apply sales.json plan.json ") + GetParam().options, run);
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(Files(), (std::vector<std::string>{"plan.json", "sales.json"}));
  EXPECT_EQ(report["stoppedAt"]["step"].m_number, 2);
  EXPECT_TRUE(report["stoppedAt"]["rolledBack"].m_bool);
  const std::string reason = report["stoppedAt"]["reason"].m_string;
  EXPECT_EQ(reason.rfind("step 2/2: ", 0), 0u) << reason;
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  ASSERT_EQ(report["steps"].Size(), 2u);
  EXPECT_EQ(report["steps"][0]["outcome"].m_string, "applied");
  EXPECT_EQ(report["steps"][0]["rewritten"].Size(), 4u);
  EXPECT_FALSE(report["save"]["saved"].m_bool);
  EXPECT_NE(run.m_err.find("rpadmin apply: step 2/2: "), std::string::npos) << run.m_err;
  EXPECT_NE(run.m_err.find("nothing was saved"), std::string::npos) << run.m_err;
  // At a glance, the first step is not called replaced: the stop undid it.
  const Outcome quiet = Rpad(std::string("apply sales.json plan.json -q ") + GetParam().options);
  EXPECT_EQ(quiet.m_status, 1) << quiet.m_err;
  EXPECT_EQ(quiet.m_out.find("Replaced "), std::string::npos) << quiet.m_out;
  EXPECT_NE(quiet.m_out.find("(not saved: undone, the plan stopped at step 2)"), std::string::npos)
      << quiet.m_out;
}

INSTANTIATE_TEST_SUITE_P(
    , PlanStops,
    testing::Values(
        StopCase{"RefusedByTheObjectPage",
                 R"({"replace": "column", "old": "Sales.dbo.ORDERS_V2.CHANNEL",
                     "new": "Sales.dbo.ORDERS_V2.Status"})",
                 "", "refused while choosing the objects: no logical table source uses"},
        StopCase{"RefusedByTheSourcePage",
                 R"({"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
                     "sources": ["\"Sales Analysis\".\"Order Lines\".ORDER_LINES"]})",
                 "", "refused while choosing the sources"},
        StopCase{"LeavingASourceUnderRequireComplete",
                 R"({"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
                     "pairs": [{"old": "CUST_ID", "new": "CUSTOMER_ID"}]})",
                 "--require-complete",
                 "--require-complete: 4 of 5 sources re-pointed; 1 still uses "
                 "\"Sales\".\"dbo\".\"ORDERS\""},
        StopCase{"LeavingASourceWhenTheStepRequiresComplete",
                 R"({"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",
                     "pairs": [{"old": "CUST_ID", "new": "CUSTOMER_ID"}],
                     "requireComplete": true})",
                 "", "the step requires complete: 4 of 5 sources re-pointed; 1 still uses"},
        // The type of Amount becomes a string in one source, a number in the others.
        StopCase{"AddingAnErrorProblem",
                 R"({"replace": "column", "old": "Sales.dbo.ORDERS.DISCOUNT",
                     "new": "Sales.dbo.ORDERS_V2.Status"})",
                 "",
                 "the change adds 1 error (--allow-new-problems saves it all the same); new "
                 "error column-types-conflict: The sources of logical column \"Sales "
                 "Analysis\".\"Orders\".\"Amount\" give it data types of different kinds"}),
    [](const auto& param) { return std::string(param.param.name); });

// A failure in step 2's apply step, after it rewrote one source: the
// report tells the partial change, and none of the plan is saved.
TEST_F(PlanCommand, FailureInAStepsApplyLeavesTheFileAndIsNamed) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  Outcome run;
  const Json report =
      RpadJson("apply sales.json plan.json", run, "RPADMIN_FAULT=SetSourceDefinition:3");
  EXPECT_EQ(run.m_status, 1);
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(report["outcome"].m_string, "failed");
  EXPECT_EQ(report["stoppedAt"]["step"].m_number, 2);
  EXPECT_TRUE(report["stoppedAt"]["rolledBack"].m_bool);
  EXPECT_NE(report["stoppedAt"]["reason"].m_string.find(
                "a failure was reported: Injected fault in SetSourceDefinition"),
            std::string::npos);
  ASSERT_EQ(report["steps"].Size(), 2u);
  EXPECT_EQ(report["steps"][1]["rewritten"].Size(), 1u);
}

TEST_F(PlanCommand, AllowedNewProblemIsSavedAndListedAsThePlansOwn) {
  WriteAll(m_dir / "plan.json", R"({"format": "rpadmin-plan", "version": 1, "steps": [
    {"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT"},
    {"replace": "column", "old": "Sales.dbo.ORDERS.DISCOUNT", "new": "Sales.dbo.ORDERS_V2.Status"}]})");
  Outcome run;
  const Json report = RpadJson("apply sales.json plan.json --allow-new-problems", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(Sample(), m_original);
  std::vector<std::string> rules;
  for (const Json& problem : report["problems"]["new"].m_items)
    rules.push_back(problem["rule"].m_string);
  EXPECT_NE(std::find(rules.begin(), rules.end(), "column-types-conflict"), rules.end());
  // Step 1 alone fixed the stale type of Net Amount; the plan as a whole
  // lists it once, as fixed.
  std::vector<std::string> fixed;
  for (const Json& problem : report["problems"]["fixed"].m_items)
    fixed.push_back(problem["rule"].m_string);
  EXPECT_EQ(std::count(fixed.begin(), fixed.end(), "column-type-stale"), 1) << run.m_out;
}

TEST_F(PlanCommand, RevertOfThePlansReportGivesTheOriginalBytes) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  const Outcome applied = Rpad("apply sales.json plan.json --report json");
  ASSERT_EQ(applied.m_status, 0) << applied.m_err;
  ASSERT_NE(Sample(), m_original);
  WriteAll(m_dir / "report.json", applied.m_out);

  const Outcome reverted = Rpad("revert sales.json --from report.json");
  ASSERT_EQ(reverted.m_status, 0) << reverted.m_err;
  EXPECT_EQ(Sample(), m_original);
  // The source both steps rewrote is reverted once.
  const std::string shipped = "Reverted source \"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"\n";
  const size_t at = reverted.m_out.find(shipped);
  EXPECT_NE(at, std::string::npos) << reverted.m_out;
  EXPECT_EQ(reverted.m_out.find(shipped, at + 1), std::string::npos) << reverted.m_out;
}

TEST_F(PlanCommand, RevertRefusesAfterTheFileChangedNamingTheStepAndWhatChanged) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  const Outcome applied = Rpad("apply sales.json plan.json --report json");
  ASSERT_EQ(applied.m_status, 0) << applied.m_err;
  WriteAll(m_dir / "report.json", applied.m_out);
  // Someone edits a filter the table step (step 2) rewrote.
  const std::string edited = EditOrdersFilter();

  const Outcome reverted = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(reverted.m_status, 1);
  EXPECT_EQ(Sample(), edited);
  EXPECT_NE(reverted.m_err.find("changed since the plan"), std::string::npos) << reverted.m_err;
  EXPECT_NE(reverted.m_err.find("step 2 (\"Sales\".\"dbo\".\"ORDERS\" -> "
                                "\"Sales\".\"dbo\".\"ORDERS_V2\"): \"Sales Analysis\".\"Sales By "
                                "Store\".\"ORDERS_BY_STORE\": the filter is now"),
            std::string::npos)
      << reverted.m_err;
}

struct BadPlanCase {
  const char* name;
  const char* plan;
  const char* where;   ///< the start of the message: file, line, step
  const char* message; ///< what it says is wrong
};

void PrintTo(const BadPlanCase& c, std::ostream* os) {
  *os << c.name;
}

class BadPlan : public RpadminTest, public testing::WithParamInterface<BadPlanCase> {};

TEST_P(BadPlan, ExitsTwoNamingFileLineAndStepAndWritesNothing) {
  WriteAll(m_dir / "plan.json", GetParam().plan);
  const Outcome run = Rpad("apply sales.json plan.json");
  EXPECT_EQ(run.m_status, 2) << run.m_err;
  EXPECT_EQ(run.m_err.rfind(std::string("rpadmin apply: ") + GetParam().where, 0), 0u) << run.m_err;
  EXPECT_NE(run.m_err.find(GetParam().message), std::string::npos) << run.m_err;
  EXPECT_EQ(run.m_out, "");
  EXPECT_EQ(Sample(), m_original);
  EXPECT_EQ(Files(), (std::vector<std::string>{"plan.json", "sales.json"}));
}

#define PLAN_HEAD                                                                                  \
  R"({"format": "rpadmin-plan", "version": 1, "steps": [)"                                         \
  "\n"
#define GOOD_STEP                                                                                   \
  R"({"replace": "column", "old": "Sales.dbo.ORDERS.AMOUNT", "new": "Sales.dbo.ORDERS.DISCOUNT"},)" \
  "\n"

INSTANTIATE_TEST_SUITE_P(
    , BadPlan,
    testing::Values(
        BadPlanCase{"NotJson", "{\"format\": \"rpadmin-plan\",\n  \"version\": 1,\n  steps",
                    "plan.json:3:", ""},
        BadPlanCase{"WrongVersion", R"({"format": "rpadmin-plan", "version": 7, "steps": []})",
                    "plan.json:1:", "plan version 7 is not one this rpadmin reads (1)"},
        BadPlanCase{"NotAPlan", R"({"format": "rpadmin-repository", "version": 1})",
                    "plan.json:1:", "not a plan file"},
        BadPlanCase{"UnknownField",
                    PLAN_HEAD GOOD_STEP
                    R"({"replace": "table", "old": "Sales.dbo.ORDERS", "nwe": "Sales.dbo.X"}]})",
                    "plan.json:3:", "step 2: unknown member \"nwe\" in a step"},
        BadPlanCase{"StepNamingNothingToReplace",
                    PLAN_HEAD GOOD_STEP R"({"replace": "table", "new": "Sales.dbo.ORDERS"}]})",
                    "plan.json:3:", "step 2: the step names nothing to replace"},
        BadPlanCase{
            "NameNamingNothingInTheFile",
            PLAN_HEAD GOOD_STEP
            R"({"replace": "table", "old": "Sales.dbo.ORDRES", "new": "Sales.dbo.ORDERS_V2"}]})",
            "plan.json:3: step 2: ",
            "Sales.dbo.ORDRES names no physical table in the repository; did you mean"},
        BadPlanCase{
            "PatternMatchingNothing",
            PLAN_HEAD GOOD_STEP
            R"({"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",)"
            "\n"
            R"( "sources": ["\"Sales Analysis\".Orders.*", "Nowhere.*.*"]}]})",
            "plan.json:4: step 2: ", "the pattern Nowhere.*.* matches no logical table source"},
        BadPlanCase{
            "PairNamingNoColumn",
            PLAN_HEAD GOOD_STEP
            R"({"replace": "table", "old": "Sales.dbo.ORDERS", "new": "Sales.dbo.ORDERS_V2",)"
            "\n"
            R"( "pairs": [{"old": "CUST_ID", "new": "CUSTOMER"}]}]})",
            "plan.json:4: step 2: ", "has no column CUSTOMER"}),
    [](const auto& param) { return std::string(param.param.name); });

// The gen_repo next to the rpadmin under test.
std::string GenRepo() {
  return (fs::path(RPADMIN_EXE).parent_path() / "gen_repo").string();
}

TEST_F(PlanCommand, SchemaMoveOnAGeneratedRepositoryStepsEveryTableThatHasAPartner) {
  const std::string generate = "'" + GenRepo() +
                               "' --seed 5 --tables 60 --logical-tables 30 "
                               "--moved-schema dw --moved 50 -o '" +
                               (m_dir / "gen.json").string() + "'";
  ASSERT_EQ(std::system(generate.c_str()), 0);
  const std::string original = ReadAll(m_dir / "gen.json");
  Outcome run;
  const Json made = RpadJson("plan gen.json --map 'DB_01.dbo.*=DB_01.dw.*' -o plan.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;

  // Every table of DB_01.dbo is either a step or listed, with its reason.
  std::vector<std::string> stepped, listed;
  for (const Json& step : made["steps"].m_items) {
    EXPECT_EQ(step["replace"].m_string, "table");
    const std::string old = step["old"].m_string;
    ASSERT_EQ(old.rfind("DB_01.dbo.TABLE_", 0), 0u) << old;
    EXPECT_EQ(step["new"].m_string, "DB_01.dw." + old.substr(10));
    stepped.push_back(old.substr(10));
  }
  size_t withoutPartner = 0, unused = 0;
  for (const Json& u : made["unmatched"].m_items) {
    const std::string reason = u["reason"].m_string;
    withoutPartner += reason == "its partner does not exist";
    unused += reason == "no source uses it: nothing to replace";
    EXPECT_NE(run.m_err.find("no step for " + u["old"].m_string), std::string::npos) << run.m_err;
    listed.push_back(u["oldParts"][2].m_string);
  }
  EXPECT_GT(stepped.size(), 5u);
  EXPECT_GT(withoutPartner, 5u);
  EXPECT_EQ(withoutPartner + unused, listed.size());
  std::vector<std::string> all = stepped;
  all.insert(all.end(), listed.begin(), listed.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.size(), 30u); // the 60 tables' half in DB_01

  // A chain through two of them keeps each map's meaning; a ring is refused.
  const std::string x = "DB_01.dbo." + stepped[0], y = "DB_01.dbo." + stepped[1];
  const Json chain = RpadJson("plan gen.json --map " + y + "=" + x + " --map " + x + "=DB_01.dw." +
                                  stepped[0] + " -o chain.json",
                              run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  ASSERT_EQ(chain["steps"].Size(), 2u);
  EXPECT_EQ(chain["steps"][0]["old"].m_string, x);
  EXPECT_EQ(chain["steps"][1]["old"].m_string, y);
  const Outcome ring =
      Rpad("plan gen.json --map " + x + "=" + y + " --map " + y + "=" + x + " -o ring.json");
  EXPECT_EQ(ring.m_status, 1);
  EXPECT_NE(ring.m_err.find("the maps form a cycle"), std::string::npos) << ring.m_err;
  EXPECT_FALSE(fs::exists(m_dir / "ring.json"));

  // The plan applies, and every table stepped is no longer read.
  const Json applied = RpadJson("apply gen.json plan.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(ReadAll(m_dir / "gen.json"), original);
  EXPECT_EQ(applied["steps"].Size(), stepped.size());
  for (const Json& entry : applied["remaining"].m_items)
    EXPECT_EQ(entry["sources"].Size(), 0u) << entry["object"].m_string;
}

struct OrderCase {
  const char* name;
  const char* maps;
  std::vector<std::string> steps; ///< OLD>NEW table names, in the plan's order
  const char* error;              ///< empty: the plan is written
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanOrder : public RpadminTest, public testing::WithParamInterface<OrderCase> {};

// A chain keeps each map's meaning: the sources of its OLD in the file as it
// is move to its NEW, so of A=B and B=C, B=C runs first (else it would move
// A's sources on to C). A cycle is refused unless routed through a spare.
TEST_P(PlanOrder, ChainsAreOrderedAndCyclesRefused) {
  const Outcome run =
      Rpad(std::string("plan sales.json ") + GetParam().maps + " -o plan.json --report json");
  if (*GetParam().error) {
    EXPECT_EQ(run.m_status, 1);
    EXPECT_NE(run.m_err.find(GetParam().error), std::string::npos) << run.m_err;
    EXPECT_EQ(Files(), std::vector<std::string>{"sales.json"});
    return;
  }
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  const Json made = Json::Parse(run.m_out);
  std::vector<std::string> steps;
  for (const Json& step : made["steps"].m_items)
    steps.push_back(step["old"].m_string.substr(10) + ">" + step["new"].m_string.substr(10));
  EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    , PlanOrder,
    testing::Values(
        OrderCase{
            "TableChain",
            "--map Sales.dbo.STORES=Sales.dbo.ORDERS --map Sales.dbo.ORDERS=Sales.dbo.CUSTOMERS",
            {"ORDERS>CUSTOMERS", "STORES>ORDERS"},
            ""},
        OrderCase{"ColumnChain",
                  "--map Sales.dbo.ORDERS.AMOUNT=Sales.dbo.ORDERS.DISCOUNT --map "
                  "Sales.dbo.ORDERS.DISCOUNT=Sales.dbo.ORDERS_V2.DISCOUNT",
                  {"ORDERS.DISCOUNT>ORDERS_V2.DISCOUNT", "ORDERS.AMOUNT>ORDERS.DISCOUNT"},
                  ""},
        OrderCase{
            "Cycle",
            "--map Sales.dbo.ORDERS=Sales.dbo.CUSTOMERS --map Sales.dbo.CUSTOMERS=Sales.dbo.ORDERS",
            {},
            "the maps form a cycle: \"Sales\".\"dbo\".\"ORDERS\" -> "
            "\"Sales\".\"dbo\".\"CUSTOMERS\", \"Sales\".\"dbo\".\"CUSTOMERS\" -> "
            "\"Sales\".\"dbo\".\"ORDERS\""},
        OrderCase{
            "CycleRoutedThroughASpare",
            "--map Sales.dbo.ORDERS=Sales.dbo.CUSTOMERS --map Sales.dbo.CUSTOMERS=Sales.dbo.ORDERS "
            "--via Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2",
            {"ORDERS>ORDERS_V2", "CUSTOMERS>ORDERS", "ORDERS_V2>CUSTOMERS"},
            ""},
        OrderCase{
            "SpareInUse",
            "--map Sales.dbo.ORDERS=Sales.dbo.CUSTOMERS --map Sales.dbo.CUSTOMERS=Sales.dbo.ORDERS "
            "--via Sales.dbo.ORDERS=Sales.dbo.STORES",
            {},
            "the spare \"Sales\".\"dbo\".\"STORES\" is used by sources"},
        // * binds within a part: ORDERS is ORD + ER + S, so its partner is
        // ORDERS_V2; ORDER_LINES's partner ORDER_LINES_V2 does not exist.
        OrderCase{"PatternBindsWithinAPart",
                  "--map 'Sales.dbo.ORD*S=Sales.dbo.ORD*S_V2'",
                  {"ORDERS>ORDERS_V2"},
                  ""},
        OrderCase{"PatternMatchingNothing",
                  "--map 'Sales.dw.*=Sales.dbo.*'",
                  {},
                  "\"Sales\".\"dw\".\"*\" matches no physical table"}),
    [](const auto& param) { return std::string(param.param.name); });

// A table step that apply would refuse for old columns without a partner is
// written with a warning that names them and the maps that would pair them.
TEST_F(PlanCommand, WarnsOfOldColumnsTheWizardWouldLeaveUnpaired) {
  const std::string plan = "plan sales.json --map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2";
  const Outcome run = Rpad(plan + " -o plan.json");
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_NE(run.m_err.find("rpadmin plan: warning: step Sales.dbo.ORDERS -> Sales.dbo.ORDERS_V2: "
                           "the old columns CUST_ID and AMOUNT have no partner by name"),
            std::string::npos)
      << run.m_err;
  EXPECT_NE(run.m_err.find("  --map Sales.dbo.ORDERS.CUST_ID=Sales.dbo.ORDERS_V2.CUSTOMER_ID\n"
                           "  --map Sales.dbo.ORDERS.AMOUNT=Sales.dbo.ORDERS_V2.TOTAL_AMOUNT\n"),
            std::string::npos)
      << run.m_err;

  Outcome json;
  const Json report = RpadJson(plan + " -o plan.json", json);
  EXPECT_EQ(json.m_status, 0) << json.m_err;
  ASSERT_EQ(report["unpairedColumns"].Size(), 1u);
  EXPECT_EQ(report["unpairedColumns"][0]["columns"].Strings(),
            (std::vector<std::string>{"CUST_ID", "AMOUNT"}));

  // With the suggested maps the step pairs every column and warns of none.
  const Outcome paired =
      Rpad(plan + " --map Sales.dbo.ORDERS.CUST_ID=Sales.dbo.ORDERS_V2.CUSTOMER_ID"
                  " --map Sales.dbo.ORDERS.AMOUNT=Sales.dbo.ORDERS_V2.TOTAL_AMOUNT"
                  " -o plan.json");
  EXPECT_EQ(paired.m_status, 0) << paired.m_err;
  EXPECT_EQ(paired.m_err, "");
}

TEST_F(PlanCommand, ColumnMapsOfMappedTablesBecomeItsPairsAndApplyAsReplaceDoes) {
  WriteAll(m_dir / "pairs.tsv",
           "# old\tnew\nSales.dbo.ORDERS.CUST_ID\tSales.dbo.ORDERS_V2.CUSTOMER_ID\n"
           "\nSales.dbo.ORDERS.AMOUNT\tSales.dbo.ORDERS_V2.TOTAL_AMOUNT\n");
  const Outcome made = Rpad("plan sales.json --map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2 --map-from "
                            "pairs.tsv -o plan.json");
  ASSERT_EQ(made.m_status, 0) << made.m_err;
  EXPECT_EQ(made.m_out, "Wrote plan.json: 1 step\n");
  EXPECT_NE(ReadAll(m_dir / "plan.json").find(R"({"old": "CUST_ID", "new": "CUSTOMER_ID"})"),
            std::string::npos);
  const Outcome applied = Rpad("apply sales.json plan.json");
  ASSERT_EQ(applied.m_status, 0) << applied.m_err;
  const std::string planned = Sample();
  WriteAll(m_dir / "sales.json", m_original);
  ASSERT_EQ(Rpad(kOneByOne[1]).m_status, 0);
  EXPECT_EQ(Sample(), planned);
}

TEST_F(PlanCommand, AnnouncesEachStepOnATerminal) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  // script(1) gives the command a terminal; what it printed lands in log.txt.
  const std::string command = "cd '" + m_dir.string() +
                              "' && script -qec \"'" RPADMIN_EXE
                              "' apply sales.json plan.json --dry-run\" log.txt > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string log = ReadAll(m_dir / "log.txt");
  const size_t first = log.find("step 1/2: \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" -> "
                                "\"Sales\".\"dbo\".\"ORDERS\".\"DISCOUNT\"");
  const size_t second =
      log.find("step 2/2: \"Sales\".\"dbo\".\"ORDERS\" -> \"Sales\".\"dbo\".\"ORDERS_V2\"");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
}

// A plan is no repository: -o naming FILE would destroy it.
TEST_F(PlanCommand, IsNeverWrittenOverTheRepositoryFile) {
  const Outcome run =
      Rpad("plan sales.json --map Sales.dbo.ORDERS=Sales.dbo.ORDERS_V2 -o sales.json");
  EXPECT_EQ(run.m_status, 2);
  EXPECT_NE(run.m_err.find("-o sales.json and the repository file sales.json are the same file"),
            std::string::npos)
      << run.m_err;
  EXPECT_EQ(Sample(), m_original);
}

} // namespace
} // namespace replacetest

namespace replacetest {
namespace {

// What changed, one line a mapping, filter, table list or data type that
// differs, from `before` and `after` texts by place.
using ChangeLines = std::map<std::string, std::pair<std::string, std::string>>;

std::vector<std::string> Differing(const ChangeLines& changes) {
  std::vector<std::string> out;
  for (const auto& [place, values] : changes)
    if (values.first != values.second)
      out.push_back(place + ": " + values.first + " -> " + values.second);
  return out;
}

// Records `s`, a rewritten source of a step (or of the diff): the first
// "before" of each place, the last "after".
void Record(ChangeLines& changes, const Json& s) {
  auto put = [&](const std::string& place, const std::string& before, const std::string& after) {
    auto [it, fresh] = changes.try_emplace(place, before, after);
    it->second.second = after;
  };
  const std::string name = s["source"].m_string;
  for (const Json& m : s["mappings"].m_items)
    put(name + " " + m["column"].m_string, m["before"].m_string, m["after"].m_string);
  put(name + " filter", s["filter"]["before"].m_string, s["filter"]["after"].m_string);
  auto join = [](const Json& list) {
    std::string text;
    for (const std::string& t : list.Strings())
      text += t + " ";
    return text;
  };
  put(name + " tables", join(s["tables"]["before"]), join(s["tables"]["after"]));
}

// The model diff of the file before and after a plan tells the plan's whole
// change: each mapping, filter and table list any step rewrote, as before
// the first step that rewrote it and after the last, and the data types so.
TEST_F(PlanCommand, ModelDiffAgreesWithThePlansReport) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  Outcome run;
  const Json plan = RpadJson("apply sales.json plan.json -o after.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  ChangeLines fromPlan, fromDiff, typesFromPlan, typesFromDiff;
  auto type = [](const Json& t) { return t.IsNull() ? std::string("(none)") : t.m_string; };
  for (const Json& step : plan["steps"].m_items) {
    for (const Json& s : step["rewritten"].m_items)
      Record(fromPlan, s);
    for (const Json& d : step["dataTypes"].m_items) {
      auto [it, fresh] = typesFromPlan.try_emplace(d["column"].m_string, type(d["before"]), "");
      it->second.second = type(d["after"]);
    }
  }
  const Json diff = RpadJson("diff sales.json after.json", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  for (const Json& s : diff["sources"].m_items)
    Record(fromDiff, s);
  for (const Json& d : diff["dataTypes"].m_items)
    typesFromDiff[d["column"].m_string] = {type(d["before"]), type(d["after"])};
  EXPECT_FALSE(Differing(fromPlan).empty());
  EXPECT_EQ(Differing(fromDiff), Differing(fromPlan));
  EXPECT_EQ(Differing(typesFromDiff), Differing(typesFromPlan));
  EXPECT_EQ(diff["added"].Size() + diff["removed"].Size() + diff["changed"].Size(), 0u);
}

// The plan's report for people: a table of its steps, then the whole
// plan's change as tables of before and after; one HTML page.
TEST_F(PlanCommand, MarkdownAndHtmlShowTheStepsAndTheWholeChange) {
  WriteAll(m_dir / "plan.json", kTwoSteps);
  const Outcome md = Rpad("apply sales.json plan.json --dry-run --report markdown");
  ASSERT_EQ(md.m_status, 0) << md.m_err;
  EXPECT_NE(md.m_out.find("**Outcome:** applied, 2 of 2 steps\n"), std::string::npos) << md.m_out;
  EXPECT_NE(md.m_out.find("| Step | Replace | By | Outcome | Sources rewritten |\n"
                          "|---:|---|---|---|---:|\n"
                          "| 1 | `\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"` | "
                          "`\"Sales\".\"dbo\".\"ORDERS\".\"DISCOUNT\"` | applied | 1 |\n"),
            std::string::npos)
      << md.m_out;
  // The whole change: the column step's source, which the table step left.
  EXPECT_NE(md.m_out.find("## The plan's change\n\n### Rewritten source "
                          "`\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"`\n\n"
                          "| Logical column | Before | After |\n"),
            std::string::npos)
      << md.m_out;
  EXPECT_NE(md.m_out.find("| `\"Sales Analysis\".\"Orders\".\"Amount\"` **(changed)** | "
                          "`\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"` | "
                          "`\"Sales\".\"dbo\".\"ORDERS\".\"DISCOUNT\"` |\n"),
            std::string::npos);
  const Outcome html = Rpad("apply sales.json plan.json --dry-run --report html --report-file "
                            "plan.html");
  ASSERT_EQ(html.m_status, 0) << html.m_err;
  const std::string page = ReadAll(m_dir / "plan.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_NE(page.find("<h3>The plan's change</h3>"), std::string::npos) << page;
  EXPECT_NE(html.m_out.find("Outcome: applied, 2 of 2 steps\n"), std::string::npos)
      << "the terminal gets the text";
}

} // namespace
} // namespace replacetest

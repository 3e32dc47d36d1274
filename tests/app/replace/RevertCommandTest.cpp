#include "ReplaceTestSupport.h"

#include <chrono>

namespace replacetest {
namespace {

using RevertCommand = RpadminTest;

// One replacement to undo. The name becomes the end of the test's name, so it may hold only
// letters, digits and underscores, and must differ from the others.
struct RevertCase {
  const char* name;
  const char* replace;
};

// GoogleTest finds this by argument type and prints the case by its name, instead of as raw bytes.
void PrintTo(const RevertCase& c, std::ostream* os) {
  *os << c.name;
}

// A class of its own is needed because TEST_P takes its case from GetParam(), which the plain
// fixture does not have.
class RevertRestores : public RpadminTest, public testing::WithParamInterface<RevertCase> {};

// Replace, then revert from the report: the original bytes come back,
// whatever the replacement rewrote, retyped or created.
TEST_P(RevertRestores, TheOriginalFileByteForByte) {
  const Outcome replaced = Rpad(std::string(GetParam().replace) + " --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  ASSERT_NE(Sample(), m_original);
  WriteAll(m_dir / "report.json", replaced.m_out);

  const Outcome reverted = Rpad("revert sales.json --from report.json");
  ASSERT_EQ(reverted.m_status, 0) << reverted.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_NE(reverted.m_out.find("Saved to sales.json"), std::string::npos) << reverted.m_out;
}

INSTANTIATE_TEST_SUITE_P(
    , RevertRestores,
    testing::Values(RevertCase{"Table", "replace table sales.json --old Sales.dbo.ORDERS --new "
                                        "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                                        "AMOUNT=TOTAL_AMOUNT"},
                    // Creates a column definition, which the revert removes again
                    // (and adds type errors, saved all the same).
                    RevertCase{"ColumnCreatingADefinition",
                               "replace column sales.json --old Sales.dbo.ORDERS.STATUS --new "
                               "Sales.dbo.ORDERS.CUST_ID --allow-new-problems"},
                    RevertCase{"ColumnOfOneSource",
                               "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                               "Sales.dbo.ORDERS.DISCOUNT --source "
                               "'\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"'"}),
    [](const auto& param) { return std::string(param.param.name); });

// The replacement rewrites an expression kept as written (here for its
// comment) and keeps it so; its report's `before` is such text too, and the
// revert puts it back rather than calling the report bad.
TEST_F(RevertCommand, PutsBackAnExpressionKeptAsWritten) {
  const std::string plain = R"(\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" - )";
  std::string text = m_original;
  const size_t at = text.find(plain);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + plain.size() - 3, " /* gross */");
  WriteAll(m_dir / "sales.json", text);

  const Outcome replaced = Rpad("replace table sales.json --old Sales.dbo.ORDERS --new "
                                "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                                "AMOUNT=TOTAL_AMOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  ASSERT_NE(Sample().find(R"(\"TOTAL_AMOUNT\" /* gross */ - )"), std::string::npos);
  WriteAll(m_dir / "report.json", replaced.m_out);

  const Outcome reverted = Rpad("revert sales.json --from report.json");
  ASSERT_EQ(reverted.m_status, 0) << reverted.m_err;
  EXPECT_EQ(Sample(), text);
}

TEST_F(RevertCommand, DryRunWithDiffShowsTheWayBackAndSavesNothing) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                "Sales.dbo.ORDERS.DISCOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  const std::string after = Sample();
  const Outcome dry = Rpad("revert sales.json --from report.json --dry-run --diff");
  ASSERT_EQ(dry.m_status, 0) << dry.m_err;
  EXPECT_EQ(dry.m_out.rfind("--- sales.json\n+++ sales.json\n@@ ", 0), 0u) << dry.m_out;
  EXPECT_NE(dry.m_out.find("\n+                {\"column\": \"Amount\", \"expr\": "
                           "\"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\"\""),
            std::string::npos)
      << dry.m_out;
  EXPECT_NE(dry.m_out.find("Dry run: nothing saved\n"), std::string::npos) << dry.m_out;
  EXPECT_EQ(Sample(), after);
}

// A revert that saves over a file it may copy from (one written a while
// ago) prints the diff of what it saved: the diff is made before the save
// replaces the file the diff reads.
TEST_F(RevertCommand, SavingRunWithDiffShowsWhatItSaved) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                "Sales.dbo.ORDERS.DISCOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  const std::string after = Sample();
  const std::string dryDiff = Rpad("revert sales.json --from report.json --dry-run --diff").m_out;
  fs::last_write_time(m_dir / "sales.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  const Outcome saved = Rpad("revert sales.json --from report.json --diff");
  ASSERT_EQ(saved.m_status, 0) << saved.m_err;
  EXPECT_EQ(Sample(), m_original);
  const std::string diff = saved.m_out.substr(0, saved.m_out.find("Reverted source"));
  EXPECT_EQ(diff, dryDiff.substr(0, dryDiff.find("Reverted source")));
  EXPECT_NE(diff.find("\n+                {\"column\": \"Amount\""), std::string::npos) << diff;
}

TEST_F(RevertCommand, RefusesWhenASourceChangedSinceAndSavesNothing) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                "Sales.dbo.ORDERS.DISCOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  // Someone edits one of the rewritten sources' filter afterwards.
  const std::string edited = EditOrdersFilter();

  const Outcome reverted = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(reverted.m_status, 1);
  EXPECT_NE(reverted.m_err.find("changed since the replacement"), std::string::npos)
      << reverted.m_err;
  EXPECT_NE(reverted.m_err.find("\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\": the "
                                "filter is now"),
            std::string::npos)
      << reverted.m_err;
  // Nothing at all was put back, not even the sources that did not change.
  EXPECT_EQ(Sample(), edited);
  EXPECT_EQ(Files(), (std::vector<std::string>{"report.json", "sales.json"}));
}

// A file's expressions name physical objects only. A report whose `before`
// names a logical column instead (one edited by hand) is refused as a bad
// report, even with --allow-new-problems: put back, it would be saved into a
// file that no longer loads.
TEST_F(RevertCommand, RefusesABeforeNamingALogicalObject) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                "Sales.dbo.ORDERS.DISCOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  std::string report = replaced.m_out;
  const std::string before = R"("before": "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"")";
  const size_t at = report.find(before);
  ASSERT_NE(at, std::string::npos) << report.substr(0, 2000);
  report.replace(at, before.size(), R"("before": "\"Sales Analysis\".\"Orders\".\"Amount\"")");
  WriteAll(m_dir / "report.json", report);
  const std::string after = Sample();

  const Outcome reverted = Rpad("revert sales.json --from report.json --allow-new-problems");
  EXPECT_EQ(reverted.m_status, 2) << reverted.m_err;
  EXPECT_NE(
      reverted.m_err.find(
          "cannot put back what it was: unknown object \"Sales Analysis\".\"Orders\".\"Amount\""),
      std::string::npos)
      << reverted.m_err;
  EXPECT_EQ(Sample(), after);
  EXPECT_EQ(Rpad("check sales.json --no-rules").m_status, 0);
}

// A database, schema and tables named as the business model, a logical
// table, one of its sources, a mapped logical column and a column whose
// data type the replacement changes: revert finds each logical object by
// its name all the same, and puts the model back as it was.
TEST_F(RevertCommand, PutsBackWherePhysicalNamesEqualLogicalOnes) {
  std::string sample = Sample();
  const std::string physical = "\"physical\": [";
  const size_t at = sample.find(physical);
  ASSERT_NE(at, std::string::npos);
  sample.insert(at + physical.size(),
                R"(
    {"database": "Sales Analysis", "schemas": [{"schema": "Orders", "tables": [
      {"table": "ORDERS", "columns": []}, {"table": "Order ID", "columns": []},
      {"table": "Net Amount", "columns": []}]}]},)");
  WriteAll(m_dir / "sales.json", sample);
  WriteAll(m_dir / "before.json", sample);
  const Outcome replaced = Rpad("replace table sales.json --old Sales.dbo.ORDERS --new "
                                "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                                "AMOUNT=TOTAL_AMOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  const Outcome reverted = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(reverted.m_status, 0) << reverted.m_err;
  const Outcome diff = Rpad("diff before.json sales.json --exit-code");
  EXPECT_EQ(diff.m_status, 0) << diff.m_out;
}

// The JSON report of a revert names what it put back, by the replacement's
// report, with the one shape of a name: a string and its parts.
TEST_F(RevertCommand, JsonReportTellsWhatWasPutBack) {
  Outcome replaced;
  const Json replacement = RpadJson("replace column sales.json --old Sales.dbo.ORDERS.STATUS "
                                    "--new Sales.dbo.ORDERS.CUST_ID --allow-new-problems",
                                    replaced);
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);

  const Outcome reverted = Rpad("revert sales.json --from report.json --report json");
  ASSERT_EQ(reverted.m_status, 0) << reverted.m_err;
  EXPECT_EQ(Sample(), m_original);
  const Json json = Json::Parse(reverted.m_out);
  EXPECT_EQ(json["command"].m_string, "revert");
  EXPECT_EQ(json["report"].m_string, "report.json");
  EXPECT_EQ(json["outcome"].m_string, "reverted");
  EXPECT_TRUE(json["reason"].IsNull());
  EXPECT_EQ(json["conflicts"].Size(), 0u);
  const Json& rewritten = replacement["rewritten"];
  ASSERT_GT(rewritten.Size(), 1u);
  ASSERT_EQ(json["sources"].Size(), rewritten.Size());
  ASSERT_EQ(json["sourcesParts"].Size(), rewritten.Size());
  for (size_t i = 0; i < rewritten.Size(); ++i) {
    EXPECT_EQ(json["sources"][i].m_string, rewritten[i]["source"].m_string);
    EXPECT_EQ(json["sourcesParts"][i].Strings(), rewritten[i]["sourceParts"].Strings());
  }
  // Types come back to what they were; the created definition goes instead.
  const Json& types = json["dataTypes"];
  ASSERT_EQ(types.Size(), 2u);
  EXPECT_EQ(types[0]["columnParts"].Strings(),
            (std::vector<std::string>{"Sales Analysis", "Orders", "Net Amount"}));
  EXPECT_EQ(types[0]["type"].m_string, "DECIMAL(12,2)");
  EXPECT_EQ(json["definitionsRemoved"].Strings(), replacement["definitionsCreated"].Strings());
  ASSERT_EQ(json["definitionsRemovedParts"].Size(), 1u);
  EXPECT_EQ(json["definitionsRemovedParts"][0].Strings(),
            (std::vector<std::string>{"Sales Analysis", "Order Lines", "Order Status"}));
  EXPECT_TRUE(json["save"]["saved"].m_bool);
  EXPECT_EQ(json["save"]["path"].m_string, "sales.json");
  EXPECT_EQ(json["exitStatus"].m_number, 0);
}

// A refusal is a JSON report too: nothing put back, each difference listed,
// nothing saved. A revert's own report is no replacement to revert.
TEST_F(RevertCommand, JsonReportOfARefusalNamesEachDifference) {
  const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                "Sales.dbo.ORDERS.DISCOUNT --report json");
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  WriteAll(m_dir / "report.json", replaced.m_out);
  // Every rewritten source differs now, and the file is neither the one the
  // replacement left nor the one before it.
  WriteAll(m_dir / "sales.json", m_original + "\n");

  const Outcome reverted = Rpad("revert sales.json --from report.json --report json");
  EXPECT_EQ(reverted.m_status, 1) << reverted.m_err;
  EXPECT_TRUE(Sample() == m_original + "\n");
  const Json json = Json::Parse(reverted.m_out);
  EXPECT_EQ(json["outcome"].m_string, "refused");
  EXPECT_NE(json["reason"].m_string.find("sales.json changed since the replacement"),
            std::string::npos);
  const Json replacement = Json::Parse(replaced.m_out);
  EXPECT_GE(json["conflicts"].Size(), replacement["rewritten"].Size() + 1);
  EXPECT_EQ(json["conflicts"][0].m_string.rfind("its SHA-256 is ", 0), 0u);
  EXPECT_EQ(
      json["conflicts"][1].m_string.rfind(replacement["rewritten"][0]["source"].m_string + ": ", 0),
      0u);
  EXPECT_EQ(json["sources"].Size(), 0u);
  EXPECT_EQ(json["dataTypes"].Size(), 0u);
  EXPECT_FALSE(json["save"]["saved"].m_bool);
  EXPECT_EQ(json["exitStatus"].m_number, 1);

  WriteAll(m_dir / "revert.json", reverted.m_out);
  const Outcome again = Rpad("revert sales.json --from revert.json");
  EXPECT_EQ(again.m_status, 2);
  EXPECT_NE(again.m_err.find("revert.json:3:14: a report of rpadmin revert"), std::string::npos)
      << again.m_err;
}

TEST_F(RevertCommand, TurnsAwayReportsWithNothingToRevert) {
  // A dry run saved nothing; a refused run changed nothing.
  for (const char* options : {" --dry-run", " --source Nothing.Here.At"}) {
    SCOPED_TRACE(options);
    const Outcome replaced = Rpad("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                                  "Sales.dbo.ORDERS.DISCOUNT --report json" +
                                  std::string(options));
    WriteAll(m_dir / "report.json", replaced.m_out);
    const Outcome reverted = Rpad("revert sales.json --from report.json");
    EXPECT_EQ(reverted.m_status, 1) << reverted.m_err;
    EXPECT_NE(reverted.m_err.find("nothing to revert"), std::string::npos) << reverted.m_err;
    EXPECT_EQ(Sample(), m_original);
    const Outcome json = Rpad("revert sales.json --from report.json --report json");
    EXPECT_EQ(json.m_status, 1);
    const Json refusal = Json::Parse(json.m_out);
    EXPECT_EQ(refusal["outcome"].m_string, "refused");
    EXPECT_NE(refusal["reason"].m_string.find("so there is nothing to revert"), std::string::npos);
    EXPECT_EQ(refusal["exitStatus"].m_number, 1);
  }
  WriteAll(m_dir / "report.json", "{\"rewritten\": []}");
  const Outcome bad = Rpad("revert sales.json --from report.json");
  EXPECT_EQ(bad.m_status, 2);
  EXPECT_NE(bad.m_err.find("report.json:1:1: no reportVersion"), std::string::npos) << bad.m_err;
  EXPECT_EQ(Rpad("revert sales.json").m_status, 2);
}

} // namespace
} // namespace replacetest

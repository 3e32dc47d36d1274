// What a replacement does to the repository rules' problems, and what still
// uses the old object: the built rpadmin on the sample.

#include "ReplaceTestSupport.h"

namespace replacetest {
namespace {

using Problems = RpadminTest;

// Three tests share this replacement. It gives Amount a new column-types-conflict error, so a run
// without --allow-new-problems ends with status 1 and saves nothing.
const char* const kToVarchar = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT "
                               "--new Sales.dbo.ORDERS_V2.Status";

// The rule ids and objects of a report's problem list.
std::vector<std::string> Listed(const Json& list) {
  std::vector<std::string> out;
  // Each problem becomes one string, rule then object, in report order. Comparing the whole vector
  // therefore fails on an extra, missing or reordered problem, but ignores severity and message
  // text.
  for (const Json& p : list.m_items)
    out.push_back(p["rule"].m_string + " " + p["object"].m_string);
  return out;
}

TEST_F(Problems, ANewErrorHoldsTheChangeBackAndLeavesTheFile) {
  Outcome run;
  // With -o there are two files the run could write, so both are checked below: the sample must be
  // unchanged and out.json must not exist. The report is still read although the status is 1.
  const Json report = RpadJson(std::string(kToVarchar) + " -o out.json", run);
  EXPECT_EQ(run.m_status, 1) << run.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_FALSE(fs::exists(m_dir / "out.json"));
  EXPECT_FALSE(report["save"]["saved"].m_bool);
  EXPECT_NE(report["heldBack"].m_string.find("adds 1 error"), std::string::npos);
  EXPECT_EQ(
      Listed(report["problems"]["new"]),
      std::vector<std::string>{"column-types-conflict \"Sales Analysis\".\"Orders\".\"Amount\""});
  // The reason must also reach the error stream, because someone not reading the JSON sees only
  // that.
  EXPECT_NE(run.m_err.find("nothing saved"), std::string::npos) << run.m_err;
  EXPECT_NE(run.m_err.find("new error column-types-conflict"), std::string::npos) << run.m_err;
}

TEST_F(Problems, AllowedNewProblemsAreSavedAndToldNewFixedAndKept) {
  Outcome run;
  const Json report = RpadJson(std::string(kToVarchar) + " --allow-new-problems", run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_TRUE(report["save"]["saved"].m_bool);
  // No -o is given here, so the save goes over the sample itself.
  EXPECT_NE(Sample(), m_original);
  // The three lists compare the problems before and after the change: new is only after, fixed is
  // only before, kept is in both.
  const Json& problems = report["problems"];
  EXPECT_EQ(
      Listed(problems["new"]),
      std::vector<std::string>{"column-types-conflict \"Sales Analysis\".\"Orders\".\"Amount\""});
  // Deriving the table's types again fixes the stale type of Net Amount.
  EXPECT_EQ(
      Listed(problems["fixed"]),
      std::vector<std::string>{"column-type-stale \"Sales Analysis\".\"Orders\".\"Net Amount\""});
  // The sample's own disagreement was there before: kept, not new.
  EXPECT_EQ(Listed(problems["kept"]),
            std::vector<std::string>{
                "column-types-disagree \"Sales Analysis\".\"Orders\".\"Order Status\""});
  // The file saved holds the problem, and check says so.
  const Outcome check = Rpad("check sales.json --fail-on error");
  // The allowance belonged to the replace run alone. A later check with --fail-on error still ends
  // with status 1 on the same conflict.
  EXPECT_EQ(check.m_status, 1);
  EXPECT_NE(check.m_out.find("error column-types-conflict"), std::string::npos) << check.m_out;
}

TEST_F(Problems, FailOnWarningHoldsBackANewWarning) {
  // TOTAL_AMOUNT is DECIMAL(14,2): Amount's sources then disagree in
  // precision, a warning.
  const std::string replace = "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                              "Sales.dbo.ORDERS_V2.TOTAL_AMOUNT";
  // A new warning alone does not fail a run by default. The dry run also leaves the sample as it
  // was, so the strict run below starts from the same file.
  Outcome plain;
  const Json saved = RpadJson(replace + " --dry-run", plain);
  EXPECT_EQ(plain.m_status, 0) << plain.m_err;
  EXPECT_EQ(
      Listed(saved["problems"]["new"]),
      std::vector<std::string>{"column-types-disagree \"Sales Analysis\".\"Orders\".\"Amount\""});
  // This run has no --dry-run, so only the held-back warning explains the unchanged sample.
  const Outcome strict = Rpad(replace + " --fail-on warning");
  EXPECT_EQ(strict.m_status, 1) << strict.m_err;
  EXPECT_EQ(Sample(), m_original);
}

TEST_F(Problems, RequireCompleteRefusesATableReplacementThatLeavesASource) {
  // The pairs map columns whose names differ between the two tables. Allowing new problems leaves
  // --require-complete as the reason for the refusal.
  const std::string replace = "replace table sales.json --old Sales.dbo.ORDERS --new "
                              "Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --pair "
                              "AMOUNT=TOTAL_AMOUNT --allow-new-problems";
  const Outcome complete = Rpad(replace + " --require-complete");
  EXPECT_EQ(complete.m_status, 1) << complete.m_err;
  EXPECT_EQ(Sample(), m_original);
  EXPECT_NE(complete.m_err.find("--require-complete: 4 of 5 sources re-pointed; 1 still uses "
                                "\"Sales\".\"dbo\".\"ORDERS\""),
            std::string::npos)
      << complete.m_err;

  // Without --require-complete the same partial replacement is accepted: of 5 sources, 4 are
  // re-pointed and 1 remains.
  Outcome run;
  const Json report = RpadJson(replace + " --dry-run", run);
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(report["usedBefore"].m_number, 5);
  EXPECT_EQ(report["repointed"].m_number, 4);
  // This must stop the test on a mismatch, since the next line indexes the first element.
  ASSERT_EQ(report["remaining"].Size(), 1u);
  const Json& left = report["remaining"][0];
  EXPECT_EQ(left["source"].m_string, "\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\"");
  EXPECT_EQ(left["reason"].m_string, "joins would break");
  // These are the two tables that would no longer be joined if this source moved to ORDERS_V2.
  EXPECT_EQ(left["tables"].Strings(),
            (std::vector<std::string>{"\"Sales\".\"dbo\".\"ORDERS_V2\"",
                                      "\"Sales\".\"dbo\".\"ORDER_LINES\""}));

  // On a terminal: one table of what is left, and the count on the last line.
  const Outcome text = Rpad(replace + " --dry-run");
  EXPECT_NE(text.m_out.find("Still using \"Sales\".\"dbo\".\"ORDERS\":\n  source "),
            std::string::npos)
      << text.m_out;
  EXPECT_NE(text.m_out.find("\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\"  its joins would "
                            "break: \"Sales\".\"dbo\".\"ORDERS_V2\" and "
                            "\"Sales\".\"dbo\".\"ORDER_LINES\" would not form one chain of joins"),
            std::string::npos)
      << text.m_out;
  const std::string last = "4 of 5 sources re-pointed; 1 still uses \"Sales\".\"dbo\".\"ORDERS\"\n";
  // The sizes are unsigned, so output shorter than the expected line would wrap the subtraction
  // below and make substr throw.
  ASSERT_GE(text.m_out.size(), last.size());
  EXPECT_EQ(text.m_out.substr(text.m_out.size() - last.size()), last) << text.m_out;
}

TEST_F(Problems, ASourceLeftUnchosenIsToldSo) {
  Outcome run;
  // Only one source is named, and both columns are in the same table, so the others remain by
  // choice and not because of joins.
  const Json report = RpadJson(
      "replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
      "Sales.dbo.ORDERS.DISCOUNT --source '\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"' "
      "--dry-run",
      run);
  EXPECT_EQ(run.m_status, 0) << run.m_err;
  std::vector<std::string> reasons;
  for (const Json& left : report["remaining"].m_items)
    reasons.push_back(left["source"].m_string + ": " + left["reason"].m_string);
  EXPECT_EQ(reasons,
            (std::vector<std::string>{"\"Sales Analysis\".\"Orders\".\"ORDERS\": not chosen",
                                      "\"Sales Analysis\".\"Orders\".\"ORDERS_COMPLETED\": not "
                                      "chosen",
                                      "\"Sales Analysis\".\"Sales By Store\".\"ORDERS_BY_STORE\": "
                                      "not chosen"}));
  // AMOUNT has four sources in the sample: one re-pointed here and the three listed above.
  EXPECT_EQ(report["repointed"].m_number, 1);
}

TEST_F(Problems, RevertOfAReplacementFixesWhatItAdded) {
  Outcome replaced;
  RpadJson(std::string(kToVarchar) + " --allow-new-problems", replaced);
  ASSERT_EQ(replaced.m_status, 0) << replaced.m_err;
  // Revert works from the replacement's own JSON report, so the raw output is stored and the
  // parsed result of RpadJson is ignored.
  WriteAll(m_dir / "report.json", replaced.m_out);
  // No --allow-new-problems is needed, because the problem that comes back is only a warning.
  const Outcome reverted = Rpad("revert sales.json --from report.json --report json");
  ASSERT_EQ(reverted.m_status, 0) << reverted.m_err;
  const Json revert = Json::Parse(reverted.m_out);
  EXPECT_EQ(
      Listed(revert["problems"]["fixed"]),
      std::vector<std::string>{"column-types-conflict \"Sales Analysis\".\"Orders\".\"Amount\""});
  // Putting back the stale type brings its warning back: new, but a warning.
  EXPECT_EQ(
      Listed(revert["problems"]["new"]),
      std::vector<std::string>{"column-type-stale \"Sales Analysis\".\"Orders\".\"Net Amount\""});
  // Clearing the error is not enough: the sample must equal its state before the replacement.
  EXPECT_EQ(Sample(), m_original);
}

} // namespace
} // namespace replacetest

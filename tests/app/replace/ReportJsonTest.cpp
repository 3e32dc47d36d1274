/*
 * Runs rpadmin replacements on the scratch copy of the sample repository and checks what the
 * reports say, field by field. Three tests parse the JSON report, and the last looks for the same
 * facts in the plain text one. Each test starts from its own fixture directory, so a replacement
 * saved by one is not seen by another. The first test really saves and then compares the file with
 * the report; the others are dry runs, which report a full replacement but save nothing.
 */
#include "ReplaceTestSupport.h"

namespace replacetest {
namespace {

using ReportJson = RpadminTest;

// Names are spelled as reports print them, with each part in double quotes and dots between, so a
// column is made by appending one more quoted part. The three-part names are physical tables and
// the two-part ones logical tables: kOrders is the table ORDERS in the database, while
// kOrdersTable is the logical table Orders.
const std::string kOrders = "\"Sales\".\"dbo\".\"ORDERS\"";
const std::string kV2 = "\"Sales\".\"dbo\".\"ORDERS_V2\"";
const std::string kStores = "\"Sales\".\"dbo\".\"STORES\"";
const std::string kDates = "\"Sales\".\"dbo\".\"DATES\"";
const std::string kByStore = "\"Sales Analysis\".\"Sales By Store\"";
const std::string kLines = "\"Sales Analysis\".\"Order Lines\"";
const std::string kOrdersTable = "\"Sales Analysis\".\"Orders\"";

TEST_F(ReportJson, TableReplacementReportsEveryField) {
  Outcome run;
  // The source name has spaces and double quotes of its own, so single quotes keep it together as
  // one argument.
  Json r = RpadJson("replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                    "--pair AMOUNT=TOTAL_AMOUNT --source "
                    "'\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE' --backup",
                    run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_EQ(r["command"].m_string, "replace");
  EXPECT_EQ(r["file"].m_string, "sales.json");
  EXPECT_EQ(r["outcome"].m_string, "applied");
  EXPECT_TRUE(r["refusedBy"].IsNull());
  EXPECT_TRUE(r["reason"].IsNull());
  EXPECT_FALSE(r["dryRun"].m_bool);
  EXPECT_EQ(r["mode"].m_string, "table");
  EXPECT_EQ(r["replace"].m_string, kOrders);
  EXPECT_EQ(r["replaceWith"].m_string, kV2);

  const Json& sources = r["sources"];
  // Containing and broken keep the repository's order; available is sorted
  // by qualified name (a space sorts before a letter).
  EXPECT_EQ(sources["containing"].Strings(),
            (std::vector<std::string>{
                kOrdersTable + ".\"ORDERS\"", kOrdersTable + ".\"ORDERS_COMPLETED\"",
                kOrdersTable + ".\"ORDERS_SHIPPED\"", kLines + ".\"ORDER_LINES\"",
                kByStore + ".\"ORDERS_BY_STORE\""}));
  EXPECT_EQ(sources["available"].Strings(),
            (std::vector<std::string>{
                kOrdersTable + ".\"ORDERS\"", kOrdersTable + ".\"ORDERS_COMPLETED\"",
                kOrdersTable + ".\"ORDERS_SHIPPED\"", kByStore + ".\"ORDERS_BY_STORE\""}));
  // The five containing sources split into four available ones and this one, whose chain is
  // broken.
  EXPECT_EQ(sources["brokenChain"].Strings(),
            std::vector<std::string>{kLines + ".\"ORDER_LINES\""});
  EXPECT_EQ(sources["chosen"].Strings(),
            std::vector<std::string>{kByStore + ".\"ORDERS_BY_STORE\""});

  // Only AMOUNT was paired on the command line. STATUS is paired with Status without being asked
  // for, as the names differ only in case, and it comes first. The size is asserted because the
  // lines below index into the array.
  ASSERT_EQ(r["pairs"].Size(), 2u);
  EXPECT_EQ(r["pairs"][0]["old"].m_string, kOrders + ".\"STATUS\"");
  EXPECT_EQ(r["pairs"][0]["new"].m_string, kV2 + ".\"Status\"");
  EXPECT_EQ(r["pairs"][1]["old"].m_string, kOrders + ".\"AMOUNT\"");
  EXPECT_EQ(r["pairs"][1]["new"].m_string, kV2 + ".\"TOTAL_AMOUNT\"");
  // The pieces are searched for one at a time, so neither their order nor the layout between them
  // is fixed here. The literals are wrapped in std::string because a braced list in a range-for
  // needs elements of a single type.
  for (const std::string& line :
       {kOrders, kV2, std::string("STATUS -> Status"), std::string("AMOUNT -> TOTAL_AMOUNT"),
        kByStore + ".\"ORDERS_BY_STORE\""})
    EXPECT_NE(r["finishText"].m_string.find(line), std::string::npos) << line;

  ASSERT_EQ(r["rewritten"].Size(), 1u);
  const Json& s = r["rewritten"][0];
  EXPECT_EQ(s["source"].m_string, kByStore + ".\"ORDERS_BY_STORE\"");
  // A rewritten source lists its unchanged mappings too: Store Name reads from STORES, so its
  // before and after are equal, while Amount moves to the new table.
  ASSERT_EQ(s["mappings"].Size(), 4u);
  EXPECT_EQ(s["mappings"][0]["column"].m_string, kByStore + ".\"Store Name\"");
  EXPECT_EQ(s["mappings"][0]["before"].m_string, kStores + ".\"STORE_NAME\"");
  EXPECT_EQ(s["mappings"][0]["after"].m_string, kStores + ".\"STORE_NAME\"");
  EXPECT_EQ(s["mappings"][2]["column"].m_string, kByStore + ".\"Amount\"");
  EXPECT_EQ(s["mappings"][2]["before"].m_string, kOrders + ".\"AMOUNT\"");
  EXPECT_EQ(s["mappings"][2]["after"].m_string, kV2 + ".\"TOTAL_AMOUNT\"");
  EXPECT_EQ(s["filter"]["before"].m_string, kOrders + ".\"STATUS\" <> 'CANCELLED'");
  EXPECT_EQ(s["filter"]["after"].m_string, kV2 + ".\"Status\" <> 'CANCELLED'");
  // The old table leaves the front of the list and the new one joins at the end, so ORDERS,
  // STORES, DATES becomes STORES, DATES, ORDERS_V2.
  EXPECT_EQ(s["tables"]["before"].Strings(), (std::vector<std::string>{kOrders, kStores, kDates}));
  EXPECT_EQ(s["tables"]["after"].Strings(), (std::vector<std::string>{kStores, kDates, kV2}));

  ASSERT_EQ(r["dataTypes"].Size(), 1u);
  EXPECT_EQ(r["dataTypes"][0]["column"].m_string, kByStore + ".\"Amount\"");
  EXPECT_EQ(r["dataTypes"][0]["before"].m_string, "DECIMAL(12,2)");
  EXPECT_EQ(r["dataTypes"][0]["after"].m_string, "DECIMAL(14,2)");
  EXPECT_EQ(r["definitionsCreated"].Size(), 0u);
  EXPECT_EQ(r["messages"].Size(), 0u);
  EXPECT_EQ(r["beeps"].Size(), 0u);

  EXPECT_TRUE(r["save"]["saved"].m_bool);
  EXPECT_EQ(r["save"]["path"].m_string, "sales.json");
  EXPECT_EQ(r["save"]["backup"].m_string, "sales.json.bak");
  EXPECT_TRUE(r["save"]["error"].IsNull());
  EXPECT_EQ(r["exitStatus"].m_number, 0);
  // The checks so far trust the report's own account; this one loads the saved file and holds it
  // against the report.
  ExpectFileMatchesReport(m_dir / "sales.json", r);
}

TEST_F(ReportJson, ColumnReplacementReportsCreatedDefinitionsAndMessages) {
  Outcome run;
  Json r = RpadJson("replace column sales.json --old Sales.dbo.ORDERS.STATUS --new "
                    "Sales.dbo.ORDERS.CUST_ID --source '\"Sales Analysis\".\"Order Lines\"."
                    "ORDER_LINES' --dry-run",
                    run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  EXPECT_TRUE(r["dryRun"].m_bool);
  EXPECT_EQ(r["mode"].m_string, "column");
  // In column mode the one pair is the two columns.
  ASSERT_EQ(r["pairs"].Size(), 1u);
  EXPECT_EQ(r["pairs"][0]["old"].m_string, kOrders + ".\"STATUS\"");
  EXPECT_EQ(r["pairs"][0]["new"].m_string, kOrders + ".\"CUST_ID\"");
  // The table stays: the new column is in the same table.
  ASSERT_EQ(r["rewritten"].Size(), 1u);
  EXPECT_EQ(r["rewritten"][0]["tables"]["after"].Strings(),
            (std::vector<std::string>{"\"Sales\".\"dbo\".\"ORDER_LINES\"", kOrders}));
  // Order Status had no definition; the apply step made one and typed it.
  EXPECT_EQ(r["definitionsCreated"].Strings(),
            std::vector<std::string>{kLines + ".\"Order Status\""});
  // The changed column is looked up by name because other data types may change as well. The flag
  // makes the test fail if the column is absent, which the loop alone would let pass.
  bool typed = false;
  for (const Json& change : r["dataTypes"].m_items)
    if (change["column"].m_string == kLines + ".\"Order Status\"") {
      typed = true;
      EXPECT_TRUE(change["before"].IsNull());
      EXPECT_EQ(change["after"].m_string, "INTEGER");
    }
  EXPECT_TRUE(typed);
  // The dry run still reports the definition and type above, because the replacement is worked out
  // in full and only the save is left out.
  EXPECT_FALSE(r["save"]["saved"].m_bool);
  EXPECT_TRUE(r["save"]["path"].IsNull());
}

TEST_F(ReportJson, ApplyMessagesCarryTheirPhase) {
  Outcome run;
  Json r = RpadJson("replace column sales.json --old Sales.dbo.ORDERS.AMOUNT --new "
                    "Sales.dbo.ORDERS.DISCOUNT --dry-run",
                    run);
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  ASSERT_EQ(r["messages"].Size(), 1u);
  const Json& m = r["messages"][0];
  EXPECT_EQ(m["phase"].m_string, "apply");
  EXPECT_EQ(m["kind"].m_string, "message box");
  EXPECT_EQ(m["icon"].m_string, "warning");
  // The warning names a logical column, Order Status, although the command named only the physical
  // columns AMOUNT and DISCOUNT.
  EXPECT_NE(m["text"].m_string.find(kOrdersTable + ".\"Order Status\""), std::string::npos);
}

TEST_F(ReportJson, TextReportTellsTheSameStory) {
  Outcome run = Rpad("replace table sales.json --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 "
                     "--pair AMOUNT=TOTAL_AMOUNT --source "
                     "'\"Sales Analysis\".\"Sales By Store\".ORDERS_BY_STORE' --dry-run");
  ASSERT_EQ(run.m_status, 0) << run.m_err;
  // Each expected piece ends in a newline, and those with leading spaces pin the indentation too,
  // but the order of the lines is not checked.
  for (const std::string& line :
       {"Replace table " + kOrders + " by " + kV2 + "\n",
        std::string("Outcome: applied (dry run, nothing saved)\n"),
        "  " + kOrders + ".\"AMOUNT\" -> " + kV2 + ".\"TOTAL_AMOUNT\"\n",
        "Rewritten source " + kByStore + ".\"ORDERS_BY_STORE\"\n",
        "    before: " + kOrders + ".\"STATUS\" <> 'CANCELLED'\n",
        "    after:  " + kStores + ", " + kDates + ", " + kV2 + "\n",
        "Data type of " + kByStore + ".\"Amount\": DECIMAL(12,2) -> DECIMAL(14,2)\n",
        std::string("Dry run: nothing saved\n")})
    EXPECT_NE(run.m_out.find(line), std::string::npos) << line << "in\n" << run.m_out;
}

} // namespace
} // namespace replacetest

/*
 * Tests the comparison of two repository models by editing the text of a canonical fixture,
 * parsing both texts and checking the differences reported. Load and Edited prepare the two sides,
 * CompareModels yields a ModelDiff, and Lines flattens that into readable strings, so that
 * expectations are plain lists. A table of edits drives the parameterised test, which also
 * compares in the opposite direction; separate tests cover a reordered layout, an empty repository
 * and a large one. Edits work on raw text and so depend on the exact spacing of the fixture.
 */
#include "host/diff/ModelDiff.h"

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::unique_ptr<ACRepository> Load(std::string_view text) {
  return RepositoryFile::Parse(text, "fixture.json");
}

// `text` with `from` replaced by `to` once; a `from` it lacks fails the test.
std::string Edited(std::string text, std::string_view from, std::string_view to) {
  // Only the first occurrence is replaced, so the text passed must be long enough to single out
  // its place. In the large model, the INTEGER column A changed this way is that of D0.s0.T0.
  const size_t at = text.find(from);
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void.
  EXPECT_NE(at, std::string::npos) << "the fixture has no " << from;
  // With npos, replace would throw std::out_of_range; the text goes back unedited instead and the
  // test is already marked failed.
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

// Joins the parts with dots and no quoting: {"Sales", "dbo", "ORDERS"} gives Sales.dbo.ORDERS.
// This is for reading only, as a part that holds a dot looks like two parts.
std::string Plain(const DiffName& name) {
  std::string out;
  for (const std::string& part : name)
    out += (out.empty() ? "" : ".") + part;
  return out;
}

// An absent text prints as (none), so it cannot be mistaken for one that is present but empty.
std::string Value(const DiffText& text) {
  return text.m_present ? text.m_text : "(none)";
}

// One line per difference, in the diff's order.
std::vector<std::string> Lines(const ModelDiff& diff) {
  std::vector<std::string> out;
  // Starting from a std::string makes the whole expression string concatenation. The target and
  // the detail appear only when set: CITY with the detail "column VARCHAR(20)" prints as "+ column
  // Sales.dbo.CUSTOMERS.CITY (column VARCHAR(20))".
  auto object = [](char sign, const DiffObject& o) {
    return std::string(1, sign) + " " + DiffKindName(o.m_kind) + " " + Plain(o.m_name) +
           (o.m_to.empty() ? "" : " -> " + Plain(o.m_to)) +
           (o.m_detail.empty() ? "" : " (" + o.m_detail + ")");
  };
  // The sections come out in a fixed order: added, removed, changed, sources, data types. An
  // expected list must follow it, which is why a rename lists its "+" line before its "-" line.
  for (const DiffObject& o : diff.m_added)
    out.push_back(object('+', o));
  for (const DiffObject& o : diff.m_removed)
    out.push_back(object('-', o));
  // A change of two fields gives two lines, each repeating the kind and the name.
  for (const DiffChange& c : diff.m_changed)
    for (const DiffField& f : c.m_fields)
      out.push_back("~ " + std::string(DiffKindName(c.m_kind)) + " " + Plain(c.m_name) + ": " +
                    f.m_field + " " + f.m_before + " -> " + f.m_after);
  for (const DiffSource& s : diff.m_sources) {
    std::string line = "~ source " + Plain(s.m_source) + ":";
    // Mappings equal on both sides are left out, so an expectation names just the changed ones.
    for (const DiffMapping& m : s.m_mappings)
      if (m.m_before != m.m_after)
        line += " " + Plain(m.m_column) + " " + Value(m.m_before) + " -> " + Value(m.m_after) + ";";
    if (s.m_filterBefore != s.m_filterAfter)
      line += " filter " + s.m_filterBefore + " -> " + s.m_filterAfter + ";";
    // Tables print by the last part of their name to keep the line short. The whole list appears
    // on both sides, even when a single table was added.
    if (s.m_tablesBefore != s.m_tablesAfter) {
      std::string before, after;
      for (const DiffName& t : s.m_tablesBefore)
        before += (before.empty() ? "" : ",") + t.back();
      for (const DiffName& t : s.m_tablesAfter)
        after += (after.empty() ? "" : ",") + t.back();
      line += " tables " + before + " -> " + after + ";";
    }
    // Pushed even when nothing was appended, so a source reported without a real change shows up
    // as a bare line and fails the test.
    out.push_back(line);
  }
  for (const DiffDataType& d : diff.m_dataTypes)
    out.push_back("~ logical column " + Plain(d.m_column) + ": " + Value(d.m_before) + " -> " +
                  Value(d.m_after));
  return out;
}

// One row of the edit table: the text to find, its replacement and the lines expected, in the
// order Lines gives them. The name becomes part of the test name, so it must be unique and made of
// letters and digits.
struct Edit {
  const char* m_name;
  std::string_view m_from;
  std::string_view m_to;
  std::vector<std::string> m_expected;
};

class ModelDiffEdit : public testing::TestWithParam<Edit> {};

// The anchors below are matched literally, so their line breaks and indentation count as much as
// their words.
constexpr std::string_view kEmptyTable = R"x({
              "table": "EMPTY")x";
// The x delimiter is needed because the text itself holds a bracket followed by a quote, as in
// VARCHAR(50)", which would end a plain raw string. Backslashes stay as JSON escapes, so the
// column is called NAME "full".
constexpr std::string_view kCustomersColumns =
    R"x({"column": "CUST_ID", "type": "INTEGER"},
                {"column": "NAME \"full\"", "type": "VARCHAR(50)"})x";
// Holds the whole array, so that an edit can empty, extend, reverse or repeat its single join.
constexpr std::string_view kJoins =
    R"x("joins": [
    {"from": ["Sales", "dbo", "ORDERS", "CUST_ID"], "to": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"]}
  ])x";
constexpr std::string_view kModels = R"x("models": [
    {
      "model": "Sales",)x";
constexpr std::string_view kEmptySource = R"x({
              "source": "EMPTY",
              "tables": [],
              "mappings": []
            })x";

// Each edit of the canonical fixture and what the comparison of the two
// models must say of it, no more.
const Edit kEdits[] = {
    {"TableAdded",
     kEmptyTable,
     R"x({"table": "NEW", "kind": "view", "columns": [{"column": "X", "type": "INTEGER"}]},
            {
              "table": "EMPTY")x",
     {"+ table Sales.dbo.NEW (view)"}},
    {"TableRemoved",
     R"x(,
            {
              "table": "EMPTY", "kind": "select",
              "columns": []
            })x",
     "",
     {"- table Sales.dbo.EMPTY (select)"}},
    {"TableRenamed",
     R"x("table": "Café")x",
     R"x("table": "Cafe")x",
     {"+ table Sales.dbo.Cafe (view)", "- table Sales.dbo.Café (view)"}},
    {"TableKindChanged",
     R"x("table": "Café", "kind": "view")x",
     R"x("table": "Café", "kind": "select")x",
     {"~ table Sales.dbo.Café: kind view -> select"}},
    {"ColumnAdded",
     kCustomersColumns,
     std::string_view(R"x({"column": "CUST_ID", "type": "INTEGER"},
                {"column": "CITY", "type": "VARCHAR(20)"},
                {"column": "NAME \"full\"", "type": "VARCHAR(50)"})x"),
     {"+ column Sales.dbo.CUSTOMERS.CITY (column VARCHAR(20))"}},
    {"UntypedColumnAdded",
     kCustomersColumns,
     std::string_view(R"x({"column": "CUST_ID", "type": "INTEGER"},
                {"column": "NOTE"},
                {"column": "NAME \"full\"", "type": "VARCHAR(50)"})x"),
     {"+ column Sales.dbo.CUSTOMERS.NOTE (column)"}},
    {"ColumnRemoved",
     R"x(,
                {"column": "NET", "kind": "derived", "type": "DOUBLE"})x",
     "",
     {"- column Sales.dbo.ORDERS.NET (derived DOUBLE)"}},
    {"ColumnTypeChanged",
     R"x({"column": "STATUS", "type": "VARCHAR(10)"})x",
     R"x({"column": "STATUS", "type": "VARCHAR(20)"})x",
     {"~ column Sales.dbo.ORDERS.STATUS: type VARCHAR(10) -> VARCHAR(20)"}},
    {"ColumnKindChanged",
     R"x({"column": "NET", "kind": "derived", "type": "DOUBLE"})x",
     R"x({"column": "NET", "type": "DOUBLE"})x",
     {"~ column Sales.dbo.ORDERS.NET: kind derived -> column"}},
    {"SchemaAdded",
     R"x("database": "Sales",
      "schemas": [)x",
     R"x("database": "Sales",
      "schemas": [{"schema": "stage", "tables": []},)x",
     {"+ schema Sales.stage"}},
    {"DatabaseAdded",
     R"x("physical": [)x",
     R"x("physical": [{"database": "Warehouse", "schemas": []},)x",
     {"+ database Warehouse"}},
    {"JoinRemoved",
     kJoins,
     R"x("joins": [])x",
     {"- join Sales.dbo.ORDERS.CUST_ID -> Sales.dbo.CUSTOMERS.CUST_ID"}},
    {"JoinAdded",
     kJoins,
     R"x("joins": [
    {"from": ["Sales", "dbo", "ORDERS", "CUST_ID"], "to": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"]},
    {"from": ["Sales", "dbo", "ORDERS_A", "ORDER_ID"], "to": ["Sales", "dbo", "ORDERS", "ORDER_ID"]}
  ])x",
     {"+ join Sales.dbo.ORDERS_A.ORDER_ID -> Sales.dbo.ORDERS.ORDER_ID"}},
    {"JoinReversed",
     kJoins,
     R"x("joins": [
    {"from": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"], "to": ["Sales", "dbo", "ORDERS", "CUST_ID"]}
  ])x",
     {"+ join Sales.dbo.CUSTOMERS.CUST_ID -> Sales.dbo.ORDERS.CUST_ID",
      "- join Sales.dbo.ORDERS.CUST_ID -> Sales.dbo.CUSTOMERS.CUST_ID"}},
    {"JoinRepeated",
     kJoins,
     R"x("joins": [
    {"from": ["Sales", "dbo", "ORDERS", "CUST_ID"], "to": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"]},
    {"from": ["Sales", "dbo", "ORDERS", "CUST_ID"], "to": ["Sales", "dbo", "CUSTOMERS", "CUST_ID"]}
  ])x",
     {"+ join Sales.dbo.ORDERS.CUST_ID -> Sales.dbo.CUSTOMERS.CUST_ID"}},
    {"ModelAdded",
     kModels,
     R"x("models": [
    {"model": "Finance", "tables": []},
    {
      "model": "Sales",)x",
     {"+ business model Finance"}},
    {"LogicalTableAdded",
     R"x("tables": [
        {
          "table": "Orders",)x",
     R"x("tables": [
        {"table": "Returns", "columns": [], "sources": []},
        {
          "table": "Orders",)x",
     {"+ logical table Sales.Returns"}},
    {"LogicalColumnAdded",
     R"x({"column": "Customer"},)x",
     R"x({"column": "Customer"},
            {"column": "Region", "type": "VARCHAR(10)"},)x",
     {"+ logical column Sales.Orders.Region"}},
    {"SourceRemoved",
     std::string_view(R"x(,
            {
              "source": "EMPTY",
              "tables": [],
              "mappings": []
            })x"),
     "",
     {"- logical table source Sales.Orders.EMPTY"}},
    {"SourceRenamed",
     kEmptySource,
     R"x({
              "source": "NONE",
              "tables": [],
              "mappings": []
            })x",
     {"+ logical table source Sales.Orders.NONE", "- logical table source Sales.Orders.EMPTY"}},
    {"LogicalTypeChanged",
     R"x({"column": "Amount", "type": "DOUBLE"})x",
     R"x({"column": "Amount", "type": "INTEGER"})x",
     {"~ logical column Sales.Orders.Amount: DOUBLE -> INTEGER"}},
    {"LogicalDefinitionRemoved",
     R"x({"column": "Amount", "type": "DOUBLE"})x",
     R"x({"column": "Amount"})x",
     {"~ logical column Sales.Orders.Amount: DOUBLE -> (none)"}},
    {"LogicalDefinitionAdded",
     R"x({"column": "Customer"})x",
     R"x({"column": "Customer", "type": "VARCHAR(50)"})x",
     {"~ logical column Sales.Orders.Customer: (none) -> VARCHAR(50)"}},
    {"MappingChanged",
     R"x(\"AMOUNT\" * 1.0)x",
     R"x(\"AMOUNT\" * 2.0)x",
     {"~ source Sales.Orders.ORDERS: Sales.Orders.Amount \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" * "
      "1.0 -> \"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" * 2.0;"}},
    {"MappingRemoved",
     R"x(,
                {"column": "Customer", "expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"NAME \"\"full\"\"\""})x",
     "",
     {"~ source Sales.Orders.ORDERS: Sales.Orders.Customer "
      "\"Sales\".\"dbo\".\"CUSTOMERS\".\"NAME \"\"full\"\"\" -> (none);"}},
    {"FilterChanged",
     R"x(= 'OPEN')x",
     R"x(= 'CLOSED')x",
     {"~ source Sales.Orders.ORDERS: filter \"Sales\".\"dbo\".\"ORDERS\".\"STATUS\" = 'OPEN' -> "
      "\"Sales\".\"dbo\".\"ORDERS\".\"STATUS\" = 'CLOSED';"}},
    {"SourceTablesChanged",
     R"x(["Sales", "dbo", "CUSTOMERS"]
              ],)x",
     R"x(["Sales", "dbo", "CUSTOMERS"],
                ["Sales", "dbo", "ORDERS_A"]
              ],)x",
     {"~ source Sales.Orders.ORDERS: tables ORDERS,CUSTOMERS -> ORDERS,CUSTOMERS,ORDERS_A;"}},
};

// The rows pin down how objects are matched. A renamed object is one added and one removed; an
// added table is a single line, without its columns. A join is known by both ends in their order,
// so reversing it gives two lines, and repeating it counts as one more join added.
TEST_P(ModelDiffEdit, SaysWhatChangedAndNothingElse) {
  const Edit& edit = GetParam();
  const std::string base(kCanonicalRepository);
  const auto before = Load(base);
  const auto after = Load(Edited(base, edit.m_from, edit.m_to));
  const ModelDiff forward = CompareModels(*before, *after);
  // Comparing the whole list makes an extra line fail just as a missing one does.
  EXPECT_EQ(Lines(forward), edit.m_expected);
  // The other way round, what was added is removed and the reverse.
  const ModelDiff backward = CompareModels(*after, *before);
  // For rows that only change fields, both forward lists are empty, so this also checks that the
  // reverse comparison adds and removes nothing.
  EXPECT_EQ(backward.m_added, forward.m_removed);
  EXPECT_EQ(backward.m_removed, forward.m_added);
}

// The lambda names each test after its row, for example
// Edits/ModelDiffEdit.SaysWhatChangedAndNothingElse/TableAdded, instead of by an index.
INSTANTIATE_TEST_SUITE_P(Edits, ModelDiffEdit, testing::ValuesIn(kEdits),
                         [](const auto& edit) { return std::string(edit.param.m_name); });

// The same model laid out otherwise (no indentation, fields, siblings and
// mappings in another order, so that every object has another ID): no
// difference either way.
TEST(ModelDiff, LayoutAndOrderAreNoDifference) {
  const std::string base(kCanonicalRepository);
  // Swaps the two fields of ORDERS first, because the search for that table below looks for the
  // swapped form.
  std::string other = Edited(base, R"x("table": "ORDERS", "kind": "table")x",
                             R"x("kind": "table", "table": "ORDERS")x");
  // CUSTOMERS before ORDERS.
  const size_t orders = other.find(R"x({
              "kind": "table", "table": "ORDERS")x");
  const size_t customers = other.find(R"x({
              "table": "CUSTOMERS")x");
  ASSERT_NE(orders, std::string::npos);
  ASSERT_NE(customers, std::string::npos);
  // Finds where the CUSTOMERS object ends by looking for the next sibling table. Its columns are
  // indented deeper, so the breaks between them do not match. Adding 1 keeps the closing brace but
  // not the comma.
  const size_t customersEnd = other.find("},\n            {", customers) + 1;
  const std::string customersText = other.substr(customers, customersEnd - customers);
  // Removes the separator along with the object, leaving the next sibling in its place. ORDERS
  // stands ahead of CUSTOMERS in the fixture, so erasing here does not shift the position held in
  // orders.
  other.erase(customers, customersEnd - customers + std::string_view(",\n            ").size());
  other.insert(orders, customersText + ",\n");
  // Reverses the two mappings and the fields of one, and drops the spaces around the
  // multiplication sign, which must not count as a change of expression either.
  other = Edited(
      other, R"x({"column": "Amount", "expr": "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\" * 1.0"},
                {"column": "Customer", "expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"NAME \"\"full\"\"\""})x",
      R"x({"expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"NAME \"\"full\"\"\"", "column": "Customer"},
                {"column": "Amount", "expr": "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"*1.0"})x");
  std::string flat;
  // Drops the spaces that follow a line break and keeps the others. A JSON string cannot hold a
  // raw line break, so no name or expression is altered.
  for (size_t i = 0; i < other.size(); ++i) {
    flat += other[i];
    if (other[i] == '\n')
      while (i + 1 < other.size() && other[i + 1] == ' ')
        ++i;
  }
  const auto a = Load(base);
  const auto b = Load(flat);
  // If both texts gave the same IDs, a comparison that matched objects by ID would pass unnoticed.
  ASSERT_NE(a->GetAllObjects()[4]->GetName(), b->GetAllObjects()[4]->GetName())
      << "the reordering must give other IDs";
  EXPECT_TRUE(CompareModels(*a, *b).IsEmpty())
      << testing::PrintToString(Lines(CompareModels(*a, *b)));
  EXPECT_TRUE(CompareModels(*b, *a).IsEmpty());
  EXPECT_TRUE(CompareModels(*a, *a).IsEmpty());
}

// Against an empty repository every top-level object is added, and only
// those.
TEST(ModelDiff, EmptyRepositoryAddsTheTopLevelObjects) {
  const auto full = Load(kCanonicalRepository);
  const ACRepository empty;
  EXPECT_EQ(
      Lines(CompareModels(empty, *full)),
      (std::vector<std::string>{"+ database Sales",
                                "+ join Sales.dbo.ORDERS.CUST_ID -> Sales.dbo.CUSTOMERS.CUST_ID",
                                "+ business model Sales"}));
  // The three objects listed above must all be reported as removed when the sides are swapped.
  EXPECT_EQ(CompareModels(*full, empty).m_removed.size(), 3u);
}

// A repository of thousands of tables and logical tables, compared in
// chunks on several threads: the changes at its first table and its last
// logical table, in the document's order, and nothing else.
TEST(ModelDiff, LargeModelsAreComparedWhole) {
  const std::string base = LargeCanonicalText();
  std::string edited = base;
  // After C++ unescaping this is \"T999\".\"A\" + 1, with the backslashes that the quotes carry
  // inside the JSON text.
  const std::string mapping = "\\\"T999\\\".\\\"A\\\" + 1";
  // Searching from the end picks the last logical table, M1.L999.
  const size_t last = edited.rfind(mapping);
  ASSERT_NE(last, std::string::npos);
  // Replaces just the final 1 of the mapping. This must come before the edit below, which turns
  // INTEGER into the shorter BIGINT near the start and would shift the position held in last.
  edited.replace(last + mapping.size() - 1, 1, "2");
  edited = Edited(edited, R"x({"column": "A", "type": "INTEGER"})x",
                  R"x({"column": "A", "type": "BIGINT"})x");
  const auto before = Load(base);
  const auto after = Load(edited);
  // The temporary repository lives until the end of the full expression, so it outlasts both the
  // comparison and the IsEmpty call.
  EXPECT_TRUE(CompareModels(*before, *Load(base)).IsEmpty());
  EXPECT_EQ(
      Lines(CompareModels(*before, *after)),
      (std::vector<std::string>{"~ column D0.s0.T0.A: type INTEGER -> BIGINT",
                                "~ source M1.L999.S: M1.L999.X \"D1\".\"s0\".\"T999\".\"A\" + 1 -> "
                                "\"D1\".\"s0\".\"T999\".\"A\" + 2;"}));
}

} // namespace

/*
 * Checks that the matcher accepts the text of a table, join or logical table when it is exactly
 * what the writer writes for the object in memory, and refuses it after an edit. The suite loads
 * the sample once, serializes it, and reads that text again to get objects together with a saved
 * layout of spans. Each case cuts one item's span out of the text, may edit the copy, and matches
 * it against the object read from the unedited text. The text and the repository are shared by the
 * cases, so a case must not change them.
 */
#include "host/store/LayoutMatcher.h"

#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryReader.h"
#include "host/store/SavedLayout.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kSample = RPADMIN_SOURCE_DIR "/examples/sales.json";

// The items the matcher judges, each the first of its array in the sample.
enum class Item { Table, Join, LogicalTable };

// The text of one item as the writer writes it, changed by replacing the
// first `from` with `to` (`from` empty: unchanged), and whether the matcher
// may take it for the object read from the unchanged text. A text accepted
// that a render would not write is a save that loses the object's change.
struct MatchCase {
  const char* name;
  Item item;
  const char* from;
  const char* to;
  bool accepted;
};

// GoogleTest finds this overload through the namespace of MatchCase, so it has to stay beside the
// struct; failures then show the case's name instead of the struct's raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

class LayoutMatcherTable : public testing::TestWithParam<MatchCase> {
protected:
  static void SetUpTestSuite() {
    auto read = RepositoryFile::Load(kSample);
    // The sample is serialized and read again because its own formatting need not be the writer's;
    // the spans must lie in text the writer produced, or the unedited cases would prove nothing.
    s_text = new std::string(RepositoryFile::Serialize(*read));
    s_repository = ReadRepositoryInParallel(*s_text, "sales.json", {}, {}, nullptr, true).release();
    ASSERT_TRUE(s_repository) << "left to one thread";
  }
  static void TearDownTestSuite() {
    // The suite owns both through raw pointers, the repository having been released from its smart
    // pointer, so they are freed here after the last case.
    delete s_repository;
    delete s_text;
  }

  static const SavedLayout& Layout() {
    return *static_cast<const SavedLayout*>(s_repository->GetOrigin());
  }
  // The span is half open, m_end lying one past the last byte, and its offsets count from the
  // start of s_text.
  static std::string TextOf(const SavedLayout::Span& span) {
    return s_text->substr(span.m_begin, span.m_end - span.m_begin);
  }
  static bool Matches(Item item, std::string_view text) {
    ACRepository& r = *s_repository;
    switch (item) {
    case Item::Table:
      // The objects looked up here must be the ones whose spans SpanOf takes from the front of
      // each array. If another table came first in the sample, the text of one would be matched
      // against the other and TableAsWritten would fail.
      return LayoutMatcher::Table(
          text, *static_cast<const ATable*>(r.FindByPath(
                    std::vector<CString>{CString(u"Sales"), CString(u"dbo"), CString(u"ORDERS")})));
    case Item::Join: {
      const APhysicalJoin& join = *r.GetJoins().front();
      return LayoutMatcher::Join(text, *join.GetFromColumn(), *join.GetToColumn());
    }
    case Item::LogicalTable: {
      const auto* table = static_cast<const ALogicalTable*>(
          r.FindByPath(std::vector<CString>{CString(u"Sales Analysis"), CString(u"Orders")}));
      // The definitions are gathered in the order of the table's sources and only borrowed from
      // them, so the pointers are good as long as the repository lives.
      std::vector<const SourceDefinition*> definitions;
      for (const Ref<ALogicalTableSource>& source : table->GetSources())
        definitions.push_back(&source->PeekSourceDefinition());
      return LayoutMatcher::LogicalTable(text, *table, definitions, r.GetAllObjects());
    }
    }
    return false;
  }
  static const SavedLayout::Span& SpanOf(Item item) {
    switch (item) {
    case Item::Table:
      return Layout().m_tables.front();
    case Item::Join:
      return Layout().m_joins.front();
    case Item::LogicalTable:
      break;
    }
    return Layout().m_logicalTables.front();
  }

  static inline std::string* s_text = nullptr;
  static inline ACRepository* s_repository = nullptr;
};

TEST_P(LayoutMatcherTable, AcceptsOnlyTheWritersText) {
  const MatchCase& c = GetParam();
  std::string text = TextOf(SpanOf(c.item));
  if (*c.from) {
    // Only the first occurrence is changed. The assertion catches a case whose text is no longer
    // in the sample; without it, replace would throw std::out_of_range for npos.
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from << " in " << text;
    text.replace(at, std::strlen(c.from), c.to);
  }
  EXPECT_EQ(Matches(c.item, text), c.accepted) << text;
}

INSTANTIATE_TEST_SUITE_P(
    , LayoutMatcherTable,
    testing::Values(
        MatchCase{"TableAsWritten", Item::Table, "", "", true},
        MatchCase{"TableNamedOtherwise", Item::Table, R"("ORDERS")", R"("ORDERZ")", false},
        MatchCase{"TableNameEscaped", Item::Table, R"("ORDERS")", R"("\u004fRDERS")", false},
        MatchCase{"TableOfAnotherKind", Item::Table, R"("kind": "table")", R"("kind": "view")",
                  false},
        MatchCase{"ColumnRenamed", Item::Table, R"("CUST_ID")", R"("CUST_NO")", false},
        MatchCase{"ColumnOfAnotherType", Item::Table, "DECIMAL(12,2)", "DECIMAL(12,3)", false},
        MatchCase{"ColumnTypeLeftOut", Item::Table, R"("ORDER_ID", "type": "INTEGER")",
                  R"("ORDER_ID")", false},
        MatchCase{"ColumnLeftOut", Item::Table,
                  ",\n                {\"column\": \"DISCOUNT\", \"type\": \"DECIMAL(12,2)\"}", "",
                  false},
        MatchCase{"ColumnAdded", Item::Table, "\"DECIMAL(12,2)\"}\n",
                  "\"DECIMAL(12,2)\"},\n                {\"column\": \"EXTRA\", \"type\": "
                  "\"INTEGER\"}\n",
                  false},
        MatchCase{"SpaceAfterAKey", Item::Table, R"("kind": )", R"("kind":  )", false},
        MatchCase{"IndentedFurther", Item::Table, "\n                {", "\n                 {",
                  false},
        MatchCase{"JoinAsWritten", Item::Join, "", "", true},
        MatchCase{"JoinToAnotherColumn", Item::Join, R"("CUSTOMERS", "CUST_ID")",
                  R"("CUSTOMERS", "NAME")", false},
        MatchCase{"JoinFromAnotherTable", Item::Join, R"("from": ["Sales", "dbo", "ORDERS")",
                  R"("from": ["Sales", "dbo", "ORDERS_V2")", false},
        MatchCase{"JoinWithoutSpace", Item::Join, R"(, "to")", R"(,"to")", false},
        MatchCase{"LogicalTableAsWritten", Item::LogicalTable, "", "", true},
        MatchCase{"LogicalColumnOfAnotherType", Item::LogicalTable, R"("type": "INTEGER")",
                  R"("type": "BIGINT")", false},
        MatchCase{"MappingOfAnotherColumn", Item::LogicalTable, R"(\"ORDER_ID\"")",
                  R"(\"CUST_ID\"")", false},
        MatchCase{"MappingToAnotherLogicalColumn", Item::LogicalTable,
                  R"({"column": "Customer ID", "expr")", R"({"column": "Order ID", "expr")", false},
        MatchCase{"ExpressionPrintedOtherwise", Item::LogicalTable, R"(\" - \")", R"(\"-\")",
                  false},
        MatchCase{"FilterOfAnotherValue", Item::LogicalTable, "'COMPLETE'", "'COMPLETED'", false},
        MatchCase{"SourceOfAnotherTable", Item::LogicalTable, R"(["Sales", "dbo", "SHIP_DATES"])",
                  R"(["Sales", "dbo", "DATES"])", false},
        MatchCase{"SourceRenamed", Item::LogicalTable, R"("source": "OPEN_ORDERS")",
                  R"("source": "OPEN_ORDER")", false}),
    [](const testing::TestParamInfo<MatchCase>& c) { return std::string(c.param.name); });

} // namespace

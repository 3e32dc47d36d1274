/*
 * Checks which candidates SuggestNames offers for a mistyped name, and how DidYouMean turns such a
 * list into a question. The table compares whole vectors, so the order and the number of
 * suggestions count as well as the choice.
 */
#include "app/Suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SuggestCase {
  const char* m_name;
  // The struct owns its strings and lists, since the parameters outlive the expressions that build
  // them.
  std::string m_given;
  std::vector<std::string> m_candidates;
  std::vector<std::string> m_expected;
};

class SuggestNamesTest : public ::testing::TestWithParam<SuggestCase> {};

TEST_P(SuggestNamesTest, GivesTheNearestSiblings) {
  const SuggestCase& c = GetParam();
  EXPECT_EQ(SuggestNames(c.m_given, c.m_candidates), c.m_expected);
}

const std::vector<std::string> kCommands = {"check", "show", "replace", "wizard"};

// A swap of neighbours counts as one edit: tabel is one edit from both label and table, which come
// out in the order given, while cable and tables need two and are left out. In the last case ab1
// is listed once although given twice, and the limit of three cuts off ab14 and ab15.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestNamesTest,
    ::testing::Values(
        SuggestCase{"OneLetterMissing", "chek", kCommands, {"check"}},
        SuggestCase{"NeighboursSwapped", "shwo", kCommands, {"show"}},
        SuggestCase{"NothingNear", "frobnicate", kCommands, {}},
        SuggestCase{"ShortNameNeedsOneEdit", "x", kCommands, {}},
        // A match but for case wins over a nearer spelling.
        SuggestCase{
            "CaseBeforeDistance", "ORDERS", {"ORDER", "orders", "Orders"}, {"orders", "Orders"}},
        // Full case folding: sharp s folds to "ss".
        SuggestCase{"UnicodeFolding", "STRASSE", {"strasse2", "Stra\u00dfe"}, {"Stra\u00dfe"}},
        SuggestCase{
            "FoldingOnCodePoints", "\u00c9T\u00c9", {"\u00e9t\u00e8", "ete"}, {"\u00e9t\u00e8"}},
        SuggestCase{"NearestFirstThenInOrder",
                    "tabel",
                    {"cable", "tables", "label", "table"},
                    {"label", "table"}},
        SuggestCase{"EachOnceAndAtMostThree",
                    "ab12",
                    {"ab1", "ab1", "ab2", "ab13", "ab14", "ab15"},
                    {"ab1", "ab2", "ab13"}}),
    [](const auto& param) { return std::string(param.param.m_name); });

TEST(DidYouMean, JoinsTheSuggestions) {
  // With nothing to suggest there is no text at all, not an empty question.
  EXPECT_EQ(DidYouMean({}), "");
  const std::vector<std::string> one = {"a"}, two = {"a", "b"}, three = {"a", "b", "c"};
  EXPECT_EQ(DidYouMean(one), "did you mean a?");
  EXPECT_EQ(DidYouMean(two), "did you mean a or b?");
  EXPECT_EQ(DidYouMean(three), "did you mean a, b or c?");
}

} // namespace

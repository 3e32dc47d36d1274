// Each repository rule on a small repository that breaks it and on one that
// keeps it, and the incremental run against the whole one.

#include "host/expr/ExprText.h"
#include "host/rules/ProblemWatch.h"
#include "host/rules/RepositoryRules.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// T1 and T2 join; T3 joins nothing.
void Tables(RepoBuilder& b) {
  // The cases lean on these column types: T1.A against T1.B is a number against a string, while
  // T1.A against T1.C is two numbers of different precision. Changing a type here changes which
  // rules the fixtures below break.
  b.Table("DB.S.T1", {"A INTEGER", "B VARCHAR(10)", "C DECIMAL(12,2)"});
  b.Table("DB.S.T2", {"A INTEGER", "D DATE"});
  b.Table("DB.S.T3", {"A INTEGER"});
  // This is the one join in the fixture. A source listing T1 and T2 can be joined through A, and
  // one listing T1 and T3 cannot, although T3 has an A as well.
  b.Join("T1.A", "T2.A");
}

// Gives an expression made by ParseOrKeep from text such as "1 MATCHES 'x'". The resolver answers
// each reference with an empty VoidID, so this suits only texts that name no column. A false
// return is recorded as a failure but does not stop the test, and `out` is returned either way.
Expr KeptAsWritten(const char* text) {
  Expr out;
  ExprParser parser;
  EXPECT_TRUE(parser.ParseOrKeep(
      text, [](const ExprReference&) { return VoidID(); }, out));
  return out;
}

// One fixture for one rule. `build` runs on a repository that already holds T1, T2 and T3, so it
// adds only the logical side. `name` becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct RuleCase {
  const char* name;
  std::string_view rule;
  bool broken; ///< whether the fixture breaks the rule
  std::function<void(RepoBuilder&)> build;
};

// Lists the rule id of each problem in the order found, repeats included, so that callers can
// count how often a rule was hit or put the ids in a set to count distinct rules.
std::vector<std::string> RulesFound(const Problems& problems) {
  std::vector<std::string> ids;
  for (const Problem& p : problems)
    ids.emplace_back(p.m_rule->m_id);
  return ids;
}

class EachRule : public testing::TestWithParam<RuleCase> {};

// Only problems of the case's own rule are counted, as a fixture may break others too:
// NumbersOfTwoPrecisionsAreNoConflict expects no ColumnTypesConflict on the very sources that
// break ColumnTypesDisagree. The message checks, in contrast, cover whatever problems the run
// gives.
TEST_P(EachRule, FindsItsProblemOnlyWhereItIsBroken) {
  RepoBuilder b;
  Tables(b);
  GetParam().build(b);
  const Problems problems = RunRules(b.Repo());
  const std::vector<std::string> ids = RulesFound(problems);
  const size_t found = static_cast<size_t>(std::count(ids.begin(), ids.end(), GetParam().rule));
  // A broken fixture must give exactly one problem of the rule, not at least one, so a rule that
  // reports the same fault twice fails here. The whole list of ids is printed to show what was
  // found instead.
  EXPECT_EQ(found, GetParam().broken ? 1u : 0u) << testing::PrintToString(ids);
  for (const Problem& p : problems) {
    EXPECT_FALSE(p.m_message.empty());
    EXPECT_NE(p.m_message.find('"'), std::string::npos) << "names no object: " << p.m_message;
  }
  ASSERT_NE(FindRule(GetParam().rule), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EachRule,
    testing::Values(RuleCase{"TablesNotJoined", Rule::SourceJoinsBroken, true,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1", "T3"}, {{"X", {"T1.A", "+", "T3.A"}}});
                             }},
                    RuleCase{"TablesJoined", Rule::SourceJoinsBroken, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.A", "+", "T2.A"}}});
                             }},
                    RuleCase{"StringWhereANumberIsNeeded", Rule::MappingType, true,
                             [](RepoBuilder& b) {
                               // T1.B is VARCHAR(10), so the addition has a string operand.
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.B", "+", "1"}}});
                             }},
                    RuleCase{"NumberPlusNumber", Rule::MappingType, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A", "+", "1"}}});
                             }},
                    RuleCase{"FilterComparesStringWithNumber", Rule::FilterType, true,
                             [](RepoBuilder& b) {
                               // The filter is the last argument of Source. This one is a
                               // comparison, but of a VARCHAR(10) column with the number 5; the
                               // next case breaks the same rule with a bare INTEGER column, which
                               // is no comparison at all.
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}}, {"T1.B", "=", "5"});
                             }},
                    RuleCase{"FilterGivesNoCondition", Rule::FilterType, true,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}}, {"T1.A"});
                             }},
                    RuleCase{"FilterIsACondition", Rule::FilterType, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}}, {"T1.B", "=", "'x'"});
                             }},
                    RuleCase{"MappingReadsAnUnlistedTable", Rule::TableNotInSource, true,
                             [](RepoBuilder& b) {
                               // Both mappings read T2, which the source does not list, yet one
                               // problem is expected: the rule reports the missing table once and
                               // not once for each mapping that reads it.
                               b.Source("M.L.S", {"T1"}, {{"X", {"T2.A"}}, {"Y", {"T2.D"}}});
                             }},
                    RuleCase{"MappingReadsListedTables", Rule::TableNotInSource, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T2.A"}}, {"Y", {"T1.B"}}});
                             }},
                    RuleCase{"NumberInOneSourceStringInAnother", Rule::ColumnTypesConflict, true,
                             [](RepoBuilder& b) {
                               // The two sources give the same logical column X an INTEGER and a
                               // VARCHAR(10).
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
                               b.Source("M.L.S2", {"T1"}, {{"X", {"T1.B"}}});
                             }},
                    RuleCase{"NumbersOfTwoPrecisionsAreNoConflict", Rule::ColumnTypesConflict,
                             false,
                             [](RepoBuilder& b) {
                               // INTEGER and DECIMAL(12,2) are both numbers, so this is no
                               // conflict. The next case builds the same sources and expects
                               // ColumnTypesDisagree, which keeps the border between the two rules
                               // fixed from both sides.
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
                               b.Source("M.L.S2", {"T1"}, {{"X", {"T1.C"}}});
                             }},
                    RuleCase{"NumbersOfTwoPrecisions", Rule::ColumnTypesDisagree, true,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
                               b.Source("M.L.S2", {"T1"}, {{"X", {"T1.C"}}});
                             }},
                    RuleCase{"SourcesAgree", Rule::ColumnTypesDisagree, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
                               b.Source("M.L.S2", {"T2"}, {{"X", {"T2.A"}}});
                             }},
                    RuleCase{"StoredTypeIsStale", Rule::ColumnTypeStale, true,
                             [](RepoBuilder& b) {
                               // The column stores VARCHAR(5), but its only mapping reads T1.A, an
                               // INTEGER.
                               b.LogicalColumn("M.L.X", "VARCHAR(5)");
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"StoredTypeIsDerived", Rule::ColumnTypeStale, false,
                             [](RepoBuilder& b) {
                               b.LogicalColumn("M.L.X", "INTEGER");
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"NoTypeStoredIsNotStale", Rule::ColumnTypeStale, false,
                             [](RepoBuilder& b) {
                               // No type is given here, so there is nothing that the mapped
                               // INTEGER could contradict.
                               b.LogicalColumn("M.L.X");
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"TableWithoutSource", Rule::TableNoSource, true,
                             [](RepoBuilder& b) { b.LogicalColumn("M.Empty.X", "INTEGER"); }},
                    RuleCase{"TableWithSource", Rule::TableNoSource, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"SourceWithoutMapping", Rule::SourceNoMapping, true,
                             [](RepoBuilder& b) { b.Source("M.L.S", {"T1"}, {}); }},
                    RuleCase{"SourceWithMapping", Rule::SourceNoMapping, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"ColumnNoSourceMaps", Rule::ColumnNotMapped, true,
                             [](RepoBuilder& b) {
                               // Y exists in the table, but its only source maps X alone.
                               b.LogicalColumn("M.L.Y");
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }},
                    RuleCase{"ColumnOneSourceMaps", Rule::ColumnNotMapped, false,
                             [](RepoBuilder& b) {
                               // S1 leaves Y out and S2 maps it. One source that maps the column
                               // is enough to satisfy the rule.
                               b.LogicalColumn("M.L.Y");
                               b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
                               b.Source("M.L.S2", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.B"}}});
                             }},
                    RuleCase{"ColumnMappedTwice", Rule::ColumnMappedTwice, true,
                             [](RepoBuilder& b) {
                               // X is mapped twice within a single source; the same column mapped
                               // by two different sources is normal, as the SourcesAgree case
                               // shows.
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"X", {"T1.B"}}});
                             }},
                    RuleCase{"ColumnsMappedOnce", Rule::ColumnMappedTwice, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}, {"Y", {"T1.B"}}});
                             }},
                    RuleCase{"MappingKeptAsWritten", Rule::KeptAsWritten, true,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", KeptAsWritten("1 MATCHES 'x'")}});
                             }},
                    RuleCase{"MappingParsed", Rule::KeptAsWritten, false,
                             [](RepoBuilder& b) {
                               b.Source("M.L.S", {"T1"}, {{"X", {"T1.A"}}});
                             }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RuleCatalog, IdsAreUniqueAndEveryRuleHasItsTexts) {
  std::set<std::string_view> ids;
  for (const RuleInfo& rule : AllRules()) {
    EXPECT_TRUE(ids.insert(rule.m_id).second) << rule.m_id;
    EXPECT_FALSE(rule.m_title.empty()) << rule.m_id;
    EXPECT_FALSE(rule.m_help.empty()) << rule.m_id;
    // The address is compared, not the contents: FindRule must return the catalogue's own entry.
    // The listing test further down relies on rule pointers into this same array when it turns one
    // into an index.
    EXPECT_EQ(FindRule(rule.m_id), &rule);
  }
  EXPECT_EQ(FindRule("no-such-rule"), nullptr);
}

TEST(RunRules, GivesTheSameProblemsOnAnyNumberOfThreads) {
  RepoBuilder b;
  Tables(b);
  for (int i = 0; i < 40; ++i) {
    const std::string table = "M.L" + std::to_string(i);
    // T3 is listed for i = 0, 3, ..., 39, which makes 14 sources with broken joins. S2 then sets X
    // against a string for odd i, a conflict, and against a DECIMAL for even i, a disagreement, so
    // each of the 40 tables has one type problem.
    b.Source(table + ".S1", {"T1", i % 3 == 0 ? "T3" : "T2"}, {{"X", {"T1.A"}}});
    b.Source(table + ".S2", {"T1"}, {{"X", {i % 2 ? "T1.B" : "T1.C"}}});
  }
  const Problems one = RunRules(b.Repo(), 1);
  EXPECT_EQ(one.size(), 40u + 14u); // a conflict or a disagreement each; 14 broken joins
  EXPECT_EQ(RunRules(b.Repo(), 7), one);
}

// Tables that break most rules, one table each.
void BreakMostRules(RepoBuilder& b) {
  // Adds the physical tables itself, so a caller must not call Tables as well.
  Tables(b);
  b.Source("M.Joins.S", {"T1", "T3"}, {{"X", {"T1.A", "+", "T3.A"}}});
  // One source breaks two rules: X adds a number to a string, and the filter is a plain column and
  // so no condition.
  b.Source("M.Types.S", {"T1"}, {{"X", {"T1.B", "+", "1"}}, {"Y", {"T1.A"}}}, {"T1.A"});
  // This breaks TableNotInSource through T2 and ColumnMappedTwice through X. A later test clears
  // these mappings to make both problems go away.
  b.Source("M.Tables.S", {"T1"}, {{"X", {"T2.A"}}, {"X", {"T1.B"}}, {"Y", {"T2.D"}}});
  b.Source("M.Kinds.S1", {"T1"}, {{"X", {"T1.A"}}});
  b.Source("M.Kinds.S2", {"T1"}, {{"X", {"T1.B"}}});
  b.LogicalColumn("M.Stale.X", "VARCHAR(5)");
  b.Source("M.Stale.S", {"T1"}, {{"X", {"T1.A"}}});
  b.LogicalColumn("M.Empty.X", "INTEGER");
  b.Source("M.Unmapped.S", {"T1"}, {});
  b.Source("M.Written.S", {"T1"}, {{"X", KeptAsWritten("1 MATCHES 'x'")}});
}

// A run that leaves the wording for later finds the same problems without
// their messages; wording any of them gives what a run that words says.
TEST(WordProblems, WordsWhatARunThatWordsSays) {
  RepoBuilder b;
  BreakMostRules(b);
  const Problems worded = RunRules(b.Repo());
  const std::vector<std::string> ids = RulesFound(worded);
  // Guards the fixture rather than the rules. The ten expected are broken joins, mapping type,
  // filter type, unlisted table, column mapped twice, type conflict, stale type, no source, no
  // mapping and kept as written; with fewer, the comparison below would cover less than it claims.
  ASSERT_GE(std::set<std::string>(ids.begin(), ids.end()).size(), 10u)
      << testing::PrintToString(ids);
  Problems later = RunRules(b.Repo(), 3, Wording::Later);
  ASSERT_EQ(later.size(), worded.size());
  for (size_t i = 0; i < later.size(); ++i) {
    EXPECT_TRUE(later[i].SameAs(worded[i])) << i;
    EXPECT_EQ(later[i].m_message, "") << i;
  }
  // Every other problem, as a listing that shows some of them words those.
  Problems some, expected;
  // The problems are copied, so wording `some` leaves the messages in `later` empty for the full
  // wording at the end.
  for (size_t i = 0; i < later.size(); i += 2) {
    some.push_back(later[i]);
    expected.push_back(worded[i]);
  }
  WordProblems(b.Repo(), some);
  EXPECT_EQ(some, expected);
  WordProblems(b.Repo(), later);
  EXPECT_EQ(later, worded);
}

// A listing keeps the first problems of each rule a whole run finds, in its
// order, and counts them all, on any number of threads; worded, they are
// what the whole run says.
TEST(RunRulesListing, KeepsTheFirstOfEachRuleAndCountsTheRest) {
  RepoBuilder b;
  BreakMostRules(b);
  // These tables add 10 broken joins, 15 conflicts and 15 disagreements, so several rules pass
  // both limits tried below and the listing really has to drop problems.
  for (int i = 0; i < 30; ++i) {
    const std::string table = "M.More" + std::to_string(i);
    b.Source(table + ".S1", {"T1", i % 3 == 0 ? "T3" : "T2"}, {{"X", {"T1.A"}}});
    b.Source(table + ".S2", {"T1"}, {{"X", {i % 2 ? "T1.B" : "T1.C"}}});
  }
  // A rule's first problem after one that is not kept, in one table.
  b.Source("M.Last.S", {"T1", "T3"}, {{"X", {"T1.A", "+", "T3.A"}}});
  // Y is mapped by no source, so this table breaks ColumnNotMapped besides its joins. Eleven
  // sources with broken joins were built before it, more than either limit keeps, and dropping
  // this one must not lose the other rule's problem.
  b.LogicalColumn("M.Last.Y");
  const Problems all = RunRules(b.Repo(), 1);
  const std::span<const RuleInfo> rules = AllRules();
  for (size_t perRule : {1, 3}) {
    std::vector<size_t> found(rules.size());
    Problems first;
    // Builds the expected listing from the whole run. The count goes up for each problem, kept or
    // not, and its value before the increment decides: with a limit of 1, a rule's first problem
    // sees 0 and is kept, the second sees 1 and is dropped, and the count still reaches 2.
    for (const Problem& p : all)
      if (found[static_cast<size_t>(p.m_rule - rules.data())]++ < perRule)
        first.push_back(p);
    // More problems than the limit for one rule means that at least two rules contribute to the
    // listing.
    ASSERT_GT(first.size(), perRule);
    for (size_t threads : {1, 4}) {
      ProblemListing listing = RunRulesListing(b.Repo(), perRule, threads);
      EXPECT_EQ(listing.m_found, found) << perRule << " a rule, " << threads << " threads";
      // `first` comes from a run that words its problems, so the listing has to be worded before
      // the two can be equal.
      WordProblems(b.Repo(), listing.m_problems);
      EXPECT_EQ(listing.m_problems, first) << perRule << " a rule, " << threads << " threads";
    }
  }
}

TEST(WordProblems, RefusesProblemsTheRepositoryNoLongerHas) {
  RepoBuilder b;
  BreakMostRules(b);
  // The problems are found while the repository still has them and are left without messages, so
  // that wording them has to go back to the repository after the edit.
  Problems later = RunRules(b.Repo(), 1, Wording::Later);
  const Ref<ARpObject> source = b.Find("M.Tables.S");
  ASSERT_TRUE(source);
  // The cast is unchecked. It holds because BreakMostRules makes M.Tables.S with Source, which
  // gives an ALogicalTableSource.
  auto& s = static_cast<ALogicalTableSource&>(*source);
  // A copy is edited and set back as a whole. Without any mappings the source no longer reads T2
  // or maps X twice, so problems in `later` describe faults that are gone.
  SourceDefinition definition = s.PeekSourceDefinition();
  definition.GetColumnMappings().clear();
  s.SetSourceDefinition(definition);
  EXPECT_THROW(WordProblems(b.Repo(), later), std::logic_error);
}

// What a watch says a series of edits did must be what two whole runs say.
TEST(ProblemWatch, TellsWhatTwoWholeRunsTell) {
  RepoBuilder b;
  Tables(b);
  const Ref<ALogicalTableSource> s1 = b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
  b.Source("M.L.S2", {"T1"}, {{"X", {"T1.C"}}});
  b.Source("M.Other.S", {"T1"}, {{"X", {"T1.B", "+", "1"}}});
  // Taken before the edit, as the first of the two whole runs that the watch is measured against.
  const Problems before = RunRules(b.Repo());

  ProblemWatch watch(b.Repo());
  {
    // The watch hears of changes only while this listener is in scope, so the edit has to happen
    // inside the block.
    ScopedChangeListener listen(watch);
    SourceDefinition definition = s1->PeekSourceDefinition();
    // X changes from INTEGER to VARCHAR(10) in S1 while S2 still gives DECIMAL(12,2). The
    // disagreement between two numbers thus becomes a conflict between a string and a number: one
    // problem fixed and one added.
    definition.GetColumnMappings()[0].second = b.Build({"T1.B"});
    s1->SetSourceDefinition(definition);
  }
  const ProblemChange change = watch.Compare();
  const ProblemChange whole = CompareProblems(before, RunRules(b.Repo()));
  EXPECT_EQ(change.m_added, whole.m_added);
  EXPECT_EQ(change.m_fixed, whole.m_fixed);
  // Asserted, not just expected, because the next line reads the first element.
  ASSERT_EQ(change.m_added.size(), 1u);
  EXPECT_EQ(change.m_added[0].m_rule->m_id, Rule::ColumnTypesConflict);
  ASSERT_EQ(change.m_fixed.size(), 1u);
  EXPECT_EQ(change.m_fixed[0].m_rule->m_id, Rule::ColumnTypesDisagree);
  // The untouched table's problem is neither new nor fixed, nor looked at.
  EXPECT_EQ(watch.Tables().size(), 1u);
  EXPECT_EQ(change.AddedOf(RuleSeverity::Error), 1u);
}

} // namespace

/*
 * Checks expressions as lists of tokens: which objects they refer to, how copies behave when one
 * of them changes, when two are equal, and how references are replaced by others. Tests mostly
 * parse text against a small repository built anew for each of them, act on the result, and judge
 * it by printing it back or comparing object IDs. Copies may share their tokens, so the copy tests
 * change one side and then look at the other, in both directions and also from several threads.
 */
#include "host/model/Expr.h"

#include "host/expr/ExprText.h"
#include "host/expr/ExpressionUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two tables with a few columns, and shorthands to parse and print.
class ExprFixture : public testing::Test {
protected:
  ExprFixture() {
    // T1 and T2 both have columns A and B, so a reference sent to the wrong table shows up even
    // though the column name is right.
    m_b.Table("DB.S.T1", {"A INTEGER", "B INTEGER", "C VARCHAR(5)"});
    m_b.Table("DB.S.T2", {"A INTEGER", "B INTEGER"});
  }
  // An armed fault is reached through static functions and not through the fixture, so it is
  // cleared here, also after a test that failed, before the next one runs.
  ~ExprFixture() override { FaultInjection::Reset(); }

  Expr Parse(std::string_view text) { return ParseExpr(text, m_b.Repo()); }
  std::string Print(const Expr& e) { return PrintExpr(e, m_b.Gateway()); }
  Ref<ARpObject> Col(std::string_view name) { return m_b.Col(name); }
  VoidID Id(std::string_view name) { return m_b.Col(name)->GetID(); }

  RepoBuilder m_b;
};

// The spelling is the one the printer writes, so the same literal can serve as input and as
// expected output. The argument must be a string literal.
#define T1(col) "\"DB\".\"S\".\"T1\".\"" col "\""
#define T2(col) "\"DB\".\"S\".\"T2\".\"" col "\""

TEST_F(ExprFixture, CollectorListsIdsInTokenOrderWithRepeats) {
  Expr e = Parse(T1("A") " + " T1("B") " * UPPER(" T1("A") ") || 'x' || " T2("A"));
  VoidIDCollector collector;
  e.Accept(collector);
  EXPECT_EQ(collector.GetVoidIDs(),
            (std::vector<VoidID>{Id("T1.A"), Id("T1.B"), Id("T1.A"), Id("T2.A")}));
  // A second expression visited with the same collector adds to the list.
  Parse(T2("B")).Accept(collector);
  std::vector<VoidID> ids;
  collector.GetVoidIDs(ids);
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.back(), Id("T2.B"));
}

TEST_F(ExprFixture, ObjectsInExprOnceInFirstOrderOrEveryReference) {
  Expr e = Parse(T1("B") " + " T1("A") " + " T1("B") " + " T1("A"));
  ObjectVector once;
  e.GetObjectsInExpr(m_b.Gateway(), once, false);
  // The order is that of first appearance in the text, B before A, and not the order of the
  // columns in the table.
  EXPECT_EQ(once, (ObjectVector{Col("T1.B"), Col("T1.A")}));

  ObjectVector all;
  e.GetObjectsInExpr(m_b.Gateway(), all, true);
  EXPECT_EQ(all, (ObjectVector{Col("T1.B"), Col("T1.A"), Col("T1.B"), Col("T1.A")}));

  // Appends after what the vector held; repeats are judged within this call.
  ObjectVector held{Col("T2.A")};
  Parse(T2("A") " = " T1("C")).GetObjectsInExpr(m_b.Gateway(), held, false);
  EXPECT_EQ(held, (ObjectVector{Col("T2.A"), Col("T2.A"), Col("T1.C")}));
}

TEST_F(ExprFixture, ObjectsInLongExprStayUniqueAndOrdered) {
  // More distinct references than the short linear search covers.
  std::vector<Ref<AColumn>> columns;
  Ref<ATable> wide = m_b.Table("DB.S.W", {});
  for (int i = 0; i < 40; ++i)
    columns.push_back(
        m_b.Repo().AddColumn(wide, CString::FromUtf8("C" + std::to_string(i)), u"INTEGER"));
  Expr e;
  for (int round = 0; round < 2; ++round) {
    // References are appended from C39 down to C0, twice, with no operators between them, as a
    // token list need not be a valid expression. The result must hold 40 objects, with C39 at
    // index 0 and C0 at index 39.
    for (int i = 39; i >= 0; --i)
      e.AppendObject(columns[static_cast<size_t>(i)]->GetID());
  }
  ObjectVector out;
  e.GetObjectsInExpr(m_b.Gateway(), out, false);
  ASSERT_EQ(out.size(), 40u);
  for (size_t k = 0; k < 40; ++k)
    EXPECT_EQ(out[k], columns[39 - k]) << k;
}

TEST_F(ExprFixture, ObjectsInExprRefusesAnUnknownObject) {
  Expr e;
  // This ID is made by hand and belongs to no object of the repository; the call must throw and
  // not leave the reference out.
  e.AppendObject(VoidID(TypeCode::Column, 12345));
  ObjectVector out;
  EXPECT_THROW(e.GetObjectsInExpr(m_b.Gateway(), out, false), ErrorMessage);
}

// Copies share their tokens until one changes: every change to one copy
// leaves the other as it was, whichever of the two changes.
struct CopyChange {
  // Becomes part of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the list cannot capture; the object they need
  // comes in as other, which is T2.A.
  void (*change)(Expr& e, VoidID other);
  const char* after; // the changed copy, printed
};

class ExprCopyTest : public ExprFixture, public testing::WithParamInterface<CopyChange> {};

TEST_P(ExprCopyTest, ChangingOneCopyLeavesTheOther) {
  // The tokens are UPPER, (, the column, ), || and 'x', so the column that PointAnObjectElsewhere
  // replaces has index 2.
  const std::string original = "UPPER(" T1("C") ") || 'x'";
  for (bool changeTheCopy : {true, false}) {
    SCOPED_TRACE(changeTheCopy ? "the copy changes" : "the original changes");
    Expr first = Parse(original);
    Expr second = first;
    Expr& changed = changeTheCopy ? second : first;
    const Expr& kept = changeTheCopy ? first : second;
    GetParam().change(changed, Id("T2.A"));
    EXPECT_EQ(Print(kept), original);
    EXPECT_EQ(Print(changed), GetParam().after);
    // The kept one can still change on its own afterwards.
    Expr again = kept;
    again.Clear();
    EXPECT_EQ(Print(kept), original);
    EXPECT_TRUE(again.IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ExprCopyTest,
    testing::Values(CopyChange{"PointAnObjectElsewhere",
                               [](Expr& e, VoidID other) { e.SetObjectID(2, other); },
                               "UPPER(" T2("A") ") || 'x'"},
                    CopyChange{"AppendAnObject",
                               [](Expr& e, VoidID other) {
                                 e.AppendSymbol(ExprSymbol::Concat);
                                 e.AppendObject(other);
                               },
                               "UPPER(" T1("C") ") || 'x' || " T2("A")},
                    CopyChange{"AppendText",
                               [](Expr& e, VoidID) {
                                 e.AppendText(TokenKind::Operator, "||");
                                 e.AppendText(TokenKind::String, "yz");
                               },
                               "UPPER(" T1("C") ") || 'x' || 'yz'"},
                    CopyChange{"ReserveThenAppend",
                               [](Expr& e, VoidID) {
                                 // Reserving room on a copy that shares its tokens must keep those
                                 // tokens, and the two appends must then come after them.
                                 e.Reserve(64, 256);
                                 e.AppendText(TokenKind::Operator, "||");
                                 e.AppendText(TokenKind::String, "y");
                               },
                               "UPPER(" T1("C") ") || 'x' || 'y'"},
                    CopyChange{"ClearThenBuild",
                               [](Expr& e, VoidID other) {
                                 e.Clear();
                                 e.AppendObject(other);
                               },
                               T2("A")},
                    CopyChange{"AssignAnother",
                               [](Expr& e, VoidID other) {
                                 // The local expression is gone when the lambda returns, so the
                                 // changed one must hold its tokens without it.
                                 Expr single;
                                 single.AppendObject(other);
                                 e = single;
                               },
                               T2("A")},
                    CopyChange{"MoveAnotherIn",
                               [](Expr& e, VoidID other) {
                                 Expr single;
                                 single.AppendObject(other);
                                 e = std::move(single);
                               },
                               T2("A")}),
    [](const testing::TestParamInfo<CopyChange>& param) { return std::string(param.param.name); });

// A parser builds each expression in a buffer of its own and hands out a
// copy; the copies stay as they were while the buffer is built again.
TEST_F(ExprFixture, ParsedExpressionsStayAsTheParserBuildsTheNext) {
  const std::vector<std::string> texts = {"UPPER(" T1("C") ") || 'x'", T2("A"),
                                          "CASE WHEN " T1("A") " IS NULL THEN 0 ELSE 1 END",
                                          "CAST(" T1("B") " AS VARCHAR(20))", "'just text'"};
  const ExprResolver resolve = PathResolver(m_b.Repo());
  ExprParser parser;
  std::vector<Expr> parsed(texts.size());
  // All texts are parsed before the first is printed. If a result still depended on the parser's
  // buffer, a later parse would have changed it by then.
  for (size_t i = 0; i < texts.size(); ++i)
    parser.Parse(texts[i], resolve, parsed[i]);
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(Print(parsed[i]), texts[i]);
  // A compacted copy owns its tokens: changing it leaves the original.
  Expr copy = parsed[0].Compacted();
  EXPECT_EQ(copy, parsed[0]);
  copy.SetObjectID(2, Id("T2.A"));
  EXPECT_EQ(Print(parsed[0]), texts[0]);
  EXPECT_TRUE(Expr().Compacted().IsEmpty());
}

TEST_F(ExprFixture, CopiesChangeOnSeveralThreadsAtOnce) {
  // One expression copied to every thread, each changing its copy: no copy
  // sees another's change (the sanitizer builds check the sharing itself).
  const Expr shared = Parse(T1("A") " + " T1("B"));
  const VoidID replacement = Id("T2.B");
  constexpr int kThreads = 8, kRounds = 200;
  // Sized before the threads start, and each thread writes only its own slot, so no lock is
  // needed.
  std::vector<std::string> printed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Expr mine = shared;
        if (t % 2 == 0)
          mine.SetObjectID(0, replacement);
        // This copy is taken before the append, so it must stay at three tokens while mine grows
        // to four.
        Expr kept = mine;
        mine.AppendSymbol(ExprSymbol::Plus);
        // A mismatch ends the thread early and leaves its slot in printed empty, which the
        // comparison after the joins reports as a failure of that thread.
        if (kept.Size() != 3 || mine.Size() != 4)
          return;
      }
      Expr last = shared;
      if (t % 2 == 0)
        last.SetObjectID(0, replacement);
      printed[static_cast<size_t>(t)] = PrintExpr(last, m_b.Gateway());
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(printed[static_cast<size_t>(t)],
              t % 2 == 0 ? T2("B") " + " T1("B") : T1("A") " + " T1("B"))
        << "thread " << t;
  EXPECT_EQ(Print(shared), T1("A") " + " T1("B"));
}

TEST_F(ExprFixture, EqualityComparesTokensNotSpelling) {
  EXPECT_TRUE(Parse(T1("A") " +  1 AND x(2)") == Parse(T1("A") "+1 and X(2)"));
  EXPECT_FALSE(Parse(T1("A") " + 1") == Parse(T1("A") " + 2"));
  EXPECT_FALSE(Parse(T1("A") " + 1") == Parse(T1("B") " + 1"));
  // The text of both tokens is 1; only their kinds, string and number, differ.
  EXPECT_FALSE(Parse("'1'") == Parse("1"));
  EXPECT_FALSE(Parse("1 + 1") == Parse("1 + 1 + 1"));
  EXPECT_TRUE(Expr() == Parse("  "));

  Expr built;
  built.AppendObject(Id("T1.A"));
  built.AppendText(TokenKind::Keyword, "is");
  built.AppendText(TokenKind::Operator, "!=");
  // Appending brings text to the form the tree holds: "is" becomes IS and "!=" becomes <>.
  // Different spellings can therefore compare equal.
  EXPECT_EQ(built.GetText(built.GetTokens()[1]), "IS");
  EXPECT_EQ(built.GetText(built.GetTokens()[2]), "<>");
  EXPECT_THROW(built.AppendText(TokenKind::Keyword, "SELECT"), std::invalid_argument);
  EXPECT_THROW(built.AppendText(TokenKind::Operator, "^"), std::invalid_argument);
  // An object token takes an ID through AppendObject, so text for that kind is refused.
  EXPECT_THROW(built.AppendText(TokenKind::Object, "x"), std::invalid_argument);
}

using ColumnMap = std::map<Ref<ARpObject>, Ref<ARpObject>>;

TEST_F(ExprFixture, SimilarExpressionReplacesEveryMappedReference) {
  Expr in = Parse("CASE WHEN " T1("A") " > 0 THEN " T1("A") " + " T1("B") " ELSE " T1("C") " END");
  Expr out = Parse("'stale'");
  ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), in, out,
                                          ColumnMap{{Col("T1.A"), Col("T2.A")}});
  EXPECT_EQ(Print(out),
            "CASE WHEN " T2("A") " > 0 THEN " T2("A") " + " T1("B") " ELSE " T1("C") " END");
  // The input is untouched.
  EXPECT_EQ(Print(in),
            "CASE WHEN " T1("A") " > 0 THEN " T1("A") " + " T1("B") " ELSE " T1("C") " END");
}

TEST_F(ExprFixture, SimilarExpressionSwapsWithoutChaining) {
  Expr e = Parse(T1("A") " - " T1("B"));
  // Input and output are the same expression, and the map sends A to B and B to A. Each reference
  // must be looked up once by its original object; a second lookup would turn A into B and back
  // into A. Subtraction makes the swap visible in the order.
  ExpressionUtil::CreateSimilarExpression(
      m_b.Gateway(), e, e, ColumnMap{{Col("T1.A"), Col("T1.B")}, {Col("T1.B"), Col("T1.A")}});
  EXPECT_EQ(Print(e), T1("B") " - " T1("A"));
}

TEST_F(ExprFixture, SimilarExpressionOfEmptyOrUnmapped) {
  Expr out = Parse("1");
  ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), Expr(), out,
                                          ColumnMap{{Col("T1.A"), Col("T2.A")}});
  EXPECT_EQ(out.Size(), 0u);

  Expr in = Parse(T1("B") " || 'a'");
  ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), in, out, ColumnMap{});
  EXPECT_TRUE(out == in);
}

TEST_F(ExprFixture, SimilarExpressionRefusesANullReplacement) {
  Expr in = Parse(T1("A") " + 1");
  Expr out = Parse("7");
  EXPECT_THROW(ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), in, out,
                                                       ColumnMap{{Col("T1.A"), nullptr}}),
               ErrorMessage);
  // The failed call must leave the output as it was, with no partly replaced expression in it.
  EXPECT_EQ(Print(out), "7");
}

TEST_F(ExprFixture, SimilarExpressionFailsOnDemand) {
  // The 2 lets the first call pass and makes the second one fail. The lambda throws the exception
  // itself, and it must reach the caller with its type unchanged.
  FaultInjection::Arm("CreateSimilarExpression", 2, [] { throw std::runtime_error("injected"); });
  Expr in = Parse(T1("A"));
  Expr out;
  ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), in, out, ColumnMap{});
  EXPECT_THROW(ExpressionUtil::CreateSimilarExpression(m_b.Gateway(), in, out, ColumnMap{}),
               std::runtime_error);
}

} // namespace

/*
 * Tests how the data type of a logical column is derived from the expressions its sources map to
 * it. Each test builds a small repository with RepoBuilder, maps logical columns onto one physical
 * table and runs the derivation, mostly through Derive, which gathers the type, the messages and
 * the return value. A large table of expressions covers the typing rules and the reasons given on
 * failure. The remaining tests cover repeated derivations on one thread, several sources that
 * agree or disagree, mappings that are missing, empty or unparsed, and calls that throw.
 */
#include "host/expr/ExprText.h"
#include "host/logic/RpCompilerUtil.h"
#include "host/model/FaultInjection.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Relies on the joining of adjacent string literals, so it takes a literal and not a variable.
// COL("I") " / 2" becomes "DB"."S"."T"."I" / 2, still a constant that fits a const char* field.
#define COL(c) "\"DB\".\"S\".\"T\".\"" c "\""

// One physical table with a column of each kind the derivation cares about.
void AddTable(RepoBuilder& b) {
  // Each entry is a column name, a space and its type. X has no type, while Z and U have types
  // that are not known, the latter with a letter outside ASCII; these three feed the failure
  // cases.
  b.Table("DB.S.T", {"I INTEGER", "G BIGINT", "D DOUBLE", "N DECIMAL(10,2)", "V VARCHAR(10)",
                     "W VARCHAR(5)", "DT DATE", "X", "Z WEIRD(1)", "U VÄRCHAR(1)"});
}

// What one derivation gave, copied out so that a test can check it after the expression and the
// collectors are gone.
struct Derived {
  std::string type; // empty when none was derived
  // Includes messages the collector held before the call, in their order.
  std::vector<std::string> messages;
  bool result = false;
};

// Runs GetDataTypeExpr for one logical column and checks what holds for success and failure alike:
// no warnings, at most one token in the output, and a return value that agrees with it. The
// collector is taken by value, so a test can pass one that already holds a message.
Derived Derive(RepoBuilder& b, std::string_view column, ErrorMessage errors = {}) {
  // Starts with a wrong type so that a failure which forgets to clear the output is caught: STALE
  // would come back as the derived type while the call returned false.
  Expr out = Expr::DataType("STALE");
  ErrorMessage warnings;
  Derived d;
  d.result = RpCompilerUtil::GetDataTypeExpr(b.Gateway(), b.Find(column), out, errors, warnings);
  EXPECT_TRUE(warnings.Empty());
  EXPECT_LE(out.Size(), 1u);
  // A successful derivation gives an expression made of a single data type token, whose text is
  // the type.
  if (out.Size() == 1) {
    EXPECT_EQ(out.GetTokens()[0].GetKind(), TokenKind::DataType);
    d.type = std::string(out.GetText(out.GetTokens()[0]));
  }
  for (const CString& m : errors.GetMessages())
    d.messages.push_back(m.ToUtf8());
  // The call returns true exactly when a type came out. A column that no source maps therefore
  // returns false too, although it gives no message.
  EXPECT_EQ(d.result, !d.type.empty());
  return d;
}

// One expression and its outcome. Either type or reason is set and the other is null; the test
// branches on type, so a failing row must leave it null.
struct TypeCase {
  const char* name;
  const char* expr;
  const char* type;   // the derived type, or null when it cannot be typed
  // Only the clause after the colon, without the final full stop, which the test adds.
  const char* reason; // the cause the message gives, when it cannot
};

// Lets GoogleTest print a row by its name rather than as raw bytes. It has to be in the namespace
// of TypeCase to be found.
std::ostream& operator<<(std::ostream& os, const TypeCase& c) {
  return os << c.name;
}

class DataTypeDerivation : public testing::TestWithParam<TypeCase> {};

// Maps the expression to M.L.C through the single source S, then expects either the type with no
// message or no type with exactly one message.
TEST_P(DataTypeDerivation, TypesTheMappingExpression) {
  const TypeCase& c = GetParam();
  RepoBuilder b;
  AddTable(b);
  b.Source("M.L.S", {"T"}, {{"C", ExprDesc::Text(c.expr)}});
  Derived d = Derive(b, "M.L.C");
  if (c.type) {
    EXPECT_EQ(d.type, c.type);
    // The streamed part is evaluated only when the check fails, and then the list is not empty, so
    // front() has an element to read.
    EXPECT_TRUE(d.messages.empty()) << d.messages.front();
  } else {
    EXPECT_EQ(d.type, "");
    // ASSERT stops the test here when the count is wrong, before the first message is read.
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], "The data type of logical column \"M\".\"L\".\"C\" cannot be derived "
                             "from source \"M\".\"L\".\"S\": " +
                                 std::string(c.reason) + ".");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, DataTypeDerivation,
    testing::Values(
        TypeCase{"ColumnReference", COL("V"), "VARCHAR(10)", nullptr},
        TypeCase{"Parenthesised", "((" COL("N") "))", "DECIMAL(10,2)", nullptr},
        TypeCase{"Cast", "CAST(" COL("I") " AS varchar(20))", "VARCHAR(20)", nullptr},
        TypeCase{"IntegerLiteral", "42", "INTEGER", nullptr},
        TypeCase{"DecimalLiteral", "4.2", "DOUBLE", nullptr},
        TypeCase{"StringLiteral", "'héllo'", "VARCHAR(5)", nullptr},
        TypeCase{"IntegerArithmetic", COL("I") " * 2 - -" COL("I"), "INTEGER", nullptr},
        TypeCase{"WithDouble", COL("I") " + " COL("D"), "DOUBLE", nullptr},
        TypeCase{"Division", COL("I") " / 2", "DOUBLE", nullptr},
        TypeCase{"WithBigint", COL("I") " + " COL("G"), "BIGINT", nullptr},
        TypeCase{"DecimalTimesInteger", COL("N") " * 2", "DECIMAL(20,2)", nullptr},
        TypeCase{"DecimalPlusDecimal", COL("N") " + " COL("N"), "DECIMAL(11,2)", nullptr},
        TypeCase{"DecimalMinusInteger", COL("N") " - " COL("I"), "DECIMAL(13,2)", nullptr},
        TypeCase{"NullOperand", "NULL + " COL("I"), "INTEGER", nullptr},
        TypeCase{"ConcatOfStrings", COL("V") " || " COL("W"), "VARCHAR(15)", nullptr},
        TypeCase{"ConcatOfNumber", COL("V") " || " COL("I"), "VARCHAR", nullptr},
        TypeCase{"Comparison", COL("I") " >= 1 AND NOT " COL("V") " LIKE 'a%'", "BOOLEAN", nullptr},
        TypeCase{"Predicates",
                 COL("I") " IN (1, 2) OR " COL("D") " BETWEEN 0 AND 1 OR " COL("V") " IS NULL",
                 "BOOLEAN", nullptr},
        TypeCase{"StringFunction", "UPPER(" COL("W") ")", "VARCHAR(5)", nullptr},
        TypeCase{"Substring", "SUBSTRING(" COL("V") ", 1, 2)", "VARCHAR(10)", nullptr},
        TypeCase{"Count", "COUNT(*)", "INTEGER", nullptr},
        TypeCase{"SumOfDouble", "SUM(" COL("D") ")", "DOUBLE", nullptr},
        TypeCase{"AvgOfInteger", "AVG(" COL("I") ")", "DOUBLE", nullptr},
        TypeCase{"MaxOfDate", "MAX(" COL("DT") ")", "DATE", nullptr},
        TypeCase{"Round", "ROUND(" COL("N") ", 1)", "DECIMAL(10,2)", nullptr},
        TypeCase{"Coalesce", "COALESCE(NULL, " COL("I") ", 0)", "INTEGER", nullptr},
        TypeCase{"CaseAgrees", "CASE WHEN " COL("I") " > 0 THEN " COL("I") " ELSE 0 END", "INTEGER",
                 nullptr},
        TypeCase{"CaseWidens", "CASE " COL("I") " WHEN 1 THEN " COL("I") " ELSE " COL("D") " END",
                 "DOUBLE", nullptr},
        TypeCase{"CaseWithNull", "CASE WHEN TRUE THEN " COL("V") " END", "VARCHAR(10)", nullptr},
        TypeCase{"CaseDisagrees", "CASE WHEN TRUE THEN " COL("I") " ELSE " COL("V") " END", nullptr,
                 "its CASE branches disagree (INTEGER and VARCHAR(10))"},
        TypeCase{"ArithmeticOnString", COL("V") " + 1", nullptr,
                 "operator '+' needs a number, not VARCHAR(10)"},
        TypeCase{"ArithmeticOnDate", "-" COL("DT"), nullptr, "sign '-' needs a number, not DATE"},
        TypeCase{"UnknownFunction", "FROB(" COL("I") ")", nullptr,
                 "it calls the unknown function FROB"},
        TypeCase{"WrongArity", "UPPER(" COL("V") ", 1)", nullptr, "UPPER takes 1 argument, not 2"},
        TypeCase{"UntypedColumn", COL("X"), nullptr,
                 "physical column \"DB\".\"S\".\"T\".\"X\" has no data type"},
        TypeCase{"BadColumnType", COL("Z"), nullptr,
                 "physical column \"DB\".\"S\".\"T\".\"Z\" has the unknown data type 'WEIRD(1)'"},
        TypeCase{"NonAsciiColumnType", COL("U"), nullptr,
                 "physical column \"DB\".\"S\".\"T\".\"U\" has the unknown data type "
                 "'VÄRCHAR(1)'"},
        TypeCase{"NullAlone", "NULL", nullptr, "it is NULL, which has no data type"},
        TypeCase{"TrimFromOfNumber", "TRIM(LEADING '0' FROM " COL("I") ")", "VARCHAR", nullptr},
        TypeCase{"WindowOnNonAggregate", "UPPER(" COL("V") ") OVER ()", nullptr,
                 "UPPER is not an aggregate, so it takes no OVER"},
        TypeCase{"Variable", "UPPER(vars.REGION)", nullptr,
                 "it reads the variable vars.REGION, whose data type is not known"},
        TypeCase{"PositionAsPlainCall", "POSITION('a', " COL("V") ")", nullptr,
                 "it calls the unknown function POSITION"},
        TypeCase{"TimestampAddOfString", "TIMESTAMPADD(SQL_TSI_DAY, " COL("V") ", " COL("DT") ")",
                 nullptr, "TIMESTAMPADD needs a number, not VARCHAR(10)"},
        TypeCase{"TimestampAddWithoutUnit", "TIMESTAMPADD(1, 1, " COL("DT") ")", nullptr,
                 "it calls the unknown function TIMESTAMPADD"},
        // Intervals and what they move.
        TypeCase{"Interval", "INTERVAL '1' DAY", "INTERVAL", nullptr},
        TypeCase{"IntervalSum", "INTERVAL '1' DAY + INTERVAL '2' HOUR - NULL", "INTERVAL", nullptr},
        TypeCase{"IntervalScaled", "-INTERVAL '1' DAY * " COL("I") " / 2", "INTERVAL", nullptr},
        TypeCase{"DateMinusInterval", COL("DT") " - INTERVAL '1' MONTH", "DATE", nullptr},
        TypeCase{"IntervalPlusDate", "INTERVAL '1' DAY + " COL("DT"), "DATE", nullptr},
        TypeCase{"IntervalPlusNumber", "INTERVAL '1' DAY + 1", nullptr,
                 "operator '+' does not take INTERVAL and INTEGER"},
        TypeCase{"IntervalMinusDate", "INTERVAL '1' DAY - " COL("DT"), nullptr,
                 "operator '-' does not take INTERVAL and DATE"},
        TypeCase{"DateMinusDate", COL("DT") " - " COL("DT"), nullptr,
                 "operator '-' needs a number, not DATE"},
        TypeCase{"SumOfIntervals", "SUM(INTERVAL '1' DAY)", "INTERVAL", nullptr},
        // Truth tests are booleans.
        TypeCase{"IsForms",
                 COL("I") " > 0 IS NOT TRUE OR " COL("V") " IS DISTINCT FROM 'a' OR " COL(
                     "V") " ILIKE ANY ('a', 'b')",
                 "BOOLEAN", nullptr},
        // Modulo is arithmetic of numbers.
        TypeCase{"Modulo", COL("G") " % " COL("I"), "BIGINT", nullptr},
        TypeCase{"ModuloOfString", COL("V") " % 2", nullptr,
                 "operator '%' needs a number, not VARCHAR(10)"},
        TypeCase{"AtTimeZone", COL("DT") " AT TIME ZONE 'UTC'", "TIMESTAMP", nullptr},
        TypeCase{"AtTimeZoneOfNumber", COL("I") " AT LOCAL", nullptr,
                 "AT TIME ZONE needs a date or time, not INTEGER"},
        // Aggregates, ordered sets and windows, and the clauses each takes.
        TypeCase{"PercentileCont", "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY " COL("I") ")",
                 "DOUBLE", nullptr},
        TypeCase{"PercentileDisc", "PERCENTILE_DISC(0.5) WITHIN GROUP (ORDER BY " COL("N") ")",
                 "DECIMAL(10,2)", nullptr},
        TypeCase{"PercentileOfString", "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY " COL("V") ")",
                 nullptr, "PERCENTILE_CONT WITHIN GROUP needs a number, not VARCHAR(10)"},
        TypeCase{"PercentileWithoutWithinGroup", "PERCENTILE_CONT(0.5)", nullptr,
                 "PERCENTILE_CONT needs WITHIN GROUP (ORDER BY ...)"},
        TypeCase{"HypotheticalRank", "RANK(1) WITHIN GROUP (ORDER BY " COL("I") ")", "INTEGER",
                 nullptr},
        TypeCase{"WithinGroupOnSum", "SUM(" COL("I") ") WITHIN GROUP (ORDER BY " COL("I") ")",
                 nullptr, "SUM takes no WITHIN GROUP"},
        TypeCase{"RowNumberWithoutOver", "ROW_NUMBER()", nullptr, "ROW_NUMBER needs OVER (...)"},
        TypeCase{"LeadWithDefault", "LEAD(" COL("I") ", 1, " COL("D") ") OVER ()", "DOUBLE",
                 nullptr},
        TypeCase{"IgnoreNullsOnSum", "SUM(" COL("I") ") IGNORE NULLS OVER ()", nullptr,
                 "SUM takes no IGNORE NULLS or RESPECT NULLS"},
        TypeCase{"FilterOnNonAggregate", "UPPER(" COL("V") ") FILTER (WHERE TRUE)", nullptr,
                 "UPPER is not an aggregate, so it takes no FILTER"},
        TypeCase{"OrderByInNonAggregate", "UPPER(" COL("V") " ORDER BY " COL("I") ")", nullptr,
                 "UPPER is not an aggregate, so it takes no ORDER BY"},
        TypeCase{"ExtractEpoch", "EXTRACT(EPOCH FROM " COL("DT") ")", "DOUBLE", nullptr},
        TypeCase{"ExtractWeekday", "EXTRACT(ISODOW FROM " COL("DT") ")", "INTEGER", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// Each column's own type, however many other types were derived before it
// on the thread (the types parsed are kept by their text, a few at a time),
// for texts of one length too.
TEST(DataTypeDerivationOfColumns, GivesEachColumnItsOwnTypeAmongMany) {
  RepoBuilder b;
  // Several texts have the same length and differ in one character, such as VARCHAR(10),
  // VARCHAR(11) and VARCHAR(12), so a lookup that compared too little would return a neighbour's
  // type. C13 is C2 in lower case and must come out in upper case.
  b.Table("DB.S.U", {"C1 VARCHAR(1)", "C2 VARCHAR(10)", "C3 VARCHAR(11)", "C4 VARCHAR(12)",
                     "C5 CHAR(10)", "C6 DECIMAL(10,1)", "C7 DECIMAL(10,2)", "C8 INTEGER",
                     "C9 BIGINT", "C10 DOUBLE", "C11 DATE", "C12 TIMESTAMP", "C13 varchar(10)"});
  // Runs parallel to the columns above: types[i] belongs to column C(i+1), so a new column needs
  // an entry in both lists.
  const char* const types[] = {"VARCHAR(1)", "VARCHAR(10)",   "VARCHAR(11)",   "VARCHAR(12)",
                               "CHAR(10)",   "DECIMAL(10,1)", "DECIMAL(10,2)", "INTEGER",
                               "BIGINT",     "DOUBLE",        "DATE",          "TIMESTAMP",
                               "VARCHAR(10)"};
  for (int round = 0; round < 3; ++round) {
    // Each round visits all 13 columns once. The third does so because 3 and 13 share no factor: k
    // * 3 % 13 gives 0, 3, 6, 9, 12, 2, 5 and so on. The 13 is written out, so it must change with
    // the length of types.
    for (size_t k = 0; k < std::size(types); ++k) {
      // Forward, backward and by threes: each order evicts others.
      const size_t i = round == 0 ? k : round == 1 ? std::size(types) - 1 - k : k * 3 % 13;
      const std::string column = "\"DB\".\"S\".\"U\".\"C" + std::to_string(i + 1) + "\"";
      std::string reason;
      // Types a parsed expression directly, so this test needs no logical column or source.
      const std::optional<DataTypeInfo> type =
          RpCompilerUtil::DeriveExprType(b.Gateway(), ParseExpr(column, b.Repo()), reason);
      // ASSERT, because the next check reads through the optional.
      ASSERT_TRUE(type) << column << ": " << reason;
      EXPECT_EQ(type->ToText(), types[i]) << column << ", round " << round;
    }
  }
}

// Gives each test a fresh repository that holds the physical table and no sources yet; the tests
// add their own.
class DataTypeSources : public testing::Test {
protected:
  DataTypeSources() { AddTable(m_b); }
  // Disarms injected faults even when a test fails or throws, so that one armed here cannot fire
  // in a later test.
  ~DataTypeSources() override { FaultInjection::Reset(); }
  RepoBuilder m_b;
};

TEST_F(DataTypeSources, AgreeingSourcesGiveTheirType) {
  // S1 gives INTEGER from the column itself and S2 gives INTEGER from the column plus a literal,
  // so different expressions agree as long as their types do.
  m_b.Source("M.L.S1", {"T"}, {{"C", ExprDesc::Text(COL("I"))}});
  m_b.Source("M.L.S2", {"T"}, {{"C", ExprDesc::Text(COL("I") " + 1")}});
  // A source that does not map the column has no say.
  m_b.Source("M.L.S3", {"T"}, {{"E", ExprDesc::Text(COL("V"))}});
  EXPECT_EQ(Derive(m_b, "M.L.C").type, "INTEGER");
  // E is mapped by S3 alone, so the types of the other two sources do not matter to it.
  EXPECT_EQ(Derive(m_b, "M.L.E").type, "VARCHAR(10)");
}

// Sources are not widened to a common type. INTEGER and DOUBLE in the branches of one CASE give
// DOUBLE, but from two sources they are an error, whose single message lists each source with its
// type.
TEST_F(DataTypeSources, DisagreeingSourcesAreReported) {
  m_b.Source("M.L.S1", {"T"}, {{"C", ExprDesc::Text(COL("I"))}});
  m_b.Source("M.L.S2", {"T"}, {{"C", ExprDesc::Text(COL("D"))}});
  Derived d = Derive(m_b, "M.L.C");
  EXPECT_EQ(d.type, "");
  EXPECT_EQ(d.messages,
            (std::vector<std::string>{"The sources of logical column \"M\".\"L\".\"C\" disagree on "
                                      "its data type: \"M\".\"L\".\"S1\" gives INTEGER, "
                                      "\"M\".\"L\".\"S2\" gives DOUBLE."}));
}

// S1 alone would give INTEGER, but S2 reads the untyped column X, so no type is given at all
// rather than the one that could be found.
TEST_F(DataTypeSources, OneUntypableSourceSpoilsTheResult) {
  m_b.Source("M.L.S1", {"T"}, {{"C", ExprDesc::Text(COL("I"))}});
  m_b.Source("M.L.S2", {"T"}, {{"C", ExprDesc::Text(COL("X"))}});
  Derived d = Derive(m_b, "M.L.C", ErrorMessage(u"earlier"));
  EXPECT_EQ(d.type, "");
  // Messages are added to what the collector already held.
  ASSERT_EQ(d.messages.size(), 2u);
  EXPECT_EQ(d.messages[0], "earlier");
  // The message must blame S2, the source that cannot be typed, and not S1.
  EXPECT_NE(d.messages[1].find("from source \"M\".\"L\".\"S2\""), std::string::npos);
}

// A column without any mapping is not an error: there is no type to give, and the collector stays
// empty.
TEST_F(DataTypeSources, UnmappedColumnGivesNothingAndNoMessage) {
  m_b.Source("M.L.S1", {"T"}, {{"C", ExprDesc::Text(COL("I"))}});
  m_b.LogicalColumn("M.L.Lonely");
  Derived d = Derive(m_b, "M.L.Lonely");
  EXPECT_EQ(d.type, "");
  EXPECT_TRUE(d.messages.empty());
  // A logical table without sources is the same.
  m_b.LogicalColumn("M.Bare.C");
  EXPECT_TRUE(Derive(m_b, "M.Bare.C").messages.empty());
}

// Unlike an unmapped column, C does have a mapping here, only one with nothing in it, and that is
// reported.
TEST_F(DataTypeSources, EmptyMappingCannotBeTyped) {
  m_b.Source("M.L.S", {"T"}, {{"C", ExprDesc()}});
  Derived d = Derive(m_b, "M.L.C");
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_NE(d.messages[0].find("the mapping expression is empty"), std::string::npos);
}

// Builds the mapping by hand, since the expression uses MATCHES, which the grammar does not know.
// ParseOrKeep still returns true and fills kept. The callback turns each reference in the text
// into an object ID by parsing it alone and taking the ID of its first token.
TEST_F(DataTypeSources, ExpressionKeptAsWrittenCannotBeTyped) {
  Expr kept;
  ExprParser parser;
  ASSERT_TRUE(parser.ParseOrKeep(
      COL("I") " MATCHES 1",
      [&](const ExprReference& ref) {
        return ParseExpr(ref.text, m_b.Repo()).GetTokens()[0].GetObjectID();
      },
      kept));
  m_b.Source("M.L.S", {"T"}, {{"C", ExprDesc(kept)}});
  Derived d = Derive(m_b, "M.L.C");
  EXPECT_EQ(d.type, "");
  // The reason names the unknown construct in general terms and does not quote it.
  EXPECT_EQ(d.messages, (std::vector<std::string>{
                            "The data type of logical column \"M\".\"L\".\"C\" cannot be derived "
                            "from source \"M\".\"L\".\"S\": it holds a construct the expression "
                            "grammar does not know."}));
}

// Passes the physical column T.I where a logical one is required. This is treated as a wrong call
// and thrown as an ErrorMessage, unlike a column that cannot be typed, which ends in a false
// return and a message.
TEST_F(DataTypeSources, RefusesAnObjectThatIsNoLogicalColumn) {
  Expr out;
  ErrorMessage e, w;
  EXPECT_THROW(RpCompilerUtil::GetDataTypeExpr(m_b.Gateway(), m_b.Col("T.I"), out, e, w),
               ErrorMessage);
}

// The mapping is a plain INTEGER column that would otherwise be typed, so the exception can only
// come from the armed fault. It must reach the caller as the std::runtime_error it was thrown as.
TEST_F(DataTypeSources, FailsOnDemand) {
  m_b.Source("M.L.S", {"T"}, {{"C", ExprDesc::Text(COL("I"))}});
  FaultInjection::Arm("GetDataTypeExpr", 1, [] { throw std::runtime_error("injected"); });
  Expr out;
  ErrorMessage e, w;
  EXPECT_THROW(RpCompilerUtil::GetDataTypeExpr(m_b.Gateway(), m_b.Find("M.L.C"), out, e, w),
               std::runtime_error);
}

} // namespace

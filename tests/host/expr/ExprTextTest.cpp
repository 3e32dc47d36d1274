#include "host/expr/ExprText.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprSyntaxError.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

// A repository whose names cover the quoting cases: a quote and an
// apostrophe inside names, and a dot inside a name.
class ExprTextFixture {
public:
  ExprTextFixture() {
    m_b.Table("DB.S.T", {"A INTEGER", "B VARCHAR(10)", "C DOUBLE"});
    // In expression text the quote inside this table name is doubled, so it is written "Q""T",
    // while the apostrophe in the column name stays single because the name is not a string
    // literal.
    m_b.Table("DB.S.Q\"T", {"it's INTEGER"});
    // REF("A.B") has four quoted parts, the last being A.B. Column A exists as well, so splitting
    // the name at its dot would produce a different path from the one meant here.
    m_b.Repo().AddColumn(m_b.TableAt("DB.S.T"), u"A.B", u"INTEGER");
  }
  Expr Parse(std::string_view text) { return ParseExpr(text, m_b.Repo()); }
  std::string Print(const Expr& e) { return PrintExpr(e, m_b.Gateway()); }
  RepoBuilder& Builder() { return m_b; }

private:
  RepoBuilder m_b;
};

// One accepted input. The name becomes the suffix of the generated test, so it has to be unique
// within its suite and made of letters, digits or underscores.
struct TextCase {
  const char* name;
  const char* input;
  const char* canonical; // null: the input is canonical
};

// GoogleTest uses this to print the parameter in its output. Without it the case would be shown as
// raw bytes, mostly pointer values.
std::ostream& operator<<(std::ostream& os, const TextCase& c) {
  return os << c.name;
}

class ExprTextRoundTrip : public testing::TestWithParam<TextCase> {};

TEST_P(ExprTextRoundTrip, PrintsCanonicalText) {
  ExprTextFixture f;
  const TextCase& c = GetParam();
  // Both suites share this test, so a null canonical text turns the first comparison into a check
  // that the printer gives the input back unchanged.
  const std::string canonical = c.canonical ? c.canonical : c.input;
  Expr parsed = f.Parse(c.input);
  EXPECT_EQ(f.Print(parsed), canonical);
  // Canonical text is a fixed point, and parses to the same tokens.
  Expr again = f.Parse(canonical);
  EXPECT_EQ(f.Print(again), canonical);
  // Comparing the text alone would miss tokens that differ but happen to print alike.
  EXPECT_TRUE(again == parsed);
}

// Built by joining adjacent literals, so col must itself be a string literal, and the result can
// stand directly next to other literals. REF("A") gives 16 characters, which the offsets in the
// kept-text rows further down count on.
#define REF(col) "\"DB\".\"S\".\"T\".\"" col "\""

// These inputs must come back unchanged. They fix the layout: a space on both sides of a binary
// operator, none between a sign and its operand, and parentheses kept even when redundant, as in
// ((1)). Numbers keep their spelling, so 10E4, .5 and 7. are not reformatted. In POSITION the word
// IN separates the operands, so an IN predicate in the first operand has to be parenthesised,
// while the form with a comma takes NOT IN bare. Empty text is a valid expression that prints as
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Canonical, ExprTextRoundTrip,
    testing::Values(
        TextCase{"Reference", REF("A"), nullptr},
        TextCase{"Arithmetic", "(" REF("A") " + 1) * 2.5 / " REF("C") " - 3", nullptr},
        TextCase{"Signs", "-" REF("A") " - -2 + +1", nullptr},
        TextCase{"SignAfterKeyword", "CASE WHEN -1 < 0 THEN -" REF("A") " END", nullptr},
        TextCase{"Numbers", "1.5e-3 + 10E4 + .5 + 7.", nullptr},
        TextCase{"StringsAndConcat", "'it''s' || " REF("B") " || ''", nullptr},
        TextCase{"Utf8String", "'Grüße, 東京'", nullptr},
        TextCase{"Logic", REF("A") " = 1 AND NOT " REF("B") " LIKE 'x%' OR " REF("C") " >= 2",
                 nullptr},
        TextCase{"Comparisons",
                 REF("A") " <> 1 AND " REF("A") " < 2 AND " REF("A") " <= 3 AND " REF("A") " > 4",
                 nullptr},
        TextCase{"IsNull", REF("A") " IS NULL OR " REF("B") " IS NOT NULL", nullptr},
        TextCase{"In", REF("A") " NOT IN (1, 2, 3) AND " REF("B") " IN ('a')", nullptr},
        TextCase{"Between", REF("A") " BETWEEN 1 AND 10 AND " REF("C") " NOT BETWEEN -1 AND 1",
                 nullptr},
        TextCase{"Literals", "TRUE AND FALSE OR NULL IS NULL", nullptr},
        TextCase{"Functions", "UPPER(TRIM(" REF("B") ")) || SUBSTRING(" REF("B") ", 1, 2)",
                 nullptr},
        TextCase{"CallForms", "COUNT(*) + COUNT(DISTINCT " REF("A") ") + RAND()", nullptr},
        TextCase{"SearchedCase",
                 "CASE WHEN " REF("A") " > 0 THEN 'pos' WHEN " REF("A") " < 0 THEN 'neg' ELSE "
                                                                        "'zero' END",
                 nullptr},
        TextCase{"SimpleCase", "CASE " REF("A") " WHEN 1 THEN 'one' END", nullptr},
        TextCase{"Casts", "CAST(" REF("A") " AS DECIMAL(10,2)) + CAST(" REF("B") " AS INTEGER)",
                 nullptr},
        TextCase{"NestedParens", "((1)) * (" REF("A") ")", nullptr},
        TextCase{"QuoteInNames", "\"DB\".\"S\".\"Q\"\"T\".\"it's\"", nullptr},
        TextCase{"DotInName", REF("A.B") " + 1", nullptr},
        TextCase{"PositionKeepsInPredicateInside",
                 "POSITION((1 IN (1, 2)) IN 'a') + POSITION(1 NOT IN (2), 3)", nullptr},
        TextCase{"CallsOfFormNamesStayPlain",
                 "TRIM(" REF("B") ") || SUBSTRING(" REF("B") ", 1) || EXTRACT(1) || DATE(1)",
                 nullptr},
        TextCase{"ParenthesisedOperands",
                 "EXTRACT(DAY FROM (" REF("A") ")) + SUBSTRING('a' FROM (1) FOR (2))", nullptr},
        TextCase{"Empty", "", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Normalised, ExprTextRoundTrip,
    testing::Values(
        TextCase{"Spacing", "  " REF("A") "+1*(  2-3 )\t\n", REF("A") " + 1 * (2 - 3)"},
        TextCase{"KeywordCase", REF("A") " is  not null and " REF("B") " like 'x' or not true",
                 REF("A") " IS NOT NULL AND " REF("B") " LIKE 'x' OR NOT TRUE"},
        TextCase{"FunctionCase", "upper( " REF("B") " )", "UPPER(" REF("B") ")"},
        TextCase{"CastType", "cast(" REF("A") " as varchar ( 10 ))",
                 "CAST(" REF("A") " AS VARCHAR(10))"},
        TextCase{"BangEquals", REF("A") "!=1", REF("A") " <> 1"},
        TextCase{"CaseWords", "case when 1=1 then 2 else 3 end",
                 "CASE WHEN 1 = 1 THEN 2 ELSE 3 END"},
        TextCase{"Lists", "count( * )+f(1,2 ,3)+" REF("A") " in(1,2)",
                 "COUNT(*) + F(1, 2, 3) + " REF("A") " IN (1, 2)"},
        TextCase{"NewFormWords", "Sum(1) Over(Partition By 1 Order By 2 Asc) + trim(both from 'a')",
                 "SUM(1) OVER (PARTITION BY 1 ORDER BY 2 ASC) + TRIM(BOTH FROM 'a')"},
        TextCase{"SignsInForms", "substring('a' from -1 for +2) + position(-1 in 'a')",
                 "SUBSTRING('a' FROM -1 FOR +2) + POSITION(-1 IN 'a')"},
        TextCase{"VariableKeepsCase", "f( Vars.Region )", "F(Vars.Region)"},
        TextCase{"LiteralSpacing", "date'2020-01-01'", "DATE '2020-01-01'"},
        TextCase{"SpacedSign", "- 1", "-1"},
        TextCase{"SignsApart", "-(-  -1)+- +1", "-(- -1) + - +1"},
        TextCase{"IntervalWords", "interval '1' day(3) to second( 6 )",
                 "INTERVAL '1' DAY(3) TO SECOND(6)"},
        TextCase{"PatternList", "'a' like any('a','b') or 'a' ilike some( 'c' )",
                 "'a' LIKE ANY ('a', 'b') OR 'a' ILIKE SOME ('c')"},
        TextCase{"CallsAfterLike", "'a' like upper('a') || any(1)",
                 "'a' LIKE UPPER('a') || ANY(1)"},
        TextCase{"Clauses", "count(*)filter(where 1=1)+listagg('a')within group(order by 1)",
                 "COUNT(*) FILTER (WHERE 1 = 1) + LISTAGG('a') WITHIN GROUP (ORDER "
                 "BY 1)"},
        TextCase{"Modulo", "7%2", "7 % 2"}, TextCase{"Blank", " \t\r\n ", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// One input the parser must refuse, with the full message: the reason, then " at offset " and the
// position counted from zero.
struct RefusedCase {
  const char* name;
  // An owned string, because the TooDeep case assembles its input from temporaries that a plain
  // pointer would outlive.
  std::string input;
  std::string message;
};

// Printing just the name keeps control characters and the 601 characters of the TooDeep input out
// of the test output.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) {
  return os << c.name;
}

class ExprTextRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(ExprTextRefused, NamesPlaceAndCause) {
  ExprTextFixture f;
  const RefusedCase& c = GetParam();
  // Holds a known expression before the refused parse, so that a parser writing tokens into its
  // output before it fails would be noticed at the end.
  Expr out = f.Parse("1");
  try {
    ExprParser parser;
    // The parser is called directly, not through the fixture's Parse, because that returns its
    // expression and would leave nothing to inspect after a throw.
    parser.Parse(
        c.input,
        [&](const ExprReference& ref) {
          std::vector<CString> parts;
          for (std::string_view p : ref.parts)
            parts.push_back(CString::FromUtf8(p));
          // A path that leads nowhere becomes a default VoidID. The parser takes that as an
          // unresolved reference and reports an unknown object at the place where the reference
          // starts.
          const ARpObject* o = f.Builder().Repo().FindByPath(parts);
          return o ? o->GetID() : VoidID();
        },
        out);
    // FAIL returns from the test, so the check of the untouched output below is reached after a
    // refusal and not after a wrongly accepted text.
    FAIL() << "accepted: " << c.input;
  } catch (const ExprSyntaxError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
    // The reason and the offset are also available separately, and what() must be exactly the two
    // joined.
    EXPECT_EQ(e.GetReason() + " at offset " + std::to_string(e.GetOffset()), c.message);
  }
  // A refused text leaves the output as it was.
  EXPECT_EQ(f.Print(out), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ExprTextRefused,
    testing::Values(
        RefusedCase{"UnknownObject", "\"DB\".\"S\".\"T\".\"X\" + 1",
                    "unknown object \"DB\".\"S\".\"T\".\"X\" at offset 0"},
        RefusedCase{"UnknownObjectLater", "1 + \"DB\".\"S\".\"T\"\"\".\"A\"",
                    "unknown object \"DB\".\"S\".\"T\"\"\".\"A\" at offset 4"},
        RefusedCase{"MissingParen", "(1 + (2 * 3)", "expected ')' at offset 12"},
        RefusedCase{"MissingOperand", "1 +", "expected an expression at offset 3"},
        RefusedCase{"MissingOperator", "1 2",
                    "expected an operator or end of expression at offset 2"},
        RefusedCase{"ChainedComparison", "1 = 2 = 3",
                    "expected an operator or end of expression at offset 6"},
        RefusedCase{"StrayParen", "1)", "expected an operator or end of expression at offset 1"},
        RefusedCase{"UnterminatedString", "'abc", "unterminated string at offset 0"},
        RefusedCase{"UnterminatedName", "\"DB\".\"S", "unterminated name at offset 5"},
        RefusedCase{"UnquotedPart", "\"DB\".S", "expected '\"' after '.' at offset 5"},
        RefusedCase{"BadCharacter", "1 # 2", "unexpected character '#' at offset 2"},
        RefusedCase{"BadUtf8Character", "1 + é", "unexpected character 'é' at offset 4"},
        RefusedCase{"ControlCharacter", std::string("1 +\x01"),
                    "unexpected character U+0001 at offset 3"},
        RefusedCase{"LineComment", "1--1", "a comment at offset 1"},
        RefusedCase{"BlockComment", "1 /* x */", "a comment at offset 2"},
        RefusedCase{"SinglePipe", "'a' | 'b'", "unexpected character '|' at offset 4"},
        RefusedCase{"MalformedNumber", "12abc", "malformed number at offset 0"},
        RefusedCase{"MalformedExponent", "1e+", "malformed number at offset 0"},
        RefusedCase{"LeadingKeyword", "AND 1", "expected an expression at offset 0"},
        RefusedCase{"BareWord", "UPPER 'a'", "expected '(' after function name at offset 6"},
        RefusedCase{"TrailingComma", "F(1,)", "expected an expression at offset 4"},
        RefusedCase{"StarArgument", "COUNT(*, 1)", "expected ')' at offset 7"},
        RefusedCase{"NotWithoutPredicate", "1 NOT 2",
                    "expected IN, LIKE, ILIKE or BETWEEN after NOT at offset 6"},
        RefusedCase{"BetweenWithoutAnd", "1 BETWEEN 0 OR 2", "expected AND at offset 12"},
        RefusedCase{"IsWithoutNull", "1 IS 2",
                    "expected NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM at offset 5"},
        RefusedCase{"InWithoutList", "1 IN 2", "expected '(' after IN at offset 5"},
        RefusedCase{"UnclosedInList", "1 IN (2 3)", "expected ',' or ')' at offset 8"},
        RefusedCase{"CaseWithoutWhen", "CASE 1 END", "expected WHEN at offset 7"},
        RefusedCase{"CaseWithoutThen", "CASE WHEN 1 2 END", "expected THEN at offset 12"},
        RefusedCase{"CaseWithoutEnd", "CASE WHEN 1 THEN 2",
                    "expected WHEN, ELSE or END at offset 18"},
        RefusedCase{"CastWithoutAs", "CAST(1)", "expected AS at offset 6"},
        RefusedCase{"CastWithoutParen", "CAST 1", "expected '(' after CAST at offset 5"},
        RefusedCase{"UnknownType", "CAST(1 AS TEXTY)", "unknown data type 'TEXTY' at offset 10"},
        RefusedCase{"TypeWithoutType", "CAST(1 AS )", "expected a data type at offset 10"},
        RefusedCase{"LengthOnInteger", "CAST(1 AS INTEGER(3))",
                    "INTEGER takes no length at offset 17"},
        RefusedCase{"BadLength", "CAST(1 AS VARCHAR(x))", "expected a length at offset 18"},
        RefusedCase{"ScaleOverPrecision", "CAST(1 AS DECIMAL(2,3))",
                    "scale 3 exceeds precision 2 at offset 20"},
        RefusedCase{"AsOutsideCast", "1 AS INTEGER",
                    "expected an operator or end of expression at offset 2"},
        RefusedCase{"OverWithoutParen", "SUM(1) OVER 1", "expected '(' after OVER at offset 12"},
        RefusedCase{"OverUnclosed", "SUM(1) OVER (ORDER BY 1",
                    "expected ',', ASC, DESC, NULLS or ')' at offset 23"},
        RefusedCase{"PartitionWithoutBy", "SUM(1) OVER (PARTITION 1)", "expected BY at offset 23"},
        RefusedCase{"TrimSideWithoutFrom", "TRIM(BOTH 'x')", "expected FROM at offset 13"},
        RefusedCase{"SubstringForWithoutFrom", "SUBSTRING('a' FOR 1)",
                    "expected ',' or ')' at offset 14"},
        RefusedCase{"SubstringAfterFor", "SUBSTRING('a' FROM 1 FOR 2, 3)",
                    "expected ')' at offset 26"},
        RefusedCase{"ExtractUnknownField", "EXTRACT(FORTNIGHT FROM 1)",
                    "expected '(' after function name at offset 18"},
        RefusedCase{"UnitArgumentCount", "TIMESTAMPADD(SQL_TSI_DAY, 1)",
                    "expected ',' at offset 27"},
        RefusedCase{"VariableOutsideCall", "a.b + 1", "expected an expression at offset 0"},
        RefusedCase{"VariableInArithmetic", "F(a.b + 1)", "expected ',' or ')' at offset 6"},
        RefusedCase{"IntervalWithoutField", "INTERVAL '1'",
                    "expected an interval field (YEAR, MONTH, DAY, HOUR, MINUTE, SECOND...) at "
                    "offset 12"},
        RefusedCase{"IntervalFieldsReversed", "INTERVAL '1' MONTH TO YEAR",
                    "expected a smaller field of the same kind after TO (YEAR TO MONTH, DAY TO "
                    "SECOND...) at offset 22"},
        RefusedCase{"IntervalAcrossKinds", "INTERVAL '1' YEAR TO DAY",
                    "expected a smaller field of the same kind after TO (YEAR TO MONTH, DAY TO "
                    "SECOND...) at offset 21"},
        RefusedCase{"IntervalBadPrecision", "INTERVAL '1' DAY(1.5)",
                    "expected a precision at offset 17"},
        RefusedCase{"IntervalScaleOnDay", "INTERVAL '1' DAY(1, 2)", "expected ')' at offset 18"},
        RefusedCase{"IsWithoutTruth", "1 = 1 IS NULL",
                    "expected TRUE, FALSE or UNKNOWN at offset 9"},
        RefusedCase{"DistinctWithoutFrom", "1 IS DISTINCT 2", "expected FROM at offset 14"},
        RefusedCase{"FilterWithoutWhere", "COUNT(*) FILTER (1)", "expected WHERE at offset 17"},
        RefusedCase{"WithinWithoutGroup", "LISTAGG(1) WITHIN (ORDER BY 1)",
                    "expected GROUP after WITHIN at offset 18"},
        RefusedCase{"NullsWithoutPlace", "SUM(1) OVER (ORDER BY 1 NULLS)",
                    "expected FIRST or LAST after NULLS at offset 29"},
        RefusedCase{"IgnoreWithoutNulls", "LAG(1) IGNORE OVER ()", "expected NULLS at offset 14"},
        RefusedCase{"AtWithoutZone", "1 AT 2", "expected TIME ZONE or LOCAL after AT at offset 5"},
        RefusedCase{"PairWithoutOverlaps", "(1, 2) + 1",
                    "expected OVERLAPS after a pair of values at offset 7"},
        RefusedCase{"PatternListUnclosed", "'a' LIKE ANY ('a' 'b')",
                    "expected ',' or ')' at offset 18"},
        RefusedCase{"TooDeep", std::string(300, '(') + "1" + std::string(300, ')'),
                    "expected at most 200 levels of nesting at offset 200"}),
    [](const auto& p) { return std::string(p.param.name); });

// The resolver gets each reference twice: as written, with quotes and doubled quotes, and as parts
// with the quoting removed. "x.y" arrives as a single part, since a dot inside quotes does not
// separate.
TEST(ExprTextResolver, ReceivesTextAndUnquotedParts) {
  std::vector<std::string> texts;
  std::vector<std::vector<std::string>> parts;
  Expr e = ParseExpr("\"A\".\"b\"\"c\" = \"x.y\"", [&](const ExprReference& ref) {
    // The text and parts are copied into owned strings because they are compared after the parse
    // has finished.
    texts.emplace_back(ref.text);
    parts.emplace_back(ref.parts.begin(), ref.parts.end());
    // The id number is the count of references seen so far, so the first reference gets 1 and the
    // second 2. That makes the order of the calls visible in the tokens.
    return VoidID(3003, static_cast<uint32_t>(texts.size()));
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"\"A\".\"b\"\"c\"", "\"x.y\""}));
  EXPECT_EQ(parts, (std::vector<std::vector<std::string>>{{"A", "b\"c"}, {"x.y"}}));
  // Two references and the operator between them. This has to hold before index 2 is read.
  ASSERT_EQ(e.Size(), 3u);
  EXPECT_EQ(e.GetTokens()[2].GetObjectID(), VoidID(3003, 2));

  std::string printed;
  // This form of the printer needs no repository. The callback appends a name for each object, and
  // the spaces around the operator come from the printer.
  PrintExpr(
      e, [](VoidID id, std::string& out) { out += "#" + std::to_string(id.GetNumber()); }, printed);
  EXPECT_EQ(printed, "#1 = #2");
}

TEST(ExprTextPrinter, RefusesAnObjectTheRepositoryLacks) {
  RepoBuilder b;
  Expr e;
  // The token is appended by hand because parsing would already refuse a reference to an object
  // that does not exist. The repository is empty, so 999 cannot be found, and the printer must
  // throw instead of leaving a gap in the text.
  e.AppendObject(VoidID(TypeCode::Column, 999));
  EXPECT_THROW(PrintExpr(e, b.Gateway()), ErrorMessage);
}

// Every type name in any case is known, and a word that differs from one
// by a character, or is one with a character more or less, is not.
TEST(ExprTextDataType, KnowsEveryNameInAnyCaseAndNoNearMiss) {
  const char* const names[] = {
      "TINYINT",     "SMALLINT", "INT",    "INTEGER",   "BIGINT",  "DECIMAL",   "NUMERIC",
      "DOUBLE",      "FLOAT",    "REAL",   "CHAR",      "VARCHAR", "NCHAR",     "NVARCHAR",
      "LONGVARCHAR", "TEXT",     "CLOB",   "DATE",      "TIME",    "TIMESTAMP", "DATETIME",
      "BOOLEAN",     "BIT",      "BINARY", "VARBINARY", "BLOB",    "INTERVAL",  "LONGVARBINARY"};
  for (const std::string name : names) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(c - 'A' + 'a');
    for (const std::string& text : {name, lower})
      EXPECT_EQ(DataTypeInfo::Parse(text).GetName(), name) << text;
    std::string last = name;
    last.back() = last.back() == 'Z' ? 'Y' : 'Z';
    for (const std::string& miss : {last, name + "S", name.substr(0, name.size() - 1)}) {
      const bool known = std::find(std::begin(names), std::end(names), miss) != std::end(names);
      if (!known) {
        EXPECT_THROW(DataTypeInfo::Parse(miss), ExprSyntaxError) << miss;
      }
    }
  }
}

// A data type parsed on its own becomes a single token that carries its canonical text: upper case
// and without blanks, so "Decimal(10, 2)" becomes DECIMAL(10,2). The comma gets no space here,
// unlike the one in a function's argument list. VARCHAR without a length is accepted and stays
// without one.
TEST(ExprTextDataType, ValidatesAndCanonicalises) {
  struct Row {
    const char* input;
    const char* canonical;
  };
  for (const Row& r : {Row{"INTEGER", "INTEGER"}, Row{" varchar( 10 ) ", "VARCHAR(10)"},
                       Row{"Decimal(10, 2)", "DECIMAL(10,2)"}, Row{"numeric(5)", "NUMERIC(5)"},
                       Row{"VARCHAR", "VARCHAR"}, Row{"timestamp", "TIMESTAMP"}}) {
    SCOPED_TRACE(r.input);
    Expr e = ParseDataType(r.input);
    ASSERT_EQ(e.Size(), 1u);
    EXPECT_EQ(e.GetTokens()[0].GetKind(), TokenKind::DataType);
    EXPECT_EQ(e.GetText(e.GetTokens()[0]), r.canonical);
    std::string printed;
    // The token holds its own text and refers to no object, so the callback has nothing to add.
    PrintExpr(
        e, [](VoidID, std::string&) {}, printed);
    EXPECT_EQ(printed, r.canonical);
  }
  struct Bad {
    const char* input;
    const char* message;
  };
  // The whole text must be one data type, so the x after VARCHAR(10) is refused at offset 12. A
  // length of 99999999999 does not fit in 32 bits and gets a message of its own instead of
  // wrapping round to a smaller number.
  for (const Bad& r :
       {Bad{"", "expected a data type at offset 0"}, Bad{"VARCHAR(10", "expected ')' at offset 10"},
        Bad{"VARCHAR(10) x", "expected end of data type at offset 12"},
        Bad{"DOUBLE(3)", "DOUBLE takes no length at offset 6"},
        Bad{"DECIMAL(0)", "precision must be at least 1 at offset 8"},
        Bad{"CHAR(99999999999)", "a length is too large at offset 5"},
        Bad{"STRING", "unknown data type 'STRING' at offset 0"}}) {
    SCOPED_TRACE(r.input);
    try {
      ParseDataType(r.input);
      // Unlike FAIL, this records the failure and goes on, so the remaining rows are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const ExprSyntaxError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

} // namespace

namespace {

// Random token soups: whatever the parser accepts must print to text that
// parses back to the same tokens and prints the same; whatever it refuses it
// refuses with ExprSyntaxError, never otherwise.
TEST(ExprTextSoup, AcceptedTextRoundTripsAndRefusalsAreSyntaxErrors) {
  ExprTextFixture f;
  const char* vocabulary[] = {
      REF("A"), REF("B"), "1",    "2.5",    "'x''y'",  "+",        "-",     "*",        "/",
      "||",     "=",      "<>",   "<=",     "(",       ")",        ",",     "AND",      "or",
      "NOT",    "IS",     "NULL", "IN",     "LIKE",    "BETWEEN",  "CASE",  "WHEN",     "THEN",
      "ELSE",   "END",    "CAST", "AS",     "INTEGER", "f",        "COUNT", "*",        "%",
      "ILIKE",  "ESCAPE", "ANY",  "TRUE",   "UNKNOWN", "DISTINCT", "FROM",  "INTERVAL", "DAY",
      "TO",     "SECOND", "AT",   "TIME",   "ZONE",    "FILTER",   "WHERE", "OVER",     "ORDER",
      "BY",     "NULLS",  "LAST", "WITHIN", "GROUP",   "OVERLAPS", "-"};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t length = 1 + next() % 9;
    for (size_t i = 0; i < length; ++i) {
      text += vocabulary[next() % std::size(vocabulary)];
      if (next() % 3)
        text += ' ';
    }
    Expr e;
    try {
      e = f.Parse(text);
    } catch (const ExprSyntaxError&) {
      continue;
    }
    ++accepted;
    SCOPED_TRACE(text);
    std::string printed = f.Print(e);
    Expr again = f.Parse(printed);
    EXPECT_TRUE(again == e) << printed;
    EXPECT_EQ(f.Print(again), printed);
  }
  EXPECT_GT(accepted, 300); // the soup must exercise the printer, not only refusals
}

} // namespace

namespace {

// Text the grammar does not know, kept as written: its references resolved
// and printed afresh, everything else byte for byte.
TEST(ExprTextKept, UnknownConstructsKeepTheirTextAndReferences) {
  ExprTextFixture f;
  ExprParser parser;
  const ExprResolver resolve = [&](const ExprReference& ref) {
    return f.Parse(ref.text).GetTokens()[0].GetObjectID();
  };
  struct Row {
    const char* text;
    const char* reason;
    size_t offset;
    size_t references;
  };
  const std::string deep = std::string(300, '(') + REF("A") + std::string(300, ')');
  for (const Row& r :
       {Row{REF("A") " MATCHES  'x\"y'", "expected an operator or end of expression", 17, 1},
        Row{"CURRENT_DATE - DURATION '1' DAY < " REF("C") "", "expected '(' after function name",
            24, 1},
        Row{" x[1] || " REF("B") " || " REF("A") " ;", "unexpected character '['", 2, 2},
        Row{"'it''s' # " REF("A"), "unexpected character '#'", 8, 1},
        Row{deep.c_str(), "expected at most 200 levels of nesting", 200, 1},
        // A comment is kept with the rest; what it holds is not read, what
        // follows its line is.
        Row{REF("A") "--1", "a comment", 16, 1},
        Row{REF("A") " -- it's \"no\"\n + " REF("C"), "a comment", 17, 2},
        Row{"1 /* \"DB\".\"NO\" 'x */ + " REF("C") " /* open", "a comment", 2, 1}}) {
    SCOPED_TRACE(r.text);
    Expr out;
    std::optional<ExprSyntaxError> refusal = parser.ParseOrKeep(r.text, resolve, out);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->GetReason(), r.reason);
    EXPECT_EQ(refusal->GetOffset(), r.offset);
    EXPECT_TRUE(out.IsVerbatim());
    EXPECT_EQ(f.Print(out), r.text);
    std::vector<VoidID> ids;
    for (const Token& t : out.GetTokens())
      if (t.GetKind() == TokenKind::Object)
        ids.push_back(t.GetObjectID());
    EXPECT_EQ(ids.size(), r.references);
    // A reference rewritten, the rest as it was.
    const VoidID b = f.Parse(REF("B")).GetTokens()[0].GetObjectID();
    const std::span<const Token> tokens = out.GetTokens();
    for (size_t i = 0; i < tokens.size(); ++i)
      if (tokens[i].GetKind() == TokenKind::Object)
        out.SetObjectID(i, b);
    std::string expected = r.text;
    for (size_t at = 0; (at = expected.find(REF("A"), at)) != std::string::npos; at += 1)
      expected.replace(at, std::strlen(REF("A")), REF("B"));
    for (size_t at = 0; (at = expected.find(REF("C"), at)) != std::string::npos; at += 1)
      expected.replace(at, std::strlen(REF("C")), REF("B"));
    EXPECT_EQ(f.Print(out), expected);
  }

  // Known text parses as usual and comes back empty-handed.
  Expr out;
  EXPECT_FALSE(parser.ParseOrKeep(REF("A") " + 1", resolve, out));
  EXPECT_FALSE(out.IsVerbatim());
}

// Keeping text has limits: a reference must resolve, and strings and quoted names must be
// complete. The message then names that problem and not the unknown construct, so "x MATCHES 'abc"
// reports offset 10, where the string opens, although the grammar already fails to follow at
// MATCHES.
TEST(ExprTextKept, WhatCannotBeKeptIsStillRefused) {
  ExprTextFixture f;
  ExprParser parser;
  // Returns a default VoidID for an unknown path, leaving it to the parser to raise the error. The
  // offset in the message is then that of the reference within the whole text.
  const ExprResolver resolve = [&](const ExprReference& ref) {
    std::vector<CString> parts;
    for (std::string_view p : ref.parts)
      parts.push_back(CString::FromUtf8(p));
    const ARpObject* o = f.Builder().Repo().FindByPath(parts);
    return o ? o->GetID() : VoidID();
  };
  struct Row {
    const char* text;
    const char* message;
  };
  for (const Row& r : {Row{"x MATCHES \"DB\".\"S\".\"T\".\"NO\"",
                           "unknown object \"DB\".\"S\".\"T\".\"NO\" at offset 10"},
                       Row{"\"DB\".\"S\".\"T\".\"NO\" MATCHES 1",
                           "unknown object \"DB\".\"S\".\"T\".\"NO\" at offset 0"},
                       Row{"x MATCHES 'abc", "unterminated string at offset 10"},
                       Row{"x MATCHES \"DB\".\"S", "unterminated name at offset 15"},
                       Row{"x MATCHES \"DB\".S", "expected '\"' after '.' at offset 15"}}) {
    SCOPED_TRACE(r.text);
    Expr out = f.Parse("1");
    try {
      parser.ParseOrKeep(r.text, resolve, out);
      ADD_FAILURE() << "kept";
    } catch (const ExprSyntaxError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    // As with an ordinary parse, a text that is neither parsed nor kept leaves the output
    // unchanged.
    EXPECT_EQ(f.Print(out), "1");
  }
}

} // namespace

// The standard expression forms end to end: each is parsed, printed in its
// canonical text, parsed again to the same tokens, typed, and rewritten by a
// column and by a table replacement through the real wizard, as a mapping
// and as a filter.

#include "host/logic/RpCompilerUtil.h"
#include "tests/wizard/WizardTestSupport.h"

#include <functional>
#include <string>
#include <tuple>

namespace {

// T1 holds a column of each kind and a twin of each (same type) for column
// replacements; U1 holds the same columns as T1, for table replacements.
void BuildTables(RepoBuilder& b) {
  // The single-letter columns are the ones a case text can name. Each doubled twin has the same
  // type, so moving a reference from N to NN must leave the derived type as it was.
  b.Table("DB.S.T1", {"S VARCHAR(10)", "N INTEGER", "D DATE", "T TIMESTAMP", "SS VARCHAR(10)",
                      "NN INTEGER", "DD DATE", "TT TIMESTAMP"});
  // No twins are needed here, because the table replacement pairs just the four single-letter
  // columns. The types must match those in T1, since the test expects the same derived type after
  // either replacement.
  b.Table("DB.S.U1", {"S VARCHAR(10)", "N INTEGER", "D DATE", "T TIMESTAMP"});
}

// Builds the quoted four-part name under the fixed database and schema: T1 and S give
// "DB"."S"."T1"."S". The expected texts are made with it, so it must spell a column exactly as
// PrintExpr does.
std::string QName(std::string_view table, std::string_view column) {
  return "\"DB\".\"S\".\"" + std::string(table) + "\".\"" + std::string(column) + "\"";
}

// `text` with each placeholder %S% %N% %D% %T% replaced by a reference:
// `name(letter)` gives the table and column it stands for.
std::string Fill(std::string_view text,
                 const std::function<std::pair<std::string, std::string>(char)>& name) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A placeholder is a percent sign, one character of any kind, and another percent sign. The
    // length test keeps the look-ahead inside the text. Pattern literals in the cases must not
    // have this shape: '%!_%' has two characters between its signs and is copied as it stands,
    // while '%a%' would be read as a reference to column a.
    if (text[i] == '%' && i + 2 < text.size() && text[i + 2] == '%') {
      auto [table, column] = name(text[i + 1]);
      out += QName(table, column);
      // Together with the loop's own step this passes the closing percent sign. Without it, "%N% %
      // 7" would go wrong: the sign at index 2 and the modulo sign at index 4 enclose one space
      // and would be taken for another placeholder.
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Gives the form in which every case enters the repository, with %N% standing for T1.N. The texts
// expected after a replacement are filled separately from the same placeholders.
std::string InT1(std::string_view text) {
  return Fill(text, [](char c) { return std::pair{std::string("T1"), std::string(1, c)}; });
}

// The texts keep their placeholders, so one case can yield the source text and the expected text
// of both replacements. The pointers are not owned and must outlive the tests, as string literals
// do.
struct FormCase {
  const char* name;
  const char* text;      // with placeholders
  const char* canonical; // null: `text` is canonical
  const char* type;      // null: no type can be derived
};

// GoogleTest finds this operator when it prints a parameter, so a failing case is shown by its
// name and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const FormCase& c) {
  return os << c.name;
}

// Where the case's expression stands in its source.
enum class Place { Mapping, Filter };

// Each case runs once per Place. The helpers read the parameter of the running test through
// GetParam, so they can be called only while a test is running.
class ExpressionForms : public testing::TestWithParam<std::tuple<FormCase, Place>> {
protected:
  static const FormCase& Case() { return std::get<0>(GetParam()); }
  static bool InFilter() { return std::get<1>(GetParam()) == Place::Filter; }
  // The result still holds placeholders. Callers pass it through InT1 or Fill before comparing it
  // with printed text.
  std::string Canonical() const {
    const FormCase& c = Case();
    return c.canonical ? c.canonical : c.text;
  }
  // The first placeholder's letter: the column the column replacement moves.
  char Moved() const { return Canonical()[Canonical().find('%') + 1]; }

  // A source mapping logical column C to the case's expression, or to a
  // constant with the expression as its filter; C starts with a type the
  // derivation must replace.
  static Ref<ALogicalTableSource> MakeSource(RepoBuilder& b, std::string_view text) {
    // No case derives BLOB, so finding it after a run shows that the old type was kept, and
    // finding another type shows that it was replaced.
    b.LogicalColumn("M.L.C", "BLOB");
    if (InFilter())
      return b.Source("M.L.S", {"T1"}, {{"C", ExprDesc::Text("1")}}, ExprDesc::Text(text));
    return b.Source("M.L.S", {"T1"}, {{"C", ExprDesc::Text(text)}});
  }
  // The source's expressions when the case's expression reads `text`.
  static std::vector<std::string> Placed(const std::string& text) {
    // The order has to match Expressions, which lists the mapping expressions first and the filter
    // last. With the case in the filter, the mapping is the constant 1 and must come through both
    // replacements unchanged.
    return InFilter() ? std::vector<std::string>{"1", text} : std::vector<std::string>{text, ""};
  }
  // A missing definition yields a marker that equals no expected type, so the comparison fails
  // with readable text instead of dereferencing null.
  static std::string DerivedType(RepoBuilder& b) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(b.Find("M.L.C"));
    return definition ? PrintExpr(definition->GetDataTypeExpr(), b.Gateway()) : "<none>";
  }
};

// Three blocks check parsing and typing, the column replacement and the table replacement. Each
// builds its own repository, so what one run of the wizard changes cannot reach the next block.
TEST_P(ExpressionForms, ParsePrintTypeAndRewrite) {
  const FormCase& c = Case();
  const std::string canonical = InT1(Canonical());
  {
    RepoBuilder b;
    BuildTables(b);
    Expr parsed = ParseExpr(InT1(c.text), b.Repo());
    EXPECT_EQ(PrintExpr(parsed, b.Gateway()), canonical);
    // Where the input is already canonical, the printed text would match even if the input were
    // merely echoed, so the flag is checked as well.
    EXPECT_FALSE(parsed.IsVerbatim());
    Expr again = ParseExpr(canonical, b.Repo());
    // Spelling and spacing must not survive parsing: "extract( year from %D% )" and "EXTRACT(YEAR
    // FROM %D%)" have to give equal expressions.
    EXPECT_TRUE(again == parsed);

    MakeSource(b, InT1(c.text));
    // In the filter variant C maps to the constant 1, so deriving its type would say nothing about
    // the case's expression.
    if (!InFilter()) {
      Expr type;
      ErrorMessage errors, warnings;
      RpCompilerUtil::GetDataTypeExpr(b.Gateway(), b.Find("M.L.C"), type, errors, warnings);
      // An empty type becomes an empty string, to compare with a case whose type is null, as in
      // DottedVariable.
      EXPECT_EQ(type.IsEmpty() ? std::string() : PrintExpr(type, b.Gateway()),
                c.type ? c.type : "");
      // Errors are expected exactly when the case has no type. Warnings are collected but not
      // compared.
      EXPECT_EQ(errors.Empty(), c.type != nullptr);
    }
  }

  // The type the wizard leaves: the derived one, the old one when none can
  // be derived; a filter leaves the constant's.
  const std::string typeAfter = InFilter() ? "INTEGER" : c.type ? c.type : "BLOB";
  {
    // Both replacement blocks make similar assertions, and the trace tells which of them failed.
    SCOPED_TRACE("column replacement");
    RepoBuilder b;
    BuildTables(b);
    // The source starts from the case's own spelling, while the result is compared with canonical
    // text. A rewrite therefore has to normalise the parts it does not replace too.
    Ref<ALogicalTableSource> source = MakeSource(b, InT1(c.text));
    // This takes the letter after the first percent sign, so that sign must open a placeholder in
    // every canonical text. In NestedMix it is the one in %N%, so N moves while D, S and T stay.
    const char moved = Moved();
    TestUiDriver driver;
    // Declared after the driver, so it is destroyed first and never outlasts the driver it refers
    // to.
    ScopedUiDriver use(driver);
    // The lambda runs inside the modal dialog, which RunReplaceWizard then ends with IDOK. It sets
    // the wizard's state directly, without going through the pages.
    RunReplaceWizard(b, driver, [&](CReplaceWizard& w) {
      w.SetMode(ColumnMode);
      w.SetReplaceObject(b.Col("T1." + std::string(1, moved)));
      // Doubling the letter names the twin, so T1.N is replaced with T1.NN.
      w.SetReplaceWithObject(b.Col("T1." + std::string(2, moved)));
      w.GetSourcesToBeUsed().push_back(source);
    });
    // Every occurrence of the moved letter is doubled and other letters stay single. For
    // IntervalScaled, T becomes TT and N remains N.
    const std::string expected = Fill(Canonical(), [&](char l) {
      return std::pair{std::string("T1"), std::string(l == moved ? 2 : 1, l)};
    });
    EXPECT_EQ(Expressions(b, source), Placed(expected));
    // As a mapping, Extract leaves INTEGER here and DottedVariable leaves BLOB.
    EXPECT_EQ(DerivedType(b), typeAfter);
  }
  {
    SCOPED_TRACE("table replacement");
    RepoBuilder b;
    BuildTables(b);
    Ref<ALogicalTableSource> source = MakeSource(b, InT1(c.text));
    TestUiDriver driver;
    ScopedUiDriver use(driver);
    RunReplaceWizard(b, driver, [&](CReplaceWizard& w) {
      w.SetMode(TableMode);
      w.SetReplaceObject(b.TableAt("T1"));
      w.SetReplaceWithObject(b.TableAt("U1"));
      // The map must cover every letter a case can use. The twins of T1 are left out because no
      // case text refers to them.
      for (const char* column : {"S", "N", "D", "T"})
        w.GetColumnReplacementMap().emplace(b.Col(std::string("T1.") + column),
                                            b.Col(std::string("U1.") + column));
      w.GetSourcesToBeUsed().push_back(source);
    });
    // Unlike the column replacement, this moves all placeholders, so no reference to T1 may remain
    // in the text.
    const std::string expected = Fill(Canonical(), [](char l) {
      return std::pair{std::string("U1"), std::string(1, l)};
    });
    EXPECT_EQ(Expressions(b, source), Placed(expected));
    // The join graph must follow the expressions: T1 has to be gone from it, and U1 has to appear
    // exactly once.
    EXPECT_EQ(GraphTables(b, source), (std::vector<std::string>{"U1"}));
    EXPECT_EQ(DerivedType(b), typeAfter);
  }
}

// Combine crosses every case with both places. A new case needs a unique name of letters, digits
// or underscores, at least one placeholder, and a type spelled as PrintExpr gives it. Its
// canonical text may be null only if the input already prints unchanged: Modulo needs one because
// "10%3*2" prints as "10 % 3 * 2".
INSTANTIATE_TEST_SUITE_P(
    Forms, ExpressionForms,
    testing::Combine(
        testing::Values(
            FormCase{"DateLiteral",
                     "CASE WHEN %D% > DATE '2020-01-01' THEN %D% ELSE date '1999-12-31' END",
                     "CASE WHEN %D% > DATE '2020-01-01' THEN %D% ELSE DATE '1999-12-31' END",
                     "DATE"},
            FormCase{"TimestampLiteral", "COALESCE(%T%, TIMESTAMP '2020-01-01 00:00:00')", nullptr,
                     "TIMESTAMP"},
            FormCase{"TimeLiteral", "CASE WHEN %N% > 0 THEN TIME '10:00:00' END", nullptr, "TIME"},
            FormCase{"CurrentDate", "COALESCE(%D%, current_date)", "COALESCE(%D%, CURRENT_DATE)",
                     "DATE"},
            FormCase{"CurrentTimestamp", "COALESCE(%T%, CURRENT_TIMESTAMP)", nullptr, "TIMESTAMP"},
            FormCase{"CurrentTime", "CASE WHEN %N% > 0 THEN CURRENT_TIME END", nullptr, "TIME"},
            FormCase{"Extract", "extract( year from %D% )", "EXTRACT(YEAR FROM %D%)", "INTEGER"},
            FormCase{"ExtractOfExpression",
                     "EXTRACT(MONTH FROM COALESCE(%T%, CURRENT_TIMESTAMP)) + 1", nullptr,
                     "INTEGER"},
            FormCase{"SubstringFromFor", "SUBSTRING(%S% FROM 1 FOR 2)", nullptr, "VARCHAR(10)"},
            FormCase{"SubstringFrom", "substring(%S% from %N% + 1)", "SUBSTRING(%S% FROM %N% + 1)",
                     "VARCHAR(10)"},
            FormCase{"TrimBoth", "TRIM(BOTH ' ' FROM %S%)", nullptr, "VARCHAR(10)"},
            FormCase{"TrimLeading", "TRIM(LEADING '0' FROM %S%)", nullptr, "VARCHAR(10)"},
            FormCase{"TrimTrailingNoCharacter", "TRIM(trailing from %S%)",
                     "TRIM(TRAILING FROM %S%)", "VARCHAR(10)"},
            FormCase{"TrimCharacterFrom", "TRIM('x' FROM %S%)", nullptr, "VARCHAR(10)"},
            FormCase{"Position", "POSITION('a' IN %S%)", nullptr, "INTEGER"},
            FormCase{"PositionOfConcat", "POSITION(%S% || 'x' IN UPPER(%S%)) > 0", nullptr,
                     "BOOLEAN"},
            FormCase{"WindowedSum", "SUM(%N%) over (partition by %S% order by %D%)",
                     "SUM(%N%) OVER (PARTITION BY %S% ORDER BY %D%)", "INTEGER"},
            FormCase{"WindowedCount", "COUNT(*) OVER (ORDER BY %D% DESC, %S% ASC)", nullptr,
                     "INTEGER"},
            FormCase{"WindowedEmpty", "AVG(%N%) OVER () / 2", nullptr, "DOUBLE"},
            FormCase{"WindowedPartitions", "MAX(%D%) OVER (PARTITION BY %S%, %N%)", nullptr,
                     "DATE"},
            FormCase{"TimestampAdd", "TIMESTAMPADD(SQL_TSI_DAY, 1, CURRENT_DATE) > %T%", nullptr,
                     "BOOLEAN"},
            FormCase{"TimestampAddOfColumn", "TIMESTAMPADD(SQL_TSI_MONTH, %N%, %D%)", nullptr,
                     "TIMESTAMP"},
            FormCase{"TimestampDiff", "timestampdiff(sql_tsi_month, %D%, %T%)",
                     "TIMESTAMPDIFF(SQL_TSI_MONTH, %D%, %T%)", "INTEGER"},
            FormCase{"TimestampDiffBareUnit", "TIMESTAMPDIFF(DAY, %D%, CURRENT_DATE)", nullptr,
                     "INTEGER"},
            FormCase{"DottedVariable", "GETVAR(vars.REGION) || %S%", nullptr, nullptr},
            FormCase{"DottedVariableAmongArguments", "F(%N%, Vars.Sub.Region, 'x')", nullptr,
                     nullptr},
            FormCase{
                "NestedMix",
                "SUM(EXTRACT(YEAR FROM CASE WHEN %N% > 0 THEN %D% ELSE CURRENT_DATE END)) OVER "
                "(PARTITION BY SUBSTRING(%S% FROM 1 FOR 2) ORDER BY %T% DESC)",
                nullptr, "INTEGER"},
            // Interval literals and date and time arithmetic with them.
            FormCase{"IntervalDay", "%D% + INTERVAL '1' DAY", nullptr, "DATE"},
            FormCase{"IntervalYearToMonth", "%T% - interval '1-2' year to month",
                     "%T% - INTERVAL '1-2' YEAR TO MONTH", "TIMESTAMP"},
            FormCase{"IntervalDayToSecond", "INTERVAL '1 02:03:04.5' DAY(2) TO SECOND(3) + %T%",
                     nullptr, "TIMESTAMP"},
            FormCase{"IntervalScaled", "%T% + INTERVAL '1' HOUR * %N%", nullptr, "TIMESTAMP"},
            FormCase{
                "IntervalSecondPrecision",
                "CASE WHEN %N% > 0 THEN INTERVAL '1.5' SECOND(2, 3) ELSE -INTERVAL '1' MINUTE END",
                nullptr, "INTERVAL"},
            // Truth and distinctness.
            FormCase{"IsTrue", "%N% > 0 IS TRUE", nullptr, "BOOLEAN"},
            FormCase{"IsNotFalse", "(%S% = 'a') is not false", "(%S% = 'a') IS NOT FALSE",
                     "BOOLEAN"},
            FormCase{"IsUnknown", "%N% IN (1, 2) IS NOT UNKNOWN OR %D% IS UNKNOWN", nullptr,
                     "BOOLEAN"},
            FormCase{"IsDistinctFrom", "%N% IS DISTINCT FROM %N% + 1", nullptr, "BOOLEAN"},
            FormCase{"IsNotDistinctFrom", "%S% is not distinct from 'x'",
                     "%S% IS NOT DISTINCT FROM 'x'", "BOOLEAN"},
            // Windowed functions and their null treatment.
            FormCase{"IgnoreNulls",
                     "LAST_VALUE(%N%) IGNORE NULLS OVER (PARTITION BY %S% ORDER BY %D%)", nullptr,
                     "INTEGER"},
            FormCase{"RespectNullsInside",
                     "first_value(%D% respect nulls) over (order by %T% desc nulls last)",
                     "FIRST_VALUE(%D% RESPECT NULLS) OVER (ORDER BY %T% DESC NULLS LAST)", "DATE"},
            FormCase{"LagWithDefault", "LAG(%N%, 1, 0) OVER (ORDER BY %D% NULLS FIRST)", nullptr,
                     "INTEGER"},
            FormCase{"RowNumber", "ROW_NUMBER() OVER (PARTITION BY %S%)", nullptr, "INTEGER"},
            // Aggregates: FILTER, WITHIN GROUP, ORDER BY and quantifiers inside.
            FormCase{"Filter", "SUM(%N%) filter(where %S% LIKE 'a%')",
                     "SUM(%N%) FILTER (WHERE %S% LIKE 'a%')", "INTEGER"},
            FormCase{"FilterThenOver",
                     "COUNT(*) FILTER (WHERE %D% > CURRENT_DATE) OVER (PARTITION BY %S%)",
                     "COUNT(*) FILTER (WHERE %D% > CURRENT_DATE) OVER (PARTITION BY %S%)",
                     "INTEGER"},
            FormCase{"PercentileCont", "PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY %N%)", nullptr,
                     "DOUBLE"},
            FormCase{"PercentileDisc", "percentile_disc(0.9) within group (order by %D% desc)",
                     "PERCENTILE_DISC(0.9) WITHIN GROUP (ORDER BY %D% DESC)", "DATE"},
            FormCase{"Listagg", "LISTAGG(%S%, ', ') WITHIN GROUP (ORDER BY %N%, %D% DESC)", nullptr,
                     "VARCHAR"},
            FormCase{"OrderByInArguments", "STRING_AGG(%S%, ',' ORDER BY %D% DESC, %N%)", nullptr,
                     "VARCHAR"},
            FormCase{"SumAll", "sum(all %N%) + SUM(DISTINCT %N%)",
                     "SUM(ALL %N%) + SUM(DISTINCT %N%)", "INTEGER"},
            FormCase{"CountDistinct", "COUNT(DISTINCT %S%)", nullptr, "INTEGER"},
            // Patterns.
            FormCase{"LikeEscape", "%S% LIKE 'a\\%' ESCAPE '\\'", nullptr, "BOOLEAN"},
            FormCase{"NotLikeEscape", "%S% not like '%!_%' escape '!'",
                     "%S% NOT LIKE '%!_%' ESCAPE '!'", "BOOLEAN"},
            FormCase{"LikeAny", "%S% like any('a%','b%')", "%S% LIKE ANY ('a%', 'b%')", "BOOLEAN"},
            FormCase{"NotLikeAll", "%S% NOT LIKE ALL ('a%', %S% || '%')", nullptr, "BOOLEAN"},
            FormCase{"ILike", "%S% ILIKE 'a%' OR %S% NOT ILIKE 'b%' ESCAPE '!'", nullptr,
                     "BOOLEAN"},
            // Time zones, fields, periods.
            FormCase{"AtTimeZone", "%T% AT TIME ZONE 'UTC'", nullptr, "TIMESTAMP"},
            FormCase{"AtLocal", "%T% at local", "%T% AT LOCAL", "TIMESTAMP"},
            FormCase{"AtTimeZoneThenArithmetic", "%D% AT TIME ZONE 'UTC' + INTERVAL '1' HOUR",
                     nullptr, "TIMESTAMP"},
            FormCase{"ExtractFields",
                     "EXTRACT(QUARTER FROM %D%) + extract(dow from %D%) + EXTRACT(DOY FROM %T%)",
                     "EXTRACT(QUARTER FROM %D%) + EXTRACT(DOW FROM %D%) + EXTRACT(DOY FROM %T%)",
                     "INTEGER"},
            FormCase{"ExtractEpoch", "EXTRACT(EPOCH FROM %T%)", nullptr, "DOUBLE"},
            FormCase{"ExtractTimezoneHour", "EXTRACT(TIMEZONE_HOUR FROM %T% AT TIME ZONE 'UTC')",
                     nullptr, "INTEGER"},
            FormCase{"Overlaps", "(%D%, %D% + INTERVAL '1' DAY) OVERLAPS (%T%, INTERVAL '2' HOUR)",
                     nullptr, "BOOLEAN"},
            // Modulo, and signs written apart.
            FormCase{"Modulo", "%N% % 7 + 10%3*2", "%N% % 7 + 10 % 3 * 2", "INTEGER"},
            FormCase{"SignsApart", "%N% * - -1 - - -%N%", nullptr, "INTEGER"}),
        testing::Values(Place::Mapping, Place::Filter)),
    [](const auto& p) {
      // The suffix keeps the two runs of a case apart, as in DateLiteralInMapping and
      // DateLiteralInFilter. GoogleTest requires parameter names to be unique within a suite.
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param) == Place::Filter ? "InFilter" : "InMapping");
    });

} // namespace

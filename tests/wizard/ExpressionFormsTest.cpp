// The standard expression forms end to end: each is parsed, printed in its
// canonical text, parsed again to the same tokens, typed, and rewritten by a
// column and by a table replacement through the real wizard.

#include "host/logic/RpCompilerUtil.h"
#include "tests/wizard/WizardTestSupport.h"

#include <functional>
#include <string>

namespace {

// T1 holds a column of each kind and a twin of each (same type) for column
// replacements; U1 holds the same columns as T1, for table replacements.
void BuildTables(RepoBuilder& b) {
  // A twin's name is the letter doubled, S and SS, and the column replacement test builds the new
  // name that way. Twins share a type so that the derived type stays the same after the move.
  b.Table("DB.S.T1", {"S VARCHAR(10)", "N INTEGER", "D DATE", "T TIMESTAMP", "SS VARCHAR(10)",
                      "NN INTEGER", "DD DATE", "TT TIMESTAMP"});
  b.Table("DB.S.U1", {"S VARCHAR(10)", "N INTEGER", "D DATE", "T TIMESTAMP"});
}

// All three levels are quoted because the result is compared with printed expressions as well as
// parsed.
std::string QName(std::string_view table, std::string_view column) {
  return "\"DB\".\"S\".\"" + std::string(table) + "\".\"" + std::string(column) + "\"";
}

// `text` with each placeholder %S% %N% %D% %T% replaced by a reference:
// `name(letter)` gives the table and column it stands for.
std::string Fill(std::string_view text,
                 const std::function<std::pair<std::string, std::string>(char)>& name) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The length check lets a percent sign near the end of the text be copied as it is. In "%D% >
    // 1" the match at index 0 takes the letter at 1; adding 2 and the loop's own step then resume
    // at index 3, the space.
    if (text[i] == '%' && i + 2 < text.size() && text[i + 2] == '%') {
      auto [table, column] = name(text[i + 1]);
      out += QName(table, column);
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string InT1(std::string_view text) {
  return Fill(text, [](char c) { return std::pair{std::string("T1"), std::string(1, c)}; });
}

// One row of the suite. Each text needs at least one placeholder, since the first one decides
// which column the column replacement moves.
struct FormCase {
  const char* name;
  const char* text;      // with placeholders
  const char* canonical; // null: `text` is canonical
  const char* type;      // null: no type can be derived
};

// googletest prints a parameter through this operator, so a failure shows the form's name instead
// of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FormCase& c) {
  return os << c.name;
}

class ExpressionForms : public testing::TestWithParam<FormCase> {
protected:
  std::string Canonical() const {
    const FormCase& c = GetParam();
    return c.canonical ? c.canonical : c.text;
  }
  // The first placeholder's letter: the column the column replacement moves.
  char Moved() const { return Canonical()[Canonical().find('%') + 1]; }

  // A source mapping logical column C to the case's expression; C starts
  // with a type the derivation must replace.
  static Ref<ALogicalTableSource> MakeSource(RepoBuilder& b, std::string_view text) {
    b.LogicalColumn("M.L.C", "BLOB");
    // The graph holds T1 alone and the source has no filter, which is why the later expectations
    // end with an empty string.
    return b.Source("M.L.S", {"T1"}, {{"C", ExprDesc::Text(text)}});
  }
  // Reads the type stored on the logical column's definition, not a fresh derivation, so it shows
  // what the wizard run left behind.
  static std::string DerivedType(RepoBuilder& b) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(b.Find("M.L.C"));
    return definition ? PrintExpr(definition->GetDataTypeExpr(), b.Gateway()) : "<none>";
  }
};

// Each of the three blocks builds its own repository, so a rewrite in one cannot affect the next.
// The first checks parsing and typing without the wizard; the other two start from the same source
// and let the wizard change it.
TEST_P(ExpressionForms, ParsePrintTypeAndRewrite) {
  const FormCase& c = GetParam();
  const std::string canonical = InT1(Canonical());
  {
    RepoBuilder b;
    BuildTables(b);
    Expr parsed = ParseExpr(InT1(c.text), b.Repo());
    EXPECT_EQ(PrintExpr(parsed, b.Gateway()), canonical);
    EXPECT_FALSE(parsed.IsVerbatim());
    // Parsing the canonical text in the same repository makes the two results comparable:
    // references in both resolve to the same objects. Together with the print check, this shows
    // that printing loses nothing.
    Expr again = ParseExpr(canonical, b.Repo());
    EXPECT_TRUE(again == parsed);

    MakeSource(b, InT1(c.text));
    Expr type;
    ErrorMessage errors, warnings;
    // For a row without a type the call must leave the type empty and report an error; with a type
    // it must report none. Warnings are collected but not compared.
    RpCompilerUtil::GetDataTypeExpr(b.Gateway(), b.Find("M.L.C"), type, errors, warnings);
    EXPECT_EQ(type.IsEmpty() ? std::string() : PrintExpr(type, b.Gateway()), c.type ? c.type : "");
    EXPECT_EQ(errors.Empty(), c.type != nullptr);
  }

  const std::string typeAfter = c.type ? c.type : "BLOB"; // kept when none is derived
  {
    SCOPED_TRACE("column replacement");
    RepoBuilder b;
    BuildTables(b);
    Ref<ALogicalTableSource> source = MakeSource(b, InT1(c.text));
    // For "SUBSTRING(%S% FROM %N% + 1)" this is S, so T1.S becomes T1.SS while T1.N has to stay.
    const char moved = Moved();
    TestUiDriver driver;
    // Declared after the driver it refers to, so it is destroyed before it.
    ScopedUiDriver use(driver);
    RunReplaceWizard(b, driver, [&](CReplaceWizard& w) {
      w.SetMode(ColumnMode);
      w.SetReplaceObject(b.Col("T1." + std::string(1, moved)));
      w.SetReplaceWithObject(b.Col("T1." + std::string(2, moved)));
      w.GetSourcesToBeUsed().push_back(source);
    });
    // Built from the canonical form, since the result is read back through the printer. Every
    // occurrence of the moved letter is doubled, so a form that uses the column twice, such as
    // PositionOfConcat, fails if only one reference is rewritten.
    const std::string expected = Fill(Canonical(), [&](char l) {
      return std::pair{std::string("T1"), std::string(l == moved ? 2 : 1, l)};
    });
    EXPECT_EQ(Expressions(b, source), (std::vector<std::string>{expected, ""}));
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
      // Each column a form can mention gets a pair. The twins are left out because U1 has no
      // columns for them and no form refers to them.
      for (const char* column : {"S", "N", "D", "T"})
        w.GetColumnReplacementMap().emplace(b.Col(std::string("T1.") + column),
                                            b.Col(std::string("U1.") + column));
      w.GetSourcesToBeUsed().push_back(source);
    });
    const std::string expected = Fill(Canonical(), [](char l) {
      return std::pair{std::string("U1"), std::string(1, l)};
    });
    EXPECT_EQ(Expressions(b, source), (std::vector<std::string>{expected, ""}));
    // U1 must take the place of T1 in the join graph; a graph with both tables would fail here.
    EXPECT_EQ(GraphTables(b, source), (std::vector<std::string>{"U1"}));
    // The columns of U1 have the same types as those of T1, so the type expected after the run
    // does not depend on which table is used.
    EXPECT_EQ(DerivedType(b), typeAfter);
  }
}

// Rows in lower case or with odd spacing test normalisation and carry a separate canonical text.
// The type column pins the derivation rules: AVG of an INTEGER gives DOUBLE, MAX of a DATE stays
// DATE, and SUBSTRING keeps VARCHAR(10) even with FOR 2. The two rows with no type, GETVAR and F,
// must still be rewritten, and their column keeps BLOB. The last argument turns the row name into
// the test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExpressionForms,
    testing::Values(
        FormCase{"DateLiteral",
                 "CASE WHEN %D% > DATE '2020-01-01' THEN %D% ELSE date '1999-12-31' END",
                 "CASE WHEN %D% > DATE '2020-01-01' THEN %D% ELSE DATE '1999-12-31' END", "DATE"},
        FormCase{"TimestampLiteral", "COALESCE(%T%, TIMESTAMP '2020-01-01 00:00:00')", nullptr,
                 "TIMESTAMP"},
        FormCase{"TimeLiteral", "CASE WHEN %N% > 0 THEN TIME '10:00:00' END", nullptr, "TIME"},
        FormCase{"CurrentDate", "COALESCE(%D%, current_date)", "COALESCE(%D%, CURRENT_DATE)",
                 "DATE"},
        FormCase{"CurrentTimestamp", "COALESCE(%T%, CURRENT_TIMESTAMP)", nullptr, "TIMESTAMP"},
        FormCase{"CurrentTime", "CASE WHEN %N% > 0 THEN CURRENT_TIME END", nullptr, "TIME"},
        FormCase{"Extract", "extract( year from %D% )", "EXTRACT(YEAR FROM %D%)", "INTEGER"},
        FormCase{"ExtractOfExpression", "EXTRACT(MONTH FROM COALESCE(%T%, CURRENT_TIMESTAMP)) + 1",
                 nullptr, "INTEGER"},
        FormCase{"SubstringFromFor", "SUBSTRING(%S% FROM 1 FOR 2)", nullptr, "VARCHAR(10)"},
        FormCase{"SubstringFrom", "substring(%S% from %N% + 1)", "SUBSTRING(%S% FROM %N% + 1)",
                 "VARCHAR(10)"},
        FormCase{"TrimBoth", "TRIM(BOTH ' ' FROM %S%)", nullptr, "VARCHAR(10)"},
        FormCase{"TrimLeading", "TRIM(LEADING '0' FROM %S%)", nullptr, "VARCHAR(10)"},
        FormCase{"TrimTrailingNoCharacter", "TRIM(trailing from %S%)", "TRIM(TRAILING FROM %S%)",
                 "VARCHAR(10)"},
        FormCase{"TrimCharacterFrom", "TRIM('x' FROM %S%)", nullptr, "VARCHAR(10)"},
        FormCase{"Position", "POSITION('a' IN %S%)", nullptr, "INTEGER"},
        FormCase{"PositionOfConcat", "POSITION(%S% || 'x' IN UPPER(%S%)) > 0", nullptr, "BOOLEAN"},
        FormCase{"WindowedSum", "SUM(%N%) over (partition by %S% order by %D%)",
                 "SUM(%N%) OVER (PARTITION BY %S% ORDER BY %D%)", "INTEGER"},
        FormCase{"WindowedCount", "COUNT(*) OVER (ORDER BY %D% DESC, %S% ASC)", nullptr, "INTEGER"},
        FormCase{"WindowedEmpty", "AVG(%N%) OVER () / 2", nullptr, "DOUBLE"},
        FormCase{"WindowedPartitions", "MAX(%D%) OVER (PARTITION BY %S%, %N%)", nullptr, "DATE"},
        FormCase{"TimestampAdd", "TIMESTAMPADD(SQL_TSI_DAY, 1, CURRENT_DATE) > %T%", nullptr,
                 "BOOLEAN"},
        FormCase{"TimestampAddOfColumn", "TIMESTAMPADD(SQL_TSI_MONTH, %N%, %D%)", nullptr,
                 "TIMESTAMP"},
        FormCase{"TimestampDiff", "timestampdiff(sql_tsi_month, %D%, %T%)",
                 "TIMESTAMPDIFF(SQL_TSI_MONTH, %D%, %T%)", "INTEGER"},
        FormCase{"TimestampDiffBareUnit", "TIMESTAMPDIFF(DAY, %D%, CURRENT_DATE)", nullptr,
                 "INTEGER"},
        FormCase{"DottedVariable", "GETVAR(vars.REGION) || %S%", nullptr, nullptr},
        FormCase{"DottedVariableAmongArguments", "F(%N%, Vars.Sub.Region, 'x')", nullptr, nullptr},
        FormCase{"NestedMix",
                 "SUM(EXTRACT(YEAR FROM CASE WHEN %N% > 0 THEN %D% ELSE CURRENT_DATE END)) OVER "
                 "(PARTITION BY SUBSTRING(%S% FROM 1 FOR 2) ORDER BY %T% DESC)",
                 nullptr, "INTEGER"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace

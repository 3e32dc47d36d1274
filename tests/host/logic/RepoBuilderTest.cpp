/*
 * Tests the RepoBuilder helper that other tests use to set up repositories. Expressions given as
 * tokens or as text must come out equal, names that are missing or ambiguous must be refused, and
 * a built source must carry its mappings, filter and join graph. Builders can be nested: each
 * makes its repository current while it lives and restores the previous one afterwards.
 */
#include "support/RepoBuilder.h"

#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(RepoBuilderTest, TokenAndTextFormsBuildTheSameExpression) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A INTEGER", "B VARCHAR(10)"});
  // Columns may be named in short form, T1.A, or by full path, DB.S.T1.B. Printing below gives the
  // full quoted path for both, so the printed text equals the text form.
  Expr tokens =
      b.Build({"CAST", "(", "T1.A", "AS", "VARCHAR(10)", ")", "||", "'it''s'", "||", "DB.S.T1.B"});
  Expr text = b.Build(ExprDesc::Text(
      "CAST(\"DB\".\"S\".\"T1\".\"A\" AS VARCHAR(10)) || 'it''s' || \"DB\".\"S\".\"T1\".\"B\""));
  EXPECT_EQ(tokens, text);
  EXPECT_EQ(
      PrintExpr(tokens, b.Gateway()),
      "CAST(\"DB\".\"S\".\"T1\".\"A\" AS VARCHAR(10)) || 'it''s' || \"DB\".\"S\".\"T1\".\"B\"");
}

TEST(RepoBuilderTest, RefusesWhatItCannotResolve) {
  RepoBuilder b;
  b.Table("DB.S1.T", {"A INTEGER"});
  b.Table("DB.S2.T", {"A INTEGER"});
  EXPECT_THROW(b.Col("T.A"), std::invalid_argument) << "two tables are named T";
  EXPECT_EQ(b.Col("DB.S2.T.A")->GetTable()->GetSchema()->GetName(), CString(u"S2"));
  // The table is found but has no column B; in the next check no table X exists at all.
  EXPECT_THROW(b.Build({"DB.S1.T.B"}), std::invalid_argument);
  EXPECT_THROW(b.Source("M.L.S", {"X"}), std::invalid_argument);
}

TEST(RepoBuilderTest, SourceGetsMappingsFilterAndGeneratedGraph) {
  RepoBuilder b;
  b.Table("DB.S.T1", {"A INTEGER"});
  b.Table("DB.S.T2", {"A INTEGER"});
  auto join = b.Join("T1.A", "T2.A");
  // X exists before the source is built, so Source must reuse it. Its mapping then points to x,
  // the INTEGER type is kept, and the table ends with two columns, X and the newly added Y.
  Ref<AAttribute> x = b.LogicalColumn("M.L.X", "INTEGER");
  auto s = b.Source("M.L.S", {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.A", "*", "2"}}},
                    {"T1.A", ">", "0"});
  const SourceDefinition& d = s->PeekSourceDefinition();
  ASSERT_EQ(d.GetColumnMappings().size(), 2u);
  EXPECT_EQ(d.GetColumnMappings()[0].first.GetTokens()[0].GetObjectID(), x->GetID());
  // The mapping of Y holds three tokens: T2.A, * and 2.
  EXPECT_EQ(d.GetColumnMappings()[1].second.Size(), 3u);
  EXPECT_EQ(d.GetFilter().Size(), 3u);
  ASSERT_EQ(d.GetJoinGraph().GetEdges().size(), 1u);
  EXPECT_EQ(d.GetJoinGraph().GetEdges()[0].m_join, join->GetID());
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(x)->GetDataTypeExpr(), Expr::DataType("INTEGER"));
  EXPECT_EQ(s->GetLogicalTable()->GetAttributes().Size(), 2u);
}

TEST(RepoBuilderTest, RestoresTheRepositoryCurrentBefore) {
  RepoBuilder outer;
  {
    RepoBuilder inner;
    EXPECT_EQ(ACRepository::GetCurrentRepository(), &inner.Repo());
  }
  // Destroying the inner builder must make the outer repository current again.
  EXPECT_EQ(ACRepository::GetCurrentRepository(), &outer.Repo());
}

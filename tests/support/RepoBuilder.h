#ifndef TESTS_SUPPORT_REPOBUILDER_H
#define TESTS_SUPPORT_REPOBUILDER_H

// Builds small repositories for tests in a few lines:
//
//   RepoBuilder b;
//   auto t1 = b.Table("DB.S.T1", {"A INTEGER", "B VARCHAR(10)"});
//   auto t2 = b.Table("DB.S.T2", {"A INTEGER"});
//   b.Join("T1.A", "T2.A");
//   auto src = b.Source("M.L.S", {"T1", "T2"},
//                       {{"X", {"T1.A", "+", "1"}}, {"Y", {"UPPER", "(", "T1.B", ")"}}},
//                       {"T2.A", "=", "'x'"});
//
// Paths are dotted names. A table is named by its full path (database,
// schema, table) or by its own name when that is unique among the builder's
// tables; a column by its table so named and its own name ("T1.A",
// "DB.S.T1.A"). Anything the builder cannot resolve throws
// std::invalid_argument naming it.
//
// Expressions are token lists: each token a reference, a number (1, 2.5), a
// string ('it''s'), an operator (+ - * / || = <> < <= > >=), a keyword (AND,
// CAST, AS, ...), "(" ")" ",", a function name, or, after AS, a data type.
// ExprDesc::Text takes the expression text form instead ("\"DB\"...").
//
// The builder's repository is the current repository while the builder lives;
// the one current before is restored when it goes.

#include "host/model/ARpGateway.h"
#include "host/model/Business.h"
#include "host/model/Physical.h"
#include "host/model/TypeCodes.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

/// An expression for the builder: a token list (see above), the text form, or
/// a ready Expr.
class ExprDesc {
public:
  ExprDesc() = default;
  ExprDesc(std::initializer_list<std::string_view> tokens)
      : m_tokens(tokens.begin(), tokens.end()) {}
  ExprDesc(Expr expr) : m_expr(std::move(expr)), m_ready(true) {}
  /// The expression text form, parsed against the builder's repository.
  static ExprDesc Text(std::string_view text);

private:
  friend class RepoBuilder;
  std::vector<std::string> m_tokens;
  std::string m_text;
  bool m_isText = false;
  Expr m_expr;
  bool m_ready = false;
};

class RepoBuilder {
public:
  /// A column mapping: the logical column's own name and its expression.
  struct Mapping {
    std::string_view column;
    ExprDesc expr;
  };

  RepoBuilder();
  ~RepoBuilder();
  RepoBuilder(const RepoBuilder&) = delete;
  RepoBuilder& operator=(const RepoBuilder&) = delete;

  ACRepository& Repo() { return *m_repository; }
  const ACRepository& Repo() const { return *m_repository; }
  const ARpGateway& Gateway() const;

  /// A physical table at "DB.S.T" (database and schema made when missing)
  /// with columns given as "NAME TYPE" ("B VARCHAR(10)"; the type may be
  /// omitted).
  Ref<ATable> Table(std::string_view path, std::initializer_list<std::string_view> columns,
                    uint32_t typeCode = TypeCode::Table);
  /// A join between two columns.
  Ref<APhysicalJoin> Join(std::string_view from, std::string_view to);
  /// The logical column at "M.L.C", made (with its model and logical table)
  /// when missing; with `type`, it gets a definition of that data type.
  Ref<AAttribute> LogicalColumn(std::string_view path, std::string_view type = {});
  /// A source at "M.L.S" reading `tables`, its join graph generated from
  /// them; each mapping's logical column is made when missing.
  Ref<ALogicalTableSource> Source(std::string_view path,
                                  std::initializer_list<std::string_view> tables,
                                  std::initializer_list<Mapping> mappings = {},
                                  ExprDesc filter = {});

  /// Resolving names.
  Ref<ATable> TableAt(std::string_view name) const;
  Ref<AColumn> Col(std::string_view name) const;
  /// Any object by its dotted path; null when none.
  Ref<ARpObject> Find(std::string_view path) const;
  /// Builds an expression.
  Expr Build(const ExprDesc& desc) const;

private:
  Ref<ARpObject> Resolve(std::string_view name) const;
  Ref<ALogicalTable> LogicalTableAt(const CString& model, const CString& table);

  std::unique_ptr<ACRepository> m_repository;
  ACRepository* m_previous;
  std::multimap<std::string, Ref<ATable>, std::less<>> m_tablesByName;
};

#endif

#ifndef HOST_EXPR_EXPRGRAMMAR_H
#define HOST_EXPR_EXPRGRAMMAR_H

#include "host/model/Expr.h"

#include <span>
#include <string_view>
#include <vector>

/// The expression grammar, walked by recursive descent over an expression's
/// tokens. The parser uses it to validate text as it is tokenised; the data
/// type derivation uses it to type an expression. From lowest precedence:
///
///   expr      := and { OR and }
///   and       := not { AND not }
///   not       := NOT not | predicate
///   predicate := concat [ cmp concat | IS [NOT] NULL
///                       | [NOT] IN '(' expr {',' expr} ')'
///                       | [NOT] LIKE concat | [NOT] BETWEEN concat AND concat ]
///   concat    := sum { '||' sum }
///   sum       := product { ('+' | '-') product }
///   product   := unary { ('*' | '/') unary }
///   unary     := ('+' | '-') unary | primary
///   primary   := object | number | string | NULL | TRUE | FALSE | '(' expr ')'
///              | name '(' [ '*' | [DISTINCT] expr {',' expr} ] ')'
///              | CASE [expr] WHEN expr THEN expr {WHEN expr THEN expr}
///                [ELSE expr] END
///              | CAST '(' expr AS datatype ')'
///
/// `Actions` supplies the tokens and the meaning:
///   using Value = ...;
///   bool More();                       // make one more token available
///   [[noreturn]] void Fail(size_t tokenIndex, std::string_view expected);
///   Value Operand(const Token&);       // object, number, string, NULL, TRUE, FALSE
///   Value Unary(const Token& op, Value);
///   Value Binary(const Token& op, Value, Value); // arithmetic, ||, comparisons, AND, OR
///   Value Not(Value);
///   Value Predicate();                 // IS NULL, IN, LIKE, BETWEEN
///   Value Call(const Token& name, std::span<const Value> args, bool star);
///   Value Case(std::span<const Value> results);  // THEN and ELSE values
///   Value Cast(Value, const Token& type);
template <class Actions> class ExprGrammar {
public:
  using Value = typename Actions::Value;
  /// Deepest nesting of parentheses, operators and calls accepted; deeper
  /// text is refused rather than risking the stack.
  static constexpr int kMaxDepth = 200; // also in the message below

  /// `stack` holds the values of calls and CASE branches while they are
  /// walked; callers keep it between walks so that walking allocates nothing.
  ExprGrammar(const Expr& expr, Actions& actions, std::vector<Value>& stack)
      : m_expr(expr), m_actions(actions), m_stack(stack) {
    m_stack.clear();
  }

  /// Walks a whole, non-empty expression.
  Value Walk() {
    Value v = Expression();
    if (Have())
      m_actions.Fail(m_pos, "an operator or end of expression");
    return v;
  }

private:
  class DepthGuard {
  public:
    explicit DepthGuard(ExprGrammar& g) : m_g(g) {
      if (++m_g.m_depth > kMaxDepth)
        m_g.m_actions.Fail(m_g.m_pos, "at most 200 levels of nesting");
    }
    ~DepthGuard() { --m_g.m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    ExprGrammar& m_g;
  };

  bool Have() { return m_pos < m_expr.Size() || m_actions.More(); }
  // The current token; only valid while Have() is true.
  Token Cur() const { return m_expr.GetTokens()[m_pos]; }
  bool At(ExprSymbol s) { return Have() && Cur().Is(s); }
  bool AtKind(TokenKind k) { return Have() && Cur().GetKind() == k; }
  bool Accept(ExprSymbol s) {
    if (!At(s))
      return false;
    ++m_pos;
    return true;
  }
  void Expect(ExprSymbol s, std::string_view expected) {
    if (!Accept(s))
      m_actions.Fail(m_pos, expected);
  }
  Token Take() { return m_expr.GetTokens()[m_pos++]; }

  Value Expression() {
    DepthGuard guard(*this);
    Value v = And();
    while (At(ExprSymbol::Or)) {
      Token op = Take();
      v = m_actions.Binary(op, v, And());
    }
    return v;
  }

  Value And() {
    Value v = Not();
    while (At(ExprSymbol::And)) {
      Token op = Take();
      v = m_actions.Binary(op, v, Not());
    }
    return v;
  }

  Value Not() {
    if (Accept(ExprSymbol::Not)) {
      DepthGuard guard(*this);
      return m_actions.Not(Not());
    }
    return Predicate();
  }

  static bool IsComparison(ExprSymbol s) {
    return s == ExprSymbol::Eq || s == ExprSymbol::Ne || s == ExprSymbol::Lt ||
           s == ExprSymbol::Le || s == ExprSymbol::Gt || s == ExprSymbol::Ge;
  }

  Value Predicate() {
    Value v = Concat();
    if (!Have())
      return v;
    Token t = Cur();
    if (IsComparison(t.GetSymbol())) {
      ++m_pos;
      return m_actions.Binary(t, v, Concat());
    }
    if (Accept(ExprSymbol::Is)) {
      Accept(ExprSymbol::Not);
      Expect(ExprSymbol::Null, "NULL");
      return m_actions.Predicate();
    }
    bool negated = Accept(ExprSymbol::Not);
    if (Accept(ExprSymbol::In)) {
      Expect(ExprSymbol::LParen, "'(' after IN");
      do
        Expression();
      while (Accept(ExprSymbol::Comma));
      Expect(ExprSymbol::RParen, "',' or ')'");
      return m_actions.Predicate();
    }
    if (Accept(ExprSymbol::Like)) {
      Concat();
      return m_actions.Predicate();
    }
    if (Accept(ExprSymbol::Between)) {
      Concat();
      Expect(ExprSymbol::And, "AND");
      Concat();
      return m_actions.Predicate();
    }
    if (negated)
      m_actions.Fail(m_pos, "IN, LIKE or BETWEEN after NOT");
    return v;
  }

  Value Concat() {
    Value v = Sum();
    while (At(ExprSymbol::Concat)) {
      Token op = Take();
      v = m_actions.Binary(op, v, Sum());
    }
    return v;
  }

  Value Sum() {
    Value v = Product();
    while (At(ExprSymbol::Plus) || At(ExprSymbol::Minus)) {
      Token op = Take();
      v = m_actions.Binary(op, v, Product());
    }
    return v;
  }

  Value Product() {
    Value v = Unary();
    while (At(ExprSymbol::Star) || At(ExprSymbol::Slash)) {
      Token op = Take();
      v = m_actions.Binary(op, v, Unary());
    }
    return v;
  }

  Value Unary() {
    if (At(ExprSymbol::Plus) || At(ExprSymbol::Minus)) {
      DepthGuard guard(*this);
      Token op = Take();
      return m_actions.Unary(op, Unary());
    }
    return Primary();
  }

  Value Primary() {
    if (!Have())
      m_actions.Fail(m_pos, "an expression");
    Token t = Cur();
    switch (t.GetKind()) {
    case TokenKind::Object:
    case TokenKind::Number:
    case TokenKind::String:
      ++m_pos;
      return m_actions.Operand(t);
    case TokenKind::Identifier:
      ++m_pos;
      return Call(t);
    case TokenKind::LParen: {
      ++m_pos;
      Value v = Expression();
      Expect(ExprSymbol::RParen, "')'");
      return v;
    }
    default:
      break;
    }
    switch (t.GetSymbol()) {
    case ExprSymbol::Null:
    case ExprSymbol::True:
    case ExprSymbol::False:
      ++m_pos;
      return m_actions.Operand(t);
    case ExprSymbol::Case:
      ++m_pos;
      return Case();
    case ExprSymbol::Cast:
      ++m_pos;
      return Cast();
    default:
      m_actions.Fail(m_pos, "an expression");
    }
  }

  Value Call(Token name) {
    Expect(ExprSymbol::LParen, "'(' after function name");
    size_t base = m_stack.size();
    bool star = false;
    if (Accept(ExprSymbol::Star)) {
      star = true;
    } else if (!At(ExprSymbol::RParen)) {
      Accept(ExprSymbol::Distinct);
      do
        m_stack.push_back(Expression());
      while (Accept(ExprSymbol::Comma));
    }
    Expect(ExprSymbol::RParen, star ? "')'" : "',' or ')'");
    return Finish(base,
                  [&](std::span<const Value> args) { return m_actions.Call(name, args, star); });
  }

  Value Case() {
    size_t base = m_stack.size();
    if (!At(ExprSymbol::When))
      Expression(); // the operand of a simple CASE
    if (!At(ExprSymbol::When))
      m_actions.Fail(m_pos, "WHEN");
    while (Accept(ExprSymbol::When)) {
      Expression();
      Expect(ExprSymbol::Then, "THEN");
      m_stack.push_back(Expression());
    }
    if (Accept(ExprSymbol::Else))
      m_stack.push_back(Expression());
    Expect(ExprSymbol::End, "WHEN, ELSE or END");
    return Finish(base, [&](std::span<const Value> results) { return m_actions.Case(results); });
  }

  Value Cast() {
    Expect(ExprSymbol::LParen, "'(' after CAST");
    Value v = Expression();
    Expect(ExprSymbol::As, "AS");
    if (!AtKind(TokenKind::DataType))
      m_actions.Fail(m_pos, "a data type");
    Token type = Take();
    Expect(ExprSymbol::RParen, "')'");
    return m_actions.Cast(v, type);
  }

  // Hands the values pushed since `base` to `f` and pops them.
  template <class F> Value Finish(size_t base, F f) {
    std::span<const Value> values(m_stack.data() + base, m_stack.size() - base);
    Value v = f(values);
    m_stack.resize(base);
    return v;
  }

  const Expr& m_expr;
  Actions& m_actions;
  size_t m_pos = 0;
  int m_depth = 0;
  std::vector<Value>& m_stack;
};

#endif

#ifndef HOST_EXPR_EXPRGRAMMAR_H
#define HOST_EXPR_EXPRGRAMMAR_H

#include "host/model/Expr.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

/// The shape of a call's arguments, as the grammar read them.
enum class CallForm : uint8_t {
  Plain,     ///< name(a, b, ...), name(DISTINCT a), name()
  Star,      ///< name(*)
  Extract,   ///< EXTRACT(field FROM a): one argument, the field in CallShape::field
  Substring, ///< SUBSTRING(a FROM b [FOR c])
  Trim,      ///< TRIM([BOTH|LEADING|TRAILING] [c] FROM a): the string is the last argument
  Position,  ///< POSITION(a IN b)
  Interval,  ///< TIMESTAMPADD(unit, a, b), TIMESTAMPDIFF(unit, a, b): the unit first
};

/// A call as the grammar read it: the form of its arguments and the clauses
/// around them.
struct CallShape {
  CallForm form = CallForm::Plain;
  bool distinct = false;      ///< DISTINCT before the arguments (ALL is the default, not told)
  bool ordered = false;       ///< ORDER BY after the arguments, inside the parentheses
  bool withinGroup = false;   ///< WITHIN GROUP (ORDER BY key ...): the key is the last argument
  bool filtered = false;      ///< FILTER (WHERE ...)
  bool nullTreatment = false; ///< IGNORE NULLS or RESPECT NULLS, inside or after the parentheses
  bool windowed = false;      ///< OVER (...)
  Token field;                ///< the field of EXTRACT (CallForm::Extract only)
};

/// The expression grammar, walked by recursive descent over an expression's
/// tokens. The parser uses it to validate text as it is tokenised; the data
/// type derivation uses it to type an expression. From lowest precedence:
///
///   expr      := and { OR and }
///   and       := not { AND not }
///   not       := NOT not | predicate [IS [NOT] (TRUE | FALSE | UNKNOWN)]
///   predicate := concat [ cmp concat
///                       | IS [NOT] (NULL | TRUE | FALSE | UNKNOWN | DISTINCT FROM concat)
///                       | [NOT] IN '(' expr {',' expr} ')'
///                       | [NOT] (LIKE | ILIKE) pattern [ESCAPE concat]
///                       | [NOT] BETWEEN concat AND concat ]
///   pattern   := (ANY | SOME | ALL) '(' expr {',' expr} ')' | concat
///   concat    := sum { '||' sum }
///   sum       := product { ('+' | '-') product }
///   product   := unary { ('*' | '/' | '%') unary }
///   unary     := ('+' | '-') unary | primary { AT (TIME ZONE primary | LOCAL) }
///   primary   := object | number | string | NULL | TRUE | FALSE | '(' expr ')'
///              | '(' expr ',' expr ')' OVERLAPS '(' expr ',' expr ')'
///              | (DATE | TIME | TIMESTAMP) string
///              | INTERVAL string qualifier
///              | CURRENT_DATE | CURRENT_TIME | CURRENT_TIMESTAMP
///              | call [WITHIN GROUP '(' ORDER BY sort ')'] [FILTER '(' WHERE expr ')']
///                [nulls] [OVER '(' [PARTITION BY expr {',' expr}] [ORDER BY sort] ')']
///              | CASE [expr] WHEN expr THEN expr {WHEN expr THEN expr}
///                [ELSE expr] END
///              | CAST '(' expr AS datatype ')'
///   call      := name '(' [ '*' | [DISTINCT | ALL] arg {',' arg} [ORDER BY sort] [nulls] ] ')'
///              | EXTRACT '(' part FROM expr ')'
///              | SUBSTRING '(' expr FROM expr [FOR expr] ')'
///              | TRIM '(' [BOTH | LEADING | TRAILING] [expr] FROM expr ')'
///              | POSITION '(' expr IN expr ')'          (no IN predicate in the first)
///              | (TIMESTAMPADD | TIMESTAMPDIFF) '(' unit ',' expr ',' expr ')'
///   arg       := expr | variable
///   sort      := expr [ASC | DESC] [NULLS (FIRST | LAST)] {',' ...}
///   nulls     := (IGNORE | RESPECT) NULLS
///   field     := YEAR | QUARTER | MONTH | WEEK | DAY | HOUR | MINUTE | SECOND
///   part      := field | MILLISECOND | MICROSECOND | DOW | DOY | ISODOW | ISOYEAR | EPOCH
///              | DECADE | CENTURY | MILLENNIUM | TIMEZONE | TIMEZONE_HOUR | TIMEZONE_MINUTE
///   unit      := field | SQL_TSI_ field | SQL_TSI_FRAC_SECOND
///   qualifier := field ['(' n [',' n] ')'] [TO field ['(' n ')']]
///
/// In a qualifier, TO joins YEAR to MONTH, or a larger of DAY, HOUR, MINUTE
/// to a smaller one down to SECOND; only SECOND takes a second precision.
/// Words of the forms (DATE, EXTRACT, YEAR, INTERVAL, UNKNOWN, AT, ALL,
/// IGNORE, NULLS, ESCAPE...) are identifiers, compared ignoring case, so that
/// a function of such a name stays callable; FROM, FOR, OVER, PARTITION, BY,
/// ORDER, ASC, DESC, BOTH, LEADING, TRAILING, WHERE, FILTER, WITHIN, GROUP,
/// ILIKE and OVERLAPS are keywords. ALL first in a call's arguments is
/// always the quantifier.
///
/// `Actions` supplies the tokens and the meaning:
///   using Value = ...;
///   bool More();                       // make one more token available
///   [[noreturn]] void Fail(size_t tokenIndex, std::string_view expected);
///   Value Operand(const Token&);       // object, number, string, NULL, TRUE, FALSE
///   Value Literal(const Token& type, const Token& text); // DATE '2020-01-01', INTERVAL '1' DAY
///   Value Niladic(const Token& name);  // CURRENT_DATE
///   Value Variable(const Token&);      // a dotted name as an argument
///   Value Unit(const Token&);          // the unit of TIMESTAMPADD and TIMESTAMPDIFF
///   Value Unary(const Token& op, Value);
///   Value Binary(const Token& op, Value, Value); // arithmetic, ||, comparisons, AND, OR
///   Value Not(Value);
///   Value Predicate();                 // IS, IN, LIKE, ILIKE, BETWEEN, OVERLAPS
///   Value AtZone(Value);               // x AT TIME ZONE z, x AT LOCAL
///   Value Call(const Token& name, std::span<const Value> args, const CallShape&);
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

  // Whether a token is at m_pos, lexing one if need be. The end, once
  // reached, is remembered: the walk asks for it many times over.
  bool Have() {
    if (m_pos < m_expr.Size())
      return true;
    if (m_ended)
      return false;
    if (m_actions.More())
      return true;
    m_ended = true;
    return false;
  }
  // The current token; only valid while Have() is true.
  Token Cur() const { return m_expr.GetTokens()[m_pos]; }
  // The walk's most frequent tests: kept inline, which the compiler stops
  // doing on its own as the grammar grows (measured: docs/performance.md).
  [[gnu::always_inline]] bool At(ExprSymbol s) { return Have() && Cur().Is(s); }
  [[gnu::always_inline]] bool AtKind(TokenKind k) { return Have() && Cur().GetKind() == k; }
  [[gnu::always_inline]] bool Accept(ExprSymbol s) {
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
  // The token `ahead` places past the current one; null past the end.
  const Token* Peek(size_t ahead) {
    while (m_pos + ahead >= m_expr.Size()) {
      if (m_ended || !m_actions.More()) {
        m_ended = true;
        return nullptr;
      }
    }
    return &m_expr.GetTokens()[m_pos + ahead];
  }
  bool PeekIs(size_t ahead, ExprSymbol s) {
    const Token* t = Peek(ahead);
    return t && t->Is(s);
  }
  // Whether `text` is `word` (upper case), ignoring ASCII case.
  static bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size())
      return false;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[i])
        return false;
    }
    return true;
  }
  template <size_t N>
  static bool AnyWord(std::string_view text, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words) {
      if (SameWord(text, w))
        return true;
    }
    return false;
  }
  // Whether the current token is the identifier `word` (upper case).
  bool AtWord(std::string_view word) {
    return AtKind(TokenKind::Identifier) && SameWord(m_expr.GetText(Cur()), word);
  }
  bool AcceptWord(std::string_view word) {
    if (!AtWord(word))
      return false;
    ++m_pos;
    return true;
  }
  static constexpr std::array<std::string_view, 8> kFields = {
      "YEAR", "QUARTER", "MONTH", "WEEK", "DAY", "HOUR", "MINUTE", "SECOND"};
  // What EXTRACT takes beyond the fields.
  static constexpr std::array<std::string_view, 13> kParts = {
      "MILLISECOND",    "MICROSECOND", "DOW",     "DOY",        "ISODOW",   "ISOYEAR",
      "EPOCH",          "DECADE",      "CENTURY", "MILLENNIUM", "TIMEZONE", "TIMEZONE_HOUR",
      "TIMEZONE_MINUTE"};
  bool IsPart(const Token& t) const {
    if (t.GetKind() != TokenKind::Identifier)
      return false;
    std::string_view text = m_expr.GetText(t);
    return AnyWord(text, kFields) || AnyWord(text, kParts);
  }
  bool IsUnit(const Token& t) const {
    if (t.GetKind() != TokenKind::Identifier)
      return false;
    std::string_view text = m_expr.GetText(t);
    constexpr std::string_view kPrefix = "SQL_TSI_";
    if (text.size() > kPrefix.size() && SameWord(text.substr(0, kPrefix.size()), kPrefix)) {
      text.remove_prefix(kPrefix.size());
      if (SameWord(text, "FRAC_SECOND"))
        return true;
    }
    return AnyWord(text, kFields);
  }

  // `StopAtIn`: leave a plain IN to the caller (the first argument of
  // POSITION), at this level only. A template argument, so that the common
  // walk pays nothing for it.
  template <bool StopAtIn = false> Value Expression() {
    DepthGuard guard(*this);
    Value v = And<StopAtIn>();
    while (At(ExprSymbol::Or)) {
      Token op = Take();
      v = m_actions.Binary(op, v, And<StopAtIn>());
    }
    return v;
  }

  template <bool StopAtIn> Value And() {
    Value v = Not<StopAtIn>();
    while (At(ExprSymbol::And)) {
      Token op = Take();
      v = m_actions.Binary(op, v, Not<StopAtIn>());
    }
    return v;
  }

  template <bool StopAtIn> Value Not() {
    if (Accept(ExprSymbol::Not)) {
      DepthGuard guard(*this);
      return m_actions.Not(Not<StopAtIn>());
    }
    Value v = Predicate<StopAtIn>();
    // A comparison or another predicate tested for its truth: x > 0 IS TRUE.
    if (!Accept(ExprSymbol::Is))
      return v;
    Accept(ExprSymbol::Not);
    if (!Accept(ExprSymbol::True) && !Accept(ExprSymbol::False) && !AcceptWord("UNKNOWN"))
      m_actions.Fail(m_pos, "TRUE, FALSE or UNKNOWN");
    return m_actions.Predicate();
  }

  static bool IsComparison(ExprSymbol s) {
    return s == ExprSymbol::Eq || s == ExprSymbol::Ne || s == ExprSymbol::Lt ||
           s == ExprSymbol::Le || s == ExprSymbol::Gt || s == ExprSymbol::Ge;
  }

  template <bool StopAtIn> Value Predicate() {
    Value v = Concat();
    if (!Have() || (StopAtIn && At(ExprSymbol::In)))
      return v;
    Token t = Cur();
    if (IsComparison(t.GetSymbol())) {
      ++m_pos;
      return m_actions.Binary(t, v, Concat());
    }
    if (Accept(ExprSymbol::Is)) {
      Accept(ExprSymbol::Not);
      if (Accept(ExprSymbol::Null) || Accept(ExprSymbol::True) || Accept(ExprSymbol::False) ||
          AcceptWord("UNKNOWN"))
        return m_actions.Predicate();
      if (!Accept(ExprSymbol::Distinct))
        m_actions.Fail(m_pos, "NULL, TRUE, FALSE, UNKNOWN or DISTINCT FROM");
      Expect(ExprSymbol::From, "FROM");
      Concat();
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
    if (Accept(ExprSymbol::Like) || Accept(ExprSymbol::ILike)) {
      // LIKE ANY ('a%', 'b%'): a list of patterns, not a call.
      if ((AtWord("ANY") || AtWord("SOME") || AtWord("ALL")) && PeekIs(1, ExprSymbol::LParen)) {
        m_pos += 2;
        do
          Expression();
        while (Accept(ExprSymbol::Comma));
        Expect(ExprSymbol::RParen, "',' or ')'");
      } else {
        Concat();
      }
      if (AcceptWord("ESCAPE"))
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
      m_actions.Fail(m_pos, "IN, LIKE, ILIKE or BETWEEN after NOT");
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
    while (At(ExprSymbol::Star) || At(ExprSymbol::Slash) || At(ExprSymbol::Percent)) {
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
    Value v = Primary();
    // A name after an operand can only be AT; most operands have none.
    if (AtKind(TokenKind::Identifier)) [[unlikely]]
      return Zones(v);
    return v;
  }

  // AT TIME ZONE z, AT LOCAL, after the operand `v`.
  Value Zones(Value v) {
    while (AtWord("AT")) {
      ++m_pos;
      if (!AcceptWord("LOCAL")) {
        if (!AcceptWord("TIME") || !AcceptWord("ZONE"))
          m_actions.Fail(m_pos, "TIME ZONE or LOCAL after AT");
        DepthGuard guard(*this);
        Primary();
      }
      v = m_actions.AtZone(v);
    }
    return v;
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
      return NamedPrimary(t);
    case TokenKind::LParen: {
      ++m_pos;
      Value v = Expression();
      if (Accept(ExprSymbol::Comma))
        return Overlaps();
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

  // (a, b) OVERLAPS (c, d), past the first ',': the one place a row of two
  // values stands.
  Value Overlaps() {
    Expression();
    Expect(ExprSymbol::RParen, "')'");
    Expect(ExprSymbol::Overlaps, "OVERLAPS after a pair of values");
    Expect(ExprSymbol::LParen, "'(' after OVERLAPS");
    Expression();
    Expect(ExprSymbol::Comma, "','");
    Expression();
    Expect(ExprSymbol::RParen, "')'");
    return m_actions.Predicate();
  }

  // A primary that starts with a name: a typed literal, a niladic function,
  // or a call with its clauses.
  Value NamedPrimary(Token name) {
    // Reading a token may move the text of those before it: names are read
    // afresh after every look ahead.
    if (AtKind(TokenKind::String)) {
      if (AnyWord(m_expr.GetText(name), kLiteralTypes))
        return m_actions.Literal(name, Take());
      if (SameWord(m_expr.GetText(name), "INTERVAL")) {
        Token text = Take();
        Qualifier();
        return m_actions.Literal(name, text);
      }
    }
    if (!At(ExprSymbol::LParen) && AnyWord(m_expr.GetText(name), kNiladic))
      return m_actions.Niladic(name);
    return Call(name);
  }

  // The fields of an interval literal: DAY, DAY(3), YEAR TO MONTH,
  // DAY TO SECOND(6), SECOND(2,3).
  void Qualifier() {
    const int from = Field();
    Precision(from == kSecond);
    if (!AcceptWord("TO"))
      return;
    const int to = Field();
    const bool yearMonth = from == kYear && to == kMonth;
    const bool dayTime = from >= kDay && to > from;
    if (!yearMonth && !dayTime)
      m_actions.Fail(m_pos - 1, "a smaller field of the same kind after TO (YEAR TO MONTH, DAY TO "
                                "SECOND...)");
    if (to == kSecond)
      Precision(false);
  }
  // Indexes in kFields.
  static constexpr int kYear = 0, kMonth = 2, kDay = 4, kSecond = 7;
  int Field() {
    if (AtKind(TokenKind::Identifier)) {
      std::string_view text = m_expr.GetText(Cur());
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (SameWord(text, kFields[i])) {
          ++m_pos;
          return static_cast<int>(i);
        }
      }
    }
    m_actions.Fail(m_pos, "an interval field (YEAR, MONTH, DAY, HOUR, MINUTE, SECOND...)");
  }
  // '(' n [',' n] ')', the second only when `two`.
  void Precision(bool two) {
    if (!Accept(ExprSymbol::LParen))
      return;
    Digits();
    if (two && Accept(ExprSymbol::Comma))
      Digits();
    Expect(ExprSymbol::RParen, two ? "',' or ')'" : "')'");
  }
  void Digits() {
    if (AtKind(TokenKind::Number)) {
      std::string_view text = m_expr.GetText(Cur());
      if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        ++m_pos;
        return;
      }
    }
    m_actions.Fail(m_pos, "a precision");
  }

  Value Call(Token name) {
    Expect(ExprSymbol::LParen, "'(' after function name");
    size_t base = m_stack.size();
    std::string_view expected = "')'";
    CallShape shape;
    if (Accept(ExprSymbol::Star))
      shape.form = CallForm::Star;
    else if (!At(ExprSymbol::RParen))
      Arguments(name, shape, expected);
    Expect(ExprSymbol::RParen, expected);
    if (Accept(ExprSymbol::Within)) {
      Expect(ExprSymbol::Group, "GROUP after WITHIN");
      Expect(ExprSymbol::LParen, "'(' after WITHIN GROUP");
      Expect(ExprSymbol::Order, "ORDER BY");
      Expect(ExprSymbol::By, "BY");
      SortKeys(true);
      Expect(ExprSymbol::RParen, "',', ASC, DESC, NULLS or ')'");
      shape.withinGroup = true;
    }
    if (Accept(ExprSymbol::Filter)) {
      Expect(ExprSymbol::LParen, "'(' after FILTER");
      Expect(ExprSymbol::Where, "WHERE");
      Expression();
      Expect(ExprSymbol::RParen, "')'");
      shape.filtered = true;
    }
    if (NullTreatment())
      shape.nullTreatment = true;
    if (Accept(ExprSymbol::Over)) {
      Window();
      shape.windowed = true;
    }
    return Finish(base,
                  [&](std::span<const Value> args) { return m_actions.Call(name, args, shape); });
  }

  // OVER past its word: '(' [PARTITION BY ...] [ORDER BY ...] ')'.
  void Window() {
    Expect(ExprSymbol::LParen, "'(' after OVER");
    std::string_view expected = "PARTITION BY, ORDER BY or ')'";
    if (Accept(ExprSymbol::Partition)) {
      Expect(ExprSymbol::By, "BY");
      do
        Expression();
      while (Accept(ExprSymbol::Comma));
      expected = "',', ORDER BY or ')'";
    }
    if (Accept(ExprSymbol::Order)) {
      Expect(ExprSymbol::By, "BY");
      SortKeys(false);
      expected = "',', ASC, DESC, NULLS or ')'";
    }
    Expect(ExprSymbol::RParen, expected);
  }

  // The keys of an ORDER BY; with `keepFirst`, the first key's value is
  // pushed as the call's last argument (WITHIN GROUP).
  void SortKeys(bool keepFirst) {
    do {
      Value key = Expression();
      if (keepFirst) {
        m_stack.push_back(key);
        keepFirst = false;
      }
      if (!Accept(ExprSymbol::Asc))
        Accept(ExprSymbol::Desc);
      if (AcceptWord("NULLS") && !AcceptWord("FIRST") && !AcceptWord("LAST"))
        m_actions.Fail(m_pos, "FIRST or LAST after NULLS");
    } while (Accept(ExprSymbol::Comma));
  }

  // IGNORE NULLS, RESPECT NULLS.
  bool NullTreatment() {
    if (!AcceptWord("IGNORE") && !AcceptWord("RESPECT"))
      return false;
    if (!AcceptWord("NULLS"))
      m_actions.Fail(m_pos, "NULLS");
    return true;
  }

  // Reads the arguments of a call up to its ')', in the form its name and
  // words call for; `expected` is told what may come before the ')'.
  enum class Special : uint8_t { None, Extract, Interval, Trim, Substring, Position };
  // The form a call's name calls for, told by the name's length first: most
  // calls have none.
  static Special Classify(std::string_view name) {
    switch (name.size()) {
    case 4:
      return SameWord(name, "TRIM") ? Special::Trim : Special::None;
    case 7:
      return SameWord(name, "EXTRACT") ? Special::Extract : Special::None;
    case 8:
      return SameWord(name, "POSITION") ? Special::Position : Special::None;
    case 9:
      return SameWord(name, "SUBSTRING") ? Special::Substring : Special::None;
    case 12:
    case 13:
      return SameWord(name, "TIMESTAMPADD") || SameWord(name, "TIMESTAMPDIFF") ? Special::Interval
                                                                               : Special::None;
    default:
      return Special::None;
    }
  }

  void Arguments(Token call, CallShape& shape, std::string_view& expected) {
    const Special special = Classify(m_expr.GetText(call));
    expected = "')'";
    if (special != Special::None && !At(ExprSymbol::Distinct) && !AtWord("ALL")) {
      if (special == Special::Extract && Have() && IsPart(Cur()) && PeekIs(1, ExprSymbol::From)) {
        shape.field = Take();
        ++m_pos;
        m_stack.push_back(Expression());
        shape.form = CallForm::Extract;
        return;
      }
      if (special == Special::Interval && Have() && IsUnit(Cur()) &&
          !PeekIs(1, ExprSymbol::LParen)) {
        m_stack.push_back(m_actions.Unit(Take()));
        for (int i = 0; i < 2; ++i) {
          Expect(ExprSymbol::Comma, "','");
          m_stack.push_back(Expression());
        }
        shape.form = CallForm::Interval;
        return;
      }
      if (special == Special::Trim) {
        bool side =
            Accept(ExprSymbol::Both) || Accept(ExprSymbol::Leading) || Accept(ExprSymbol::Trailing);
        if (side || At(ExprSymbol::From)) {
          if (!At(ExprSymbol::From))
            m_stack.push_back(Expression());
          Expect(ExprSymbol::From, "FROM");
          m_stack.push_back(Expression());
          shape.form = CallForm::Trim;
          return;
        }
        m_stack.push_back(Expression());
        if (Accept(ExprSymbol::From)) {
          m_stack.push_back(Expression());
          shape.form = CallForm::Trim;
          return;
        }
        return MoreArguments(shape, expected);
      }
      if (special == Special::Substring) {
        m_stack.push_back(Expression());
        if (Accept(ExprSymbol::From)) {
          m_stack.push_back(Expression());
          expected = "FOR or ')'";
          if (Accept(ExprSymbol::For)) {
            m_stack.push_back(Expression());
            expected = "')'";
          }
          shape.form = CallForm::Substring;
          return;
        }
        return MoreArguments(shape, expected);
      }
      if (special == Special::Position) {
        m_stack.push_back(Expression<true>());
        if (Accept(ExprSymbol::In)) {
          m_stack.push_back(Expression());
          shape.form = CallForm::Position;
          return;
        }
        return MoreArguments(shape, expected);
      }
    }
    if (Accept(ExprSymbol::Distinct))
      shape.distinct = true;
    else
      AcceptWord("ALL");
    m_stack.push_back(Argument());
    MoreArguments(shape, expected);
  }

  void MoreArguments(CallShape& shape, std::string_view& expected) {
    while (Accept(ExprSymbol::Comma))
      m_stack.push_back(Argument());
    expected = "',' or ')'";
    if (Accept(ExprSymbol::Order)) {
      Expect(ExprSymbol::By, "BY");
      SortKeys(false);
      shape.ordered = true;
      expected = "',', ASC, DESC, NULLS or ')'";
    }
    if (NullTreatment()) {
      shape.nullTreatment = true;
      expected = "')'";
    }
  }

  Value Argument() {
    if (AtKind(TokenKind::Variable))
      return m_actions.Variable(Take());
    return Expression();
  }

  static constexpr std::array<std::string_view, 3> kLiteralTypes = {"DATE", "TIME", "TIMESTAMP"};
  static constexpr std::array<std::string_view, 3> kNiladic = {"CURRENT_DATE", "CURRENT_TIME",
                                                               "CURRENT_TIMESTAMP"};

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
  bool m_ended = false; // the actions have no more tokens
  std::vector<Value>& m_stack;
};

#endif

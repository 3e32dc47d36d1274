#include "host/logic/RpCompilerUtil.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprGrammar.h"
#include "host/expr/ExprSyntaxError.h"
#include "host/expr/ExprText.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/Business.h"
#include "host/model/FaultInjection.h"
#include "host/model/Physical.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Family = DataTypeInfo::Family;
// A value's type; nullopt for NULL, which takes the type of its context.
using Type = std::optional<DataTypeInfo>;

// Why an expression cannot be typed.
struct TypeFailure {
  // Goes after a colon in GetDataTypeExpr's message, which adds the full stop itself.
  std::string reason;
};

[[noreturn]] void Refuse(std::string reason) {
  throw TypeFailure{std::move(reason)};
}

std::string NameOf(const ARpObject& object) {
  std::string out;
  AppendQualifiedName(object, out);
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per code point: "é" is C3
// A9, and only C3 counts, giving 1.
size_t CodePoints(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

// Raises ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as they
// are.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// Only `text` is raised, so `upper` must be given in capitals.
bool SameUpper(std::string_view text, std::string_view upper) {
  return Upper(text) == upper;
}

DataTypeInfo Make(std::string_view name, int32_t first = DataTypeInfo::kNone) {
  return DataTypeInfo::Make(name, first);
}

// Precision and scale of an exact number, integers counting as decimals of
// scale 0; nothing when the precision is not known.
std::optional<std::pair<int32_t, int32_t>> Exact(const DataTypeInfo& t) {
  // Integers are answered by name, before the length is looked at: BIGINT counts as (19, 0), any
  // other integer type as (10, 0).
  if (t.GetFamily() == Family::Integer)
    return std::pair<int32_t, int32_t>{t.GetName() == "BIGINT" ? 19 : 10, 0};
  if (t.GetLength() == DataTypeInfo::kNone)
    return std::nullopt;
  return std::pair<int32_t, int32_t>{t.GetLength(),
                                     t.GetScale() == DataTypeInfo::kNone ? 0 : t.GetScale()};
}

enum class Arithmetic { Common, AddOrSubtract, Multiply, Divide };

// The type of arithmetic on two numbers: integers stay integers (BIGINT when
// either is), division and approximate numbers give DOUBLE, exact decimals
// give DECIMAL with the precision and scale the operation needs (a sum one
// more integer digit than the larger operand, a product the digits of both),
// at most 38 digits; Common is the type both fit in (CASE branches).
DataTypeInfo Promote(const DataTypeInfo& a, const DataTypeInfo& b, Arithmetic op) {
  // Callers check first that both operands are numbers. After this test and the next, only pairs
  // with no approximate operand and at least one non-integer are left for the digit arithmetic.
  if (op == Arithmetic::Divide || a.GetFamily() == Family::Approximate ||
      b.GetFamily() == Family::Approximate)
    return Make("DOUBLE");
  if (a.GetFamily() == Family::Integer && b.GetFamily() == Family::Integer)
    return a.GetName() == "BIGINT" || b.GetName() == "BIGINT" ? Make("BIGINT") : Make("INTEGER");
  auto x = Exact(a), y = Exact(b);
  // A decimal of unknown precision leaves the result's precision unknown too.
  if (!x || !y)
    return Make("DECIMAL");
  constexpr int32_t kMaxDigits = 38;
  int32_t scale = 0, digits = 0;
  if (op == Arithmetic::Multiply) {
    // DECIMAL(10,2) times DECIMAL(8,4) has scale 6 and 18 digits: DECIMAL(18,6).
    scale = x->second + y->second;
    digits = x->first + y->first;
  } else {
    scale = std::max(x->second, y->second);
    // Integer digits and scale are maximized apart, so neither operand loses digits: DECIMAL(10,2)
    // plus DECIMAL(8,4) needs 8 integer digits, scale 4 and one digit for the carry,
    // DECIMAL(13,4). As CASE branches the two give DECIMAL(12,4).
    int32_t whole = std::max(x->first - x->second, y->first - y->second);
    digits = whole + scale + (op == Arithmetic::AddOrSubtract ? 1 : 0);
  }
  digits = std::min(digits, kMaxDigits);
  // The cap takes integer digits and keeps the scale, unless the scale alone exceeds 38.
  // DECIMAL(38,10) plus itself needs 39 digits and becomes DECIMAL(38,10).
  return DataTypeInfo::Make("DECIMAL", digits, std::min(scale, digits));
}

// The common type of two values that must agree (CASE branches).
Type Unify(const Type& a, const Type& b) {
  // NULL takes the other side's type, and two NULLs stay NULL.
  if (!a)
    return b;
  if (!b || *a == *b)
    return a;
  if (a->IsNumeric() && b->IsNumeric())
    return Promote(*a, *b, Arithmetic::Common);
  if (a->IsString() && b->IsString()) {
    // One unknown length makes the common length unknown. Strings of different type names meet in
    // VARCHAR: CHAR(3) with VARCHAR(10) gives VARCHAR(10).
    int32_t length = a->GetLength() == DataTypeInfo::kNone || b->GetLength() == DataTypeInfo::kNone
                         ? DataTypeInfo::kNone
                         : std::max(a->GetLength(), b->GetLength());
    return DataTypeInfo::Make(a->GetName() == b->GetName() ? a->GetName() : "VARCHAR", length);
  }
  Refuse("its CASE branches disagree (" + a->ToText() + " and " + b->ToText() + ")");
}

bool IsDateTime(const Type& t) {
  if (!t)
    return false;
  const Family f = t->GetFamily();
  return f == Family::Date || f == Family::Time || f == Family::Timestamp;
}
bool IsInterval(const Type& t) {
  return t && t->GetFamily() == Family::Interval;
}

// Arithmetic with intervals: a date, time or timestamp moved by an interval
// keeps its type, intervals add to an interval and scale by numbers. Nothing
// when neither operand is an interval, for the rules of numbers to take.
std::optional<Type> IntervalArithmetic(ExprSymbol op, const Type& a, const Type& b) {
  if (!IsInterval(a) && !IsInterval(b))
    return std::nullopt;
  const Type interval = DataTypeInfo::Make("INTERVAL");
  const bool numberA = !a || a->IsNumeric(), numberB = !b || b->IsNumeric();
  switch (op) {
  case ExprSymbol::Plus:
    if (IsDateTime(a) || IsDateTime(b))
      return IsDateTime(a) ? a : b;
    if ((IsInterval(a) || !a) && (IsInterval(b) || !b))
      return interval;
    break;
  case ExprSymbol::Minus:
    if (IsDateTime(a))
      return a;
    if ((IsInterval(a) || !a) && (IsInterval(b) || !b))
      return interval;
    break;
  case ExprSymbol::Star:
    if ((IsInterval(a) && numberB) || (numberA && IsInterval(b)))
      return interval;
    break;
  case ExprSymbol::Slash:
    if (IsInterval(a) && numberB)
      return interval;
    break;
  default:
    break;
  }
  Refuse("operator '" + std::string(Expr::SymbolText(op)) + "' does not take " +
         (a ? a->ToText() : "NULL") + " and " + (b ? b->ToText() : "NULL"));
}

// The data types of the last few column type texts parsed on this thread: a
// file's physical columns have a handful of types, and a derivation parses
// the type of each column it reads at each reference (the rules, every
// mapping of the repository). The type is the text's alone, so a text seen
// before needs no parse.
class ParsedTypes {
public:
  static const DataTypeInfo* Find(std::u16string_view text) {
    for (const Entry& entry : Entries())
      if (entry.m_type && entry.m_text == text)
        return &*entry.m_type;
    return nullptr;
  }
  static void Keep(std::u16string_view text, const DataTypeInfo& type) {
    static thread_local size_t next = 0;
    Entry& entry = Entries()[next++ % kEntries];
    entry.m_text.assign(text);
    entry.m_type = type;
  }

private:
  static constexpr size_t kEntries = 8;
  struct Entry {
    std::u16string m_text;
    std::optional<DataTypeInfo> m_type;
  };
  static std::array<Entry, kEntries>& Entries() {
    static thread_local std::array<Entry, kEntries> entries;
    return entries;
  }
};

// Types an expression over the grammar.
class Typer {
public:
  using Value = Type;

  // Keeps references, so the gateway and the expression must outlive the Typer.
  Typer(const ARpGateway& gateway, const Expr& expr) : m_gateway(gateway), m_expr(expr) {}

  // The first failure the walk could go on from (an operand of the wrong
  // kind does no harm to what follows): the walk goes on and the expression
  // fails with it at the end, which spares the commonest failures an
  // exception each. A failure thrown later is not the first.
  const std::optional<std::string>& Failure() const { return m_failure; }

  bool More() { return false; }
  [[noreturn]] void Fail(size_t, std::string_view expected) {
    Refuse("it is malformed (expected " + std::string(expected) + ")");
  }

  Value Operand(const Token& t) {
    switch (t.GetKind()) {
    case TokenKind::Object:
      return ColumnType(t.GetObjectID());
    case TokenKind::Number: {
      std::string_view text = m_expr.GetText(t);
      // A point or an exponent makes a DOUBLE: 12 is INTEGER, 1.5 and 1e3 are DOUBLE.
      return text.find_first_of(".eE") == std::string_view::npos ? Make("INTEGER") : Make("DOUBLE");
    }
    case TokenKind::String:
      // The length is in code points, as a count of UTF-8 bytes would overstate non-ASCII text.
      return Make("VARCHAR", static_cast<int32_t>(CodePoints(m_expr.GetText(t))));
    default:
      break;
    }
    if (t.Is(ExprSymbol::True) || t.Is(ExprSymbol::False))
      return Make("BOOLEAN");
    return std::nullopt; // NULL
  }

  // The keyword alone decides the type; the literal's value is not looked at.
  Value Literal(const Token& type, const Token&) { return Make(Upper(m_expr.GetText(type))); }

  Value Niladic(const Token& name) { return Call(name, {}, CallShape()); }

  Value Variable(const Token& t) {
    Refuse("it reads the variable " + std::string(m_expr.GetText(t)) +
           ", whose data type is not known");
  }

  // A unit is no value; the call it stands in checks its place.
  Value Unit(const Token&) { return std::nullopt; }

  Value Unary(const Token& op, Value v) {
    if (IsInterval(v))
      return v;
    NeedNumber(std::string("sign '") + std::string(m_expr.GetText(op)) + "'", v);
    return v;
  }

  // TIME AT TIME ZONE stays a time; a date or timestamp becomes a timestamp.
  Value AtZone(Value v) {
    if (v && v->GetFamily() == Family::Time)
      return v;
    if (v && v->GetFamily() != Family::Date && v->GetFamily() != Family::Timestamp)
      Refuse("AT TIME ZONE needs a date or time, not " + v->ToText());
    return Make("TIMESTAMP");
  }

  Value Binary(const Token& op, Value a, Value b) {
    switch (op.GetSymbol()) {
    case ExprSymbol::Percent: {
      std::string what = "operator '%'";
      NeedNumber(what, a);
      NeedNumber(what, b);
      return a && b ? Type(Promote(*a, *b, Arithmetic::Common)) : Type();
    }
    case ExprSymbol::Plus:
    case ExprSymbol::Minus:
    case ExprSymbol::Star:
    case ExprSymbol::Slash: {
      if (std::optional<Type> t = IntervalArithmetic(op.GetSymbol(), a, b))
        return *t;
      std::string what = "operator '" + std::string(m_expr.GetText(op)) + "'";
      NeedNumber(what, a);
      NeedNumber(what, b);
      bool division = op.Is(ExprSymbol::Slash);
      if (!a && !b)
        return std::nullopt;
      if (!a || !b)
        return division ? Make("DOUBLE") : (a ? *a : *b);
      Arithmetic kind = division                  ? Arithmetic::Divide
                        : op.Is(ExprSymbol::Star) ? Arithmetic::Multiply
                                                  : Arithmetic::AddOrSubtract;
      return Promote(*a, *b, kind);
    }
    case ExprSymbol::Concat:
      if (a && b && a->IsString() && b->IsString() && a->GetLength() != DataTypeInfo::kNone &&
          b->GetLength() != DataTypeInfo::kNone)
        return Make("VARCHAR", a->GetLength() + b->GetLength());
      return Make("VARCHAR");
    case ExprSymbol::Eq:
    case ExprSymbol::Ne:
    case ExprSymbol::Lt:
    case ExprSymbol::Le:
    case ExprSymbol::Gt:
    case ExprSymbol::Ge:
      // A string compared with a number has no meaning the server agrees on.
      if (a && b && ((a->IsString() && b->IsNumeric()) || (a->IsNumeric() && b->IsString())))
        Note("operator '" + std::string(m_expr.GetText(op)) + "' compares " + a->ToText() +
             " with " + b->ToText());
      return Make("BOOLEAN");
    default: // AND, OR
      return Make("BOOLEAN");
    }
  }

  // Conditions are BOOLEAN whatever their operands, whose types are not checked against each
  // other.
  Value Not(Value) { return Make("BOOLEAN"); }
  Value Predicate() { return Make("BOOLEAN"); }

  // Folds the branches from left to right, starting from NULL: INTEGER, NULL and DECIMAL(5,2) go
  // from INTEGER over INTEGER to DECIMAL(12,2). When all branches are NULL, so is the CASE.
  Value Case(std::span<const Value> results) {
    Type type;
    for (const Type& r : results)
      type = Unify(type, r);
    return type;
  }

  // The operand's type is ignored, so a cast also gives a NULL its type.
  Value Cast(Value, const Token& type) {
    std::string_view text = m_expr.GetText(type);
    try {
      // A syntax error has to become a TypeFailure here, the only exception GetDataTypeExpr
      // catches.
      return DataTypeInfo::Parse(text);
    } catch (const ExprSyntaxError&) {
      Refuse("it casts to the unknown data type '" + std::string(text) + "'");
    }
  }

  Value Call(const Token& nameToken, std::span<const Value> args, const CallShape& shape);

private:
  void Note(std::string reason) {
    if (!m_failure)
      m_failure = std::move(reason);
  }
  void NeedNumber(std::string_view what, const Type& t) {
    if (t && !t->IsNumeric())
      Note(std::string(what) + " needs a number, not " + t->ToText());
  }

  Value ColumnType(VoidID id) const {
    const ARpObject* object = m_gateway.Find(id);
    if (!object)
      Refuse("it references an object that is not in the repository");
    const auto* column = dynamic_cast<const AColumn*>(object);
    if (!column)
      Refuse("it references " + NameOf(*object) + ", which is not a physical column");
    if (column->GetDataType().IsEmpty())
      Refuse("physical column " + NameOf(*column) + " has no data type");
    const std::u16string_view type = column->GetDataType().View();
    if (const DataTypeInfo* parsed = ParsedTypes::Find(type))
      return *parsed;
    // A type's text is short and plain ASCII but for a fault: read it in
    // place, without a string of its own.
    char ascii[32];
    std::string text;
    const bool inPlace = type.size() <= sizeof ascii &&
                         std::all_of(type.begin(), type.end(), [](char16_t c) { return c < 0x80; });
    if (inPlace)
      std::transform(type.begin(), type.end(), ascii,
                     [](char16_t c) { return static_cast<char>(c); });
    else
      text = column->GetDataType().ToUtf8();
    const std::string_view view = inPlace ? std::string_view(ascii, type.size()) : text;
    try {
      const DataTypeInfo parsed = DataTypeInfo::Parse(view);
      ParsedTypes::Keep(type, parsed);
      return parsed;
    } catch (const ExprSyntaxError&) {
      Refuse("physical column " + NameOf(*column) + " has the unknown data type '" +
             std::string(view) + "'");
    }
  }

  const ARpGateway& m_gateway;
  const Expr& m_expr;
  std::optional<std::string> m_failure;
};

// The known functions: how many arguments each takes, which clauses it
// takes and what it gives.
Typer::Value Typer::Call(const Token& nameToken, std::span<const Value> allArgs,
                         const CallShape& shape) {
  const std::string name = Upper(m_expr.GetText(nameToken));
  const CallForm form = shape.form;
  const bool star = form == CallForm::Star;
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
      if (name == n)
        return true;
    }
    return false;
  };
  const bool aggregate = is({"COUNT", "SUM", "AVG", "MIN", "MAX", "LISTAGG", "STRING_AGG",
                             "PERCENTILE_CONT", "PERCENTILE_DISC", "MODE"});
  const bool windowOnly = is({"ROW_NUMBER", "RANK", "DENSE_RANK", "PERCENT_RANK", "CUME_DIST",
                              "NTILE", "LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTH_VALUE"});
  const bool takesNulls = is({"LAG", "LEAD", "FIRST_VALUE", "LAST_VALUE", "NTH_VALUE"});
  // Functions of a set of ordered values: their sort key comes last.
  const bool orderedSet = is({"PERCENTILE_CONT", "PERCENTILE_DISC", "MODE"});
  const bool hypothetical = is({"RANK", "DENSE_RANK", "PERCENT_RANK", "CUME_DIST"});
  if (shape.windowed && !aggregate && !windowOnly)
    Refuse(name + " is not an aggregate, so it takes no OVER");
  if (shape.filtered && !aggregate)
    Refuse(name + " is not an aggregate, so it takes no FILTER");
  if ((shape.distinct || shape.ordered) && !aggregate)
    Refuse(name + " is not an aggregate, so it takes no " +
           (shape.distinct ? "DISTINCT" : "ORDER BY"));
  if (shape.nullTreatment && !takesNulls)
    Refuse(name + " takes no IGNORE NULLS or RESPECT NULLS");
  if (shape.withinGroup) {
    if (!orderedSet && !hypothetical && name != "LISTAGG")
      Refuse(name + " takes no WITHIN GROUP");
    if (shape.windowed && !is({"LISTAGG"}))
      Refuse(name + " WITHIN GROUP takes no OVER");
  } else if (orderedSet) {
    Refuse(name + " needs WITHIN GROUP (ORDER BY ...)");
  } else if (windowOnly && !shape.windowed) {
    Refuse(name + " needs OVER (...)");
  }
  // The sort key of WITHIN GROUP is not one of the arguments.
  const std::span<const Value> args =
      shape.withinGroup ? allArgs.first(allArgs.size() - 1) : allArgs;
  const Type key = shape.withinGroup ? allArgs.back() : Type();
  auto arity = [&](size_t least, size_t most) {
    if (star && name != "COUNT")
      Refuse(name + "(*) is not a function call");
    if (args.size() < least || args.size() > most)
      Refuse(name + " takes " +
             (least == most ? std::to_string(least)
                            : std::to_string(least) + " to " + std::to_string(most)) +
             " argument" + (most == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
  };
  constexpr size_t kMany = 1000;

  // A part of a string has the string's type.
  auto stringOf = [](const Type& t) { return t && t->IsString() ? *t : Make("VARCHAR"); };
  if (form == CallForm::Trim) {
    arity(1, 2);
    return stringOf(args.back());
  }
  if (is({"UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM"})) {
    arity(1, 1);
    return stringOf(args[0]);
  }
  if (is({"SUBSTRING", "SUBSTR"})) {
    arity(2, 3);
    return stringOf(args[0]);
  }
  if (form == CallForm::Extract)
    return SameUpper(m_expr.GetText(shape.field), "EPOCH") ? Make("DOUBLE") : Make("INTEGER");
  if (form == CallForm::Position)
    return Make("INTEGER");
  if (form == CallForm::Interval) {
    if (name == "TIMESTAMPDIFF")
      return Make("INTEGER");
    NeedNumber(name, args[1]);
    return Make("TIMESTAMP");
  }
  if (is({"LEFT", "RIGHT"})) {
    arity(2, 2);
    return Make("VARCHAR");
  }
  if (is({"REPLACE"})) {
    arity(3, 3);
    return Make("VARCHAR");
  }
  if (is({"CONCAT"})) {
    arity(1, kMany);
    return Make("VARCHAR");
  }
  if (is({"LENGTH", "CHAR_LENGTH", "CHARACTER_LENGTH", "OCTET_LENGTH"})) {
    arity(1, 1);
    return Make("INTEGER");
  }
  if (is({"ABS", "CEILING", "CEIL", "FLOOR"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return args[0];
  }
  if (is({"ROUND", "TRUNCATE"})) {
    arity(1, 2);
    NeedNumber(name, args[0]);
    return args[0];
  }
  if (is({"MOD"})) {
    arity(2, 2);
    NeedNumber(name, args[0]);
    NeedNumber(name, args[1]);
    return args[0] && args[1] ? Type(Promote(*args[0], *args[1], Arithmetic::Common)) : Type();
  }
  if (is({"SIGN"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return Make("INTEGER");
  }
  if (is({"SQRT", "EXP", "LN", "LOG", "LOG10"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return Make("DOUBLE");
  }
  if (is({"POWER"})) {
    arity(2, 2);
    NeedNumber(name, args[0]);
    NeedNumber(name, args[1]);
    return Make("DOUBLE");
  }
  if (is({"COUNT"})) {
    if (!star)
      arity(1, 1);
    return Make("INTEGER");
  }
  if (is({"SUM"})) {
    arity(1, 1);
    if (IsInterval(args[0]))
      return args[0];
    NeedNumber(name, args[0]);
    return args[0];
  }
  if (is({"AVG"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return Make("DOUBLE");
  }
  if (is({"MIN", "MAX"})) {
    arity(1, 1);
    return args[0];
  }
  if (is({"COALESCE", "IFNULL", "NVL"})) {
    arity(name == "COALESCE" ? 1 : 2, name == "COALESCE" ? kMany : 2);
    for (const Type& a : args) {
      if (a)
        return a;
    }
    return std::nullopt;
  }
  if (is({"NOW", "CURRENT_TIMESTAMP"})) {
    arity(0, 0);
    return Make("TIMESTAMP");
  }
  if (is({"CURRENT_DATE"})) {
    arity(0, 0);
    return Make("DATE");
  }
  if (is({"CURRENT_TIME"})) {
    arity(0, 0);
    return Make("TIME");
  }
  if (is({"YEAR", "QUARTER", "MONTH", "WEEK", "DAY", "HOUR", "MINUTE", "SECOND"})) {
    arity(1, 1);
    return Make("INTEGER");
  }
  if (is({"PERCENTILE_CONT"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    if (!IsInterval(key))
      NeedNumber(name + " WITHIN GROUP", key);
    return IsInterval(key) ? key : Type(Make("DOUBLE"));
  }
  if (is({"PERCENTILE_DISC"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return key;
  }
  if (is({"MODE"})) {
    arity(0, 0);
    return key;
  }
  if (is({"RANK", "DENSE_RANK", "PERCENT_RANK", "CUME_DIST"})) {
    // In a window, of no arguments; WITHIN GROUP, of the hypothetical row.
    arity(shape.withinGroup ? 1 : 0, shape.withinGroup ? kMany : 0);
    return is({"RANK", "DENSE_RANK"}) ? Make("INTEGER") : Make("DOUBLE");
  }
  if (is({"ROW_NUMBER"})) {
    arity(0, 0);
    return Make("INTEGER");
  }
  if (is({"NTILE"})) {
    arity(1, 1);
    NeedNumber(name, args[0]);
    return Make("INTEGER");
  }
  if (is({"FIRST_VALUE", "LAST_VALUE"})) {
    arity(1, 1);
    return args[0];
  }
  if (is({"NTH_VALUE"})) {
    arity(2, 2);
    NeedNumber(name, args[1]);
    return args[0];
  }
  if (is({"LAG", "LEAD"})) {
    arity(1, 3);
    if (args.size() > 1)
      NeedNumber(name, args[1]);
    return args.size() > 2 ? Unify(args[0], args[2]) : args[0];
  }
  if (is({"LISTAGG", "STRING_AGG"})) {
    arity(name == "LISTAGG" ? 1 : 2, 2);
    return Make("VARCHAR");
  }
  Refuse("it calls the unknown function " + name);
}

// The type of `expr`, or nothing with why in `reason`.
std::optional<DataTypeInfo> TryTypeOf(const ARpGateway& gateway, const Expr& expr,
                                      std::string& reason) {
  if (expr.IsEmpty()) {
    reason = "the mapping expression is empty";
    return std::nullopt;
  }
  if (expr.IsVerbatim()) {
    reason = "it holds a construct the expression grammar does not know";
    return std::nullopt;
  }
  Typer typer(gateway, expr);
  std::vector<Type> stack;
  Type type;
  try {
    type = ExprGrammar<Typer>(expr, typer, stack).Walk();
  } catch (const TypeFailure& failure) {
    reason = typer.Failure() ? *typer.Failure() : failure.reason;
    return std::nullopt;
  }
  if (typer.Failure()) {
    reason = *typer.Failure();
    return std::nullopt;
  }
  if (!type) {
    reason = "it is NULL, which has no data type";
    return std::nullopt;
  }
  return type;
}

DataTypeInfo TypeOf(const ARpGateway& gateway, const Expr& expr) {
  std::string reason;
  std::optional<DataTypeInfo> type = TryTypeOf(gateway, expr, reason);
  if (!type)
    Refuse(std::move(reason));
  return *type;
}

// The mapping of `source` for the logical column `column`: the first whose
// first expression references it.
const ColumnMapping* FindMapping(const SourceDefinition& definition, VoidID column) {
  // The result points into `definition` and is valid only as long as that is.
  for (const ColumnMapping& mapping : definition.GetColumnMappings()) {
    // Only the pair's first expression, the logical side, is searched; the second is the one that
    // gets typed.
    for (const Token& t : mapping.first.GetTokens()) {
      if (t.GetKind() == TokenKind::Object && t.GetObjectID() == column)
        return &mapping;
    }
  }
  return nullptr;
}

} // namespace

std::optional<DataTypeInfo> RpCompilerUtil::DeriveExprType(const ARpGateway& gateway,
                                                           const Expr& expr, std::string& reason) {
  try {
    return TryTypeOf(gateway, expr, reason);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // A reader over many expressions (the rules) gets a reason, not a
    // failure of its whole run.
    reason = e.what();
    return std::nullopt;
  }
}

bool RpCompilerUtil::GetDataTypeExpr(const ARpGateway& gateway, const Ref<ARpObject>& attribute,
                                     Expr& out, ErrorMessage& errors, ErrorMessage& /*warnings*/) {
  FaultInjection::Check("GetDataTypeExpr");
  // Cleared first, so that each return of false leaves it empty.
  out.Clear();
  Ref<AAttribute> column = attribute;
  if (!column)
    return false;
  Ref<ALogicalTable> table = column->GetLogicalTable();
  if (!table)
    return false;

  struct Derived {
    Ref<ALogicalTableSource> source;
    std::string type;
  };
  std::vector<Derived> derived;
  bool failed = false;
  for (const Ref<ALogicalTableSource>& source : table->GetSources()) {
    const ColumnMapping* mapping = FindMapping(source->PeekSourceDefinition(), column->GetID());
    if (!mapping)
      continue;
    try {
      derived.push_back({source, TypeOf(gateway, mapping->second).ToText()});
    } catch (const TypeFailure& failure) {
      // The loop goes on after a failure, so each source that cannot be typed gets its own
      // message.
      failed = true;
      errors.Add(CString(u"The data type of logical column ") +
                 ObjectPropertyUtil::GetQualifiedName(column) + u" cannot be derived from source " +
                 ObjectPropertyUtil::GetQualifiedName(source) + u": " +
                 CString::FromUtf8(failure.reason) + u".");
    }
  }
  // One source that cannot be typed spoils the result, even when the others agree. Without any
  // mapping the function ends here with no message.
  if (failed || derived.empty())
    return false;

  // Types must match exactly as text: INTEGER and BIGINT disagree, with no widening as among CASE
  // branches.
  bool agree = true;
  for (const Derived& d : derived)
    agree = agree && d.type == derived.front().type;
  if (!agree) {
    CString message = CString(u"The sources of logical column ") +
                      ObjectPropertyUtil::GetQualifiedName(column) + u" disagree on its data type:";
    // Lists all mapped sources with their types, also those that agree, since none of them is
    // taken as the right one.
    for (size_t i = 0; i < derived.size(); ++i) {
      message += i == 0 ? u" " : u", ";
      message += ObjectPropertyUtil::GetQualifiedName(derived[i].source) + u" gives " +
                 CString::FromUtf8(derived[i].type);
    }
    message += u".";
    errors.Add(std::move(message));
    return false;
  }
  out = Expr::DataType(derived.front().type);
  return true;
}

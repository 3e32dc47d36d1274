#ifndef HOST_EXPR_EXPRTEXT_H
#define HOST_EXPR_EXPRTEXT_H

// The text form of expressions (UTF-8): parsing into an Expr and printing
// back. References to objects are qualified names, double-quoted parts joined
// by dots with no space ("Sales"."dbo"."ORDERS"."AMOUNT"); a quote inside a
// part is doubled. Strings are single-quoted ('it''s'). Keywords are read
// ignoring case. Printing gives the canonical text: keywords, function names
// and data types upper case, one space around binary operators and keywords,
// none inside parentheses, ", " between arguments; a sign against its
// operand but apart from another sign ("- -1", never the comment "--1");
// dotted names (variables) as written. Canonical text parses and prints back
// to the same bytes. Text holding a comment ("--", "/*") is refused by the
// parser and kept as written by ParseOrKeep. An expression kept as written
// (Expr::IsVerbatim) prints as it was read, its references named afresh.

#include "host/expr/ExprSyntaxError.h"
#include "host/model/Expr.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;
class ARpGateway;
class ARpObject;

/// A reference as it stands in expression text.
struct ExprReference {
  /// The reference as written, quotes included; always canonical, so it can be
  /// looked up directly in an index of qualified names.
  std::string_view text;
  /// The name parts, unquoted ("" turned into ").
  std::span<const std::string_view> parts;
};

/// Resolves a reference to an object's ID; the null VoidID when there is no
/// such object.
using ExprResolver = std::function<VoidID(const ExprReference&)>;
/// Appends the qualified name of the object with the given ID to the string.
using ExprNamer = std::function<void(VoidID, std::string&)>;

/// Parses expression text into an Expr. A parser keeps its scratch buffers
/// between calls, so that parsing many expressions allocates only for the
/// results; use one parser per thread.
class ExprParser {
public:
  /// Parses `text` into `out` (replacing its content). Empty or blank text
  /// gives an empty expression. Bad text throws ExprSyntaxError naming the
  /// offset and what was expected, or the unknown reference; `out` is then
  /// left unchanged.
  void Parse(std::string_view text, const ExprResolver& resolve, Expr& out);
  /// Parses `text` as Parse does, but text the grammar does not know is kept
  /// as written: `out` becomes a verbatim expression (Expr::IsVerbatim), its
  /// text in Verbatim tokens around its references, which are resolved as
  /// anywhere else, and the grammar's refusal is returned. Throws
  /// ExprSyntaxError only for what cannot be kept: an unknown object, a
  /// malformed name, an unterminated string or name.
  std::optional<ExprSyntaxError> ParseOrKeep(std::string_view text, const ExprResolver& resolve,
                                             Expr& out);

private:
  struct Actions;
  friend struct Actions;
  struct Empty {};

  void Keep(std::string_view text, const ExprResolver& resolve, Expr& out);
  bool LexNext();
  void LexReference();
  void LexString();
  void LexNumber();
  void LexWord();
  void LexOperator();
  size_t SkipSpaces();
  void Push(size_t offset) { m_offsets.push_back(static_cast<uint32_t>(offset)); }
  [[noreturn]] void Fail(size_t tokenIndex, std::string_view expected) const;

  std::string_view m_text;
  size_t m_cursor = 0;
  const ExprResolver* m_resolve = nullptr;
  Expr m_expr;
  std::vector<uint32_t> m_offsets; // byte offset of each token of m_expr
  std::vector<Empty> m_stack;
  std::vector<std::string_view> m_parts;
  std::string m_unescaped; // unquoted name parts that held doubled quotes
  std::string m_word;
};

/// Parses `text`, resolving references through `resolve`.
Expr ParseExpr(std::string_view text, const ExprResolver& resolve);
/// Resolves references by path in `repository` (ACRepository::FindByPath): a
/// name a physical and a logical object share resolves to the physical one,
/// so a caller that expects one kind resolves by kind instead.
ExprResolver PathResolver(const ACRepository& repository);
/// Resolves references as a repository file's expressions are read: to
/// physical objects only (ACRepository::FindPhysical), so that what it reads
/// is what the file can hold and load back.
ExprResolver PhysicalResolver(const ACRepository& repository);
/// Parses `text`, resolving references through PathResolver.
Expr ParseExpr(std::string_view text, const ACRepository& repository);

/// Appends the canonical text of `expr` to `out`, naming objects through
/// `name`.
void PrintExpr(const Expr& expr, const ExprNamer& name, std::string& out);
/// The canonical text of `expr`, naming objects by their qualified names in
/// `gateway`'s repository; an ID the repository does not hold throws
/// ErrorMessage.
std::string PrintExpr(const Expr& expr, const ARpGateway& gateway);

/// Appends `part` double-quoted, with its quotes doubled.
void AppendQuotedPart(std::string& out, std::string_view part);
/// Appends the qualified name of `object`: the quoted names from the
/// top-level object down, joined by dots.
void AppendQualifiedName(const ARpObject& object, std::string& out);

/// Validates a data type text ("varchar( 10 )") and gives the data type
/// expression of its canonical form ("VARCHAR(10)"); bad text throws
/// ExprSyntaxError.
Expr ParseDataType(std::string_view text);

#endif

#ifndef HOST_EXPR_EXPR_H
#define HOST_EXPR_EXPR_H

#include "host/model/VoidID.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ARpGateway;
class ARpObject;
template <class T> class Ref;
class Expr;

/// What a token of an expression is.
enum class TokenKind : uint8_t {
  Object,     ///< a reference to a repository object (by VoidID)
  Number,     ///< a numeric literal, text as written
  String,     ///< a string literal, text without quotes ('' unescaped)
  Identifier, ///< a function name or another bare word
  Keyword,    ///< AND OR NOT IS NULL IN LIKE BETWEEN CASE WHEN THEN ELSE END CAST AS, upper case
  Operator,   ///< + - * / || = <> < <= > >=
  LParen,
  RParen,
  Comma,
  DataType,   ///< a data type as written, e.g. VARCHAR(10) (data type expressions and CAST targets)
};

/// One token: its kind and either an object ID or a slice of the owning
/// expression's text pool. Tokens are small values; an expression holds them
/// contiguously, so parsing allocates per expression, not per token.
class Token {
public:
  TokenKind GetKind() const { return m_kind; }
  /// The referenced object's ID (Object tokens only).
  VoidID GetObjectID() const { return VoidID(m_a, m_b); }

private:
  friend class Expr;
  TokenKind m_kind = TokenKind::Object;
  uint32_t m_a = 0; // Object: type code; text kinds: offset into the pool
  uint32_t m_b = 0; // Object: number; text kinds: length
};

/// Visits the tokens of an expression in order (Expr::Accept).
class TokenVisitor {
public:
  virtual ~TokenVisitor() = default;
  virtual void Visit(const Expr& expr, const Token& token) = 0;
};

/// Collects the IDs of the objects an expression references, in token order,
/// repeats included.
class VoidIDCollector : public TokenVisitor {
public:
  void Visit(const Expr& expr, const Token& token) override;
  void GetVoidIDs(std::vector<VoidID>& out) const { out = m_ids; }
  const std::vector<VoidID>& GetVoidIDs() const { return m_ids; }

private:
  std::vector<VoidID> m_ids;
};

/// An expression as a sequence of tokens. Text form and parsing are in
/// ExprText.h.
class Expr {
public:
  Expr() = default;

  /// The number of tokens; 0 for an empty expression.
  size_t Size() const { return m_tokens.size(); }
  bool IsEmpty() const { return m_tokens.empty(); }
  const std::vector<Token>& GetTokens() const { return m_tokens; }
  /// The text of a token of a text kind (UTF-8).
  std::string_view GetText(const Token& token) const {
    return std::string_view(m_pool).substr(token.m_a, token.m_b);
  }

  void Accept(TokenVisitor& visitor) const {
    for (const Token& t : m_tokens)
      visitor.Visit(*this, t);
  }
  /// Appends to `out` the objects this expression references, each once, in
  /// the order of their first reference. With `withRepeats` every reference
  /// is appended.
  void GetObjectsInExpr(const ARpGateway& gateway, std::vector<Ref<ARpObject>>& out,
                        bool withRepeats) const;

  // Building.
  void AppendObject(VoidID id);
  void AppendText(TokenKind kind, std::string_view text);
  void Reserve(size_t tokens, size_t textBytes);
  void Clear() {
    m_tokens.clear();
    m_pool.clear();
  }
  /// A data type expression of one DataType token.
  static Expr DataType(std::string_view text) {
    Expr e;
    e.AppendText(TokenKind::DataType, text);
    return e;
  }

  friend bool operator==(const Expr& a, const Expr& b);

private:
  std::vector<Token> m_tokens;
  std::string m_pool;
};

#endif

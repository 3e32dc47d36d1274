#ifndef HOST_MODEL_EXPR_H
#define HOST_MODEL_EXPR_H

#include "host/model/VoidID.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  Identifier, ///< a function name or another bare word, upper case
  Keyword,  ///< AND OR NOT IS NULL IN LIKE BETWEEN CASE WHEN THEN ELSE END CAST AS ..., upper case
  Operator, ///< + - * / % || = <> < <= > >=
  LParen,
  RParen,
  Comma,
  DataType, ///< a data type as written, e.g. VARCHAR(10) (data type expressions and CAST targets)
  Variable, ///< a dotted name as written, e.g. vars.REGION (a variable passed to a call)
  /// Text kept as written, between the references of an expression the
  /// grammar does not know (see Expr::IsVerbatim).
  Verbatim,
};

/// The fixed words and signs of expressions. Keyword, Operator, LParen,
/// RParen and Comma tokens are always one of these and keep no text of their
/// own.
enum class ExprSymbol : uint8_t {
  None,
  // Keywords.
  And,
  Or,
  Not,
  Is,
  Null,
  In,
  Like,
  Between,
  Case,
  When,
  Then,
  Else,
  End,
  Cast,
  As,
  True,
  False,
  Distinct,
  From,
  For,
  Over,
  Partition,
  By,
  Order,
  Asc,
  Desc,
  Both,
  Leading,
  Trailing,
  Where,
  Filter,
  Within,
  Group,
  ILike,
  Overlaps,
  // Operators.
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Concat,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  // Punctuation.
  LParen,
  RParen,
  Comma,
};

/// One token: its kind and either an object ID, a symbol, or a slice of the
/// owning expression's text pool. Tokens are small values; an expression holds
/// them contiguously, so parsing allocates per expression, not per token.
class Token {
public:
  TokenKind GetKind() const { return m_kind; }
  /// The referenced object's ID (Object tokens only).
  VoidID GetObjectID() const { return VoidID(m_a, m_b); }
  /// Whether the token is a fixed word or sign (Keyword, Operator, LParen,
  /// RParen, Comma).
  bool IsSymbol() const {
    return m_kind == TokenKind::Keyword || m_kind == TokenKind::Operator ||
           m_kind == TokenKind::LParen || m_kind == TokenKind::RParen || m_kind == TokenKind::Comma;
  }
  /// The symbol of a symbol token; ExprSymbol::None for other kinds.
  ExprSymbol GetSymbol() const {
    return IsSymbol() ? static_cast<ExprSymbol>(m_a) : ExprSymbol::None;
  }
  bool Is(ExprSymbol symbol) const { return IsSymbol() && m_a == static_cast<uint32_t>(symbol); }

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
  /// Copies share the tokens until one of them changes (copy on write), so
  /// that copying an expression, or a definition full of them, costs a
  /// count and no allocation. Copies may be read and changed on different
  /// threads, as separate values can.
  Expr(const Expr& other) noexcept;
  Expr(Expr&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
  Expr& operator=(const Expr& other) noexcept;
  Expr& operator=(Expr&& other) noexcept;
  ~Expr() { Release(); }

  /// The number of tokens; 0 for an empty expression.
  size_t Size() const { return m_block ? Head().m_tokens : 0; }
  bool IsEmpty() const { return Size() == 0; }
  /// Whether the expression is text the grammar does not know, kept as
  /// written: Verbatim tokens around its references (ExprParser::ParseOrKeep).
  /// Its references are objects as anywhere else; it has no data type.
  bool IsVerbatim() const;
  std::span<const Token> GetTokens() const { return {Tokens(), Size()}; }
  /// The text of a token (UTF-8): a symbol's canonical spelling ("AND",
  /// "<>"), a literal's or name's text; empty for Object tokens.
  std::string_view GetText(const Token& token) const {
    if (token.IsSymbol())
      return SymbolText(token.GetSymbol());
    if (token.m_kind == TokenKind::Object)
      return {};
    return std::string_view(Text() + token.m_a, token.m_b);
  }
  /// The canonical spelling of a symbol.
  static std::string_view SymbolText(ExprSymbol symbol);
  /// The token kind a symbol belongs to.
  static TokenKind SymbolKind(ExprSymbol symbol);
  /// The symbol of `kind` spelled `text` (keywords ignoring ASCII case; "!="
  /// is "<>"); ExprSymbol::None when there is none.
  static ExprSymbol FindSymbol(TokenKind kind, std::string_view text);

  void Accept(TokenVisitor& visitor) const {
    for (const Token& t : GetTokens())
      visitor.Visit(*this, t);
  }
  /// Appends to `out` the objects this expression references, each once, in
  /// the order of their first reference. With `withRepeats` every reference
  /// is appended.
  void GetObjectsInExpr(const ARpGateway& gateway, std::vector<Ref<ARpObject>>& out,
                        bool withRepeats) const;

  // Building.
  void AppendObject(VoidID id);
  /// Appends a token of a text kind, or of a symbol kind spelled `text` (an
  /// unknown keyword or operator throws std::invalid_argument; LParen, RParen
  /// and Comma take any text). Object tokens come from AppendObject only.
  void AppendText(TokenKind kind, std::string_view text);
  void AppendSymbol(ExprSymbol symbol);
  /// Points the Object token at `index` to another object.
  void SetObjectID(size_t index, VoidID id);
  /// Makes room for `tokens` tokens and `textBytes` bytes of text in all.
  void Reserve(size_t tokens, size_t textBytes);
  /// Empties the expression, keeping its memory for what is appended next
  /// (when no copy shares it).
  void Clear();
  /// A copy with a block of its own, exactly as large as its tokens and
  /// text: for an expression built in a buffer that is cleared and built
  /// again, which a shared copy would make start afresh each time.
  Expr Compacted() const;
  /// A data type expression of one DataType token.
  static Expr DataType(std::string_view text) {
    Expr e;
    e.AppendText(TokenKind::DataType, text);
    return e;
  }

  friend bool operator==(const Expr& a, const Expr& b);

private:
  // Tokens and text share one heap block, a header followed by the tokens and
  // then the text: an expression costs one allocation and 8 bytes inline.
  // The block is shared by the copies of an expression; the count says by
  // how many, and a change to a shared block first makes it the changing
  // expression's own (MakeOwn).
  struct Header {
    uint32_t m_tokens = 0, m_tokenCapacity = 0;
    uint32_t m_text = 0, m_textCapacity = 0;
    std::atomic<uint32_t> m_shares{1};
  };
  Header& Head() const { return *reinterpret_cast<Header*>(m_block); }
  Token* Tokens() const {
    return m_block ? reinterpret_cast<Token*>(m_block + sizeof(Header)) : nullptr;
  }
  char* Text() const {
    return m_block ? reinterpret_cast<char*>(Tokens() + Head().m_tokenCapacity) : nullptr;
  }
  bool IsShared() const { return m_block && Head().m_shares.load(std::memory_order_acquire) != 1; }
  /// Gives this expression a block of its own, with room for at least
  /// `tokens` tokens and `textBytes` bytes, when it has none or shares it.
  void MakeOwn(size_t tokens, size_t textBytes);
  void Release() noexcept;
  Token& NewToken();

  std::byte* m_block = nullptr;
};

#endif

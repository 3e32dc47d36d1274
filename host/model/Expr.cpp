/*
 * Stores an expression as an array of tokens and a pool of characters in one reference-counted
 * heap block, and maps the fixed words and signs to enum values through one table. Appends go
 * through NewToken, which like SetObjectID and Reserve relies on MakeOwn to grow the block or take
 * a private copy before anything is written. Release gives up one share and frees the block with
 * the last. Because an append may replace the block, token references, spans and text views taken
 * earlier must not be used after it.
 */
#include "host/model/Expr.h"

#include "host/model/ARpGateway.h"
#include "host/model/ErrorMessage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace {

struct SymbolInfo {
  std::string_view text;
  TokenKind kind;
};

// The enum value is the index, so entries must stand in the order of ExprSymbol. A new keyword
// needs its place here and in the enum, and also in FindKeyword's list for its first letter, or it
// is not recognized.
constexpr std::array<SymbolInfo, 51> kSymbols = {{
    {"", TokenKind::Keyword},          {"AND", TokenKind::Keyword},
    {"OR", TokenKind::Keyword},        {"NOT", TokenKind::Keyword},
    {"IS", TokenKind::Keyword},        {"NULL", TokenKind::Keyword},
    {"IN", TokenKind::Keyword},        {"LIKE", TokenKind::Keyword},
    {"BETWEEN", TokenKind::Keyword},   {"CASE", TokenKind::Keyword},
    {"WHEN", TokenKind::Keyword},      {"THEN", TokenKind::Keyword},
    {"ELSE", TokenKind::Keyword},      {"END", TokenKind::Keyword},
    {"CAST", TokenKind::Keyword},      {"AS", TokenKind::Keyword},
    {"TRUE", TokenKind::Keyword},      {"FALSE", TokenKind::Keyword},
    {"DISTINCT", TokenKind::Keyword},  {"FROM", TokenKind::Keyword},
    {"FOR", TokenKind::Keyword},       {"OVER", TokenKind::Keyword},
    {"PARTITION", TokenKind::Keyword}, {"BY", TokenKind::Keyword},
    {"ORDER", TokenKind::Keyword},     {"ASC", TokenKind::Keyword},
    {"DESC", TokenKind::Keyword},      {"BOTH", TokenKind::Keyword},
    {"LEADING", TokenKind::Keyword},   {"TRAILING", TokenKind::Keyword},
    {"WHERE", TokenKind::Keyword},     {"FILTER", TokenKind::Keyword},
    {"WITHIN", TokenKind::Keyword},    {"GROUP", TokenKind::Keyword},
    {"ILIKE", TokenKind::Keyword},     {"OVERLAPS", TokenKind::Keyword},
    {"+", TokenKind::Operator},        {"-", TokenKind::Operator},
    {"*", TokenKind::Operator},        {"/", TokenKind::Operator},
    {"%", TokenKind::Operator},        {"||", TokenKind::Operator},
    {"=", TokenKind::Operator},        {"<>", TokenKind::Operator},
    {"<", TokenKind::Operator},        {"<=", TokenKind::Operator},
    {">", TokenKind::Operator},        {">=", TokenKind::Operator},
    {"(", TokenKind::LParen},          {")", TokenKind::RParen},
    {",", TokenKind::Comma},
}};
// Catches an entry added on one side only; two entries in swapped order would still pass.
static_assert(kSymbols.size() == static_cast<size_t>(ExprSymbol::Comma) + 1);

// A value outside the table falls back to entry 0, which has empty text and the kind Keyword.
const SymbolInfo& Info(ExprSymbol symbol) {
  auto i = static_cast<size_t>(symbol);
  return i < kSymbols.size() ? kSymbols[i] : kSymbols[0];
}

// Keywords by their first letter, for a lookup that costs a few compares.
ExprSymbol FindKeyword(std::string_view text) {
  // Sizes the stack buffer below, so a longer keyword must raise it.
  constexpr size_t kLongest = 9; // PARTITION
  // The shortest keywords have two letters. This test also keeps word[0] valid for empty text and
  // the copy within the buffer.
  if (text.size() < 2 || text.size() > kLongest)
    return ExprSymbol::None;
  char upper[kLongest];
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only ASCII letters are folded, independent of the locale; other bytes stay as they are and
    // so match no keyword.
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view word(upper, text.size());
  auto pick = [&](std::initializer_list<ExprSymbol> candidates) {
    for (ExprSymbol s : candidates) {
      if (kSymbols[static_cast<size_t>(s)].text == word)
        return s;
    }
    return ExprSymbol::None;
  };
  using S = ExprSymbol;
  switch (word[0]) {
  case 'A':
    return pick({S::And, S::As, S::Asc});
  case 'B':
    return pick({S::Between, S::By, S::Both});
  case 'C':
    return pick({S::Case, S::Cast});
  case 'D':
    return pick({S::Distinct, S::Desc});
  case 'E':
    return pick({S::Else, S::End});
  case 'F':
    return pick({S::False, S::From, S::For, S::Filter});
  case 'G':
    return pick({S::Group});
  case 'I':
    return pick({S::Is, S::In, S::ILike});
  case 'L':
    return pick({S::Like, S::Leading});
  case 'N':
    return pick({S::Not, S::Null});
  case 'O':
    return pick({S::Or, S::Over, S::Order, S::Overlaps});
  case 'P':
    return pick({S::Partition});
  case 'T':
    return pick({S::Then, S::True, S::Trailing});
  case 'W':
    return pick({S::When, S::Where, S::Within});
  default:
    return S::None;
  }
}

} // namespace

std::string_view Expr::SymbolText(ExprSymbol symbol) {
  return Info(symbol).text;
}

TokenKind Expr::SymbolKind(ExprSymbol symbol) {
  return Info(symbol).kind;
}

ExprSymbol Expr::FindSymbol(TokenKind kind, std::string_view text) {
  switch (kind) {
  case TokenKind::LParen:
    return ExprSymbol::LParen;
  case TokenKind::RParen:
    return ExprSymbol::RParen;
  case TokenKind::Comma:
    return ExprSymbol::Comma;
  case TokenKind::Operator:
    // The second spelling shares the symbol of "<>", so a token built from "!=" reads back as
    // "<>".
    if (text == "!=")
      return ExprSymbol::Ne;
    // Relies on the operators being contiguous in the enum, from Plus to Ge. For "<=" the walk
    // starts at "+" and stops at the tenth entry, Le.
    for (auto s = ExprSymbol::Plus; s <= ExprSymbol::Ge;
         s = static_cast<ExprSymbol>(static_cast<int>(s) + 1)) {
      if (Info(s).text == text)
        return s;
    }
    return ExprSymbol::None;
  case TokenKind::Keyword:
    return FindKeyword(text);
  default:
    return ExprSymbol::None;
  }
}

// Relaxed order is enough for the increment: the other expression holds a share for the whole
// call, so the block cannot be freed meanwhile.
Expr::Expr(const Expr& other) noexcept : m_block(other.m_block) {
  if (m_block)
    Head().m_shares.fetch_add(1, std::memory_order_relaxed);
}

Expr& Expr::operator=(const Expr& other) noexcept {
  // Covers self-assignment as well as two copies that already share a block, where the count must
  // not change.
  if (m_block == other.m_block)
    return *this;
  // The new share is taken before the old block is let go.
  if (other.m_block)
    other.Head().m_shares.fetch_add(1, std::memory_order_relaxed);
  Release();
  m_block = other.m_block;
  return *this;
}

Expr& Expr::operator=(Expr&& other) noexcept {
  if (this != &other) {
    Release();
    m_block = std::exchange(other.m_block, nullptr);
  }
  return *this;
}

void Expr::Release() noexcept {
  if (!m_block)
    return;
  // The last holder frees the block; the ordering makes every earlier
  // holder's reads happen before it.
  if (Head().m_shares.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // The header was built by placement new inside a byte array, so delete[] alone would not run
    // its destructor.
    Head().~Header();
    delete[] m_block;
  }
  // From here the expression counts as empty, and a second Release does nothing.
  m_block = nullptr;
}

void Expr::Clear() {
  if (!m_block)
    return;
  if (IsShared()) {
    Release(); // the copies keep the tokens; this one starts afresh
    return;
  }
  // Only the used counts drop; both capacities stay, so the next appends overwrite the old tokens
  // and text without allocating.
  Head().m_tokens = 0;
  Head().m_text = 0;
}

Expr Expr::Compacted() const {
  Expr copy;
  const size_t tokens = Size(), text = m_block ? Head().m_text : 0;
  if (tokens == 0 && text == 0)
    return copy;
  // The new expression has no earlier capacity to keep, so MakeOwn allocates exactly these sizes
  // and the copies below fit.
  copy.MakeOwn(tokens, text);
  std::memcpy(copy.Tokens(), Tokens(), tokens * sizeof(Token));
  std::memcpy(copy.Text(), Text(), text);
  copy.Head().m_tokens = static_cast<uint32_t>(tokens);
  copy.Head().m_text = static_cast<uint32_t>(text);
  return copy;
}

void Expr::Reserve(size_t tokens, size_t textBytes) {
  // An empty expression asked for no room stays without a block.
  if (!m_block && tokens == 0 && textBytes == 0)
    return;
  MakeOwn(tokens, textBytes);
}

// Arguments are total sizes, not additions. The used tokens and text are carried over, while a
// capacity below the present one is raised to it, so the block never shrinks here.
void Expr::MakeOwn(size_t tokens, size_t textBytes) {
  const uint32_t usedTokens = m_block ? Head().m_tokens : 0;
  const uint32_t tokenCapacity = m_block ? Head().m_tokenCapacity : 0;
  const uint32_t usedText = m_block ? Head().m_text : 0;
  const uint32_t textCapacity = m_block ? Head().m_textCapacity : 0;
  // A block held by this expression alone and large enough can be written in place. A shared one
  // is copied even when it has room.
  if (m_block && !IsShared() && tokens <= tokenCapacity && textBytes <= textCapacity)
    return;
  constexpr size_t kLimit = UINT32_MAX;
  // The header keeps counts and capacities in 32 bits, so larger requests must fail before the
  // casts below.
  if (tokens > kLimit || textBytes > kLimit)
    throw std::length_error("Expr: expression too long");
  const auto newTokenCapacity = static_cast<uint32_t>(std::max<size_t>(tokens, tokenCapacity));
  const auto newTextCapacity = static_cast<uint32_t>(std::max<size_t>(textBytes, textCapacity));
  // Allocated before the old block is released, so a failed allocation leaves the expression as it
  // was.
  auto* block = new std::byte[sizeof(Header) + newTokenCapacity * sizeof(Token) + newTextCapacity];
  auto* head = new (block) Header;
  head->m_tokens = usedTokens;
  head->m_tokenCapacity = newTokenCapacity;
  head->m_text = usedText;
  head->m_textCapacity = newTextCapacity;
  std::byte* tokensAt = block + sizeof(Header);
  if (m_block) {
    std::memcpy(tokensAt, Tokens(), usedTokens * sizeof(Token));
    // The text starts after the token capacity, not after the used tokens, so it shifts when that
    // capacity grows. Tokens hold offsets relative to the start of the pool, and these stay valid
    // without adjustment.
    std::memcpy(tokensAt + newTokenCapacity * sizeof(Token), Text(), usedText);
  }
  // Must follow the copying, which reads from the old block. Other holders keep that block;
  // without any, it is freed here.
  Release();
  m_block = block;
}

// Returns a blank token at the end, already counted in the size. Capacity doubles when full,
// giving 1, 2, 4, 8 for an expression built without Reserve; a shared block with room left is
// copied at its present capacity. The reference holds only until the block is next replaced.
Token& Expr::NewToken() {
  const size_t size = Size();
  const size_t capacity = m_block ? Head().m_tokenCapacity : 0;
  if (size == capacity || IsShared())
    MakeOwn(size == capacity ? std::max<size_t>(1, 2 * size) : capacity,
            m_block ? Head().m_textCapacity : 0);
  Token& t = Tokens()[Head().m_tokens++];
  t = Token();
  return t;
}

bool Expr::IsVerbatim() const {
  for (const Token& t : GetTokens()) {
    if (t.GetKind() == TokenKind::Verbatim)
      return true;
  }
  return false;
}

void Expr::AppendObject(VoidID id) {
  Token& t = NewToken();
  t.m_kind = TokenKind::Object;
  t.m_a = id.GetTypeID();
  t.m_b = id.GetNumber();
}

void Expr::AppendSymbol(ExprSymbol symbol) {
  // None has a table entry with the kind Keyword, so without this test it would be stored as a
  // keyword with empty text.
  if (symbol == ExprSymbol::None || static_cast<size_t>(symbol) >= kSymbols.size())
    throw std::invalid_argument("Expr::AppendSymbol: not a symbol");
  Token& t = NewToken();
  t.m_kind = SymbolKind(symbol);
  t.m_a = static_cast<uint32_t>(symbol);
  t.m_b = 0;
}

void Expr::AppendText(TokenKind kind, std::string_view text) {
  if (kind == TokenKind::Object)
    throw std::invalid_argument("Expr::AppendText: object tokens are appended by ID");
  // A throwaway token, so that the list of symbol kinds stays in Token::IsSymbol alone.
  Token probe;
  probe.m_kind = kind;
  if (probe.IsSymbol()) {
    ExprSymbol symbol = FindSymbol(kind, text);
    if (symbol == ExprSymbol::None)
      throw std::invalid_argument("Expr::AppendText: unknown keyword or operator '" +
                                  std::string(text) + "'");
    AppendSymbol(symbol);
    return;
  }
  // The new text goes at the end of the used pool. NewToken may move the block afterwards but
  // keeps the used text, so this offset remains right.
  const size_t used = m_block ? Head().m_text : 0;
  // Takes the larger of the exact need and twice the old capacity: with 10 bytes used of 12,
  // adding 5 makes room for 24, while adding 30 makes room for 40.
  if (!m_block || used + text.size() > Head().m_textCapacity)
    Reserve(Size(),
            std::max<size_t>(used + text.size(), 2 * (m_block ? Head().m_textCapacity : 0)));
  // Also separates this expression from its copies when the pool had room and Reserve was skipped,
  // so the write into the pool below cannot reach a shared block.
  Token& t = NewToken();
  t.m_kind = kind;
  t.m_a = static_cast<uint32_t>(used);
  t.m_b = static_cast<uint32_t>(text.size());
  if (!text.empty())
    std::memcpy(Text() + used, text.data(), text.size());
  Head().m_text = static_cast<uint32_t>(used + text.size());
}

void Expr::SetObjectID(size_t index, VoidID id) {
  // Both checks come before MakeOwn, so a rejected call copies nothing.
  if (index >= Size())
    throw std::out_of_range("Expr::SetObjectID: no such token");
  if (Tokens()[index].m_kind != TokenKind::Object)
    throw std::invalid_argument("Expr::SetObjectID: not an object token");
  MakeOwn(Size(), Head().m_text);
  // Looked up only after MakeOwn, which may have moved the tokens to another block.
  Token& t = Tokens()[index];
  t.m_a = id.GetTypeID();
  t.m_b = id.GetNumber();
}

bool operator==(const Expr& a, const Expr& b) {
  const std::span<const Token> x = a.GetTokens(), y = b.GetTokens();
  if (x.size() != y.size())
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i].GetKind() != y[i].GetKind())
      return false;
    if (x[i].GetKind() == TokenKind::Object) {
      if (x[i].GetObjectID() != y[i].GetObjectID())
        return false;
    } else if (x[i].IsSymbol()) {
      if (x[i].GetSymbol() != y[i].GetSymbol())
        return false;
    } else if (a.GetText(x[i]) != b.GetText(y[i])) {
      return false;
    }
  }
  return true;
}

void Expr::GetObjectsInExpr(const ARpGateway& gateway, std::vector<Ref<ARpObject>>& out,
                            bool withRepeats) const {
  // Repeats are sought only among what this call appends; an object that was already in the
  // caller's list is appended again.
  const size_t first = out.size();
  std::unordered_set<VoidID> seen; // used only for long expressions
  constexpr size_t kLinearLimit = 16;
  for (const Token& t : GetTokens()) {
    if (t.GetKind() != TokenKind::Object)
      continue;
    VoidID id = t.GetObjectID();
    if (!withRepeats) {
      size_t appended = out.size() - first;
      // Up to 16 appended objects, scanning the list avoids building a set.
      if (appended < kLinearLimit) {
        bool present = false;
        for (size_t i = first; i < out.size() && !present; ++i)
          present = out[i]->GetID() == id;
        if (present)
          continue;
      } else {
        // Filled once, with the objects the linear phase appended; otherwise a later reference to
        // one of those would pass as new.
        if (seen.empty()) {
          for (size_t i = first; i < out.size(); ++i)
            seen.insert(out[i]->GetID());
        }
        if (!seen.insert(id).second)
          continue;
      }
    }
    // Looked up only after the repeat check, so without repeats a skipped reference costs no
    // gateway call.
    Ref<ARpObject> object = gateway.GetObject(id);
    if (!object)
      throw ErrorMessage(CString::FromUtf8(
          "The expression references object " + std::to_string(id.GetTypeID()) + ":" +
          std::to_string(id.GetNumber()) + ", which is not in the repository."));
    out.push_back(std::move(object));
  }
}

// IDs accumulate over visits, so a collector passed to several expressions in turn holds them all
// in visiting order.
void VoidIDCollector::Visit(const Expr& expr, const Token& token) {
  if (token.GetKind() != TokenKind::Object)
    return;
  // Room for every token at the first reference: one allocation for the
  // expression rather than one per doubling.
  if (m_ids.capacity() == 0)
    m_ids.reserve(expr.Size());
  m_ids.push_back(token.GetObjectID());
}

/*
 * Turns expression text into the token list of an Expr, and such a list back into text. The
 * grammar walk asks for tokens through Actions::More; LexNext picks a lexer by the first
 * character, and that lexer appends a token to m_expr, records its offset and moves m_cursor on.
 * When the walk refuses the text, ParseOrKeep scans it again with Keep, which picks out the
 * references and leaves the rest as written. PrintExpr works from the tokens alone and chooses
 * each space by looking at the neighbouring tokens. The parser's buffers are reset at the start of
 * a parse, so one parser cannot be used inside its own parse.
 */
#include "host/expr/ExprText.h"

#include "host/expr/DataTypeInfo.h"
#include "host/expr/ExprGrammar.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"

#include <cstring>

namespace {

// These four tests compare plain ASCII values and do not depend on the locale. Bytes of a
// multi-byte UTF-8 character match none of them, so an unquoted é ends up in LexOperator and is
// refused.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || IsDigit(c);
}

// The character at `pos` for a message: 'x' when printable ASCII, the whole
// UTF-8 sequence otherwise, U+XXXX for control characters.
std::string DescribeChar(std::string_view text, size_t pos) {
  // Where char is signed, a byte such as 0xC3 would be negative and fail the range tests below,
  // hence the cast.
  auto c = static_cast<unsigned char>(text[pos]);
  if (c >= 0x20 && c < 0x7f)
    return std::string("'") + static_cast<char>(c) + "'";
  if (c < 0x80) {
    static const char kHex[] = "0123456789ABCDEF";
    // The two hex digits are the high and low half of the byte: 0x7F gives 7 and F, so U+007F.
    return std::string("U+00") + kHex[c >> 4] + kHex[c & 15];
  }
  // The lead byte tells the length of the sequence: 0xC3 gives 2, 0xE2 gives 3. A stray
  // continuation byte counts as 1, and substr stops at the end of the text if the sequence is cut
  // short.
  size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  return "'" + std::string(text.substr(pos, len)) + "'";
}

} // namespace

// The parser's side of the grammar: tokens come from the lexer on demand, so
// the first fault in the text is the one reported.
struct ExprParser::Actions {
  using Value = Empty;
  ExprParser& p;

  bool More() { return p.LexNext(); }
  [[noreturn]] void Fail(size_t tokenIndex, std::string_view expected) {
    p.Fail(tokenIndex, expected);
  }
  // The values are empty because the tokens in m_expr are the whole result; the walk is here to
  // check their order, not to compute anything.
  Value Operand(const Token&) { return {}; }
  Value Literal(const Token&, const Token&) { return {}; }
  Value Niladic(const Token&) { return {}; }
  Value Variable(const Token&) { return {}; }
  Value Unit(const Token&) { return {}; }
  Value Unary(const Token&, Value) { return {}; }
  Value Binary(const Token&, Value, Value) { return {}; }
  Value Not(Value) { return {}; }
  Value Predicate() { return {}; }
  Value AtZone(Value) { return {}; }
  Value Call(const Token&, std::span<const Value>, const CallShape&) { return {}; }
  Value Case(std::span<const Value>) { return {}; }
  Value Cast(Value, const Token&) { return {}; }
};

// The text and the resolver are held by view and pointer, so both must outlive the call. `out` is
// assigned only once the walk has succeeded, which is what leaves it unchanged when something
// throws.
void ExprParser::Parse(std::string_view text, const ExprResolver& resolve, Expr& out) {
  m_text = text;
  m_cursor = 0;
  m_resolve = &resolve;
  m_expr.Clear();
  m_offsets.clear();
  // LexReference stores views into m_unescaped while still appending to it; a reallocation there
  // would leave the earlier parts dangling. Unescaped parts of one reference cannot be longer than
  // the text, so this room is enough.
  if (m_unescaped.capacity() < text.size())
    m_unescaped.reserve(text.size());
  if (SkipSpaces() == text.size()) {
    out.Clear();
    return;
  }
  Actions actions{*this};
  ExprGrammar<Actions>(m_expr, actions, m_stack).Walk();
  out = m_expr.Compacted(); // m_expr keeps its room for the next
}

std::optional<ExprSyntaxError> ExprParser::ParseOrKeep(std::string_view text,
                                                       const ExprResolver& resolve, Expr& out) {
  try {
    Parse(text, resolve, out);
    return std::nullopt;
  } catch (const ExprSyntaxError& refusal) {
    // Keep starts over from offset 0. It relies on Parse having just reserved m_unescaped for this
    // same text. An unknown object fails again here, and that exception goes to the caller.
    Keep(text, resolve, out);
    return refusal;
  }
}

// The text is cut at its references: X("A") Y becomes the verbatim text X(, an object token and
// the verbatim text ) Y. Verbatim tokens push no offset, so m_offsets does not match token indexes
// on this path and Fail must not be used with it.
void ExprParser::Keep(std::string_view text, const ExprResolver& resolve, Expr& out) {
  m_text = text;
  m_cursor = 0;
  m_resolve = &resolve;
  m_expr.Clear();
  m_offsets.clear();
  // Outside strings a double quote always opens a reference, so references
  // are found without the grammar; everything between them is kept as is.
  size_t from = 0;
  bool kept = false;
  auto keep = [&](size_t end) {
    // An empty stretch adds no token, except at the end of the text when nothing has been kept
    // yet: a text that is just "A" still gets one, empty, Verbatim token.
    if (end == from && (kept || end < text.size()))
      return;
    m_expr.AppendText(TokenKind::Verbatim, text.substr(from, end - from));
    kept = true;
  };
  while (m_cursor < text.size()) {
    const char c = text[m_cursor];
    if (c == '\'') {
      const void* end = nullptr;
      size_t scan = m_cursor + 1;
      for (;;) {
        end = scan < text.size() ? std::memchr(text.data() + scan, '\'', text.size() - scan)
                                 : nullptr;
        if (!end)
          throw ExprSyntaxError("unterminated string", m_cursor);
        // scan now stands just after the quote found. In 'it''s' the first hit is at 3 and another
        // quote follows at 4, so the search goes on from 5; the hit at 6 ends the string and scan
        // is 7. Double quotes passed on the way open no reference.
        scan = static_cast<size_t>(static_cast<const char*>(end) - text.data()) + 1;
        if (scan < text.size() && text[scan] == '\'') {
          ++scan;
          continue;
        }
        break;
      }
      m_cursor = scan;
      continue;
    }
    if (c == '-' || c == '/') {
      // A comment holds no reference, and its quotes open nothing.
      const char next = m_cursor + 1 < text.size() ? text[m_cursor + 1] : '\0';
      if (c == '-' && next == '-') {
        const size_t end = text.find_first_of("\r\n", m_cursor + 2);
        m_cursor = end == std::string_view::npos ? text.size() : end;
        continue;
      }
      if (c == '/' && next == '*') {
        // The first "*/" ends it: a reader that nests comments would see more
        // comment, never less, so no reference is missed.
        const size_t end = text.find("*/", m_cursor + 2);
        m_cursor = end == std::string_view::npos ? text.size() : end + 2;
        continue;
      }
    }
    if (c != '"') {
      ++m_cursor;
      continue;
    }
    // The text before the reference has to be appended first, since token order is text order.
    // LexReference then moves m_cursor past the closing quote, where the next stretch begins.
    keep(m_cursor);
    LexReference();
    from = m_cursor;
  }
  keep(text.size());
  out = m_expr.Compacted(); // m_expr keeps its room for the next
}

size_t ExprParser::SkipSpaces() {
  while (m_cursor < m_text.size() && IsSpace(m_text[m_cursor]))
    ++m_cursor;
  return m_cursor;
}

// A token already read is reported at its own offset. An index past those means the text ran out
// or the next token is unread, so the place where it would start is used: for "(1 " and index 2
// that is offset 3, the end.
void ExprParser::Fail(size_t tokenIndex, std::string_view expected) const {
  size_t offset = m_cursor;
  if (tokenIndex < m_offsets.size()) {
    offset = m_offsets[tokenIndex];
  } else {
    while (offset < m_text.size() && IsSpace(m_text[offset]))
      ++offset;
  }
  throw ExprSyntaxError("expected " + std::string(expected), offset);
}

// Returns false only at the end of the text; bad input throws instead. A dot starts a number when
// a digit follows, as in .5; any other leading dot falls through to LexOperator and is refused
// there. One call may add two tokens, see LexWord.
bool ExprParser::LexNext() {
  if (SkipSpaces() == m_text.size())
    return false;
  char c = m_text[m_cursor];
  if (c == '"')
    LexReference();
  else if (c == '\'')
    LexString();
  else if (IsDigit(c) ||
           (c == '.' && m_cursor + 1 < m_text.size() && IsDigit(m_text[m_cursor + 1])))
    LexNumber();
  else if (IsWordStart(c))
    LexWord();
  else
    LexOperator();
  return true;
}

// Reads all the parts joined by dots, resolves them together and adds a single object token.
// m_cursor and m_expr stay untouched until the resolver has found the object.
void ExprParser::LexReference() {
  const size_t start = m_cursor;
  const char* data = m_text.data();
  const size_t size = m_text.size();
  m_parts.clear();
  m_unescaped.clear();
  size_t pos = start;
  for (;;) {
    // At an opening quote.
    const size_t partStart = pos + 1;
    size_t scan = partStart;
    bool escaped = false;
    for (;;) {
      // Name parts are short: a plain loop beats a library search here.
      while (scan < size && data[scan] != '"')
        ++scan;
      if (scan == size)
        throw ExprSyntaxError("unterminated name", pos);
      // A doubled quote belongs to the name, so both characters are skipped and the part goes on.
      if (scan + 1 < size && data[scan + 1] == '"') {
        escaped = true;
        scan += 2;
        continue;
      }
      break;
    }
    std::string_view raw = m_text.substr(partStart, scan - partStart);
    if (!escaped) {
      m_parts.push_back(raw);
    } else {
      // m_unescaped was reserved to the text's size, so earlier views into
      // it stay valid.
      const size_t from = m_unescaped.size();
      // Quotes occur in raw only as pairs, so after copying one the next character can be skipped
      // unseen: a""b becomes a"b.
      for (size_t i = 0; i < raw.size(); ++i) {
        m_unescaped.push_back(raw[i]);
        if (raw[i] == '"')
          ++i;
      }
      m_parts.push_back(std::string_view(m_unescaped).substr(from));
    }
    pos = scan + 1;
    if (pos < size && data[pos] == '.') {
      // With "A". the dot is at 3 and the error is at 4, where the next opening quote was due.
      // Spaces around the dot are not skipped.
      if (pos + 1 >= size || data[pos + 1] != '"')
        throw ExprSyntaxError("expected '\"' after '.'", pos + 1);
      ++pos;
      continue;
    }
    break;
  }
  // The views in ref point into the text, m_parts and m_unescaped, which the next reference
  // overwrites; a resolver that wants to keep a part must copy it.
  ExprReference ref{m_text.substr(start, pos - start), m_parts};
  VoidID id = (*m_resolve)(ref);
  if (id.IsNull())
    throw ExprSyntaxError("unknown object " + std::string(ref.text), start);
  // Each lexer pairs one Push with one append to m_expr, so that m_offsets[i] belongs to token i.
  // Fail depends on this.
  Push(start);
  m_expr.AppendObject(id);
  m_cursor = pos;
}

void ExprParser::LexString() {
  const size_t start = m_cursor;
  const char* data = m_text.data();
  const size_t size = m_text.size();
  size_t scan = start + 1;
  bool escaped = false;
  for (;;) {
    const void* hit = scan < size ? std::memchr(data + scan, '\'', size - scan) : nullptr;
    if (!hit)
      throw ExprSyntaxError("unterminated string", start);
    scan = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (scan + 1 < size && data[scan + 1] == '\'') {
      escaped = true;
      scan += 2;
      continue;
    }
    break;
  }
  // raw lies between the outer quotes with inner quotes still doubled. The token gets the plain
  // text, it's for 'it''s', and PrintExpr doubles the quotes again.
  std::string_view raw = m_text.substr(start + 1, scan - start - 1);
  Push(start);
  if (!escaped) {
    m_expr.AppendText(TokenKind::String, raw);
  } else {
    m_word.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
      m_word.push_back(raw[i]);
      if (raw[i] == '\'')
        ++i;
    }
    m_expr.AppendText(TokenKind::String, m_word);
  }
  m_cursor = scan + 1;
}

// Accepts 12, 1., .5 and 1.5e-3, and keeps the spelling as written. A sign in front is a token of
// its own.
void ExprParser::LexNumber() {
  const size_t start = m_cursor;
  size_t pos = start;
  const size_t size = m_text.size();
  while (pos < size && IsDigit(m_text[pos]))
    ++pos;
  if (pos < size && m_text[pos] == '.') {
    ++pos;
    while (pos < size && IsDigit(m_text[pos]))
      ++pos;
  }
  if (pos < size && (m_text[pos] == 'e' || m_text[pos] == 'E')) {
    size_t exp = pos + 1;
    if (exp < size && (m_text[exp] == '+' || m_text[exp] == '-'))
      ++exp;
    if (exp >= size || !IsDigit(m_text[exp]))
      throw ExprSyntaxError("malformed number", start);
    pos = exp;
    while (pos < size && IsDigit(m_text[pos]))
      ++pos;
  }
  // Without this test 12abc would split into a number and a word, and 1.2.3 into 1.2 and .3, and
  // the error would surface later or elsewhere.
  if (pos < size && (IsWordChar(m_text[pos]) || m_text[pos] == '.' || m_text[pos] == '"'))
    throw ExprSyntaxError("malformed number", start);
  Push(start);
  m_expr.AppendText(TokenKind::Number, m_text.substr(start, pos - start));
  m_cursor = pos;
}

void ExprParser::LexWord() {
  const size_t start = m_cursor;
  size_t pos = start;
  while (pos < m_text.size() && IsWordChar(m_text[pos]))
    ++pos;
  // A letter or underscore must follow the dot, so a.b is one variable while a.1 is the word a
  // followed by the number .1.
  if (pos + 1 < m_text.size() && m_text[pos] == '.' && IsWordStart(m_text[pos + 1])) {
    // A dotted name: a variable, kept as written.
    do {
      // Steps over the dot and the first character after it, which the condition has already
      // checked.
      pos += 2;
      while (pos < m_text.size() && IsWordChar(m_text[pos]))
        ++pos;
    } while (pos + 1 < m_text.size() && m_text[pos] == '.' && IsWordStart(m_text[pos + 1]));
    Push(start);
    m_expr.AppendText(TokenKind::Variable, m_text.substr(start, pos - start));
    m_cursor = pos;
    return;
  }
  std::string_view word = m_text.substr(start, pos - start);
  m_cursor = pos;
  Push(start);
  ExprSymbol keyword = Expr::FindSymbol(TokenKind::Keyword, word);
  if (keyword == ExprSymbol::None) {
    // Upper-casing gives function names one spelling whatever the input, and IsPatternList
    // compares against upper-case words.
    m_word.assign(word);
    for (char& ch : m_word) {
      if (ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    }
    m_expr.AppendText(TokenKind::Identifier, m_word);
    return;
  }
  m_expr.AppendSymbol(keyword);
  if (keyword != ExprSymbol::As)
    return;
  // AS stands only before the target type of a CAST, a form of its own.
  size_t typeStart = m_cursor;
  while (typeStart < m_text.size() && IsSpace(m_text[typeStart]))
    ++typeStart;
  DataTypeInfo type = DataTypeInfo::ParseAt(m_text, m_cursor);
  m_word.clear();
  type.AppendText(m_word);
  // AS and its type are both added in this one call, so a second offset is pushed, that of the
  // type's first character rather than of the space before it.
  Push(typeStart);
  m_expr.AppendText(TokenKind::DataType, m_word);
}

void ExprParser::LexOperator() {
  const size_t start = m_cursor;
  const char c = m_text[start];
  const char next = start + 1 < m_text.size() ? m_text[start + 1] : '\0';
  ExprSymbol symbol = ExprSymbol::None;
  size_t len = 1;
  switch (c) {
  case '+':
    symbol = ExprSymbol::Plus;
    break;
  case '-':
    // Refused even where two minus signs might be meant: a--1 is an error, while a - -1 reads as a
    // minus and a sign.
    if (next == '-')
      throw ExprSyntaxError("a comment", start);
    symbol = ExprSymbol::Minus;
    break;
  case '*':
    symbol = ExprSymbol::Star;
    break;
  case '/':
    if (next == '*')
      throw ExprSyntaxError("a comment", start);
    symbol = ExprSymbol::Slash;
    break;
  case '%':
    symbol = ExprSymbol::Percent;
    break;
  case '=':
    symbol = ExprSymbol::Eq;
    break;
  case '(':
    symbol = ExprSymbol::LParen;
    break;
  case ')':
    symbol = ExprSymbol::RParen;
    break;
  case ',':
    symbol = ExprSymbol::Comma;
    break;
  case '<':
    // The longer operators are tried first; otherwise <= would become < and =. Both <> and != give
    // Ne, so the two spellings print alike.
    symbol = next == '=' ? ExprSymbol::Le : next == '>' ? ExprSymbol::Ne : ExprSymbol::Lt;
    len = symbol == ExprSymbol::Lt ? 1 : 2;
    break;
  case '>':
    symbol = next == '=' ? ExprSymbol::Ge : ExprSymbol::Gt;
    len = symbol == ExprSymbol::Gt ? 1 : 2;
    break;
  case '|':
    if (next == '|') {
      symbol = ExprSymbol::Concat;
      len = 2;
    }
    break;
  case '!':
    if (next == '=') {
      symbol = ExprSymbol::Ne;
      len = 2;
    }
    break;
  default:
    break;
  }
  // Also reached by a lone | or !, whose cases leave symbol at None.
  if (symbol == ExprSymbol::None)
    throw ExprSyntaxError("unexpected character " + DescribeChar(m_text, start), start);
  Push(start);
  m_expr.AppendSymbol(symbol);
  m_cursor = start + len;
}

Expr ParseExpr(std::string_view text, const ExprResolver& resolve) {
  // One parser per thread keeps its buffers warm; a resolver that parses in
  // turn gets a parser of its own.
  thread_local ExprParser shared;
  thread_local bool busy = false;
  Expr out;
  if (busy) {
    ExprParser own;
    own.Parse(text, resolve, out);
    return out;
  }
  // Set before parsing, because the resolver runs inside Parse and may call ParseExpr again on
  // this thread; reusing `shared` then would wipe the tokens and parts of the outer parse.
  busy = true;
  try {
    shared.Parse(text, resolve, out);
  } catch (...) {
    // Without this reset one bad text would leave the thread on the slower path of a fresh parser
    // per call.
    busy = false;
    throw;
  }
  busy = false;
  return out;
}

ExprResolver PathResolver(const ACRepository& repository) {
  // The lambda keeps `parts` between calls to reuse its room, so one resolver must not run on two
  // threads at once. The repository is held by reference and must outlive the resolver.
  return [&repository, parts = std::vector<CString>()](const ExprReference& ref) mutable {
    parts.clear();
    for (std::string_view part : ref.parts)
      parts.push_back(CString::FromUtf8(part));
    const ARpObject* object = repository.FindByPath(parts);
    return object ? object->GetID() : VoidID();
  };
}

ExprResolver PhysicalResolver(const ACRepository& repository) {
  return [&repository](const ExprReference& ref) {
    const ARpObject* object = nullptr;
    // Walks from the top: the search for the first part has a null parent, and each object found
    // is the parent for the next part. The first part not found ends the walk.
    for (std::string_view part : ref.parts) {
      object = repository.FindPhysical(object, CString::FromUtf8(part).View());
      if (!object)
        return VoidID();
    }
    return object ? object->GetID() : VoidID();
  };
}

Expr ParseExpr(std::string_view text, const ACRepository& repository) {
  return ParseExpr(text, PathResolver(repository));
}

namespace {

// Whether a token leaves the printer expecting an operand next, so that a
// following + or - is a sign.
bool ExpectsOperandAfter(const Token& t) {
  switch (t.GetKind()) {
  case TokenKind::Operator:
  case TokenKind::LParen:
  case TokenKind::Comma:
    return true;
  case TokenKind::Keyword:
    // These keywords end an operand or an item, so a minus after NULL is binary. After others,
    // such as AND, a minus is a sign.
    return !(t.Is(ExprSymbol::Null) || t.Is(ExprSymbol::True) || t.Is(ExprSymbol::False) ||
             t.Is(ExprSymbol::End) || t.Is(ExprSymbol::Asc) || t.Is(ExprSymbol::Desc));
  default:
    return false;
  }
}

// Whether the '(' at `i` opens the list of LIKE ANY (...), which is no call
// and is written apart from its word.
bool IsPatternList(const Expr& expr, size_t i) {
  std::span<const Token> tokens = expr.GetTokens();
  if (i < 2 || !(tokens[i - 2].Is(ExprSymbol::Like) || tokens[i - 2].Is(ExprSymbol::ILike)))
    return false;
  const std::string_view word = expr.GetText(tokens[i - 1]);
  return word == "ANY" || word == "SOME" || word == "ALL";
}

} // namespace

void PrintExpr(const Expr& expr, const ExprNamer& name, std::string& out) {
  std::span<const Token> tokens = expr.GetTokens();
  bool expectOperand = true; // before the first token
  bool prevSign = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (i > 0) {
      const Token& prev = tokens[i - 1];
      // Verbatim text brings its own spacing.
      // A sign is written against its operand, but never against another
      // sign: "--" would start a comment.
      bool tight = (prevSign && !t.Is(ExprSymbol::Plus) && !t.Is(ExprSymbol::Minus)) ||
                   t.GetKind() == TokenKind::Verbatim || prev.GetKind() == TokenKind::Verbatim ||
                   t.GetKind() == TokenKind::RParen || t.GetKind() == TokenKind::Comma ||
                   prev.GetKind() == TokenKind::LParen ||
                   (t.GetKind() == TokenKind::LParen &&
                    ((prev.GetKind() == TokenKind::Identifier && !IsPatternList(expr, i)) ||
                     prev.Is(ExprSymbol::Cast)));
      if (!tight)
        out.push_back(' ');
    }
    // Must use expectOperand as the previous tokens left it, before the next line updates it. In a
    // - 1 the name clears it, so the minus is binary and spaced; in - -1 both are signs, the
    // second gets a space before it and the 1 gets none.
    prevSign = expectOperand && (t.Is(ExprSymbol::Plus) || t.Is(ExprSymbol::Minus));
    expectOperand = ExpectsOperandAfter(t);
    switch (t.GetKind()) {
    case TokenKind::Object:
      name(t.GetObjectID(), out);
      break;
    case TokenKind::String: {
      std::string_view text = expr.GetText(t);
      out.push_back('\'');
      for (char c : text) {
        out.push_back(c);
        if (c == '\'')
          out.push_back('\'');
      }
      out.push_back('\'');
      break;
    }
    default:
      // Strings are stored unquoted and handled above; the other kinds hold or stand for text that
      // can be written unchanged.
      out.append(expr.GetText(t));
      break;
    }
  }
}

std::string PrintExpr(const Expr& expr, const ARpGateway& gateway) {
  std::string out;
  PrintExpr(
      expr,
      [&](VoidID id, std::string& to) {
        const ARpObject* object = gateway.Find(id);
        if (!object)
          throw ErrorMessage(CString::FromUtf8(
              "The expression references object " + std::to_string(id.GetTypeID()) + ":" +
              std::to_string(id.GetNumber()) + ", which is not in the repository."));
        AppendQualifiedName(*object, to);
      },
      out);
  return out;
}

// The reverse of the unquoting in LexReference: a"b is written as "a""b". Names without a quote
// take the short way.
void AppendQuotedPart(std::string& out, std::string_view part) {
  out.push_back('"');
  if (part.find('"') == std::string_view::npos) {
    out.append(part);
    out.push_back('"');
    return;
  }
  for (char c : part) {
    out.push_back(c);
    if (c == '"')
      out.push_back('"');
  }
  out.push_back('"');
}

void AppendQualifiedName(const ARpObject& object, std::string& out) {
  // Parents are few (a column is four deep), so gather them and write from
  // the top.
  const ARpObject* chain[16];
  size_t depth = 0;
  for (const ARpObject* o = &object; o && depth < std::size(chain); o = o->GetParent())
    chain[depth++] = o;
  std::string part;
  // chain[0] is the object itself and the last entry its topmost ancestor, so counting down writes
  // the path from the top, with no dot after the object's own name.
  for (size_t i = depth; i-- > 0;) {
    part.clear();
    AppendUtf8(part, chain[i]->GetNameView());
    AppendQuotedPart(out, part);
    if (i > 0)
      out.push_back('.');
  }
}

Expr ParseDataType(std::string_view text) {
  return Expr::DataType(DataTypeInfo::Parse(text).ToText());
}

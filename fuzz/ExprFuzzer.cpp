// Fuzzes the expression parser and printer: whatever parses prints to text
// that holds no comment start and parses again to the same tree and prints
// to the same text. Uses only the public parse and print API, so it covers
// every form the grammar has.

#include "host/expr/ExprText.h"
#include "host/model/TypeCodes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Gives every reference an object of its own, by its canonical text, and
// names objects back by it.
class Names {
public:
  VoidID Resolve(const ExprReference& reference) {
    auto [it, added] = m_ids.try_emplace(std::string(reference.text), 0);
    if (added) {
      it->second = static_cast<uint32_t>(m_texts.size() + 1);
      m_texts.push_back(it->first);
    }
    return VoidID(TypeCode::Column, it->second);
  }
  void Name(VoidID id, std::string& out) const { out += m_texts.at(id.GetNumber() - 1); }

private:
  std::map<std::string, uint32_t> m_ids;
  std::vector<std::string> m_texts;
};

[[noreturn]] void Fail(const char* what, std::string_view first, std::string_view second) {
  std::fprintf(stderr, "%s\n--- first:\n%.*s\n--- second:\n%.*s\n", what,
               static_cast<int>(first.size()), first.data(), static_cast<int>(second.size()),
               second.data());
  std::abort();
}

// Whether `text` holds a comment start ("--", "/*") outside its strings and
// quoted names: canonical text never does, or another reader would see a
// comment where the tree has operators.
bool HoldsComment(std::string_view text) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0; // a doubled quote closes and opens again
      continue;
    }
    if (c == '\'' || c == '"')
      quote = c;
    else if (i + 1 < text.size() &&
             ((c == '-' && text[i + 1] == '-') || (c == '/' && text[i + 1] == '*')))
      return true;
  }
  return false;
}

// Prints `expr`, parses the text again and checks both agree.
void CheckRoundTrip(const Expr& expr, Names& names, bool keep) {
  const ExprNamer name = [&](VoidID id, std::string& out) { names.Name(id, out); };
  const ExprResolver resolve = [&](const ExprReference& r) { return names.Resolve(r); };
  std::string printed;
  PrintExpr(expr, name, printed);
  if (!expr.IsVerbatim() && HoldsComment(printed))
    Fail("canonical text holds a comment start", printed, "");
  Expr again;
  try {
    ExprParser parser;
    if (keep)
      parser.ParseOrKeep(printed, resolve, again);
    else
      parser.Parse(printed, resolve, again);
  } catch (const ExprSyntaxError& e) {
    Fail("printed text does not parse", printed, e.what());
  }
  std::string reprinted;
  PrintExpr(again, name, reprinted);
  if (reprinted != printed)
    Fail("printed text prints differently once parsed", printed, reprinted);
  if (!(again == expr))
    Fail("printed text parses to another tree", printed, reprinted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Names names;
  const ExprResolver resolve = [&](const ExprReference& r) { return names.Resolve(r); };
  ExprParser parser;
  Expr expr;
  try {
    parser.Parse(text, resolve, expr);
    CheckRoundTrip(expr, names, false);
  } catch (const ExprSyntaxError&) {
  }
  try {
    Expr kept;
    if (!parser.ParseOrKeep(text, resolve, kept))
      CheckRoundTrip(kept, names, false);
    else
      CheckRoundTrip(kept, names, true);
  } catch (const ExprSyntaxError&) {
  }
  try {
    const Expr type = ParseDataType(text);
    std::string printed;
    PrintExpr(
        type, [&](VoidID id, std::string& out) { names.Name(id, out); }, printed);
    if (!(ParseDataType(printed) == type))
      Fail("data type prints to another type", text, printed);
  } catch (const ExprSyntaxError&) {
  }
  return 0;
}

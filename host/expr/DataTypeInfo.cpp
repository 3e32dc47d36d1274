/*
 * Turns the text of a data type, such as "decimal(10, 2)", into a small value and back into text.
 * The value is an index into the table of known types plus up to two numbers, with kNone for a
 * number that was not given. ParseAt reads a word, looks it up without regard to case and then
 * reads the parameters that type allows, moving the caller's position along; Parse uses it for a
 * text that holds nothing else. Errors in the text are thrown as ExprSyntaxError with the offset
 * they concern.
 */
#include "host/expr/DataTypeInfo.h"

#include "host/expr/ExprSyntaxError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

using Family = DataTypeInfo::Family;

// What may follow a type's name in parentheses. With None, an opening parenthesis is an error and
// is not left for the caller to read.
enum class Params : uint8_t {
  None,           // no parameters
  Length,         // optional (n)
  PrecisionScale, // optional (p) or (p,s)
};

struct TypeName {
  std::string_view name;
  Family family;
  Params params;
};

// A DataTypeInfo stores a position in this table, so synonyms such as INT and INTEGER have their
// own entries and print as they were named. Names must be upper case letters, at most kLongestName
// long and at most eight to a length, or the lookup table below cannot hold them.
constexpr std::array<TypeName, 28> kTypes = {{
    {"TINYINT", Family::Integer, Params::None},
    {"SMALLINT", Family::Integer, Params::None},
    {"INT", Family::Integer, Params::None},
    {"INTEGER", Family::Integer, Params::None},
    {"BIGINT", Family::Integer, Params::None},
    {"DECIMAL", Family::Exact, Params::PrecisionScale},
    {"NUMERIC", Family::Exact, Params::PrecisionScale},
    {"DOUBLE", Family::Approximate, Params::None},
    {"FLOAT", Family::Approximate, Params::None},
    {"REAL", Family::Approximate, Params::None},
    {"CHAR", Family::String, Params::Length},
    {"VARCHAR", Family::String, Params::Length},
    {"NCHAR", Family::String, Params::Length},
    {"NVARCHAR", Family::String, Params::Length},
    {"LONGVARCHAR", Family::String, Params::None},
    {"TEXT", Family::String, Params::None},
    {"CLOB", Family::String, Params::None},
    {"DATE", Family::Date, Params::None},
    {"TIME", Family::Time, Params::None},
    {"TIMESTAMP", Family::Timestamp, Params::None},
    {"DATETIME", Family::Timestamp, Params::None},
    {"BOOLEAN", Family::Boolean, Params::None},
    {"BIT", Family::Boolean, Params::None},
    {"BINARY", Family::Binary, Params::Length},
    {"VARBINARY", Family::Binary, Params::Length},
    {"LONGVARBINARY", Family::Binary, Params::None},
    {"BLOB", Family::Binary, Params::None},
    {"INTERVAL", Family::Interval, Params::None},
}};

// These tests spell out ASCII ranges, so they do not depend on the locale and accept negative char
// values.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A word's first eight characters as one number, the first in the lowest
// byte, zeros after a shorter word, and bit 5 of each cleared: that makes a
// letter upper case, and a character that is no letter stays one, so a name
// (letters only) is told from the others of its length by this alone.
constexpr uint64_t Prefix(std::string_view word) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8 && i < word.size(); ++i)
    prefix |= uint64_t{static_cast<uint8_t>(word[i] & 0xDF)} << (8 * i);
  return prefix;
}

// The same read at once where the machine keeps the lowest byte first.
uint64_t PrefixOf(std::string_view word) {
  if constexpr (std::endian::native != std::endian::little) {
    return Prefix(word);
  } else {
    uint64_t prefix = 0;
    // Copies no more than the word has, so nothing past its end is read and the missing bytes stay
    // zero. For "int" the bytes 69 6E 74 give 0x746E69, and the mask turns that into 0x544E49, the
    // prefix of "INT".
    std::memcpy(&prefix, word.data(), std::min<size_t>(8, word.size()));
    return prefix & 0xDFDFDFDFDFDFDFDFull;
  }
}

// The types by their names' lengths (index -1 after the last) with their
// names' prefixes: a word is compared with the few names of its length only,
// eight characters at once (every column's type is parsed where an
// expression reads it).
constexpr size_t kLongestName = 13;
struct Candidate {
  int8_t m_index = -1;
  uint64_t m_prefix = 0;
};
constexpr auto kTypesByLength = [] {
  std::array<std::array<Candidate, 8>, kLongestName + 1> byLength{};
  for (size_t i = 0; i < kTypes.size(); ++i) {
    auto& names = byLength[kTypes[i].name.size()];
    size_t k = 0;
    // Takes the first free slot. A ninth name of one length would run past the array, which stops
    // the build because this is evaluated at compile time.
    while (names[k].m_index >= 0)
      ++k;
    names[k] = {static_cast<int8_t>(i), Prefix(kTypes[i].name)};
  }
  return byLength;
}();

// Returns the index in kTypes, or -1 for an unknown word. Length picks the row, then the prefix
// picks the candidate. The size check also keeps the row index within the table.
int FindType(std::string_view word) {
  if (word.empty() || word.size() > kLongestName)
    return -1;
  const uint64_t prefix = PrefixOf(word);
  for (const Candidate& candidate : kTypesByLength[word.size()]) {
    if (candidate.m_index < 0)
      break;
    if (candidate.m_prefix != prefix)
      continue;
    const std::string_view name = kTypes[static_cast<size_t>(candidate.m_index)].name;
    // The prefix has settled the first eight characters, so names up to that length match at once.
    // For "timestamp" only the final "p" is still compared.
    size_t k = 8;
    while (k < name.size() && Upper(word[k]) == name[k])
      ++k;
    if (k >= name.size())
      return candidate.m_index;
  }
  return -1;
}

void SkipSpaces(std::string_view text, size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos]))
    ++pos;
}

// Skips spaces and reads a run of digits, leaving pos behind the last one. Zero is accepted here;
// `what` only words the error.
int32_t ReadNumber(std::string_view text, size_t& pos, const char* what) {
  SkipSpaces(text, pos);
  size_t start = pos;
  int64_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the run is, and
    // what is returned fits in 32 bits.
    if (value > 1'000'000'000)
      throw ExprSyntaxError(std::string(what) + " is too large", start);
    ++pos;
  }
  if (pos == start)
    throw ExprSyntaxError(std::string("expected ") + what, start);
  return static_cast<int32_t>(value);
}

void Expect(std::string_view text, size_t& pos, char c) {
  SkipSpaces(text, pos);
  if (pos >= text.size() || text[pos] != c)
    throw ExprSyntaxError(std::string("expected '") + c + "'", pos);
  ++pos;
}

} // namespace

// Reads one type at pos and leaves pos right behind it, so an expression parser can go on from
// there. If it throws, pos may already have moved.
DataTypeInfo DataTypeInfo::ParseAt(std::string_view text, size_t& pos) {
  SkipSpaces(text, pos);
  size_t start = pos;
  if (pos >= text.size() || !IsWordStart(text[pos]))
    throw ExprSyntaxError("expected a data type", pos);
  while (pos < text.size() && IsWordChar(text[pos]))
    ++pos;
  std::string_view word = text.substr(start, pos - start);
  int index = FindType(word);
  if (index < 0)
    throw ExprSyntaxError("unknown data type '" + std::string(word) + "'", start);
  const TypeName& type = kTypes[static_cast<size_t>(index)];

  // Looks ahead with its own position. In "INT )" no parenthesis opens after the name, so pos
  // stays at 3 and the space is left unread.
  size_t open = pos;
  SkipSpaces(text, open);
  if (open >= text.size() || text[open] != '(')
    return DataTypeInfo(static_cast<uint8_t>(index), kNone, kNone);
  if (type.params == Params::None)
    throw ExprSyntaxError(std::string(type.name) + " takes no length", open);
  pos = open + 1;
  int32_t first = ReadNumber(text, pos, type.params == Params::Length ? "a length" : "a precision");
  int32_t second = kNone;
  SkipSpaces(text, pos);
  if (type.params == Params::PrecisionScale && pos < text.size() && text[pos] == ',') {
    ++pos;
    // Kept for the error alone: ReadNumber moves pos past the digits, while the message should
    // point at the scale's first digit.
    size_t scaleAt = pos;
    SkipSpaces(text, scaleAt);
    second = ReadNumber(text, pos, "a scale");
    // A scale equal to the precision is allowed: DECIMAL(5,5) passes and DECIMAL(5,7) throws.
    if (second > first)
      throw ExprSyntaxError("scale " + std::to_string(second) + " exceeds precision " +
                                std::to_string(first),
                            scaleAt);
  }
  // Concerns the precision only; a length of 0 is accepted. DECIMAL(0,2) has already failed on its
  // scale by this point.
  if (type.params == Params::PrecisionScale && first == 0)
    throw ExprSyntaxError("precision must be at least 1", open + 1);
  // Also rejects a second number for a type with a length: VARCHAR(10,2) stops at the comma.
  Expect(text, pos, ')');
  return DataTypeInfo(static_cast<uint8_t>(index), first, second);
}

// Spaces around the type are accepted, but anything else after it is an error: "DECIMAL(10) x"
// throws at offset 12.
DataTypeInfo DataTypeInfo::Parse(std::string_view text) {
  size_t pos = 0;
  DataTypeInfo type = ParseAt(text, pos);
  SkipSpaces(text, pos);
  if (pos != text.size())
    throw ExprSyntaxError("expected end of data type", pos);
  return type;
}

// Builds a type from its parts. There is no text to point into, so an unknown name throws
// invalid_argument. The numbers are stored as given and must already suit the type, with kNone for
// an absent one.
DataTypeInfo DataTypeInfo::Make(std::string_view name, int32_t first, int32_t second) {
  int index = FindType(name);
  if (index < 0)
    throw std::invalid_argument("unknown data type '" + std::string(name) + "'");
  return DataTypeInfo(static_cast<uint8_t>(index), first, second);
}

// The table's upper case spelling, whatever case was parsed. The view stays valid for the whole
// run of the program.
std::string_view DataTypeInfo::GetName() const {
  return kTypes[m_name].name;
}

DataTypeInfo::Family DataTypeInfo::GetFamily() const {
  return kTypes[m_name].family;
}

// Adds to `out` without clearing it. A second number is written only along with a first, and
// without spaces, so "decimal( 10 , 2 )" comes back as "DECIMAL(10,2)".
void DataTypeInfo::AppendText(std::string& out) const {
  out.append(GetName());
  if (m_first == kNone)
    return;
  out.push_back('(');
  out.append(std::to_string(m_first));
  if (m_second != kNone) {
    out.push_back(',');
    out.append(std::to_string(m_second));
  }
  out.push_back(')');
}

std::string DataTypeInfo::ToText() const {
  std::string out;
  AppendText(out);
  return out;
}

// Properties of the expression text over generated expressions that use
// every form of the grammar: printing then parsing gives the same tokens and
// the same text; damaged text is refused or kept, never crashes or hangs,
// and text kept as written prints back byte for byte.

#include "host/expr/ExprText.h"
#include "host/logic/RpCompilerUtil.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The argument must be a string literal, because the pieces are joined by literal concatenation:
// REF("A") gives "DB"."S"."T"."A". These parts name a column of the table that the ExprProperty
// fixture creates, so the parser can resolve them.
#define REF(col) "\"DB\".\"S\".\"T\".\"" col "\""

// Random valid expression text, in random letter case and spacing.
class Generator {
public:
  explicit Generator(uint32_t seed) : m_seed(seed) {}

  // Steps a linear congruential generator modulo 2^32 and returns a value from 0 to n - 1; n must
  // not be zero. The low eight bits are dropped because in such a generator they repeat after a
  // short period, which would show in small choices such as Next(2). The sequence of states
  // depends on the seed alone.
  uint32_t Next(uint32_t n) {
    m_seed = m_seed * 1664525u + 1013904223u;
    return (m_seed >> 8) % n;
  }

  // Puts one operator form around operands from Term, so a nested operator form reaches an operand
  // only inside something that encloses it, such as parentheses, a call or CASE ... END. Term
  // calls back with a smaller depth, which ends the recursion: an operator made at depth 1 has
  // operands from Term(0), which are leaves.
  std::string Expression(int depth) {
    if (depth <= 0)
      return Term(0);
    switch (Next(12)) {
    case 0:
      return Term(depth - 1) + Gap() + Pick({"+", "-", "*", "/", "%", "||"}) + Gap() +
             Term(depth - 1);
    case 1:
      return Term(depth - 1) + Gap() + Pick({"=", "<>", "<", ">=", "!="}) + Gap() + Term(depth - 1);
    case 2:
      return Word("NOT") + " " + Term(depth - 1);
    case 3:
      return Term(depth - 1) + " " + Word("IS") + (Next(2) ? " " + Word("NOT") : "") + " " +
             Word("NULL");
    case 4:
      return Term(depth - 1) + " " + Word("IN") + Gap() + "(" + List(depth - 1) + ")";
    case 5:
      // The bounds are terms, so no AND of their own can stand at the top level and be taken for
      // the one that separates them.
      return Term(depth - 1) + " " + Word("BETWEEN") + " " + Term(depth - 1) + " " + Word("AND") +
             " " + Term(depth - 1);
    case 6:
      return Term(depth - 1) + " " + Word(Pick({"LIKE", "NOT LIKE", "ILIKE", "NOT ILIKE"})) + " " +
             Term(depth - 1) + (Next(2) ? " " + Word("ESCAPE") + " '!'" : "");
    case 9:
      return Term(depth - 1) + " " + Word("IS") + (Next(2) ? " " + Word("NOT") : "") + " " +
             (Next(2) ? Word(Pick({"TRUE", "FALSE", "UNKNOWN"}))
                      : Word("DISTINCT") + " " + Word("FROM") + " " + Term(depth - 1));
    case 10:
      return Term(depth - 1) + " " + Word(Pick({"LIKE", "ILIKE"})) + " " +
             Word(Pick({"ANY", "ALL", "SOME"})) + Gap() + "(" + List(depth - 1) + ")";
    case 11:
      // A comparison tested for its truth.
      return Term(depth - 1) + " = " + Term(depth - 1) + " " + Word("IS NOT") + " " +
             Word(Pick({"TRUE", "FALSE", "UNKNOWN"}));
    case 7: {
      // Signs, one after another at times; written apart, as they must be.
      std::string signs = Pick({"-", "+"});
      // Two signs get a space between them because "--" would start a comment. The gap after the
      // last sign may be empty, since no term begins with a sign.
      if (Next(2))
        signs += " " + Pick({"-", "+"});
      return signs + Gap() + Term(depth - 1);
    }
    default:
      // The depth is passed on unchanged; Term takes one off before it calls Expression, so the
      // recursion still ends.
      return Term(depth);
    }
  }

private:
  // A primary: the operand of any operator.
  std::string Term(int depth) {
    if (depth <= 0) {
      switch (Next(8)) {
      case 0:
        return Pick({REF("A"), REF("B"), REF("C")});
      case 1:
        return Pick({"1", "2.5", "1e3", ".5"});
      case 2:
        return Pick({"'x'", "'it''s'", "''", "'\"q\"'"});
      case 3:
        return Word(Pick({"DATE", "TIME", "TIMESTAMP"})) + Gap() + "'2020-01-01'";
      case 4:
        return Word(Pick({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP"}));
      case 5:
        return Word(Pick({"NULL", "TRUE", "FALSE"}));
      case 6:
        return Word("COUNT") + "(*)";
      default:
        return Pick({REF("A"), REF("B")});
      }
    }
    const int d = depth - 1;
    // Values 0 to 17 have a case each, and 18 falls to the default, which makes a leaf so that
    // some branches stop early.
    switch (Next(19)) {
    case 0:
      return "(" + Gap() + Expression(d) + Gap() + ")";
    case 1:
      return Word("CASE") + " " + Word("WHEN") + " " + Expression(d) + " " + Word("THEN") + " " +
             Expression(d) + (Next(2) ? " " + Word("ELSE") + " " + Expression(d) : "") + " " +
             Word("END");
    case 2:
      return Word("CAST") + "(" + Expression(d) + " " + Word("AS") + " " +
             Word(Pick({"INTEGER", "VARCHAR(10)", "DECIMAL(10,2)"})) + ")";
    case 3:
      return Word(Pick({"UPPER", "F", "COALESCE"})) + "(" + List(d) + ")";
    case 4:
      return Word("EXTRACT") + "(" +
             Word(Pick({"YEAR", "MONTH", "DAY", "SECOND", "DOW", "EPOCH", "TIMEZONE_HOUR"})) + " " +
             Word("FROM") + " " + Expression(d) + ")";
    case 5:
      return Word("SUBSTRING") + "(" + Expression(d) + " " + Word("FROM") + " " + Expression(d) +
             (Next(2) ? " " + Word("FOR") + " " + Expression(d) : "") + ")";
    case 6: {
      std::string side = Next(2) ? Word(Pick({"BOTH", "LEADING", "TRAILING"})) + " " : "";
      std::string character = Next(2) ? Expression(d) + " " : "";
      return Word("TRIM") + "(" + side + character + Word("FROM") + " " + Expression(d) + ")";
    }
    case 7:
      // The needle is a term: an IN at its top would end it.
      return Word("POSITION") + "(" + Term(d) + " " + Word("IN") + " " + Expression(d) + ")";
    case 8: {
      // Both clauses are optional, so the window can be an empty OVER (). The space before ORDER
      // BY is added only when PARTITION BY came first.
      std::string window;
      if (Next(2))
        window += Word("PARTITION") + " " + Word("BY") + " " + List(d);
      if (Next(2)) {
        window +=
            (window.empty() ? "" : " ") + Word("ORDER") + " " + Word("BY") + " " + Expression(d);
        if (Next(2))
          window += " " + Word(Pick({"ASC", "DESC"}));
      }
      return Word(Pick({"SUM", "COUNT", "MAX"})) + "(" + Expression(d) + ")" + Gap() +
             Word("OVER") + Gap() + "(" + window + ")";
    }
    case 9:
      return Word(Pick({"TIMESTAMPADD", "TIMESTAMPDIFF"})) + "(" +
             Word(Pick({"SQL_TSI_DAY", "SQL_TSI_MONTH", "SQL_TSI_FRAC_SECOND", "HOUR"})) + "," +
             Gap() + Expression(d) + "," + Gap() + Expression(d) + ")";
    case 10:
      return Word("GETVAR") + "(" + Pick({"vars.REGION", "A.b.C"}) + ")";
    case 11:
      return Word("F") + "(" + Expression(d) + ", " + Pick({"vars.X", "y.z"}) + ")";
    case 12:
      return Word("INTERVAL") + Gap() + "'1'" + " " +
             Word(Pick({"DAY", "YEAR TO MONTH", "HOUR(2) TO SECOND(3)", "SECOND(2, 3)",
                        "MINUTE TO SECOND", "WEEK"}));
    case 13:
      // Word changes the letters of 'UTC' too, so the string may come out as 'uTC', and that
      // spelling must survive printing and parsing. The operand is itself a term, so at greater
      // depth these suffixes can stack.
      return Term(d) + " " + Word(Pick({"AT TIME ZONE 'UTC'", "AT LOCAL"}));
    case 14:
      return "(" + Expression(d) + "," + Gap() + Expression(d) + ") " + Word("OVERLAPS") + Gap() +
             "(" + Expression(d) + ", " + Expression(d) + ")";
    case 15: {
      // An aggregate with its clauses.
      std::string call = Word(Pick({"SUM", "COUNT", "LISTAGG"})) + "(" +
                         (Next(2) ? Word(Pick({"DISTINCT", "ALL"})) + " " : "") + Expression(d);
      if (Next(2))
        call += " " + Word("ORDER BY") + " " + Expression(d) +
                (Next(2) ? " " + Word(Pick({"DESC NULLS FIRST", "NULLS LAST"})) : "");
      call += ")";
      if (Next(2))
        call += " " + Word("WITHIN GROUP") + Gap() + "(" + Word("ORDER BY") + " " + List(d) + ")";
      if (Next(2))
        call += " " + Word("FILTER") + Gap() + "(" + Word("WHERE") + " " + Expression(d) + ")";
      return call;
    }
    case 16:
      // The null treatment is drawn separately inside the parentheses and after them, so a call
      // may have it in either place, in both or in neither.
      return Word(Pick({"LAG", "FIRST_VALUE"})) + "(" + Expression(d) +
             (Next(2) ? " " + Word(Pick({"IGNORE NULLS", "RESPECT NULLS"})) : "") + ")" +
             (Next(2) ? " " + Word(Pick({"IGNORE NULLS", "RESPECT NULLS"})) : "") + " " +
             Word("OVER") + " (" + Word("ORDER BY") + " " + Expression(d) + ")";
    case 17:
      return Word("PERCENTILE_CONT") + "(" + Expression(d) + ") " + Word("WITHIN GROUP") + " (" +
             Word("ORDER BY") + " " + Expression(d) + " " + Word(Pick({"ASC", "DESC"})) + ")";
    default:
      return Term(0);
    }
  }

  // Gives one to three expressions, since Next(3) adds at most two. The depth is used as it comes;
  // callers pass one they have already lowered.
  std::string List(int depth) {
    std::string out = Expression(depth);
    for (uint32_t n = Next(3); n > 0; --n)
      out += "," + Gap() + Expression(depth);
    return out;
  }

  // The choices must not be empty, because their count is the divisor in Next.
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Next(static_cast<uint32_t>(choices.size())));
  }
  // Belongs only between tokens that can be told apart without a space; where two words meet, the
  // callers write the space themselves.
  std::string Gap() { return Next(3) == 0 ? " " : ""; }
  // A word in random letter case.
  std::string Word(std::string word) {
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z' && Next(3) == 0)
        c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
  }

  uint32_t m_seed;
};

// SQL tokens as any reader splits text, written apart from the parser's
// lexer: quoted strings and names, bare words, numbers, comments, and
// operators by the longest match. What the printer writes must come apart
// into the tree's own tokens, and never into a comment.
struct SqlToken {
  // The order of the enumerators must match kKinds below, which is indexed by them.
  enum Kind { Word, QuotedName, String, Number, Sign, Comment } kind;
  std::string text; // words upper case; strings and names unquoted

  friend bool operator==(const SqlToken&, const SqlToken&) = default;
  friend std::ostream& operator<<(std::ostream& os, const SqlToken& t) {
    static const char* const kKinds[] = {"word", "name", "string", "number", "sign", "comment"};
    return os << kKinds[t.kind] << " " << t.text;
  }
};

// Each pass of the loop moves i forward, so the scan ends on any input, also with quotes or
// comments left open. Comments are tested before signs: "- -1" gives two signs and a number, while
// "--1" gives one comment.
std::vector<SqlToken> SqlTokens(std::string_view s) {
  std::vector<SqlToken> out;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      const size_t end = std::min(s.find('\n', i), s.size());
      out.push_back({SqlToken::Comment, std::string(s.substr(i, end - i))});
      i = end;
    } else if (s.substr(i, 2) == "/*") {
      const size_t end = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
      out.push_back({SqlToken::Comment, std::string(s.substr(i, end - i))});
      i = end;
    } else if (c == '\'' || c == '"') {
      std::string text;
      for (++i; i < s.size(); ++i) {
        // A quote closes the text only if the next character is not the same quote. In 'it''s' the
        // first of the pair is skipped and the second kept, which gives it's.
        if (s[i] == c && (i + 1 == s.size() || s[i + 1] != c))
          break;
        if (s[i] == c)
          ++i;
        text += s[i];
      }
      ++i;
      out.push_back({c == '"' ? SqlToken::QuotedName : SqlToken::String, text});
    } else if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
      // A dot starts a number only when a digit follows, as in .5; the dots between quoted names
      // go to the signs below.
      const size_t start = i;
      while (i < s.size() && (digit(s[i]) || s[i] == '.'))
        ++i;
      if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
          ++i;
        while (i < s.size() && digit(s[i]))
          ++i;
      }
      out.push_back({SqlToken::Number, std::string(s.substr(start, i - start))});
    } else if (letter(c)) {
      std::string text;
      for (; i < s.size() && (letter(s[i]) || digit(s[i])); ++i)
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
      out.push_back({SqlToken::Word, text});
    } else {
      size_t length = 1;
      for (std::string_view two : {"<>", "<=", ">=", "!=", "||", "::", "=>", "->"}) {
        if (s.substr(i, 2) == two)
          length = 2;
      }
      out.push_back({SqlToken::Sign, std::string(s.substr(i, length))});
      i += length;
    }
  }
  return out;
}

// The tokens a reader must find in the printed text of `e`: each token of
// the tree, an object as its quoted name parts joined by dots.
std::vector<SqlToken> TreeTokens(const Expr& e, const ARpGateway& gateway) {
  std::vector<SqlToken> out;
  for (const Token& t : e.GetTokens()) {
    switch (t.GetKind()) {
    case TokenKind::Object: {
      std::vector<std::string> parts;
      // Walks from the object up to its root and puts each name in front of the others, so the
      // parts end up as DB, S, T, A. An ID that the gateway does not find gives no tokens.
      for (const ARpObject* o = gateway.Find(t.GetObjectID()); o; o = o->GetParent()) {
        std::string part;
        AppendUtf8(part, o->GetNameView());
        parts.insert(parts.begin(), part);
      }
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
          out.push_back({SqlToken::Sign, "."});
        out.push_back({SqlToken::QuotedName, parts[i]});
      }
      break;
    }
    case TokenKind::String:
      out.push_back({SqlToken::String, std::string(e.GetText(t))});
      break;
    case TokenKind::Number:
      // SqlTokens folds words but not numbers, so a printed 1e3 must have exactly the spelling
      // that the tree holds.
      out.push_back({SqlToken::Number, std::string(e.GetText(t))});
      break;
    case TokenKind::Identifier:
    case TokenKind::Keyword:
      out.push_back({SqlToken::Word, std::string(e.GetText(t))});
      break;
    case TokenKind::DataType:
    case TokenKind::Variable:
      // Several SQL tokens in one (VARCHAR(10), vars.REGION), words upper case.
      for (SqlToken& part : SqlTokens(e.GetText(t)))
        out.push_back(std::move(part));
      break;
    default:
      out.push_back({SqlToken::Sign, std::string(e.GetText(t))});
      break;
    }
  }
  return out;
}

class ExprProperty : public testing::Test {
protected:
  ExprProperty() { m_b.Table("DB.S.T", {"A INTEGER", "B VARCHAR(10)", "C DATE"}); }

  Expr Parse(std::string_view text) { return ParseExpr(text, m_b.Repo()); }
  std::string Print(const Expr& e) { return PrintExpr(e, m_b.Gateway()); }
  ExprResolver Resolver() {
    // The returned function holds a pointer to the fixture and must not outlive it.
    return [this](const ExprReference& ref) {
      std::vector<CString> parts;
      for (std::string_view p : ref.parts)
        parts.push_back(CString::FromUtf8(p));
      const ARpObject* o = m_b.Repo().FindByPath(parts);
      return o ? o->GetID() : VoidID();
    };
  }

  RepoBuilder m_b;
};

TEST_F(ExprProperty, PrintThenParseGivesTheSameTokensAndText) {
  Generator g(20261225);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = g.Expression(1 + static_cast<int>(g.Next(4)));
    SCOPED_TRACE(text);
    Expr parsed;
    ASSERT_NO_THROW(parsed = Parse(text));
    // The generated text is not compared with the print, since its letter case and spacing are
    // random. The first print sets the form; parsing it must give equal tokens, and printing those
    // must give the same text again.
    const std::string printed = Print(parsed);
    Expr again;
    ASSERT_NO_THROW(again = Parse(printed)) << printed;
    EXPECT_TRUE(again == parsed) << printed;
    EXPECT_EQ(Print(again), printed);
    // Without this check, text merely kept as written would pass the comparisons above without
    // having been parsed into tokens.
    EXPECT_FALSE(parsed.IsVerbatim());
  }
}

// The round trip would miss a misreading that printer and parser have in common, since each would
// undo the other's. Here a separate scanner splits the printed text, and its tokens must equal
// those of the tree.
TEST_F(ExprProperty, PrintedTextSplitsIntoTheTreesTokensWithoutComments) {
  Generator g(20270103);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = g.Expression(1 + static_cast<int>(g.Next(4)));
    SCOPED_TRACE(text);
    Expr parsed;
    ASSERT_NO_THROW(parsed = Parse(text));
    const std::string printed = Print(parsed);
    EXPECT_EQ(SqlTokens(printed), TreeTokens(parsed, m_b.Gateway())) << printed;
  }
}

// Signs next to signs, as an administrator writes them: saved, the file's
// text still reads as the same tokens to any reader, with no comment.
TEST_F(ExprProperty, SignsAfterSignsAreSavedApart) {
  const char* const written[] = {REF("A") " * - -1", "- -500",         "- - -" REF("A"),
                                 "+ -1 - +-2",       REF("A") " - -1", "-(-1) / - (+" REF("A") ")"};
  for (size_t i = 0; i < std::size(written); ++i)
    m_b.Source(("M.L" + std::to_string(i) + ".S").c_str(), {"T"},
               {{"C", ExprDesc::Text(written[i])}});
  const std::string saved = RepositoryFile::Serialize(m_b.Repo());
  std::vector<std::string> texts;
  // The marker is nine characters long, hence the step of 9 to the first character of the value.
  // The inner loop leaves at on the closing quote, where the next search starts.
  for (size_t at = 0; (at = saved.find("\"expr\": \"", at)) != std::string::npos;) {
    std::string text;
    // Drops a backslash and keeps the character after it, which restores the escaped quotes around
    // names; a quote without a backslash ends the value.
    for (at += 9; saved[at] != '"'; ++at)
      text += saved[at] == '\\' ? saved[++at] : saved[at];
    SCOPED_TRACE(text);
    const Expr e = Parse(text);
    EXPECT_EQ(SqlTokens(text), TreeTokens(e, m_b.Gateway()));
    EXPECT_FALSE(e.IsVerbatim());
    texts.push_back(text);
  }
  ASSERT_EQ(texts.size(), std::size(written));
  EXPECT_EQ(texts[0], REF("A") " * - -1");
  EXPECT_EQ(texts[2], "- - -" REF("A"));
  // Read back, the file is the same repository.
  EXPECT_EQ(RepositoryFile::Serialize(*RepositoryFile::Parse(saved, "signs.json")), saved);
}

TEST_F(ExprProperty, EveryGeneratedExpressionIsTypedOrRefusedWithAReason) {
  Generator g(7);
  int typed = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = g.Expression(1 + static_cast<int>(g.Next(3)));
    SCOPED_TRACE(text);
    const std::string name = "M.L" + std::to_string(round);
    m_b.Source((name + ".S").c_str(), {"T"}, {{"C", ExprDesc::Text(text)}});
    Expr type;
    ErrorMessage errors, warnings;
    const bool derived = RpCompilerUtil::GetDataTypeExpr(m_b.Gateway(), m_b.Find(name + ".C"), type,
                                                         errors, warnings);
    // The return value, the error list and the result must agree: success means no errors and
    // exactly one token in type, failure means errors and some other number of tokens.
    EXPECT_EQ(derived, errors.Empty());
    EXPECT_EQ(derived, type.Size() == 1);
    typed += derived;
  }
  EXPECT_GT(typed, 30); // the generator must reach the typed forms too
}

// Damaged text: the parser refuses it with ExprSyntaxError or accepts it (and
// then it round-trips); kept text prints back exactly as it was.
TEST_F(ExprProperty, DamagedTextIsRefusedOrKeptNeverWorse) {
  Generator g(99);
  ExprParser parser;
  const ExprResolver resolve = Resolver();
  const std::string noise = "()'\",.|*-+ #[;]aZ_9\"\t";
  int kept = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = g.Expression(1 + static_cast<int>(g.Next(3)));
    for (uint32_t n = 1 + g.Next(3); n > 0; --n) {
      // The position runs from 0 to the size itself, so an insertion can also land at the end. The
      // added 1 also keeps the argument of Next above zero when an earlier edit has cut the text
      // to nothing.
      const size_t at = g.Next(static_cast<uint32_t>(text.size() + 1));
      switch (g.Next(3)) {
      case 0:
        text.insert(at, 1, noise[g.Next(static_cast<uint32_t>(noise.size()))]);
        break;
      case 1:
        if (at < text.size())
          text.erase(at, 1);
        break;
      default:
        text.resize(at);
        break;
      }
    }
    SCOPED_TRACE(text);
    Expr out;
    try {
      // There are three outcomes: a returned refusal means the text was kept as written, an
      // exception means it was refused outright, and an empty result means it was parsed. Only
      // parsed text goes on to the checks after the try block.
      if (parser.ParseOrKeep(text, resolve, out)) {
        ++kept;
        EXPECT_TRUE(out.IsVerbatim());
        EXPECT_EQ(Print(out), text);
        continue;
      }
    } catch (const ExprSyntaxError&) {
      continue;
    }
    const std::string printed = Print(out);
    EXPECT_TRUE(Parse(printed) == out) << printed;
    EXPECT_EQ(SqlTokens(printed), TreeTokens(out, m_b.Gateway())) << printed;
  }
  // More than a quarter of the rounds must end in kept text, so that the branch for it is really
  // exercised.
  EXPECT_GT(kept, 1000);
}

TEST_F(ExprProperty, DeepTextIsKeptAndLongTextParses) {
  ExprParser parser;
  const ExprResolver resolve = Resolver();
  std::vector<std::string> texts;
  // Each opener starts a construct that is still open when the next one begins, so 5000 copies
  // nest 5000 deep.
  for (const char* opener : {"SUM(1) OVER (ORDER BY ", "POSITION(", "TRIM(BOTH ",
                             "SUBSTRING(1 FROM ", "EXTRACT(DAY FROM ", "TIMESTAMPADD(SQL_TSI_DAY, ",
                             "CASE WHEN ", "NOT ", "- ", "F(vars.X, "}) {
    std::string deep;
    for (int i = 0; i < 5000; ++i)
      deep += opener;
    // Nothing closes the constructs, so the reason expected below also shows that the limit is met
    // before the parser gets to the unfinished end.
    texts.push_back(deep + "1");
  }
  std::string flat = "1";
  for (int i = 0; i < 20000; ++i)
    flat += " + EXTRACT(YEAR FROM CURRENT_DATE) || DATE '2020-01-01'";
  // Must stay the last entry: the loop below stops one short of the end to leave it out.
  texts.push_back(flat);
  // Nesting past the limit is refused before it risks the stack, and kept.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    SCOPED_TRACE(texts[i].substr(0, 40));
    Expr out;
    std::optional<ExprSyntaxError> refusal = parser.ParseOrKeep(texts[i], resolve, out);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->GetReason(), "expected at most 200 levels of nesting");
    EXPECT_EQ(Print(out), texts[i]);
  }
  Expr out;
  EXPECT_FALSE(parser.ParseOrKeep(flat, resolve, out));
  // The leading 1 is one token, and each repeat adds ten: +, EXTRACT, (, YEAR, FROM, CURRENT_DATE,
  // ), ||, DATE and the string. That makes 200001 tokens, with a nesting that does not grow with
  // the length.
  EXPECT_EQ(out.Size(), 1 + 20000u * 10);
}

} // namespace

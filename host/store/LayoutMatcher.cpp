#include "host/store/LayoutMatcher.h"

#include "host/expr/ExprText.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFormat.h"

#include <cstring>
#include <string>

namespace {

using RepositoryFormat::kLogicalTableDepth;
using RepositoryFormat::kTableDepth;

// A cursor over the text that fails for good at the first byte that is not
// the one the writer writes. The structure mirrors RepositoryWriter: blocks of
// lines (JsonBlock::Layout::Lines) open with their bracket, put each member on
// a new line one level deeper, separated by ",", and close on a line of their
// own; inline blocks separate members by ", ".
class Cursor {
public:
  explicit Cursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

  bool Ok() const { return m_ok; }
  bool AtEnd() const { return m_ok && m_p == m_end; }
  void Fail() { m_ok = false; }

  void Lit(std::string_view s) {
    if (!m_ok || static_cast<size_t>(m_end - m_p) < s.size() ||
        std::memcmp(m_p, s.data(), s.size()) != 0) {
      m_ok = false;
      return;
    }
    m_p += s.size();
  }
  void Char(char c) {
    if (!m_ok || m_p == m_end || *m_p != c) {
      m_ok = false;
      return;
    }
    ++m_p;
  }
  void NewLine(int depth) {
    Char('\n');
    const size_t n = static_cast<size_t>(depth) * 2;
    if (!m_ok || static_cast<size_t>(m_end - m_p) < n) {
      m_ok = false;
      return;
    }
    for (size_t i = 0; i < n; ++i)
      if (m_p[i] != ' ') {
        m_ok = false;
        return;
      }
    m_p += n;
  }
  // The member separator and key of a block of lines at `depth`.
  void Member(bool first, int depth, std::string_view quotedKey) {
    if (!first)
      Char(',');
    NewLine(depth + 1);
    Lit(quotedKey);
  }
  // A string as JsonWriter::String writes it.
  void String(std::u16string_view s) {
    Char('"');
    size_t i = 0;
    // Plain ASCII that needs no escape, nearly every name, compares in place.
    for (; m_ok && i < s.size(); ++i) {
      const char16_t c = s[i];
      if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\')
        break;
      if (m_p == m_end || static_cast<unsigned char>(*m_p) != c) {
        m_ok = false;
        return;
      }
      ++m_p;
    }
    if (m_ok && i < s.size()) {
      m_scratch.clear();
      JsonWriter(m_scratch).String(s.substr(i));
      Lit(std::string_view(m_scratch).substr(1)); // past its opening quote
      return;
    }
    Char('"');
  }
  void String(std::string_view utf8) {
    m_scratch.clear();
    JsonWriter(m_scratch).String(utf8);
    Lit(m_scratch);
  }

private:
  const char* m_p;
  const char* m_end;
  bool m_ok = true;
  std::string m_scratch;
};

// The "[...]" of an object's path from the top, inline (Writer::WritePath).
void Path(Cursor& c, const ARpObject& object) {
  const ARpObject* chain[8];
  size_t depth = 0;
  for (const ARpObject* o = &object; o && depth < std::size(chain); o = o->GetParent())
    chain[depth++] = o;
  if (depth == std::size(chain) && chain[depth - 1]->GetParent()) {
    c.Fail();
    return;
  }
  c.Char('[');
  for (size_t i = depth; i-- > 0;) {
    if (i + 1 < depth)
      c.Lit(", ");
    c.String(chain[i]->GetNameView());
  }
  c.Char(']');
}

// The physical object `id` names, when the object table holds it.
const ARpObject* PhysicalObject(const std::vector<Ref<ARpObject>>& objects, VoidID id) {
  const uint32_t code = id.GetTypeID();
  if (!TypeCode::IsColumn(code) && !TypeCode::IsTable(code))
    return nullptr;
  const uint32_t n = id.GetNumber();
  if (n < 1 || n > objects.size() || !objects[n - 1] || objects[n - 1]->GetID() != id)
    return nullptr;
  return objects[n - 1].Get();
}

// An expression as the writer prints it; false when it names anything but a
// physical object the table holds.
bool Expression(Cursor& c, const Expr& e, const std::vector<Ref<ARpObject>>& objects,
                std::string& scratch) {
  bool named = true;
  scratch.clear();
  PrintExpr(
      e,
      [&](VoidID id, std::string& out) {
        if (const ARpObject* object = PhysicalObject(objects, id))
          AppendQualifiedName(*object, out);
        else
          named = false;
      },
      scratch);
  if (!named)
    return false;
  c.String(scratch);
  return c.Ok();
}

// The items of an array of lines whose '[' was just matched, opened on a
// line at `depth`: each item on a line one level deeper, after a "," but
// for the first, and the ']' on a line at `depth` (right after the '[' when
// there are none), as JsonBlock writes them. `item(x)` matches one item and
// returns false when its object cannot be written as it stands.
template <class Items, class Item>
bool List(Cursor& c, int depth, const Items& items, Item&& item) {
  bool first = true;
  for (const auto& x : items) {
    if (!first)
      c.Char(',');
    c.NewLine(depth + 1);
    if (!item(x) || !c.Ok())
      return false;
    first = false;
  }
  if (!first)
    c.NewLine(depth);
  c.Char(']');
  return c.Ok();
}

} // namespace

bool LayoutMatcher::Table(std::string_view text, const ATable& table) {
  const std::string_view kind = RepositoryFormat::KindName(table.GetID().GetTypeID());
  if (kind.empty())
    return false;
  Cursor c(text);
  c.Char('{');
  c.Member(true, kTableDepth, "\"table\": ");
  c.String(table.GetNameView());
  c.Lit(", \"kind\": \"");
  c.Lit(kind);
  c.Char('"');
  c.Member(false, kTableDepth, "\"columns\": [");
  const bool columns =
      List(c, kTableDepth + 1, table.GetColumns(), [&](const Ref<AColumn>& column) {
        c.Lit("{\"column\": ");
        c.String(column->GetNameView());
        const uint32_t code = column->GetID().GetTypeID();
        if (code != TypeCode::Column) {
          const std::string_view columnKind = RepositoryFormat::KindName(code);
          if (columnKind.empty())
            return false;
          c.Lit(", \"kind\": \"");
          c.Lit(columnKind);
          c.Char('"');
        }
        if (!column->GetDataType().IsEmpty()) {
          c.Lit(", \"type\": ");
          c.String(column->GetDataType().View());
        }
        c.Char('}');
        return true;
      });
  if (!columns)
    return false;
  c.NewLine(kTableDepth);
  c.Char('}');
  return c.AtEnd();
}

bool LayoutMatcher::Join(std::string_view text, const ARpObject& from, const ARpObject& to) {
  Cursor c(text);
  c.Lit("{\"from\": ");
  Path(c, from);
  c.Lit(", \"to\": ");
  Path(c, to);
  c.Char('}');
  return c.AtEnd();
}

bool LayoutMatcher::LogicalTable(std::string_view text, const ALogicalTable& table,
                                 std::span<const SourceDefinition* const> definitions,
                                 const std::vector<Ref<ARpObject>>& objects) {
  constexpr int d = kLogicalTableDepth;
  constexpr int s = d + 2; // the depth a source opens at
  thread_local std::string scratch;
  Cursor c(text);
  c.Char('{');
  c.Member(true, d, "\"table\": ");
  c.String(table.GetNameView());
  c.Member(false, d, "\"columns\": [");
  const bool columns = List(c, d + 1, table.GetAttributes(), [&](const Ref<AAttribute>& column) {
    c.Lit("{\"column\": ");
    c.String(column->GetNameView());
    if (Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(column)) {
      c.Lit(", \"type\": ");
      scratch.clear();
      PrintExpr(defn->GetDataTypeExpr(), ExprNamer(), scratch);
      c.String(scratch);
    }
    c.Char('}');
    return true;
  });
  if (!columns)
    return false;
  // A source's mapping names a logical column of this table.
  auto mappedColumn = [&](const Expr& reference) -> const ARpObject* {
    const auto& tokens = reference.GetTokens();
    if (tokens.size() != 1 || tokens[0].GetKind() != TokenKind::Object)
      return nullptr;
    for (const Ref<AAttribute>& a : table.GetAttributes())
      if (a->GetID() == tokens[0].GetObjectID())
        return a.Get();
    return nullptr;
  };
  auto matchSource = [&](const ALogicalTableSource& source, const SourceDefinition& def) {
    c.Char('{');
    c.Member(true, s, "\"source\": ");
    c.String(source.GetNameView());
    c.Member(false, s, "\"tables\": [");
    const bool tables = List(c, s + 1, def.GetJoinGraph().GetNodes(), [&](const GraphNode& node) {
      const ARpObject* physical = PhysicalObject(objects, node.GetNodeID());
      if (!physical || !TypeCode::IsTable(node.GetNodeID().GetTypeID()))
        return false;
      Path(c, *physical);
      return true;
    });
    if (!tables)
      return false;
    c.Member(false, s, "\"mappings\": [");
    const bool mappings = List(c, s + 1, def.GetColumnMappings(), [&](const ColumnMapping& m) {
      const ARpObject* column = mappedColumn(m.first);
      if (!column)
        return false;
      c.Lit("{\"column\": ");
      c.String(column->GetNameView());
      c.Lit(", \"expr\": ");
      if (!Expression(c, m.second, objects, scratch))
        return false;
      c.Char('}');
      return true;
    });
    if (!mappings)
      return false;
    if (!def.GetFilter().IsEmpty()) {
      c.Member(false, s, "\"filter\": ");
      if (!Expression(c, def.GetFilter(), objects, scratch))
        return false;
    }
    c.NewLine(s);
    c.Char('}');
    return true;
  };
  c.Member(false, d, "\"sources\": [");
  size_t k = 0;
  const bool sources =
      List(c, d + 1, table.GetSources(), [&](const Ref<ALogicalTableSource>& each) {
        return k < definitions.size() && definitions[k] && matchSource(*each, *definitions[k++]);
      });
  if (!sources || k != definitions.size())
    return false;
  c.NewLine(d);
  c.Char('}');
  return c.AtEnd();
}

/*
 * Turns dotted names and token lists into the objects of one repository. Tables and their columns
 * must exist before a join, source or expression names them, because those lookups throw on a
 * miss, while databases, schemas, models, logical tables and logical columns are made on first
 * use. Each table is also recorded under its own name, which lets later calls use "T1" or "T1.A"
 * in place of the full path. A source brings both halves together: its mapped columns, its
 * expressions and a join graph generated from the IDs of its tables.
 */
#include "support/RepoBuilder.h"

#include "host/expr/ExprText.h"
#include "host/logic/AdminApplLogic.h"
#include "host/model/ACRepository.h"

#include <stdexcept>

namespace {

// Cuts at every dot first and strips a surrounding pair of quotes from each part afterwards, so
// DB."S".T gives DB, S and T. An empty path gives one empty part, not none, so the callers' checks
// for three parts still reject it.
std::vector<CString> SplitPath(std::string_view path) {
  std::vector<CString> parts;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // The size check keeps a lone quote from counting as both its own opening and closing one.
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"')
      part = part.substr(1, part.size() - 2);
    parts.push_back(CString::FromUtf8(part));
    if (dot == std::string_view::npos)
      return parts;
    start = dot + 1;
  }
}

[[noreturn]] void Fail(std::string_view what, std::string_view name) {
  throw std::invalid_argument("RepoBuilder: " + std::string(what) + " '" + std::string(name) + "'");
}

// Looks only at the start of the token: "2.5" and ".5" count as numbers, "." and "-1" do not. The
// casts matter because isdigit is undefined for negative char values.
bool IsNumber(std::string_view t) {
  return !t.empty() &&
         (std::isdigit(static_cast<unsigned char>(t[0])) ||
          (t.size() > 1 && t[0] == '.' && std::isdigit(static_cast<unsigned char>(t[1]))));
}

} // namespace

// Only stores the text. Parsing waits for Build(), which has the repository that the references in
// it are resolved against.
ExprDesc ExprDesc::Text(std::string_view text) {
  ExprDesc desc;
  desc.m_text = std::string(text);
  desc.m_isText = true;
  return desc;
}

RepoBuilder::RepoBuilder()
    : m_repository(std::make_unique<ACRepository>()),
      m_previous(ACRepository::GetCurrentRepository()) {
  ACRepository::SetCurrentRepository(m_repository.get());
}

RepoBuilder::~RepoBuilder() {
  // Steps back only while this builder's repository is still the current one, so one that was made
  // current later is not displaced. This runs before the member that owns the repository is
  // destroyed.
  if (ACRepository::GetCurrentRepository() == m_repository.get())
    ACRepository::SetCurrentRepository(m_previous);
}

const ARpGateway& RepoBuilder::Gateway() const {
  return *m_repository->GetGateway();
}

Ref<ATable> RepoBuilder::Table(std::string_view path,
                               std::initializer_list<std::string_view> columns, uint32_t typeCode) {
  std::vector<CString> parts = SplitPath(path);
  if (parts.size() != 3)
    Fail("a table path needs database, schema and table", path);
  ACRepository& repo = *m_repository;
  ObjectVector databases;
  repo.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  Ref<ADatabase> database;
  for (const auto& d : databases) {
    if (d->GetName() == parts[0])
      database = d;
  }
  if (!database)
    database = repo.AddDatabase(parts[0]);
  Ref<ASchema> schema = Ref<ARpObject>(repo.FindChild(database.Get(), parts[1]));
  if (!schema)
    schema = repo.AddSchema(database, parts[1]);
  // Unlike the database and the schema, the table is not looked up first; each call asks for a new
  // one.
  Ref<ATable> table = repo.AddTable(schema, parts[2], typeCode);
  const uint32_t columnCode =
      typeCode == TypeCode::AliasTable ? TypeCode::AliasColumn : TypeCode::Column;
  for (std::string_view column : columns) {
    size_t space = column.find(' ');
    // Only the first space separates name from type. Without a space, `space` is npos, so the name
    // is the whole text and the type stays empty.
    std::string_view name = column.substr(0, space);
    std::string_view type =
        space == std::string_view::npos ? std::string_view() : column.substr(space + 1);
    repo.AddColumn(table, CString::FromUtf8(name), CString::FromUtf8(type), columnCode);
  }
  // A multimap keeps tables of the same name from different schemas side by side, so that
  // TableAt() can report the short name as ambiguous instead of picking one.
  m_tablesByName.emplace(parts[2].ToUtf8(), table);
  return table;
}

Ref<APhysicalJoin> RepoBuilder::Join(std::string_view from, std::string_view to) {
  return m_repository->AddJoin(Col(from), Col(to));
}

Ref<AAttribute> RepoBuilder::LogicalColumn(std::string_view path, std::string_view type) {
  std::vector<CString> parts = SplitPath(path);
  if (parts.size() != 3)
    Fail("a logical column path needs model, logical table and column", path);
  Ref<ALogicalTable> table = LogicalTableAt(parts[0], parts[1]);
  Ref<AAttribute> column;
  for (const auto& a : table->GetAttributes()) {
    if (a->GetName() == parts[2])
      column = a;
  }
  if (!column)
    column = m_repository->AddAttribute(table, parts[2]);
  // Without a type, a definition the column already has stays as it is. With one, an existing
  // definition is changed in place and a new one is made only when there is none.
  if (!type.empty()) {
    Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(column);
    if (!defn) {
      defn = m_repository->CreateObject(TypeCode::AttributeDefn);
      defn->SetAttribute(column);
    }
    defn->SetDataTypeExpr(Expr::DataType(type));
  }
  return column;
}

Ref<ALogicalTableSource> RepoBuilder::Source(std::string_view path,
                                             std::initializer_list<std::string_view> tables,
                                             std::initializer_list<Mapping> mappings,
                                             ExprDesc filter) {
  std::vector<CString> parts = SplitPath(path);
  if (parts.size() != 3)
    Fail("a source path needs model, logical table and source", path);
  std::string prefix = parts[0].ToUtf8() + "." + parts[1].ToUtf8() + ".";
  SourceDefinition definition;
  Ref<ALogicalTable> table;
  for (const Mapping& m : mappings) {
    // The logical column must exist before its ID can go into the mapping: the first expression of
    // the pair is just that reference, the second is what the column reads. All mappings share the
    // path's model and logical table, so `table` ends up the same whichever comes last.
    Ref<AAttribute> column = LogicalColumn(prefix + std::string(m.column));
    table = column->GetLogicalTable();
    Expr target;
    target.AppendObject(column->GetID());
    definition.GetColumnMappings().emplace_back(std::move(target), Build(m.expr));
  }
  // With no mappings the loop never set the table, so it is found or made here.
  if (!table)
    table = LogicalTableAt(parts[0], parts[1]);
  definition.SetFilter(Build(filter));
  std::vector<VoidID> ids;
  for (std::string_view name : tables)
    ids.push_back(TableAt(name)->GetID());
  AdminApplLogic::GenerateJoinGraph(Gateway(), ids, definition.GetJoinGraph(), nullptr);
  // The source is added only after every table and expression has been resolved, so a wrong name
  // throws before a source exists. Logical columns made on the way remain.
  Ref<ALogicalTableSource> source = m_repository->AddSource(table, parts[2]);
  source->SetSourceDefinition(definition);
  return source;
}

Ref<ALogicalTable> RepoBuilder::LogicalTableAt(const CString& model, const CString& table) {
  ACRepository& repo = *m_repository;
  ObjectVector models;
  repo.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  Ref<ABusinessModel> found;
  for (const auto& m : models) {
    if (m->GetName() == model)
      found = m;
  }
  if (!found)
    found = repo.AddBusinessModel(model);
  if (ARpObject* existing = repo.FindChild(found.Get(), table))
    return Ref<ARpObject>(existing);
  return repo.AddLogicalTable(found, table);
}

Ref<ATable> RepoBuilder::TableAt(std::string_view name) const {
  if (name.find('.') != std::string_view::npos) {
    Ref<ARpObject> object = Find(name);
    if (!object || !TypeCode::IsTable(object->GetID().GetTypeID()))
      Fail("no table", name);
    return object;
  }
  // The map's transparent comparison accepts the string_view as it is. The range is known not to
  // be empty before std::next() steps past its first entry to look for a second.
  auto [first, last] = m_tablesByName.equal_range(name);
  if (first == last)
    Fail("no table", name);
  if (std::next(first) != last)
    Fail("more than one table is named", name);
  return first->second;
}

Ref<AColumn> RepoBuilder::Col(std::string_view name) const {
  Ref<ARpObject> object = Resolve(name);
  if (!object || !TypeCode::IsColumn(object->GetID().GetTypeID()))
    Fail("no column", name);
  return object;
}

Ref<ARpObject> RepoBuilder::Find(std::string_view path) const {
  std::vector<CString> parts = SplitPath(path);
  return Ref<ARpObject>(m_repository->FindByPath(parts));
}

// Tries the name as a full path first, then as a table plus a column: "T1.A" becomes table "T1"
// and child "A". An unknown or ambiguous table throws from TableAt(); null means that the name has
// no dot or the table no such child.
Ref<ARpObject> RepoBuilder::Resolve(std::string_view name) const {
  if (Ref<ARpObject> object = Find(name))
    return object;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return nullptr;
  Ref<ATable> table = TableAt(name.substr(0, dot));
  return Ref<ARpObject>(
      m_repository->FindChild(table.Get(), CString::FromUtf8(name.substr(dot + 1))));
}

// The order of the tests decides what a token is. Strings and numbers come before the dotted
// references, so 'a.b' and 2.5 are not looked up as objects, and whatever is left at the end is
// taken as a function name.
Expr RepoBuilder::Build(const ExprDesc& desc) const {
  if (desc.m_ready)
    return desc.m_expr;
  if (desc.m_isText)
    return ParseExpr(desc.m_text, *m_repository);
  Expr expr;
  bool afterAs = false;
  for (const std::string& token : desc.m_tokens) {
    std::string_view t = token;
    const bool isAs = Expr::FindSymbol(TokenKind::Keyword, t) == ExprSymbol::As;
    // The token after AS is a data type whatever it looks like, so this test precedes the others.
    if (afterAs) {
      expr.AppendText(TokenKind::DataType, t);
    } else if (t == "(") {
      expr.AppendText(TokenKind::LParen, t);
    } else if (t == ")") {
      expr.AppendText(TokenKind::RParen, t);
    } else if (t == ",") {
      expr.AppendText(TokenKind::Comma, t);
    } else if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
      std::string text;
      // Walks between the outer quotes and skips the second of two adjacent ones: 'it''s' becomes
      // it's.
      for (size_t i = 1; i + 1 < t.size(); ++i) {
        text += t[i];
        if (t[i] == '\'' && t[i + 1] == '\'')
          ++i;
      }
      expr.AppendText(TokenKind::String, text);
    } else if (IsNumber(t)) {
      expr.AppendText(TokenKind::Number, t);
    } else if (Expr::FindSymbol(TokenKind::Operator, t) != ExprSymbol::None) {
      expr.AppendText(TokenKind::Operator, t);
    } else if (t.find('.') != std::string_view::npos) {
      Ref<ARpObject> object = Resolve(t);
      if (!object)
        Fail("no object", t);
      expr.AppendObject(object->GetID());
    } else if (Expr::FindSymbol(TokenKind::Keyword, t) != ExprSymbol::None) {
      expr.AppendText(TokenKind::Keyword, t);
    } else {
      expr.AppendText(TokenKind::Identifier, t);
    }
    afterAs = isAs;
  }
  return expr;
}

/*
 * Checks that repository files load into an ACRepository and save back unchanged, that faults are
 * refused at the right place, and that unknown expressions are kept with a warning. Round-trip
 * tests compare saved text byte for byte; content tests look objects up by path in the parsed
 * fixture. The table-driven suites edit the fixture's text, and Placed turns a '@' in the edit
 * into the line and column that the error or warning must name. The parallel reader gives null for
 * a text it will not take, and RepositoryFile::Parse then reports the fault.
 */
#include "host/store/RepositoryFile.h"

#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/model/Physical.h"
#include "host/store/ParallelPlan.h"
#include "host/store/RepositoryReader.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Looks an object up by its names from the outermost inwards: database, schema, table, column, or
// model, logical table, column. Both layers are reached this way, and the first name alone does
// not tell them apart, as the fixture has a database and a model both called Sales. Callers cast
// the result to the type they expect.
ARpObject* Find(const ACRepository& r, std::initializer_list<const char16_t*> parts) {
  std::vector<CString> names(parts.begin(), parts.end());
  return r.FindByPath(names);
}

TEST(RepositoryFileRoundTrip, CanonicalTextComesBackByteForByte) {
  auto repository = RepositoryFile::Parse(kCanonicalRepository, "fixture.json");
  EXPECT_EQ(RepositoryFile::Serialize(*repository), kCanonicalRepository);
}

TEST(RepositoryFileRoundTrip, SampleRepositoryComesBackByteForByte) {
  std::string path = std::string(RPADMIN_SOURCE_DIR) + "/examples/sales.json";
  std::string text = ReadAll(path);
  ASSERT_FALSE(text.empty()) << path;
  auto repository = RepositoryFile::Load(path);
  EXPECT_EQ(RepositoryFile::Serialize(*repository), text);
}

TEST(RepositoryFileRoundTrip, LargeRepositorySavedInParallelComesBackByteForByte) {
  const std::string text = LargeCanonicalText();
  auto repository = RepositoryFile::Parse(text, "large.json");
  EXPECT_EQ(RepositoryFile::Serialize(*repository), text);
}

TEST(RepositoryFileRoundTrip, BuiltRepositorySavesTheSameEveryTime) {
  // A repository built in code, not from a file, saves to a canonical text
  // that loads back to the same text.
  ACRepository r;
  auto db = r.AddDatabase(u"D");
  auto schema = r.AddSchema(db, u"s");
  auto t1 = r.AddTable(schema, u"T1");
  auto t2 = r.AddTable(schema, u"T2");
  auto a = r.AddColumn(t1, u"A", u"INTEGER");
  auto b = r.AddColumn(t2, u"B", u"INTEGER");
  r.AddJoin(a, b);
  auto model = r.AddBusinessModel(u"M");
  auto lt = r.AddLogicalTable(model, u"L");
  auto attr = r.AddAttribute(lt, u"X");
  auto source = r.AddSource(lt, u"S");
  SourceDefinition def;
  Expr target;
  // The target of a mapping is an expression of one token, the logical column's id, the same shape
  // that parsing a file gives.
  target.AppendObject(attr->GetID());
  // Names in the expression are looked up in r, so D.s.T1.A must exist by now.
  def.GetColumnMappings().emplace_back(target, ParseExpr("\"D\".\"s\".\"T1\".\"A\" + 1", r));
  def.GetJoinGraph().AddNode(t1->GetID());
  // T2 is named by no mapping, so its place in the source rests on this node alone.
  def.GetJoinGraph().AddNode(t2->GetID());
  source->SetSourceDefinition(def);

  std::string first = RepositoryFile::Serialize(r);
  // Saving must leave the repository as it was, or the second text would differ from the first.
  EXPECT_EQ(RepositoryFile::Serialize(r), first);
  auto loaded = RepositoryFile::Parse(first, "built.json");
  EXPECT_EQ(RepositoryFile::Serialize(*loaded), first);
}

class RepositoryFileContent : public testing::Test {
protected:
  // gtest builds a new fixture for each test, so every test parses its own repository and none
  // sees another's changes.
  RepositoryFileContent() : m_repository(RepositoryFile::Parse(kCanonicalRepository, "f.json")) {}
  std::unique_ptr<ACRepository> m_repository;
};

// The kind is read off the type code inside each object's id, so no cast is needed to tell a view
// from an alias table. The column of an alias table has a code of its own as well.
TEST_F(RepositoryFileContent, KindsBecomeTypeCodes) {
  const ACRepository& r = *m_repository;
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"ORDERS"})->GetID().GetTypeID(), TypeCode::Table);
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"Café"})->GetID().GetTypeID(), TypeCode::ViewTable);
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"ORDERS_A"})->GetID().GetTypeID(), TypeCode::AliasTable);
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"EMPTY"})->GetID().GetTypeID(), TypeCode::SelectTable);
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"ORDERS", u"NET"})->GetID().GetTypeID(),
            TypeCode::DerivedColumn);
  EXPECT_EQ(Find(r, {u"Sales", u"dbo", u"ORDERS_A", u"ORDER_ID"})->GetID().GetTypeID(),
            TypeCode::AliasColumn);
  auto* status = static_cast<AColumn*>(Find(r, {u"Sales", u"dbo", u"ORDERS", u"STATUS"}));
  EXPECT_EQ(status->GetDataType(), CString(u"VARCHAR(10)"));
  // The quotes are part of the name: escaped in the JSON, plain once loaded.
  EXPECT_NE(Find(r, {u"Sales", u"dbo", u"CUSTOMERS", u"NAME \"full\""}), nullptr);
}

// Three states are told apart: a type gives a definition holding that type, as DOUBLE for Amount;
// Customer has no definition at all; Untyped has a definition whose type expression is empty.
TEST_F(RepositoryFileContent, LogicalColumnTypesBecomeDefinitions) {
  const ACRepository& r = *m_repository;
  Ref<AAttribute> amount(static_cast<AAttribute*>(Find(r, {u"Sales", u"Orders", u"Amount"})));
  Ref<AAttribute> customer(static_cast<AAttribute*>(Find(r, {u"Sales", u"Orders", u"Customer"})));
  Ref<AAttribute> untyped(static_cast<AAttribute*>(Find(r, {u"Sales", u"Orders", u"Untyped"})));
  Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(amount);
  ASSERT_TRUE(defn);
  EXPECT_EQ(defn->GetID().GetTypeID(), TypeCode::AttributeDefn);
  EXPECT_EQ(defn->GetDataTypeExpr(), Expr::DataType("DOUBLE"));
  EXPECT_FALSE(AAttributeDefn::GetAttributeDefn(customer));
  ASSERT_TRUE(AAttributeDefn::GetAttributeDefn(untyped));
  EXPECT_TRUE(AAttributeDefn::GetAttributeDefn(untyped)->GetDataTypeExpr().IsEmpty());
}

TEST_F(RepositoryFileContent, SourceDefinitionIsResolved) {
  const ACRepository& r = *m_repository;
  auto* source = static_cast<ALogicalTableSource*>(Find(r, {u"Sales", u"Orders", u"ORDERS"}));
  ASSERT_NE(source, nullptr);
  SourceDefinition def;
  source->GetSourceDefinition(def);
  ASSERT_EQ(def.GetColumnMappings().size(), 2u);
  // The first expression of a mapping is the logical column itself.
  const Expr& target = def.GetColumnMappings()[0].first;
  ASSERT_EQ(target.Size(), 1u);
  EXPECT_EQ(target.GetTokens()[0].GetObjectID(),
            Find(r, {u"Sales", u"Orders", u"Amount"})->GetID());
  std::vector<VoidID> ids;
  VoidIDCollector collector;
  def.GetColumnMappings()[0].second.Accept(collector);
  // The mapping is AMOUNT * 1.0; the literal has no id, so the collector ends with exactly one.
  EXPECT_EQ(collector.GetVoidIDs(),
            std::vector<VoidID>{Find(r, {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"})->GetID()});
  // The filter is STATUS = 'OPEN': one token each for the column, the operator and the literal.
  EXPECT_EQ(def.GetFilter().Size(), 3u);
  // The join graph is generated from the tables: both nodes and their join.
  const JoinGraph& graph = def.GetJoinGraph();
  ASSERT_EQ(graph.GetNodes().size(), 2u);
  EXPECT_EQ(graph.GetNodes()[0].GetNodeID(), Find(r, {u"Sales", u"dbo", u"ORDERS"})->GetID());
  ASSERT_EQ(graph.GetEdges().size(), 1u);
  EXPECT_EQ(graph.GetEdges()[0].m_join, r.GetJoins()[0]->GetID());
}

// A source of the fixture with other tables and mappings: each logical column
// must come out mapped to an expression naming exactly the physical column
// given, whichever order the mappings take and whether or not the column's
// table is in the source's list.
struct SourceCase {
  const char* name;
  // JSON for the inside of the source's table list, without the outer brackets.
  const char* tables;
  const char* mappings;
  // Logical column and path of the physical column it must map to, in the order of the mappings
  // text, since the two are compared by index.
  std::vector<std::pair<const char16_t*, std::vector<const char16_t*>>> mapped;
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class SourceReferencesResolve : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceReferencesResolve, ToTheColumnTheyName) {
  const SourceCase& c = GetParam();
  std::string text(kCanonicalRepository);
  // Must match the fixture to the character, line break and indentation included, or the search
  // for it below finds nothing.
  const std::string_view tables = R"(["Sales", "dbo", "ORDERS"],
                ["Sales", "dbo", "CUSTOMERS"])";
  // The cut runs from the Amount mapping to the end of the line holding the Customer mapping, so
  // both old entries go. Both offsets belong to the unchanged text, which is why the mappings are
  // replaced first and the table list is searched for afterwards.
  const size_t mappingsBegin = text.find("{\"column\": \"Amount\", \"expr\"");
  const size_t mappingsEnd = text.find("\n", text.find("{\"column\": \"Customer\", \"expr\""));
  ASSERT_NE(mappingsBegin, std::string::npos);
  text.replace(mappingsBegin, mappingsEnd - mappingsBegin, c.mappings);
  text.replace(text.find(tables), tables.size(), c.tables);
  auto one = ReadRepositoryOnOneThread(text, "f.json");
  auto parallel = ReadRepositoryInParallel(text, "f.json");
  ASSERT_TRUE(parallel);
  for (const ACRepository* r : {one.get(), parallel.get()}) {
    auto* source = static_cast<ALogicalTableSource*>(Find(*r, {u"Sales", u"Orders", u"ORDERS"}));
    ASSERT_NE(source, nullptr);
    SourceDefinition def;
    source->GetSourceDefinition(def);
    ASSERT_EQ(def.GetColumnMappings().size(), c.mapped.size());
    for (size_t k = 0; k < c.mapped.size(); ++k) {
      const auto& [column, path] = c.mapped[k];
      const auto& [target, expr] = def.GetColumnMappings()[k];
      // Ids are looked up in the same repository they are compared with, since the two readers
      // build separate objects.
      EXPECT_EQ(target.GetTokens()[0].GetObjectID(),
                Find(*r, {u"Sales", u"Orders", column})->GetID());
      VoidIDCollector collector;
      expr.Accept(collector);
      const ARpObject* named = r->FindByPath(std::vector<CString>(path.begin(), path.end()));
      ASSERT_NE(named, nullptr);
      // Equality with a one-element list rules out a wrong column and also a second one picked up
      // on the way.
      EXPECT_EQ(collector.GetVoidIDs(), std::vector<VoidID>{named->GetID()}) << k;
    }
  }
}

const SourceCase kSourceCases[] = {
    {"MappingsOutOfOrder",
     R"(["Sales", "dbo", "ORDERS"], ["Sales", "dbo", "CUSTOMERS"])",
     R"({"column": "Customer", "expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"CUST_ID\""},
                {"column": "Amount", "expr": "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\""})",
     {{u"Customer", {u"Sales", u"dbo", u"CUSTOMERS", u"CUST_ID"}},
      {u"Amount", {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}}}},
    {"TableNotListed",
     R"(["Sales", "dbo", "ORDERS"])",
     R"({"column": "Amount", "expr": "\"Sales\".\"dbo\".\"CUSTOMERS\".\"CUST_ID\""})",
     {{u"Amount", {u"Sales", u"dbo", u"CUSTOMERS", u"CUST_ID"}}}},
    {"ListedTableOfALongerName",
     R"(["Sales", "dbo", "ORDERS_A"])",
     R"({"column": "Amount", "expr": "\"Sales\".\"dbo\".\"ORDERS\".\"ORDER_ID\""},
                {"column": "Customer", "expr": "\"Sales\".\"dbo\".\"ORDERS_A\".\"ORDER_ID\""})",
     {{u"Amount", {u"Sales", u"dbo", u"ORDERS", u"ORDER_ID"}},
      {u"Customer", {u"Sales", u"dbo", u"ORDERS_A", u"ORDER_ID"}}}},
    {"ListedTableNotAscii",
     R"(["Sales", "dbo", "Café"], ["Sales", "dbo", "ORDERS"])",
     R"({"column": "Amount", "expr": "\"Sales\".\"dbo\".\"Café\".\"ID\""},
                {"column": "Customer", "expr": "\"Sales\".\"dbo\".\"Caf\u00e9\".\"ID\""})",
     {{u"Amount", {u"Sales", u"dbo", u"Café", u"ID"}},
      {u"Customer", {u"Sales", u"dbo", u"Café", u"ID"}}}},
};
INSTANTIATE_TEST_SUITE_P(, SourceReferencesResolve, testing::ValuesIn(kSourceCases),
                         [](const testing::TestParamInfo<SourceCase>& c) {
                           return std::string(c.param.name);
                         });

// A fault in a file: the text is the canonical fixture with `find` replaced by
// `replace`, in which '@' marks where the message must point.
struct BadInput {
  const char* name;
  // Must occur exactly once in the fixture, which Placed checks, so some cases carry more text
  // than the fault itself needs.
  std::string_view find; // empty: replace the whole text
  std::string_view replace;
  // Path of the item at fault within the document, indices from 0; empty when the fault belongs to
  // the document as a whole.
  const char* path;
  const char* reason; // contained in the message
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

class RepositoryFileRefuses : public testing::TestWithParam<BadInput> {};

// The fixture with the case's change, the '@' taken out; `line` and `column`
// are where it stood.
std::string Placed(const BadInput& c, size_t& line, size_t& column) {
  std::string text(kCanonicalRepository);
  if (c.find.empty()) {
    text = c.replace;
  } else {
    size_t at = text.find(c.find);
    EXPECT_NE(at, std::string::npos) << "case text not in the fixture";
    // If the first search gave npos, at + 1 wraps to 0 and this finds nothing again, so just the
    // check above fails.
    EXPECT_EQ(text.find(c.find, at + 1), std::string::npos) << "case text not unique";
    if (at != std::string::npos)
      text.replace(at, c.find.size(), c.replace);
  }
  // The first '@' of the whole text is taken, so the fixture itself must have none before the
  // changed place.
  size_t marker = text.find('@');
  EXPECT_NE(marker, std::string::npos);
  text.erase(marker, 1);
  line = 1;
  column = 1;
  for (size_t i = 0; i < marker; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes, 10xxxxxx, are skipped: é is C3 A9, and A9 & C0 is 80, so its two
      // bytes move the column by one.
      ++column;
    }
  }
  return text;
}

TEST_P(RepositoryFileRefuses, NamingLineColumnAndPath) {
  const BadInput& c = GetParam();
  size_t line = 0, column = 0;
  const std::string text = Placed(c, line, column);
  // A message begins like "bad.json:2:13: format: " and goes on with the reason; with an empty
  // path the part after the position is left out.
  std::string expected = "bad.json:" + std::to_string(line) + ":" + std::to_string(column) + ": ";
  if (*c.path)
    expected += std::string(c.path) + ": ";
  // The reader on every core takes none of it, leaving it to the one that
  // names the fault.
  EXPECT_FALSE(ReadRepositoryInParallel(text, "bad.json"));
  try {
    RepositoryFile::Parse(text, "bad.json");
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    std::string message = e.what();
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(e.GetLine(), line);
    EXPECT_EQ(e.GetColumn(), column);
    EXPECT_EQ(e.GetPath(), c.path);
  }
}

// Truncated cuts the closing brackets off and leaves the marker at the very end: the fault is the
// end of input, yet the path is still models, whose array is open. KindCountedInCharacters sits on
// a line after the é of Café, where a count of bytes would be one too high. The two cases with
// MATCHES use a word the grammar does not know; such an expression is otherwise kept, but an
// unknown object or an unterminated string in it still refuses the file. In
// UnknownObjectAfterComment the name "no" inside the comment is not reported.
const BadInput kBadInputs[] = {
    {"NotJson", "", "@hello", "", "expected a value"},
    {"EmptyFile", "", "@", "", "end of input"},
    {"Truncated", "\n  ]\n}\n", "\n  @", "models", "end of input"},
    {"TrailingText", "\n  ]\n}\n", "\n  ]\n}\n@x", "", "after the document"},
    {"WrongFormat", "\"format\": \"rpadmin-repository\"", "\"format\": @\"spreadsheet\"", "format",
     "not a repository file"},
    {"MissingFormat", "{\n  \"format\": \"rpadmin-repository\",", "@{", "",
     "missing field \"format\""},
    {"WrongVersion", "\"version\": 1", "\"version\": @2", "version", "unsupported version 2"},
    {"VersionNotNumber", "\"version\": 1", "\"version\": @\"1\"", "version", "expected a number"},
    {"UnknownTableKind", "\"table\": \"ORDERS\", \"kind\": \"table\"",
     "\"table\": \"ORDERS\", \"kind\": @\"tabel\"", "physical[0].schemas[0].tables[0].kind",
     "unknown table kind \"tabel\""},
    {"KindCountedInCharacters", "\"kind\": \"view\"", "\"kind\": @\"vue\"",
     "physical[0].schemas[0].tables[2].kind", "unknown table kind"},
    {"UnknownColumnKind", "\"kind\": \"derived\"", "\"kind\": @\"computed\"",
     "physical[0].schemas[0].tables[0].columns[4].kind", "unknown column kind"},
    {"DuplicateColumn", "{\"column\": \"STATUS\"", "{\"column\": @\"ORDER_ID\"",
     "physical[0].schemas[0].tables[0].columns[2].column", "ORDER_ID"},
    {"DuplicateModel", "\n  ]\n}\n", ",\n    {\"model\": @\"Sales\", \"tables\": []}\n  ]\n}\n",
     "models[1].model", "Sales"},
    {"DuplicateSource", "\"source\": \"EMPTY\"", "\"source\": @\"ORDERS\"",
     "models[0].tables[0].sources[1].source", "ORDERS"},
    {"DuplicateKey", "\"schema\": \"dbo\",", "\"schema\": \"dbo\", @\"schema\": \"x\",",
     "physical[0].schemas[0]", "\"schema\" given twice"},
    {"UnknownField", "\"source\": \"EMPTY\",", "\"source\": \"EMPTY\", @\"colour\": 1,",
     "models[0].tables[0].sources[1]", "unknown field \"colour\""},
    {"WrongFieldType", "\"mappings\": []", "\"mappings\": @{}",
     "models[0].tables[0].sources[1].mappings", "expected an array"},
    {"NameNotString", "{\"column\": \"ORDER_ID\", \"type\": \"INTEGER\"},",
     "{\"column\": @7, \"type\": \"INTEGER\"},",
     "physical[0].schemas[0].tables[0].columns[0].column", "expected a string"},
    {"MissingName", "{\"column\": \"ID\", \"type\": \"INTEGER\"}", "@{\"type\": \"INTEGER\"}",
     "physical[0].schemas[0].tables[2].columns[0]", "missing field \"column\""},
    {"MissingExpr",
     "{\"column\": \"Amount\", \"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\" "
     "* 1.0\"}",
     "@{\"column\": \"Amount\"}", "models[0].tables[0].sources[0].mappings[0]",
     "missing field \"expr\""},
    {"BadDataType", "\"VARCHAR(10)\"", "@\"VARCHAR(ten)\"",
     "physical[0].schemas[0].tables[0].columns[2].type", "invalid data type"},
    {"JoinToUnknownColumn", "\"to\": [\"Sales\", \"dbo\", \"CUSTOMERS\", \"CUST_ID\"]",
     "\"to\": @[\"Sales\", \"dbo\", \"CUSTOMERS\", \"CUST_NO\"]", "joins[0].to",
     "unknown object \"Sales\".\"dbo\".\"CUSTOMERS\".\"CUST_NO\""},
    {"JoinEndNotColumn", "\"to\": [\"Sales\", \"dbo\", \"CUSTOMERS\", \"CUST_ID\"]",
     "\"to\": @[\"Sales\", \"dbo\", \"CUSTOMERS\"]", "joins[0].to", "not a physical column"},
    {"SecondJoinFromUnknownColumn", "\"CUSTOMERS\", \"CUST_ID\"]}\n",
     "\"CUSTOMERS\", \"CUST_ID\"]},\n    {\"from\": @[\"Sales\", \"dbo\", \"ORDERS\", \"NO\"], "
     "\"to\": [\"Sales\", \"dbo\", \"CUSTOMERS\", \"CUST_ID\"]}\n",
     "joins[1].from", "unknown object \"Sales\".\"dbo\".\"ORDERS\".\"NO\""},
    {"UnknownObjectInExpression",
     "\"expr\": \"\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMOUNT\\\"",
     "\"expr\": \"@\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMT\\\"",
     "models[0].tables[0].sources[0].mappings[0].expr",
     "unknown object \"Sales\".\"dbo\".\"ORDERS\".\"AMT\""},
    {"UnknownObjectInKeptExpression", "* 1.0\"",
     "MATCHES 'x' || @\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMT\\\"\"",
     "models[0].tables[0].sources[0].mappings[0].expr",
     "unknown object \"Sales\".\"dbo\".\"ORDERS\".\"AMT\""},
    // A line comment ends at the line's end: what follows is read again.
    {"UnknownObjectAfterComment", "* 1.0\"",
     "-- it's \\\"no\\\"\\n + @\\\"Sales\\\".\\\"dbo\\\".\\\"ORDERS\\\".\\\"AMT\\\"\"",
     "models[0].tables[0].sources[0].mappings[0].expr",
     "unknown object \"Sales\".\"dbo\".\"ORDERS\".\"AMT\""},
    {"UnterminatedStringInKeptExpression", "\\\"STATUS\\\" = 'OPEN'\"",
     "\\\"STATUS\\\" MATCHES @'OPEN\"", "models[0].tables[0].sources[0].filter",
     "unterminated string"},
    {"SourceTableUnknown", "[\"Sales\", \"dbo\", \"CUSTOMERS\"]\n",
     "@[\"Sales\", \"dbo\", \"CLIENTS\"]\n", "models[0].tables[0].sources[0].tables[1]",
     "unknown object \"Sales\".\"dbo\".\"CLIENTS\""},
    {"SourceTableNotTable", "[\"Sales\", \"dbo\", \"CUSTOMERS\"]\n", "@[\"Sales\", \"dbo\"]\n",
     "models[0].tables[0].sources[0].tables[1]", "not a physical table"},
    {"SourceTableTwice", "[\"Sales\", \"dbo\", \"CUSTOMERS\"]\n",
     "@[\"Sales\", \"dbo\", \"ORDERS\"]\n", "models[0].tables[0].sources[0].tables[1]",
     "listed twice"},
    {"MappingOfUnknownColumn", "{\"column\": \"Customer\", \"expr\"",
     "{\"column\": @\"Client\", \"expr\"", "models[0].tables[0].sources[0].mappings[1].column",
     "no logical column \"Client\""},
    {"ColumnMappedTwice", "{\"column\": \"Customer\", \"expr\"",
     "{\"column\": @\"Amount\", \"expr\"", "models[0].tables[0].sources[0].mappings[1].column",
     "mapped twice"},
    {"TrailingComma", "{\"column\": \"ID\", \"type\": \"INTEGER\"}",
     "{\"column\": \"ID\", \"type\": \"INTEGER\",@}", "physical[0].schemas[0].tables[2].columns[0]",
     "expected a key"},
    {"InvalidUtf8", "\"table\": \"EMPTY\"", "\"table\": \"EM@\xff\"",
     "physical[0].schemas[0].tables[4].table", "invalid UTF-8"},
    {"ControlCharacter", "\"table\": \"EMPTY\"", "\"table\": \"EM@\tPTY\"",
     "physical[0].schemas[0].tables[4].table", "control character"},
    {"BadEscape", "\"table\": \"EMPTY\"", "\"table\": \"EM@\\qPTY\"",
     "physical[0].schemas[0].tables[4].table", "invalid escape"},
};

// The case name becomes the end of the test's name, so within a table names must be unique and
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RepositoryFileRefuses, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& c) {
                           return std::string(c.param.name);
                         });

// The same inputs read by a plan of four threads that finds where items end
// through the structural index, in parts of 64 bytes: it takes none of them
// either, and the message is the one-thread reader's, word for word.
class RepositoryFileRefusesThroughTheIndex : public testing::TestWithParam<BadInput> {
protected:
  // The shape is static and outlives the test; an empty one puts the default back for whatever
  // runs next.
  ~RepositoryFileRefusesThroughTheIndex() override { ParallelPlan::SetShape({}); }
};

TEST_P(RepositoryFileRefusesThroughTheIndex, WithTheSameMessage) {
  size_t line = 0, column = 0;
  const std::string text = Placed(GetParam(), line, column);
  // Gives the text of the error, or "loaded" if none came. An exception of another type passes
  // through and fails the test.
  auto message = [&] {
    try {
      RepositoryFile::Parse(text, "bad.json");
    } catch (const RepositoryFileError& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  // Taken before SetShape, so it comes from the default plan; the same lambda runs again below
  // under the small parts.
  const std::string expected = message();
  ParallelPlan::SetShape({4, 64});
  EXPECT_FALSE(ReadRepositoryInParallel(text, "bad.json"));
  EXPECT_EQ(message(), expected);
}

INSTANTIATE_TEST_SUITE_P(, RepositoryFileRefusesThroughTheIndex, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& c) {
                           return std::string(c.param.name);
                         });

// An expression the grammar does not know: the file loads, on every core as
// on one, the expression kept as written with a warning at the place the
// grammar gave up, and the file saves back byte for byte.
class RepositoryFileKeeps : public testing::TestWithParam<BadInput> {};

TEST_P(RepositoryFileKeeps, UnknownConstructsAsWrittenWithAWarning) {
  const BadInput& c = GetParam();
  size_t line = 0, column = 0;
  const std::string text = Placed(c, line, column);
  for (bool parallel : {true, false}) {
    SCOPED_TRACE(parallel ? "on every core" : "on one thread");
    // Made anew for each reader, so the count of one below is per load and not a sum.
    RepositoryFileWarnings warnings;
    auto repository = parallel ? ReadRepositoryInParallel(text, "kept.json", {}, {}, &warnings)
                               : ReadRepositoryOnOneThread(text, "kept.json", {}, {}, &warnings);
    ASSERT_TRUE(repository);
    ASSERT_EQ(warnings.size(), 1u);
    const RepositoryFileWarning& w = warnings[0];
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that the
    // warning begins with this prefix.
    EXPECT_EQ(w.ToText().rfind("kept.json:" + std::to_string(line) + ":" + std::to_string(column) +
                                   ": " + c.path + ": ",
                               0),
              0u)
        << w.ToText();
    EXPECT_EQ(w.m_line, line);
    EXPECT_EQ(w.m_column, column);
    EXPECT_NE(w.m_reason.find("the grammar does not know"), std::string::npos) << w.m_reason;
    EXPECT_NE(w.m_reason.find(c.reason), std::string::npos) << w.m_reason;
    // Saved as read; only an escape of the JSON string takes its canonical form.
    std::string canonical = text;
    // The escape in the file is six characters; loading decodes it and saving writes é itself, so
    // the expected text is changed likewise. AfterEscapes is the case that has it.
    if (size_t at = canonical.find("\\u00e9"); at != std::string::npos)
      canonical.replace(at, 6, "\u00e9");
    EXPECT_EQ(RepositoryFile::Serialize(*repository), canonical);
  }
}

// BadInput serves here for files that load: path and reason are those of the warning. The marker
// stands where the grammar stopped, which need not be where the odd construct begins: in
// UnknownLiteral DURATION passes as a function name and the fault is the '1' after it, where '('
// was due. In AfterEscapes the text put in before the marker is 14 characters as written but 8
// once decoded, and the column follows the 14.
const BadInput kKeptInputs[] = {
    {"BrokenMapping", "* 1.0\"", "* @)\"", "models[0].tables[0].sources[0].mappings[0].expr",
     "expected an expression"},
    {"BrokenFilter", "\\\"STATUS\\\" = 'OPEN'\"", "\\\"STATUS\\\" = @)\"",
     "models[0].tables[0].sources[0].filter", "expected an expression"},
    {"UnknownOperator", "* 1.0\"", "@MATCHES  'x''\\\"y' * 1.0\"",
     "models[0].tables[0].sources[0].mappings[0].expr",
     "expected an operator or end of expression"},
    {"UnknownLiteral", "\\\"STATUS\\\" = 'OPEN'\"",
     "\\\"STATUS\\\" = 'OPEN' OR CURRENT_DATE - DURATION @'1' DAY > 0\"",
     "models[0].tables[0].sources[0].filter", "expected '(' after function name"},
    // Two minus signs start a comment, as every SQL reader takes them: the
    // text is kept, never read as "x - -1".
    {"LineComment", "* 1.0\"", "@--1\"", "models[0].tables[0].sources[0].mappings[0].expr",
     "a comment"},
    // Nothing inside a comment is read: neither its apostrophe nor the
    // quotes of a name no object has.
    {"BlockComment", "* 1.0\"", "* 1.0 @/* it's \\\"no\\\" */\"",
     "models[0].tables[0].sources[0].mappings[0].expr", "a comment"},
    {"CommentInFilter", "\\\"STATUS\\\" = 'OPEN'\"", "\\\"STATUS\\\" = 'OPEN' @-- or \\\"x\\\"\"",
     "models[0].tables[0].sources[0].filter", "a comment"},
    // The place is counted in characters of the file, through escapes.
    {"AfterEscapes", "* 1.0\"", "|| '\\u00e9\\t' @# 1\"",
     "models[0].tables[0].sources[0].mappings[0].expr", "unexpected character '#'"},
};

INSTANTIATE_TEST_SUITE_P(, RepositoryFileKeeps, testing::ValuesIn(kKeptInputs),
                         [](const testing::TestParamInfo<BadInput>& c) {
                           return std::string(c.param.name);
                         });

TEST(RepositoryFileLoad, MissingFileIsRefusedWithItsName) {
  try {
    RepositoryFile::Load("/nonexistent/dir/x.json");
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("/nonexistent/dir/x.json: cannot open", 0), 0u)
        << e.what();
  }
}

TEST(RepositoryFileLoad, ProgressGrowsThroughTheFile) {
  const std::string path = std::string(RPADMIN_SOURCE_DIR) + "/examples/sales.json";
  std::vector<size_t> seen;
  auto repository = RepositoryFile::Load(path, [&](size_t done) { seen.push_back(done); });
  ASSERT_TRUE(repository);
  // Told at every table and logical table, in file order, within the file.
  EXPECT_GE(seen.size(), 8u + 11u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.back(), std::filesystem::file_size(path));
}

TEST(RepositoryFileLoad, ErrorsInManySourcesReportTheFirstInTheFile) {
  // Enough sources to spread expression parsing over threads; two are bad.
  std::string text = R"({"format": "rpadmin-repository", "version": 1,
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [{"table": "T", "kind": "table",
"columns": [{"column": "A", "type": "INTEGER"}]}]}]}],
"models": [{"model": "M", "tables": [{"table": "L", "columns": [{"column": "X"}], "sources": [
)";
  for (int i = 0; i < 2000; ++i) {
    // Source 1500 names a column that T does not have, and source 1900 breaks off after its
    // operator. Whichever a thread reaches first, the error must be that of 1500.
    std::string expr = i == 1500   ? "\\\"D\\\".\\\"s\\\".\\\"T\\\".\\\"B\\\""
                       : i == 1900 ? "1 +"
                                   : "\\\"D\\\".\\\"s\\\".\\\"T\\\".\\\"A\\\"";
    text +=
        (i ? ",\n" : "") + std::string("{\"source\": \"S") + std::to_string(i) +
        "\", \"tables\": [[\"D\", \"s\", \"T\"]], \"mappings\": [{\"column\": \"X\", \"expr\": \"" +
        expr + "\"}]}";
  }
  text += "]}]}]}";
  try {
    RepositoryFile::Parse(text, "many.json");
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    EXPECT_EQ(e.GetPath(), "models[0].tables[0].sources[1500].mappings[0].expr") << e.what();
    EXPECT_EQ(e.GetLine(), 1505u);
  }
}

// A file large enough that the loader gives back the text of the physical
// layer, the joins and most sources before it reaches source 1700, whose
// expression is `odd`; `at` is told where that expression starts.
std::string LargeFileWithOneOddExpression(std::string_view odd, size_t& at) {
  std::string text = R"({"format": "rpadmin-repository", "version": 1,
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [)";
  for (int t = 0; t < 200; ++t) {
    text += std::string(t ? ",\n" : "\n") + "{\"table\": \"T" + std::to_string(t) +
            "\", \"kind\": \"table\", \"columns\": [";
    for (int c = 0; c < 20; ++c)
      text += std::string(c ? ",\n" : "\n") + "{\"column\": \"C" + std::to_string(c) +
              "\", \"type\": \"INTEGER\"}";
    text += "]}";
  }
  text += "]}]}],\n\"joins\": [";
  for (int t = 1; t < 200; ++t)
    text += std::string(t > 1 ? ",\n" : "\n") + "{\"from\": [\"D\", \"s\", \"T" +
            std::to_string(t) + "\", \"C0\"], \"to\": [\"D\", \"s\", \"T0\", \"C1\"]}";
  text += "],\n\"models\": [{\"model\": \"M\", \"tables\": [{\"table\": \"L\", "
          "\"columns\": [{\"column\": \"X\"}], \"sources\": [";
  for (int i = 0; i < 2000; ++i) {
    text += std::string(i ? ",\n" : "\n") + "{\"source\": \"S" + std::to_string(i) +
            "\", \"tables\": [[\"D\", \"s\", \"T1\"]], \"mappings\": [{\"column\": \"X\", "
            "\"expr\": ";
    // The opening quote goes in first, so the expression starts one past the present end. The text
    // of odd is inserted as it stands and must already be escaped for JSON.
    if (i == 1700)
      at = text.size() + 1;
    text += i == 1700 ? "\"" + std::string(odd) + "\"}]}"
                      : "\"\\\"D\\\".\\\"s\\\".\\\"T1\\\".\\\"C2\\\"\"}]}";
  }
  text += "]}]}]}";
  return text;
}

TEST(RepositoryFileLoad, FaultAfterTextGivenBackStillNamesItsPlace) {
  size_t bad = 0;
  const std::string text =
      LargeFileWithOneOddExpression("1 + \\\"D\\\".\\\"s\\\".\\\"T1\\\".\\\"NO\\\"", bad);
  // The process id keeps test processes running side by side from writing the same file, and the
  // test below uses a different name for its own.
  const std::string path =
      testing::TempDir() + "rpadmin-released-" + std::to_string(::getpid()) + ".json";
  std::ofstream(path, std::ios::binary) << text;
  try {
    RepositoryFile::Load(path);
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.begin() + bad, '\n'));
    EXPECT_EQ(e.GetPath(), "models[0].tables[0].sources[1700].mappings[0].expr") << e.what();
    EXPECT_EQ(e.GetLine(), lines + 1) << e.what();
  }
  std::remove(path.c_str());
}

TEST(RepositoryFileLoad, WarningAfterTextGivenBackNamesItsPlace) {
  size_t odd = 0;
  // An expression that breaks off after + is unknown to the grammar but names no missing object,
  // so the file loads with a warning.
  const std::string text = LargeFileWithOneOddExpression("1 +", odd);
  const std::string path =
      testing::TempDir() + "rpadmin-released-kept-" + std::to_string(::getpid()) + ".json";
  std::ofstream(path, std::ios::binary) << text;
  RepositoryFileWarnings warnings;
  auto repository = RepositoryFile::Load(path, {}, &warnings);
  ASSERT_TRUE(repository);
  ASSERT_EQ(warnings.size(), 1u);
  const auto lines = static_cast<size_t>(std::count(text.begin(), text.begin() + odd, '\n'));
  EXPECT_EQ(warnings[0].m_path, "models[0].tables[0].sources[1700].mappings[0].expr");
  EXPECT_EQ(warnings[0].m_line, lines + 1);
  // Subtracting the last line break before it turns odd into the column of the 1: with a break at
  // p, position p + 1 is column 1. Three more characters lead to the place where an operand was
  // due. The text is ASCII, so bytes and characters agree.
  EXPECT_EQ(warnings[0].m_column, odd - text.rfind('\n', odd) + 3); // past "1 +"
  std::remove(path.c_str());
}

TEST(RepositoryFileLoad, FieldsInAnyOrderLoadAsCanonical) {
  // Names after their children: the loader looks ahead for them.
  std::string text = R"({"models": [], "version": 1, "physical": [
 {"schemas": [{"tables": [{"columns": [{"type": "INTEGER", "column": "A"}], "kind": "view", "table": "T"}],
   "schema": "s"}], "database": "D"}], "format": "rpadmin-repository"})";
  // The kind comes after the columns in this text, yet the table must still be made as a view.
  auto r = RepositoryFile::Parse(text, "order.json");
  auto* table = Find(*r, {u"D", u"s", u"T"});
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetID().GetTypeID(), TypeCode::ViewTable);
  EXPECT_NE(Find(*r, {u"D", u"s", u"T", u"A"}), nullptr);
}

TEST(RepositoryFileLoad, JoinsBeforeThePhysicalLayerResolveAfterIt) {
  std::string text = R"({"format": "rpadmin-repository", "version": 1,
"joins": [{"from": ["D", "s", "T", "A"], "to": ["D", "s", "U", "B"]}],
"physical": [{"database": "D", "schemas": [{"schema": "s", "tables": [
 {"table": "T", "kind": "table", "columns": [{"column": "A", "type": "INTEGER"}]},
 {"table": "U", "kind": "table", "columns": [{"column": "B", "type": "INTEGER"}]}]}]}],
"models": []})";
  auto r = RepositoryFile::Parse(text, "order.json");
  auto* table = static_cast<ATable*>(Find(*r, {u"D", u"s", u"T"}));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->GetJoins().size(), 1u);
  // The join hangs on the table it starts from, T, and leads to U's column object itself.
  EXPECT_EQ(table->GetJoins()[0]->GetToColumn().Get(), Find(*r, {u"D", u"s", u"U", u"B"}));
  // The brackets after the name make this match the end of the join, not the column B of U, which
  // is followed by its type. Three characters, the name with its quotes, are replaced, so the join
  // now points at a column that does not exist.
  text.replace(text.find("\"B\"]}]"), 3, "\"C\"");
  try {
    RepositoryFile::Parse(text, "order.json");
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    // The fault is named at the join's place in the file, though it can only be found once the
    // physical layer has been read.
    EXPECT_EQ(e.GetPath(), "joins[0].to") << e.what();
  }
}

} // namespace

/*
 * Loads a repository file and prints its physical layer, or the logical table sources that use one
 * object of it, as text or as one JSON document. RunShow reads the options, loads the file and
 * hands the repository to PrintTree, PrintTreeJson or PrintUses, whose output goes to the
 * context's m_out. The JSON printers build their document in a string and write it out once its
 * outermost block is ended. Messages about failures go to m_err, and with JSON asked for, m_out
 * also gets an object holding the error and the exit status.
 */
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/NameHints.h"
#include "app/ObjectUses.h"
#include "app/QualifiedName.h"
#include "app/Report.h"
#include "app/TerminalText.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/RepositoryFormat.h"

#include <optional>
#include <ostream>

const std::string_view kShowHelp = R"(usage: rpadmin show FILE [--uses OBJECT] [--report FORMAT]

Prints the physical layer of the repository file FILE (- reads standard
input) as a tree: databases,
schemas, tables with their kind, columns with their data type, then the joins.

  --uses OBJECT   instead, list the logical table sources that use OBJECT, a
                  physical table or column: their mappings, filter or join
                  graph reference it (a table: it or any of its columns).
                  OBJECT is a qualified name, quoted ("Sales"."dbo"."ORDERS")
                  or plain (Sales.dbo.ORDERS) where no part needs quoting.
                  An OBJECT that names nothing is an error that names the
                  nearest objects of that place.
  --report FORMAT text (default) or json: the "command" and "file", the tree
                  as "databases" (each with its "schemas", their "tables"
                  and "columns") and "joins"; with --uses, the "object" and
                  its "sources", each with its "uses"; then "error" (null,
                  or its "message") and "exitStatus", as check writes them.
                  A qualified name is a string and its parts beside it
                  ("source" and "sourceParts"), as in the report of
                  rpadmin replace.

exit status: 0 done; 1 OBJECT names no physical table or column; 2 a usage
error or a bad file.
)";

namespace {

// A show that could not be done, as JSON: what check writes of an error.
void PrintFailureJson(std::ostream& out, const std::string& file, std::string_view message,
                      int status) {
  std::string text;
  JsonWriter w(text);
  JsonBlock top = JsonBlock::Object(w, 0);
  top.Key("command").String("show");
  top.Key("file").String(file);
  // An object stands here where the successful reports write null, so a reader can tell failure
  // from success by this key alone.
  JsonBlock error = JsonBlock::Object(top.Key("error"), top.ChildDepth());
  error.Key("message").String(message);
  error.End();
  top.Key("exitStatus").Integer(status);
  top.End();
  out << text << "\n";
}

// A name as printed: control characters escaped.
std::string Utf8(const CString& s) {
  return TerminalText(s.ToUtf8());
}

// Walks the layer from the top down, two more spaces of indent for each level. Every name passes
// through Utf8, so a line feed inside a name can't break the one-object-a-line layout.
void PrintTree(const ACRepository& repository, std::ostream& out) {
  ObjectVector databases;
  repository.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  for (const Ref<ARpObject>& d : databases) {
    // The top-level objects come as plain ARpObject references; those of the physical layer are
    // taken to be databases here.
    Ref<ADatabase> db = d;
    out << Utf8(db->GetName()) << " (database)\n";
    for (const Ref<ASchema>& schema : db->GetSchemas()) {
      out << "  " << Utf8(schema->GetName()) << " (schema)\n";
      for (const Ref<ATable>& table : schema->GetTables()) {
        out << "    " << Utf8(table->GetName()) << " ("
            << RepositoryFormat::KindName(table->GetID().GetTypeID()) << ")\n";
        for (const Ref<AColumn>& column : table->GetColumns()) {
          out << "      " << Utf8(column->GetName());
          // The type is left out when the column has none, and the kind is added only for
          // something other than a plain column: a plain column ID of type INT prints as "ID INT".
          if (!column->GetDataType().IsEmpty())
            out << " " << Utf8(column->GetDataType());
          if (column->GetID().GetTypeID() != TypeCode::Column)
            out << " (" << RepositoryFormat::KindName(column->GetID().GetTypeID()) << ")";
          out << "\n";
        }
      }
    }
  }
  // Without joins the heading is left out too, so the output ends with the last database.
  if (repository.GetJoins().empty())
    return;
  out << "joins\n";
  for (const Ref<APhysicalJoin>& join : repository.GetJoins()) {
    // Both ends are printed as qualified names, since a bare column name would not tell which
    // table it belongs to.
    out << "  " << Utf8(ObjectPropertyUtil::GetQualifiedName(join->GetFromColumn())) << " = "
        << Utf8(ObjectPropertyUtil::GetQualifiedName(join->GetToColumn())) << "\n";
  }
}

// The qualified name of `object`, as it is (escape it to print it).
std::string Qualified(const ARpObject& object) {
  // Ref takes a non-const pointer, hence the cast; the object is only asked for its name.
  return ObjectPropertyUtil::GetQualifiedName(Ref<ARpObject>(const_cast<ARpObject*>(&object)))
      .ToUtf8();
}

// Why `parts` names no physical table or column, with the nearest names at
// the first part that names nothing.
std::string Unknown(const ACRepository& repository, std::string_view text,
                    const std::vector<CString>& parts) {
  // The text goes in unescaped because the message serves two outputs: PrintUses escapes it for
  // the terminal and passes it as it is to the JSON writer.
  std::string message = "--uses " + std::string(text);
  // PrintUses comes here both when the path finds nothing and when it finds an object that can't
  // have uses. Asking again tells the two apart, and a name that does exist gets no hint of near
  // names.
  if (repository.FindByPath(parts))
    return message + " is not a physical table or column";
  message += " names no physical table or column in the repository";
  const std::string hint =
      NearestNamesHint(repository, parts, NameScope::PhysicalOnly, /*wholeName=*/false);
  return hint.empty() ? message : message + "; " + hint;
}

// Lists the sources that use the object called `name`, and returns the exit status. Text lines are
// written as the loop goes, while JSON is held back in `text` until the end.
int PrintUses(const ACRepository& repository, const std::string& file, std::string_view name,
              bool json, CommandContext& context) {
  // RunShow has parsed the same name before loading, so a malformed one does not get this far.
  std::vector<CString> parts = ParseQualifiedName(name, "--uses");
  const ARpObject* object = repository.FindByPath(parts);
  if (!object || !CanHaveUses(*object)) {
    const std::string message = Unknown(repository, name, parts);
    context.m_err << "rpadmin show: " << TerminalText(message) << "\n";
    if (json)
      PrintFailureJson(context.m_out, file, message, ExitCode::Failed);
    return ExitCode::Failed;
  }
  std::string text;
  JsonWriter w(text);
  JsonBlock top = JsonBlock::Object(w, 0);
  // Stays null in text mode; the loop below tests it to choose the form of each entry.
  JsonBlock* sources = nullptr;
  // Optional because the array may only be opened after the members that come before it, and only
  // for JSON.
  std::optional<JsonBlock> list;
  if (json) {
    top.Key("command").String("show");
    top.Key("file").String(file);
    NameMembers(top, "object", ReportName::Of(object));
    list.emplace(JsonBlock::Array(top.Key("sources"), top.ChildDepth()));
    sources = &*list;
  }
  const std::vector<SourceUse> found = FindUses(repository, *object);
  for (const SourceUse& sourceUse : found) {
    const ALogicalTableSource* source = sourceUse.m_source;
    std::vector<std::string> uses;
    for (const std::string& how : sourceUse.m_uses)
      uses.push_back(TerminalText(how));
    if (sources) {
      JsonBlock item = JsonBlock::Object(sources->Item(), sources->ChildDepth());
      NameMembers(item, "source", ReportName::Of(source));
      JsonBlock usesList =
          JsonBlock::Array(item.Key("uses"), item.ChildDepth(), JsonBlock::Layout::Inline);
      for (const std::string& use : uses)
        usesList.Item().String(use);
      usesList.End();
      item.End();
      continue;
    }
    context.m_out << TerminalText(Qualified(*source)) << ":";
    // The first use follows the colon after a space and later ones after a comma, so two uses a
    // and b give "NAME: a, b".
    for (size_t i = 0; i < uses.size(); ++i)
      context.m_out << (i ? ", " : " ") << uses[i];
    context.m_out << "\n";
  }
  if (json) {
    // The array has to be closed before the outer object gets its next key.
    sources->End();
    top.Key("error").Null();
    top.Key("exitStatus").Integer(ExitCode::Ok);
    top.End();
    context.m_out << text << "\n";
  } else if (found.empty()) {
    // Only text needs this line; in JSON an empty "sources" array says the same. Finding no uses
    // still counts as success.
    context.m_out << "no logical table source uses " << TerminalText(Qualified(*object)) << "\n";
  }
  return ExitCode::Ok;
}

// Writes the same tree as PrintTree, reached through ChildObjects, where a null parent asks for
// the databases. Each block is ended before its parent takes another item or key, so the End calls
// run from the innermost level outwards.
void PrintTreeJson(const ACRepository& repository, const std::string& file, std::ostream& out) {
  std::string text;
  JsonWriter w(text);
  JsonBlock top = JsonBlock::Object(w, 0);
  top.Key("command").String("show");
  top.Key("file").String(file);
  JsonBlock databases = JsonBlock::Array(top.Key("databases"), top.ChildDepth());
  for (const ARpObject* d : ChildObjects(repository, nullptr, NameScope::PhysicalOnly)) {
    JsonBlock db = JsonBlock::Object(databases.Item(), databases.ChildDepth());
    db.Key("name").String(d->GetNameView());
    JsonBlock schemas = JsonBlock::Array(db.Key("schemas"), db.ChildDepth());
    for (const ARpObject* s : ChildObjects(repository, d, NameScope::PhysicalOnly)) {
      JsonBlock schema = JsonBlock::Object(schemas.Item(), schemas.ChildDepth());
      schema.Key("name").String(s->GetNameView());
      JsonBlock tables = JsonBlock::Array(schema.Key("tables"), schema.ChildDepth());
      for (const ARpObject* t : ChildObjects(repository, s, NameScope::PhysicalOnly)) {
        JsonBlock table = JsonBlock::Object(tables.Item(), tables.ChildDepth());
        table.Key("name").String(t->GetNameView());
        table.Key("kind").String(RepositoryFormat::KindName(t->GetID().GetTypeID()));
        JsonBlock columns = JsonBlock::Array(table.Key("columns"), table.ChildDepth());
        for (const ARpObject* c : ChildObjects(repository, t, NameScope::PhysicalOnly)) {
          // The children of a table are taken to be columns, which the cast relies on to reach the
          // data type.
          const auto* column = static_cast<const AColumn*>(c);
          JsonBlock o =
              JsonBlock::Object(columns.Item(), columns.ChildDepth(), JsonBlock::Layout::Inline);
          o.Key("name").String(c->GetNameView());
          // Unlike the text tree, the kind is written for plain columns too, and a missing type
          // becomes null, so each column has the same three keys.
          o.Key("kind").String(RepositoryFormat::KindName(c->GetID().GetTypeID()));
          if (column->GetDataType().IsEmpty())
            o.Key("type").Null();
          else
            o.Key("type").String(column->GetDataType().View());
          o.End();
        }
        columns.End();
        table.End();
      }
      tables.End();
      schema.End();
    }
    schemas.End();
    db.End();
  }
  databases.End();
  JsonBlock joins = JsonBlock::Array(top.Key("joins"), top.ChildDepth());
  for (const Ref<APhysicalJoin>& join : repository.GetJoins()) {
    JsonBlock o = JsonBlock::Object(joins.Item(), joins.ChildDepth());
    NameMembers(o, "from", ReportName::Of(join->GetFromColumn().Get()));
    NameMembers(o, "to", ReportName::Of(join->GetToColumn().Get()));
    o.End();
  }
  joins.End();
  top.Key("error").Null();
  top.Key("exitStatus").Integer(ExitCode::Ok);
  top.End();
  out << text << "\n";
}

} // namespace

// Runs the command and returns its exit status. Help is answered before the file argument is asked
// for, so it works without one.
int RunShow(CommandContext& context) {
  CommandLine line(context.m_args, {"--uses", "--report"}, {});
  if (line.WantsHelp()) {
    context.m_out << kShowHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const bool json = ParseReportFormat(line.Value("--report"));
  std::optional<std::string_view> uses = line.Value("--uses");
  if (uses)
    ParseQualifiedName(*uses, "--uses"); // a bad name is a usage error before any loading
  std::unique_ptr<ACRepository> repository;
  try {
    // Only RepositoryFileError is turned into a report here; other exceptions pass on to the
    // caller.
    repository = LoadForReading(file);
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    if (json)
      PrintFailureJson(context.m_out, InputName(file), e.what(), ExitCode::BadInput);
    return ExitCode::BadInput;
  }
  int status = ExitCode::Ok;
  // --uses is tested first, as it replaces the tree in both formats; PrintUses gets `json` and
  // picks the format itself.
  if (uses)
    status = PrintUses(*repository, InputName(file), *uses, json, context);
  else if (json)
    PrintTreeJson(*repository, InputName(file), context.m_out);
  else
    PrintTree(*repository, context.m_out);
  // Gives up the repository only after all printing is done, as the printers work with pointers
  // into it; the status is a plain number and outlives it.
  LetGo(std::move(repository));
  return status;
}

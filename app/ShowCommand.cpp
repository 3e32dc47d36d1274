#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/QualifiedName.h"
#include "app/TerminalText.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/store/RepositoryFormat.h"

#include <ostream>

const std::string_view kShowHelp = R"(usage: rpadmin show FILE [--uses OBJECT]

Prints the physical layer of the repository file FILE as a tree: databases,
schemas, tables with their kind, columns with their data type, then the joins.

  --uses OBJECT   instead, list the logical table sources that use OBJECT, a
                  physical table or column: their mappings, filter or join
                  graph reference it (a table: it or any of its columns).
                  OBJECT is a qualified name, quoted ("Sales"."dbo"."ORDERS")
                  or plain (Sales.dbo.ORDERS) where no part needs quoting.

exit status: 0 done; 2 a usage error, an unknown OBJECT or a bad file.
)";

namespace {

// A name as printed: control characters escaped.
std::string Utf8(const CString& s) {
  return TerminalText(s.ToUtf8());
}

void PrintTree(const ACRepository& repository, std::ostream& out) {
  ObjectVector databases;
  repository.GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
  for (const Ref<ARpObject>& d : databases) {
    Ref<ADatabase> db = d;
    out << Utf8(db->GetName()) << " (database)\n";
    for (const Ref<ASchema>& schema : db->GetSchemas()) {
      out << "  " << Utf8(schema->GetName()) << " (schema)\n";
      for (const Ref<ATable>& table : schema->GetTables()) {
        out << "    " << Utf8(table->GetName()) << " ("
            << RepositoryFormat::KindName(table->GetID().GetTypeID()) << ")\n";
        for (const Ref<AColumn>& column : table->GetColumns()) {
          out << "      " << Utf8(column->GetName());
          if (!column->GetDataType().IsEmpty())
            out << " " << Utf8(column->GetDataType());
          if (column->GetID().GetTypeID() != TypeCode::Column)
            out << " (" << RepositoryFormat::KindName(column->GetID().GetTypeID()) << ")";
          out << "\n";
        }
      }
    }
  }
  if (repository.GetJoins().empty())
    return;
  out << "joins\n";
  for (const Ref<APhysicalJoin>& join : repository.GetJoins()) {
    out << "  " << Utf8(ObjectPropertyUtil::GetQualifiedName(join->GetFromColumn())) << " = "
        << Utf8(ObjectPropertyUtil::GetQualifiedName(join->GetToColumn())) << "\n";
  }
}

// Whether `id` is the object asked about or, for a table, one of its columns.
bool Matches(const ACRepository& repository, VoidID id, const ARpObject& object) {
  if (id == object.GetID())
    return true;
  if (!TypeCode::IsTable(object.GetID().GetTypeID()) || !TypeCode::IsColumn(id.GetTypeID()))
    return false;
  const ARpObject* column = repository.GetGateway()->Find(id);
  return column && column->GetParent() == &object;
}

bool References(const ACRepository& repository, const Expr& expr, const ARpObject& object) {
  for (const Token& t : expr.GetTokens())
    if (t.GetKind() == TokenKind::Object && Matches(repository, t.GetObjectID(), object))
      return true;
  return false;
}

// What of `source` uses `object`: "mappings (Amount, Net Amount)", "filter",
// "join graph".
std::vector<std::string> Uses(const ACRepository& repository, const ALogicalTableSource& source,
                              const ARpObject& object) {
  std::vector<std::string> uses;
  std::string mapped;
  const SourceDefinition& def = source.PeekSourceDefinition();
  for (const ColumnMapping& m : def.GetColumnMappings()) {
    if (!References(repository, m.second, object))
      continue;
    std::string column = "?";
    if (m.first.Size() == 1 && m.first.GetTokens()[0].GetKind() == TokenKind::Object)
      if (const ARpObject* c = repository.GetGateway()->Find(m.first.GetTokens()[0].GetObjectID()))
        column = Utf8(c->GetName());
    mapped += (mapped.empty() ? "" : ", ") + column;
  }
  if (!mapped.empty())
    uses.push_back("mappings (" + mapped + ")");
  if (References(repository, def.GetFilter(), object))
    uses.push_back("filter");
  const JoinGraph& graph = def.GetJoinGraph();
  bool inGraph = false;
  for (const GraphNode& node : graph.GetNodes())
    inGraph = inGraph || node.GetNodeID() == object.GetID();
  for (const GraphEdge& edge : graph.GetEdges()) {
    const auto* join =
        dynamic_cast<const APhysicalJoin*>(repository.GetGateway()->Find(edge.m_join));
    inGraph = inGraph || (join && (join->GetFromColumn()->GetID() == object.GetID() ||
                                   join->GetToColumn()->GetID() == object.GetID()));
  }
  if (inGraph)
    uses.push_back("join graph");
  return uses;
}

int PrintUses(const ACRepository& repository, std::string_view name, std::ostream& out) {
  std::vector<CString> parts = ParseQualifiedName(name, "--uses");
  const ARpObject* object = repository.FindByPath(parts);
  if (!object || !(TypeCode::IsTable(object->GetID().GetTypeID()) ||
                   TypeCode::IsColumn(object->GetID().GetTypeID()))) {
    std::string what = object ? "is not a physical table or column" : "names no object";
    throw UsageError("--uses " + std::string(name) + " " + what + " in the repository");
  }
  std::string qualified =
      Utf8(ObjectPropertyUtil::GetQualifiedName(Ref<ARpObject>(const_cast<ARpObject*>(object))));
  std::vector<VoidID> ids;
  repository.AppendIDsOfType(TypeCode::LogicalTableSource, ids);
  size_t found = 0;
  for (VoidID id : ids) {
    const auto* source = static_cast<const ALogicalTableSource*>(repository.GetGateway()->Find(id));
    std::vector<std::string> uses = Uses(repository, *source, *object);
    if (uses.empty())
      continue;
    ++found;
    out << Utf8(ObjectPropertyUtil::GetQualifiedName(
               Ref<ARpObject>(const_cast<ALogicalTableSource*>(source))))
        << ":";
    for (size_t i = 0; i < uses.size(); ++i)
      out << (i ? ", " : " ") << uses[i];
    out << "\n";
  }
  if (found == 0)
    out << "no logical table source uses " << qualified << "\n";
  return ExitCode::Ok;
}

} // namespace

int RunShow(CommandContext& context) {
  CommandLine line(context.m_args, {"--uses"}, {});
  if (line.WantsHelp()) {
    context.m_out << kShowHelp;
    return ExitCode::Ok;
  }
  if (line.Positional().size() != 1)
    throw UsageError(line.Positional().empty() ? "no FILE given" : "more than one FILE given");
  std::optional<std::string_view> uses = line.Value("--uses");
  if (uses)
    ParseQualifiedName(*uses, "--uses"); // a bad name is a usage error before any loading
  auto repository = OpenRepository(line.Positional()[0], context);
  if (!repository)
    return ExitCode::BadInput;
  const int status = uses ? PrintUses(*repository, *uses, context.m_out)
                          : (PrintTree(*repository, context.m_out), ExitCode::Ok);
  LetGo(std::move(repository));
  return status;
}

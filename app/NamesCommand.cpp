/*
 * Lists names from a repository in the form the command line reads back, one object a line.
 * RunNames collects either the logical table sources by type or the tables and columns by walking
 * down the physical layer. Print then climbs from each object to its root to build the qualified
 * name, and AppendPart decides for each part whether it needs quotes.
 */
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/TerminalText.h"
#include "host/store/RepositoryFileError.h"

#include <ostream>

const std::string_view kNamesHelp = R"(usage: rpadmin names FILE [--sources]

Prints the qualified names of the repository file FILE one a line, for
scripts and shell completion: every physical table and column (what --old,
--new and --uses take), or with --sources every logical table source (what
--source takes). A part is written plain where it may be (Sales.dbo.ORDERS)
and quoted where it must be ("Sales Analysis"."Orders"."ORDERS").

  --sources   the logical table sources instead

exit status: 0 done; 2 a usage error or a bad file.
)";

namespace {

// One part as the command line takes it: plain where it holds no quote,
// dot or space, else quoted with its quotes doubled.
void AppendPart(std::string& out, const std::string& part) {
  // An empty part is quoted too, since written plain it would leave nothing between the dots.
  if (!part.empty() && part.find_first_of("\". \t") == std::string::npos) {
    out += part;
    return;
  }
  out += '"';
  // A part `a"b` comes out as `"a""b"`, which the parser of qualified names turns back into `a"b`.
  for (char c : part)
    out += c == '"' ? std::string("\"\"") : std::string(1, c);
  out += '"';
}

void Print(std::ostream& out, const ARpObject& object) {
  std::vector<const ARpObject*> chain;
  for (const ARpObject* o = &object; o; o = o->GetParent())
    chain.push_back(o);
  std::string text;
  // The chain runs from the object up to its root, so it is read backwards; index 0 is the object
  // itself and gets no dot after it.
  for (size_t i = chain.size(); i-- > 0;) {
    AppendPart(text, chain[i]->GetName().ToUtf8());
    if (i > 0)
      text += '.';
  }
  out << TerminalText(text) << "\n";
}

} // namespace

int RunNames(CommandContext& context) {
  CommandLine line(context.m_args, {}, {"--sources"});
  // Help is answered before OneFile asks for the file argument.
  if (line.WantsHelp()) {
    context.m_out << kNamesHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  std::unique_ptr<ACRepository> repository = OpenForReading(file, context);
  if (!repository)
    return ExitCode::BadInput;
  if (line.Has("--sources")) {
    std::vector<VoidID> ids;
    repository->AppendIDsOfType(TypeCode::LogicalTableSource, ids);
    for (VoidID id : ids)
      Print(context.m_out, *repository->GetGateway()->Find(id));
  } else {
    ObjectVector databases;
    repository->GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
    for (const Ref<ARpObject>& d : databases) {
      Ref<ADatabase> db = d;
      for (const Ref<ASchema>& schema : db->GetSchemas())
        for (const Ref<ATable>& table : schema->GetTables()) {
          Print(context.m_out, *table);
          for (const Ref<AColumn>& column : table->GetColumns())
            Print(context.m_out, *column);
        }
    }
  }
  // The printing above reads names straight from the repository, so it must be finished before
  // ownership is given away here.
  LetGo(std::move(repository));
  return ExitCode::Ok;
}

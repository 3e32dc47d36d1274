/*
 * Prints the qualified names of a repository's physical tables and columns, or of its logical
 * table sources, one a line in a form the command line can read. RunNames checks the options,
 * opens the file and walks either the source ids or the databases, schemas, tables and columns.
 * For each object Print follows the parents up to the root and has AppendPart quote or escape each
 * name on the way back down.
 */
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/QualifiedName.h"
#include "app/TerminalText.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFileError.h"

#include <cstdio>
#include <ostream>

const std::string_view kNamesHelp = R"(usage: rpadmin names FILE [--tables | --columns | --sources]

Prints the qualified names of the repository file FILE (- reads standard
input) one a line, for scripts and shell completion: every physical table and
column (what --old, --new and --uses take), or with --sources every logical
table source (what --source takes). Every name printed is taken back as it
is. A part is written plain where it may be (Sales.dbo.ORDERS), quoted where
it must be ("Sales Analysis"."Orders"."ORDERS"), and as U&"..." where it
holds a control character, which is then written \XXXX (four hex digits; a
backslash there is \\). The names of sources escape *, ? and \ with a
backslash, as a --source pattern reads them.

  --tables    the physical tables only (what replace table takes)
  --columns   the physical columns only (what replace column takes)
  --sources   the logical table sources instead

exit status: 0 done; 2 a usage error or a bad file.
)";

namespace {

// The C0 range, DEL and the C1 range. The highest value is 0x9F, so four hex digits are enough for
// every escape in AppendPart.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The code points of UTF-8 text (a name from a loaded file, valid UTF-8).
std::u32string CodePoints(const std::string& text) {
  std::u32string points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the shifted mask keeps its payload bits. For C3 A9 the
    // length is 2 and the mask 0x1F, so 3 shifted left by 6, joined with 0x29, gives 0xE9. Input
    // that is not valid UTF-8 would decode to wrong values without an error.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back(c);
    i += length;
  }
  return points;
}

// One part as the command line takes it back: plain where it holds no
// quote, dot or space, quoted with its quotes doubled where it does, and
// U&"..." with \XXXX escapes where it holds a control character. For a
// --source pattern (`pattern`), *, ? and \ are escaped with a backslash.
void AppendPart(std::string& out, const std::string& part, bool pattern) {
  const std::u32string points = CodePoints(part);
  // One control character puts the whole part into the U& form, so this must be known before the
  // body is built: a backslash has to be doubled there even outside a pattern.
  bool control = false;
  for (char32_t c : points)
    control = control || IsControl(c);
  std::string body;
  for (char32_t c : points) {
    if (control && IsControl(c)) {
      // A backslash, four digits and the terminator take 6 of the 8 bytes; a tab becomes \0009.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%04X", static_cast<unsigned>(c));
      body += escape;
      continue;
    }
    if (c == U'"')
      body += "\"\"";
    else if (c == U'\\' && (control || pattern))
      body += "\\\\";
    else if ((c == U'*' || c == U'?') && pattern)
      body += std::string("\\") + static_cast<char>(c);
    else
      AppendUtf8(body, c);
  }
  // The body already has its quotes doubled, so it only needs wrapping: `a"b` becomes `"a""b"`. A
  // plain name that starts with U& is quoted too, so that it is not taken for the start of an
  // escaped part.
  if (control)
    out += "U&\"" + body + "\"";
  else if (!part.empty() && part.find_first_of("\". \t") == std::string::npos &&
           !part.starts_with("U&") && !part.starts_with("u&"))
    out += body;
  else
    out += "\"" + body + "\"";
}

void Print(std::ostream& out, const ARpObject& object, bool pattern) {
  std::vector<const ARpObject*> chain;
  // The chain runs from the object to its root, so it is read backwards: ORDERS, dbo, Sales prints
  // as Sales.dbo.ORDERS.
  for (const ARpObject* o = &object; o; o = o->GetParent())
    chain.push_back(o);
  std::string text;
  for (size_t i = chain.size(); i-- > 0;) {
    AppendPart(text, chain[i]->GetName().ToUtf8(), pattern);
    if (i > 0)
      text += '.';
  }
  // No control character is left to escape; kept as the last guard of the
  // terminal.
  out << TerminalText(text) << "\n";
}

} // namespace

int RunNames(CommandContext& context) {
  CommandLine line(context.m_args, {}, {"--sources", "--tables", "--columns"});
  if (line.WantsHelp()) {
    context.m_out << kNamesHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const bool tablesOnly = line.Has("--tables");
  const bool columnsOnly = line.Has("--columns");
  // Each flag counts as 0 or 1, so a sum above 1 means that at least two were given. With none of
  // them, tables and columns are both printed.
  if (int(tablesOnly) + int(columnsOnly) + int(line.Has("--sources")) > 1)
    throw UsageError("give one of --tables, --columns and --sources");
  std::unique_ptr<ACRepository> repository = OpenForReading(file, context);
  if (!repository)
    return ExitCode::BadInput;
  if (line.Has("--sources")) {
    std::vector<VoidID> ids;
    repository->AppendIDsOfType(TypeCode::LogicalTableSource, ids);
    // Sources are printed as patterns, with wildcards escaped; the physical names below are not.
    for (VoidID id : ids)
      Print(context.m_out, *repository->GetGateway()->Find(id), true);
  } else {
    ObjectVector databases;
    repository->GetTopLevelObjects(ACRepository::PhysicalLayer, databases, false);
    for (const Ref<ARpObject>& d : databases) {
      Ref<ADatabase> db = d;
      for (const Ref<ASchema>& schema : db->GetSchemas())
        for (const Ref<ATable>& table : schema->GetTables()) {
          // Each table comes directly before its own columns when both are printed.
          if (!columnsOnly)
            Print(context.m_out, *table, false);
          if (!tablesOnly)
            for (const Ref<AColumn>& column : table->GetColumns())
              Print(context.m_out, *column, false);
        }
    }
  }
  LetGo(std::move(repository));
  return ExitCode::Ok;
}

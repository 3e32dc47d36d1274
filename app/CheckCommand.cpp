#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/TerminalText.h"

#include <cstdio>
#include <ostream>

const std::string_view kCheckHelp = R"(usage: rpadmin check FILE [--strict]

Loads the repository file FILE, checks everything in it (the JSON, the format
and version, kinds, unique names, every reference by name, every expression
and data type, the joins) and prints how many objects of each kind it holds.
An expression the expression grammar does not know is kept as written (its
references still checked) and listed as a warning with its place.

  --strict    refuse the file when it holds such an expression

exit status: 0 the file is valid (warnings included); 2 a usage error, or the
file is not valid, or under --strict holds an expression kept as written, with
a message naming the line, the column and the object's place in the file.
)";

namespace {

struct KindCount {
  uint32_t m_code;
  const char* m_label;
};

const KindCount kKinds[] = {
    {TypeCode::Database, "databases"},
    {TypeCode::Schema, "schemas"},
    {TypeCode::Table, "tables"},
    {TypeCode::AliasTable, "alias tables"},
    {TypeCode::ViewTable, "views"},
    {TypeCode::SelectTable, "select tables"},
    {TypeCode::Column, "columns"},
    {TypeCode::AliasColumn, "alias columns"},
    {TypeCode::DerivedColumn, "derived columns"},
    {TypeCode::PhysicalJoin, "joins"},
    {TypeCode::BusinessModel, "business models"},
    {TypeCode::LogicalTable, "logical tables"},
    {TypeCode::Attribute, "logical columns"},
    {TypeCode::AttributeDefn, "column definitions"},
    {TypeCode::LogicalTableSource, "logical table sources"},
};

} // namespace

int RunCheck(CommandContext& context) {
  CommandLine line(context.m_args, {}, {"--strict"});
  if (line.WantsHelp()) {
    context.m_out << kCheckHelp;
    return ExitCode::Ok;
  }
  if (line.Positional().size() != 1)
    throw UsageError(line.Positional().empty() ? "no FILE given" : "more than one FILE given");
  std::string_view path = line.Positional()[0];
  RepositoryFileWarnings warnings;
  auto repository = OpenRepository(path, context, {}, &warnings);
  if (!repository)
    return ExitCode::BadInput;
  if (line.Has("--strict") && !warnings.empty()) {
    for (const RepositoryFileWarning& w : warnings)
      context.m_err << "rpadmin: " << TerminalText(w.ToText()) << "\n";
    context.m_err << "rpadmin: " << TerminalText(path)
                  << ": refused under --strict: " << warnings.size()
                  << (warnings.size() == 1 ? " expression" : " expressions")
                  << " kept as written\n";
    LetGo(std::move(repository));
    return ExitCode::BadInput;
  }

  context.m_out << TerminalText(path) << ": valid repository file";
  if (!warnings.empty())
    context.m_out << ", " << warnings.size() << (warnings.size() == 1 ? " warning" : " warnings");
  context.m_out << "\n";
  for (const KindCount& kind : kKinds) {
    char row[64];
    std::snprintf(row, sizeof row, "  %-22s %9zu\n", kind.m_label,
                  repository->CountOfType(kind.m_code));
    context.m_out << row;
  }
  for (const RepositoryFileWarning& w : warnings)
    context.m_out << "warning: " << w.ToText() << "\n";
  LetGo(std::move(repository));
  return ExitCode::Ok;
}

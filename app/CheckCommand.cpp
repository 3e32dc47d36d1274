#include "app/Command.h"
#include "app/CommandLine.h"

#include <cstdio>
#include <ostream>

const std::string_view kCheckHelp = R"(usage: rpadmin check FILE

Loads the repository file FILE, checks everything in it (the JSON, the format
and version, kinds, unique names, every reference by name, every expression
and data type, the joins) and prints how many objects of each kind it holds.

exit status: 0 the file is valid; 2 a usage error, or the file is not valid,
with a message naming the line, the column and the object's place in the file.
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
  CommandLine line(context.m_args, {}, {});
  if (line.WantsHelp()) {
    context.m_out << kCheckHelp;
    return ExitCode::Ok;
  }
  if (line.Positional().size() != 1)
    throw UsageError(line.Positional().empty() ? "no FILE given" : "more than one FILE given");
  std::string_view path = line.Positional()[0];
  auto repository = OpenRepository(path, context);
  if (!repository)
    return ExitCode::BadInput;

  context.m_out << path << ": valid repository file\n";
  for (const KindCount& kind : kKinds) {
    char row[64];
    std::snprintf(row, sizeof row, "  %-22s %9zu\n", kind.m_label,
                  repository->CountOfType(kind.m_code));
    context.m_out << row;
  }
  LetGo(std::move(repository));
  return ExitCode::Ok;
}

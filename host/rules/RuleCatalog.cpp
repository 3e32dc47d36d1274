/*
 * Keeps the repository's rules in one constant table and hands them out: AllRules gives the whole
 * table as a span, FindRule one entry by its id. Both lead to the same static entries, never to
 * copies, so a RuleInfo pointer stays valid for the whole run of the program. Problem::SameAs and
 * Problem's equality compare such pointers, which works because an id has a single entry in the
 * table.
 */
#include "host/rules/RuleCatalog.h"

namespace {

using enum RuleSeverity;

// The order of the entries is part of the interface: ProblemListing::m_found counts in it, so
// SourceJoinsBroken is counted at index 0 and TableNoSource at index 7. Moving an entry moves its
// count and its place in reports.
constexpr RuleInfo kRules[] = {
    {Rule::SourceJoinsBroken, Error, "Source tables do not form one chain of joins",
     "The physical tables a logical table source reads (its join graph's and those its "
     "expressions reference) must be connected by the physical joins between them; "
     "otherwise a query of the source has no join path."},
    {Rule::MappingType, Error, "Mapping has no data type",
     "A column mapping must have a data type the derivation can tell: every column it reads "
     "has a known type, every function is known, and operators get operands that fit (a "
     "string where a number is needed does not)."},
    {Rule::FilterType, Error, "Filter is no valid condition",
     "A source's filter must be typed like a mapping and give a boolean."},
    {Rule::TableNotInSource, Error, "Expression reads a table the source does not list",
     "Every physical column a mapping or the filter references must belong to one of the "
     "source's tables."},
    {Rule::ColumnTypesConflict, Error, "Sources give a logical column types of different kinds",
     "The sources of a logical table must give each logical column types of one kind: a "
     "string in one source and a number in another make the column meaningless."},
    {Rule::ColumnTypesDisagree, Warning, "Sources disagree on a logical column's data type",
     "The sources of a logical table give a logical column types of the same kind that "
     "differ in length, precision or scale, so the column has no derived type."},
    {Rule::ColumnTypeStale, Warning, "Stored data type differs from the derived one",
     "A logical column's stored data type should be the one its mappings derive; it goes "
     "stale when a physical column or a mapping changed without the type being derived "
     "again."},
    {Rule::TableNoSource, Error, "Logical table has no source",
     "A logical table with no logical table source has no data."},
    {Rule::SourceNoMapping, Warning, "Source maps no column",
     "A logical table source without column mappings contributes nothing."},
    {Rule::ColumnNotMapped, Warning, "Logical column no source maps",
     "A logical column that no source of its table maps has no data and no derived type."},
    {Rule::ColumnMappedTwice, Warning, "Source maps a logical column twice",
     "Only a source's first mapping of a logical column counts; a second one is dead."},
    {Rule::KeptAsWritten, Warning, "Expression kept as written",
     "The expression grammar does not know a construct of this expression, so it is kept "
     "as written: its references are checked, its data type is not known."},
};

} // namespace

std::string_view SeverityName(RuleSeverity severity) {
  // Whatever is not Error reads as "warning", so a severity added to the enum needs a case of its
  // own.
  return severity == RuleSeverity::Error ? "error" : "warning";
}

std::span<const RuleInfo> AllRules() {
  return kRules;
}

const RuleInfo* FindRule(std::string_view id) {
  // Ids are compared exactly, case included. The loop variable must stay a reference, because the
  // address returned has to be that of the table's entry and not of a local copy.
  for (const RuleInfo& rule : kRules)
    if (rule.m_id == id)
      return &rule;
  return nullptr;
}

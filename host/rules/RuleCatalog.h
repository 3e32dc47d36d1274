#ifndef HOST_RULES_RULECATALOG_H
#define HOST_RULES_RULECATALOG_H

#include <span>
#include <string_view>

/// How bad a broken rule is: an error makes the model give wrong answers or
/// none; a warning is worth a look.
enum class RuleSeverity { Error, Warning };

/// "error" or "warning".
std::string_view SeverityName(RuleSeverity severity);

/// One repository rule: a stable id (kebab case, never reused), its
/// severity, a one-line title and a short help text (docs/rules.md says
/// more, with an example each).
struct RuleInfo {
  std::string_view m_id;
  RuleSeverity m_severity;
  std::string_view m_title;
  std::string_view m_help;
};

/// Every rule, in the order reports list them.
std::span<const RuleInfo> AllRules();
/// The rule with `id`; null when none.
const RuleInfo* FindRule(std::string_view id);

/// The rules by id, for the checks that make problems.
namespace Rule {
inline constexpr std::string_view SourceJoinsBroken = "source-joins-broken";
inline constexpr std::string_view MappingType = "mapping-type";
inline constexpr std::string_view FilterType = "filter-type";
inline constexpr std::string_view TableNotInSource = "table-not-in-source";
inline constexpr std::string_view ColumnTypesConflict = "column-types-conflict";
inline constexpr std::string_view ColumnTypesDisagree = "column-types-disagree";
inline constexpr std::string_view ColumnTypeStale = "column-type-stale";
inline constexpr std::string_view TableNoSource = "table-no-source";
inline constexpr std::string_view SourceNoMapping = "source-no-mapping";
inline constexpr std::string_view ColumnNotMapped = "column-not-mapped";
inline constexpr std::string_view ColumnMappedTwice = "column-mapped-twice";
inline constexpr std::string_view KeptAsWritten = "expression-kept-as-written";
} // namespace Rule

#endif

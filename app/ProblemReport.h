#ifndef APP_PROBLEMREPORT_H
#define APP_PROBLEMREPORT_H

// Problems of the repository rules as the reports show them: converted from
// the rules' own values, listed by rule as text, and as a SARIF 2.1.0 log.

#include "app/Report.h"
#include "host/rules/RepositoryRules.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ARpGateway;
class JsonBlock;

/// The problems as a report holds them, each with its object's line from
/// `lines` (0 when not there).
std::vector<ReportProblem> ToReportProblems(const Problems& problems, const ARpGateway& gateway,
                                            const std::map<VoidID, size_t>& lines = {});
/// The same, taking the messages over from `problems`.
std::vector<ReportProblem> ToReportProblems(Problems&& problems, const ARpGateway& gateway,
                                            const std::map<VoidID, size_t>& lines = {});

/// Fills the report's problems (new, fixed, kept) from `change`.
void SetProblems(Report& report, const ProblemChange& change, const ARpGateway& gateway);

/// The objects of `problems`, for LocateObjectLines.
std::set<VoidID> ObjectsOf(const Problems& problems);

/// How many of `problems` are errors and how many warnings.
struct ProblemCounts {
  size_t m_errors = 0;
  size_t m_warnings = 0;
};
ProblemCounts CountProblems(const std::vector<ReportProblem>& problems);

/// "1 error, 2 warnings", "no problems".
std::string CountText(const ProblemCounts& counts);

/// The members of one problem in a JSON object: rule, severity, object,
/// objectParts, line (null when not known) and message.
void ProblemMembers(JsonBlock& o, const ReportProblem& problem);
/// `key` as an array of problems.
void ProblemListMember(JsonBlock& o, std::string_view key,
                       const std::vector<ReportProblem>& problems);
/// The member `problems` of `o`: the problems the report's change added,
/// fixed and kept (new, fixed, kept), or null when they were not checked.
void ProblemsMember(JsonBlock& o, const Report& report);

/// The problems grouped by rule, in the rules' order: a heading line per
/// rule ("error column-types-conflict: TITLE") and an indented line per
/// problem ("FILE:LINE: OBJECT: MESSAGE"; the line left out when not
/// known), for a terminal. After a rule's last problem, the count `unlisted`
/// holds for its id ("  ... and 12 more of this rule").
std::string ProblemsByRuleText(const std::vector<ReportProblem>& problems, std::string_view file,
                               const std::map<std::string, size_t>& unlisted = {});

/// The problems found in one file.
struct SarifFile {
  std::string m_file;
  std::vector<ReportProblem> m_problems;
  /// Why the file could not be checked (not valid), with its line; empty
  /// when it was.
  std::string m_error;
  size_t m_errorLine = 0;
};

/// A SARIF 2.1.0 log of one run of the rules on `files`: every rule with its
/// help, every file as an artifact, and one result per problem with its
/// rule, level, message and place (the file and the object's line, and the
/// object's qualified name as its logical location). A file that could not
/// be checked makes the invocation unsuccessful, with a notification of why.
std::string ProblemsSarif(const std::vector<SarifFile>& files);

#endif

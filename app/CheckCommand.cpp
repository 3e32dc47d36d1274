/*
 * Loads repository files, runs the rules on them and prints the findings as text, JSON or SARIF.
 * RunCheck takes the files one after another; CheckOne loads each, runs the rules and gathers
 * everything in a CheckResult, which the printing functions only read. The loaded repository
 * belongs to RunCheck's loop and the result merely points to it, so printing has to come before
 * the repository is let go. Text and JSON are written file by file, while SARIF is collected and
 * written once at the end. The exit status is the worst of all the files.
 */
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/ProblemReport.h"
#include "app/TerminalText.h"
#include "host/model/ACRepository.h"
#include "host/rules/RepositoryRules.h"
#include "host/store/JsonWriter.h"
#include "host/store/ObjectLines.h"
#include "host/store/RepositoryFileError.h"
#include "platform/PhaseMarks.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>

const std::string_view kCheckHelp =
    R"(usage: rpadmin check FILE... [--strict] [--report FORMAT] [--fail-on SEVERITY]
                       [--no-rules]

Loads each repository file FILE (- reads standard input), checks everything
in it (the JSON, the format and version, kinds, unique names, every reference
by name, every expression and data type, the joins) and prints how many
objects of each kind it holds (with --quiet, only whether it is valid). An
expression the expression grammar does not know is kept as written (its
references still checked) and listed as a warning with its place.

Then it runs the repository rules (docs/rules.md) on every core: sources
whose tables do not join, mappings and filters without a valid data type,
logical columns whose sources disagree, stale data types, and more. The
problems are listed by rule, each with the object's qualified name and the
line of the file where the object begins: the first 20 of each rule, then how
many more there are (--verbose lists every one, as the JSON and SARIF reports
do).

  --strict            refuse the file when it holds such an expression
  --report FORMAT     text (default); json: {"command", "file", "valid",
                      "counts" (by kind), "warnings", "error" (null, or its
                      "message", "line", "column", "path" and "reason"),
                      "problems" (each "rule", "severity", "object",
                      "objectParts", "line", "message"), "problemCounts",
                      "exitStatus"}, a warning with the fields of an error,
                      several files an array of these, in order; or sarif:
                      the problems as one SARIF 2.1.0 log
  --fail-on SEVERITY  error: exit 1 when a rule finds an error; warning: when
                      it finds an error or a warning
  --no-rules          check the files alone, without the rules

exit status: 0 every file is valid (warnings and problems included, unless
--fail-on says otherwise); 1 under --fail-on, a problem of that severity or
worse; 2 a usage error, or a file is not valid, or under --strict holds an
expression kept as written, with a message naming the line, the column and
the object's place in the file.
)";

namespace {

// One row of the object counts: the type code to count, with its name in the text and its key in
// the JSON.
struct KindCount {
  uint32_t m_code;
  const char* m_label;
  const char* m_key; ///< in --report json
};

// Both outputs follow this order. The text pads labels to 22 characters; the longest, "logical
// table sources", has 21, so a longer one would push its number out of line.
const KindCount kKinds[] = {
    {TypeCode::Database, "databases", "databases"},
    {TypeCode::Schema, "schemas", "schemas"},
    {TypeCode::Table, "tables", "tables"},
    {TypeCode::AliasTable, "alias tables", "aliasTables"},
    {TypeCode::ViewTable, "views", "views"},
    {TypeCode::SelectTable, "select tables", "selectTables"},
    {TypeCode::Column, "columns", "columns"},
    {TypeCode::AliasColumn, "alias columns", "aliasColumns"},
    {TypeCode::DerivedColumn, "derived columns", "derivedColumns"},
    {TypeCode::PhysicalJoin, "joins", "joins"},
    {TypeCode::BusinessModel, "business models", "businessModels"},
    {TypeCode::LogicalTable, "logical tables", "logicalTables"},
    {TypeCode::Attribute, "logical columns", "logicalColumns"},
    {TypeCode::AttributeDefn, "column definitions", "columnDefinitions"},
    {TypeCode::LogicalTableSource, "logical table sources", "logicalTableSources"},
};

// A place in the file and what is wrong there, as JSON.
void WritePlace(JsonBlock& o, std::string_view message, size_t line, size_t column,
                std::string_view path, std::string_view reason) {
  // Adds its members to an object that the caller has opened and must end. Errors and warnings
  // both go through here, so their fields stay the same.
  o.Key("message").String(message);
  o.Key("line").Integer(static_cast<int64_t>(line));
  o.Key("column").Integer(static_cast<int64_t>(column));
  o.Key("path").String(path);
  o.Key("reason").String(reason);
}

// What CheckOne found in one file, enough to print it in any of the formats.
struct CheckResult {
  std::string m_file;
  // Not owned, and valid only while the caller's repository lives. It stays set for a file refused
  // under --strict, so m_status has to be asked as well.
  const ACRepository* m_repository = nullptr; ///< null: not valid
  RepositoryFileWarnings m_warnings;
  std::optional<RepositoryFileError> m_error;
  // Tells "no problems found" from "rules not run", as with --no-rules or a file that is not
  // valid.
  bool m_rulesRun = false;
  std::vector<ReportProblem> m_problems;    ///< those listed
  // Taken over all problems, so it can exceed the size of m_problems when the list was cut.
  ProblemCounts m_counts;                   ///< of every problem found
  std::map<std::string, size_t> m_unlisted; ///< by rule id, the problems not listed
  // BadInput for a file that is refused, Failed when --fail-on is met.
  int m_status = ExitCode::Ok;
};

// How many problems of a rule the text lists unless --verbose: a file with a
// fault repeated in every table would otherwise print a line for each (233,000
// on a generated 200 MB file, 78 MB of text) and spend more on them than on
// the check itself. JSON and SARIF list every one.
constexpr size_t kListedPerRule = 20;

enum class CheckFormat { Text, Json, Sarif };

// SARIF and unknown words are dealt with first, so ParseReportFormat sees only text, json or no
// value. Markdown and HTML, which other commands take, are refused here.
CheckFormat ParseCheckFormat(const std::optional<std::string_view>& value) {
  if (value && *value == "sarif")
    return CheckFormat::Sarif;
  if (value && *value != "text" && *value != "json")
    throw UsageError("--report takes text, json or sarif, not '" + std::string(*value) + "'");
  return ParseReportFormat(value) ? CheckFormat::Json : CheckFormat::Text;
}

// The severity --fail-on names: nothing when not given.
std::optional<RuleSeverity> ParseFailOn(const std::optional<std::string_view>& value) {
  if (!value)
    return std::nullopt;
  if (*value == "error")
    return RuleSeverity::Error;
  if (*value == "warning")
    return RuleSeverity::Warning;
  throw UsageError("--fail-on takes error or warning, not '" + std::string(*value) + "'");
}

// Builds the whole document in one string and writes it with a final newline, which Indented
// counts on.
void PrintJson(std::ostream& out, const CheckResult& r) {
  std::string text;
  JsonWriter w(text);
  JsonBlock top = JsonBlock::Object(w, 0);
  top.Key("command").String("check");
  top.Key("file").String(r.m_file);
  // Both tests are needed: a file refused under --strict has a repository but is not valid. A file
  // that fails only under --fail-on stays valid.
  top.Key("valid").Bool(r.m_repository && r.m_status != ExitCode::BadInput);
  // The object is written in any case, and is empty when the file could not be loaded.
  JsonBlock counts = JsonBlock::Object(top.Key("counts"), top.ChildDepth());
  if (r.m_repository)
    for (const KindCount& kind : kKinds)
      counts.Key(kind.m_key)
          .Integer(static_cast<int64_t>(r.m_repository->CountOfType(kind.m_code)));
  // The blocks share one writer, so an inner block must be ended before the outer one gets its
  // next key.
  counts.End();
  JsonBlock warnings = JsonBlock::Array(top.Key("warnings"), top.ChildDepth());
  for (const RepositoryFileWarning& x : r.m_warnings) {
    JsonBlock o = JsonBlock::Object(warnings.Item(), warnings.ChildDepth());
    WritePlace(o, x.ToText(), x.m_line, x.m_column, x.m_path, x.m_reason);
    o.End();
  }
  warnings.End();
  if (r.m_error) {
    JsonBlock o = JsonBlock::Object(top.Key("error"), top.ChildDepth());
    const RepositoryFileError& e = *r.m_error;
    WritePlace(o, e.what(), e.GetLine(), e.GetColumn(), e.GetPath(), e.GetReason());
    o.End();
  } else {
    top.Key("error").Null();
  }
  if (r.m_rulesRun) {
    ProblemListMember(top, "problems", r.m_problems);
    const ProblemCounts found = r.m_counts;
    JsonBlock c =
        JsonBlock::Object(top.Key("problemCounts"), top.ChildDepth(), JsonBlock::Layout::Inline);
    c.Key("errors").Integer(static_cast<int64_t>(found.m_errors));
    c.Key("warnings").Integer(static_cast<int64_t>(found.m_warnings));
    c.End();
  } else {
    // Null rather than an empty list, so a reader does not take unchecked for free of problems.
    top.Key("problems").Null();
    top.Key("problemCounts").Null();
  }
  top.Key("exitStatus").Integer(r.m_status);
  top.End();
  out << text << "\n";
}

// The document of one file as an item of the array of several: indented
// by two, a comma after all but the last.
std::string Indented(const std::string& document, bool more) {
  std::string out = "  ";
  // The last character, the document's newline, is left out so that the comma can go before it.
  // With more to come, "{\n  x\n}\n" becomes "  {\n    x\n  },\n". Writing the bound as i + 1
  // keeps an empty document from wrapping the size below zero.
  for (size_t i = 0; i + 1 < document.size(); ++i) {
    out += document[i];
    if (document[i] == '\n')
      out += "  ";
  }
  return out + (more ? ",\n" : "\n");
}

// The valid file's line, then (unless quiet) its counts and warnings.
void PrintText(std::ostream& out, const CheckResult& r, bool quiet) {
  // Needs a loaded repository, since the counts read it without a test; RunCheck calls this only
  // for valid files.
  out << TerminalText(r.m_file) << ": valid repository file";
  if (!r.m_warnings.empty())
    out << ", " << r.m_warnings.size() << (r.m_warnings.size() == 1 ? " warning" : " warnings");
  out << "\n";
  if (quiet)
    return;
  for (const KindCount& kind : kKinds) {
    char row[64];
    // The buffer has room to spare: two spaces, 22 for the label, one space, up to 20 digits for a
    // 64-bit count and the newline make 46 characters.
    std::snprintf(row, sizeof row, "  %-22s %9zu\n", kind.m_label,
                  r.m_repository->CountOfType(kind.m_code));
    out << row;
  }
  for (const RepositoryFileWarning& w : r.m_warnings)
    out << "warning: " << TerminalText(w.ToText()) << "\n";
  if (!r.m_rulesRun)
    return;
  // The totals count every problem; the list below them may be cut, with the remainder given by
  // rule.
  out << "Rules: " << CountText(r.m_counts) << "\n";
  out << ProblemsByRuleText(r.m_problems, r.m_file, r.m_unlisted);
}

} // namespace

namespace {

// Checks one file; what it found is in the result.
CheckResult CheckOne(const std::string& file, bool strict, bool rules, size_t listedPerRule,
                     std::optional<RuleSeverity> failOn, CommandContext& context,
                     std::unique_ptr<ACRepository>& repository) {
  // The repository is handed back through the parameter because the result points into it; the
  // caller has to keep it until the result is printed.
  CheckResult r;
  // The name for display. Loading and the line search go on using the argument as given.
  r.m_file = InputName(file);
  // Where the objects stand in the file is sought while it is loaded and
  // the rules run; standard input is not read again, its problems go
  // without lines.
  std::optional<ObjectLineFinder> finder;
  // Begun before the load so that the two can overlap. With --no-rules there are no problems to
  // place, so no finder is made.
  if (rules)
    finder.emplace(IsStandardStream(file) ? std::string() : file,
                   listedPerRule > 0 ? ObjectLineFinder::Ahead::ModelsOnly
                                     : ObjectLineFinder::Ahead::AllTables);
  try {
    repository = LoadForReading(file, &r.m_warnings);
    r.m_repository = repository.get();
  } catch (const RepositoryFileError& e) {
    // Goes to standard error in every format. For text it is the only word on a file that cannot
    // be loaded, as PrintText is not called for it.
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    r.m_error = e;
    r.m_status = ExitCode::BadInput;
  }
  if (repository && strict && !r.m_warnings.empty()) {
    for (const RepositoryFileWarning& w : r.m_warnings)
      context.m_err << "rpadmin: " << TerminalText(w.ToText()) << "\n";
    const std::string reason = "refused under --strict: " + std::to_string(r.m_warnings.size()) +
                               (r.m_warnings.size() == 1 ? " expression" : " expressions") +
                               " kept as written";
    context.m_err << "rpadmin: " << TerminalText(r.m_file) << ": " << reason << "\n";
    // The refusal concerns the file as a whole, so it has line and column 0 and no path; the
    // single expressions remain in m_warnings with their places.
    r.m_error.emplace(r.m_file, 0, 0, "", reason);
    r.m_status = ExitCode::BadInput;
  }
  // Leaves m_rulesRun false. Past this point the repository is loaded, the status is Ok and the
  // finder exists.
  if (!repository || r.m_status != ExitCode::Ok || !rules)
    return r;
  Problems problems;
  // Zero stands for no limit: every problem is then kept, worded and counted from the list itself.
  if (listedPerRule > 0) {
    // The first of each rule, in the order found, the rest counted; only
    // those get their messages, names and lines.
    ProblemListing listing = RunRulesListing(*repository, listedPerRule);
    PhaseMarks::Mark("check: rules run");
    const std::span<const RuleInfo> catalog = AllRules();
    for (size_t i = 0; i < catalog.size(); ++i) {
      // m_found runs parallel to the catalog, so the same index gives the rule and its number of
      // problems. With a limit of 20, a rule found 25 times adds 25 to the totals and 5 to
      // m_unlisted; one found exactly 20 times gets no entry there.
      const size_t found = listing.m_found[i];
      (catalog[i].m_severity == RuleSeverity::Error ? r.m_counts.m_errors
                                                    : r.m_counts.m_warnings) += found;
      if (found > listedPerRule)
        r.m_unlisted[std::string(catalog[i].m_id)] = found - listedPerRule;
    }
    problems = std::move(listing.m_problems);
    WordProblems(*repository, problems);
    PhaseMarks::Mark("check: listed problems worded");
  } else {
    // Nothing is left out here, so m_unlisted stays empty.
    problems = RunRules(*repository);
    PhaseMarks::Mark("check: rules run");
    for (const Problem& p : problems)
      ++(p.Severity() == RuleSeverity::Error ? r.m_counts.m_errors : r.m_counts.m_warnings);
  }
  // Must come before ToReportProblems, which takes the problems over by move.
  const std::map<VoidID, size_t> lines = finder->Find(*repository, ObjectsOf(problems));
  PhaseMarks::Mark("check: lines found");
  r.m_problems = ToReportProblems(std::move(problems), *repository->GetGateway(), lines);
  PhaseMarks::Mark("check: report's problems");
  r.m_rulesRun = true;
  const ProblemCounts counts = r.m_counts;
  // Uses the full counts, so problems beyond the listed ones matter too. With no errors and 3
  // warnings, --fail-on warning fails the file and --fail-on error does not.
  if (failOn &&
      (counts.m_errors > 0 || (*failOn == RuleSeverity::Warning && counts.m_warnings > 0))) {
    // The file still counts as valid and is printed in full; only the exit status changes.
    r.m_status = ExitCode::Failed;
    context.m_err << "rpadmin check: " << TerminalText(r.m_file) << ": the rules found "
                  << CountText(counts) << " (--fail-on " << SeverityName(*failOn) << ")\n";
  }
  return r;
}

} // namespace

// Wrong options and combinations are turned down before the first file is opened or anything but
// the help is printed.
int RunCheck(CommandContext& context) {
  CommandLine line(context.m_args, {"--report", "--fail-on"}, {"--strict", "--no-rules"});
  if (line.WantsHelp()) {
    context.m_out << kCheckHelp;
    return ExitCode::Ok;
  }
  const std::vector<std::string_view>& files = line.Positional();
  if (files.empty())
    throw UsageError("no FILE given");
  if (std::count_if(files.begin(), files.end(), IsStandardStream) > 1)
    throw UsageError("- is given more than once: standard input can be read once only");
  const CheckFormat format = ParseCheckFormat(line.Value("--report"));
  const bool json = format == CheckFormat::Json;
  const std::optional<RuleSeverity> failOn = ParseFailOn(line.Value("--fail-on"));
  const bool rules = !line.Has("--no-rules");
  // Otherwise the check would pass without having looked for what --fail-on asks about.
  if (failOn && !rules)
    throw UsageError("--fail-on and --no-rules cannot go together: no rule would run");
  std::vector<SarifFile> sarif;
  const bool quiet = CurrentOutputStyle().m_verbosity == Verbosity::Quiet;
  // Several files: a JSON array of the documents of one file, in order.
  const bool array = json && files.size() > 1;
  // Only several files make an array; a single file gives a bare object, so readers of the JSON
  // must expect both shapes.
  if (array)
    context.m_out << "[\n";
  int status = ExitCode::Ok;
  for (size_t i = 0; i < files.size(); ++i) {
    // Declared outside CheckOne so that it outlives the result's pointer to it until the output is
    // written.
    std::unique_ptr<ACRepository> repository;
    // Only text without --verbose is cut; JSON, SARIF and verbose text pass 0 to get every
    // problem.
    const size_t listedPerRule =
        format == CheckFormat::Text && CurrentOutputStyle().m_verbosity != Verbosity::Verbose
            ? kListedPerRule
            : 0;
    const CheckResult r = CheckOne(std::string(files[i]), line.Has("--strict"), rules,
                                   listedPerRule, failOn, context, repository);
    // The codes grow with severity: files ending in 0, 2 and 1 give 2, whatever their order. A bad
    // file does not keep the later ones from being checked.
    status = std::max(status, r.m_status);
    if (format == CheckFormat::Sarif) {
      // The problems are copied into the entry, which therefore does not depend on this file's
      // repository and can wait for the end of the loop.
      SarifFile file{r.m_file, r.m_problems, {}, 0};
      // A file that is not valid still gets its entry, with the error in place of problems.
      if (r.m_error) {
        file.m_error = r.m_error->what();
        file.m_errorLine = r.m_error->GetLine();
      }
      sarif.push_back(std::move(file));
    } else if (json && !array) {
      // One document: written as it is, without a copy (233 thousand
      // problems make one of 125 MB).
      PrintJson(context.m_out, r);
    } else if (json) {
      // Indenting needs the finished text, so each document of an array is first built apart.
      std::ostringstream document;
      PrintJson(document, r);
      context.m_out << Indented(document.str(), i + 1 < files.size());
    } else if (r.m_repository && r.m_status != ExitCode::BadInput) {
      // A refused file prints nothing here, its message being on standard error already.
      PrintText(context.m_out, r, quiet);
    }
    PhaseMarks::Mark("check: written");
    // Last use of the repository: from here on r.m_repository must not be followed.
    LetGo(std::move(repository));
  }
  if (array)
    context.m_out << "]\n";
  // One log for all files, so it can be written only after the last of them.
  if (format == CheckFormat::Sarif)
    context.m_out << ProblemsSarif(sarif);
  return status;
}

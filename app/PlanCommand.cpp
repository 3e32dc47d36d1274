/*
 * Makes a plan from name maps and writes it to a file or to standard output, with an optional JSON
 * report. RunPlan checks the options, reads the maps and routes, and tests the output path before
 * it opens the repository. MakePlan then does the matching; its result feeds the warnings on the
 * error stream, the plan text and the report. One status value decides the closing message, goes
 * into the report and is returned.
 */
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/PlanMaker.h"
#include "app/SaveTarget.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "host/model/ACRepository.h"
#include "host/store/JsonWriter.h"

#include <ostream>

const std::string_view kPlanHelp =
    R"(usage: rpadmin plan FILE --map OLD=NEW [--map ...] [--map-from PAIRS.tsv]
                    [--via OLD=SPARE] [-o PLAN.json] [--report FORMAT]

Writes a plan (docs/plan.md) for rpadmin apply: one table step for each
physical table of FILE that a map gives a partner, one column step for each
such column. A column map between two tables that are mapped to each other
becomes a column pair of that table step; other columns are left to the
wizard's own pairing.

  --map OLD=NEW       OLD and NEW are qualified names of two tables
                      (database.schema.table) or two columns; * in OLD stands
                      for any run of characters within one part, and each *
                      of NEW for the text the same * of OLD matched:
                        'Sales.dbo.*=Sales.dw.*'        a schema moves
                        'Sales.dbo.T_*=Sales.dbo.*'     a prefix goes
                      repeatable
  --map-from FILE     maps from FILE, one a line: OLD and NEW separated by a
                      tab or by =; blank lines and lines starting with # are
                      skipped
  --via OLD=SPARE     route the map of OLD through SPARE, a table or column
                      no source uses: OLD's sources move to SPARE first and
                      on to NEW last (for maps that form a cycle, A=B and B=A)
  -o, --output FILE   write the plan to FILE (whole or not at all); without
                      it the plan goes to standard output
  --report FORMAT     text (default) or json: what the maps gave (needs -o)

What a map matched that gets no step (its partner does not exist, or no
source uses it) is listed on standard error, and in the JSON report.
A table step whose sources use old columns that get no partner by name (apply
would refuse it) is written with a warning naming them and suggesting the
--map OLD.COL=NEW.COL that would pair each.

Steps are ordered so that each map moves the sources that use its old object
in FILE as it is: with A=B and B=C, B's sources move to C before A's move to
B. Maps that form a cycle (A=B and B=A) are refused with the objects named,
unless --via routes one of them through a spare.

exit status: 0 the plan was written; 1 a map's OLD names or matches nothing,
the maps form a cycle, no map gave a step, or the plan could not be written;
2 a usage error or a bad input file.
)";

namespace {

// Builds the report as one string. The caller passes the final status, so this can run only after
// the plan has been written or has failed to be written.
std::string PlanJson(const std::string& file, const std::string& output, const MadePlan& made,
                     int status) {
  std::string out;
  JsonWriter json(out);
  // Each nested block is ended before its parent gets the next key or item, because all of them
  // write through the same `json` in sequence. A new member must keep to this nesting.
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("command").String("plan");
  top.Key("file").String(file);
  top.Key("plan").String(output);
  {
    JsonBlock steps = JsonBlock::Array(top.Key("steps"), top.ChildDepth());
    for (const PlanStep& step : made.m_plan.m_steps) {
      JsonBlock o = JsonBlock::Object(steps.Item(), steps.ChildDepth(), JsonBlock::Layout::Inline);
      o.Key("replace").String(step.m_request.m_mode == TableMode ? "table" : "column");
      o.Key("old").String(step.m_request.m_old.m_text);
      o.Key("new").String(step.m_request.m_new.m_text);
      o.End();
    }
    steps.End();
  }
  {
    JsonBlock list = JsonBlock::Array(top.Key("unmatched"), top.ChildDepth());
    for (const Unmatched& u : made.m_unmatched) {
      JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
      NameMembers(o, "old", u.m_old);
      o.Key("partner").String(u.m_new);
      o.Key("reason").String(u.m_reason);
      o.Key("map").String(u.m_map);
      o.End();
    }
    list.End();
  }
  {
    // Holds the same columns and suggested maps that RunPlan prints as warnings, so that a script
    // need not parse the error stream.
    JsonBlock list = JsonBlock::Array(top.Key("unpairedColumns"), top.ChildDepth());
    for (const UnpairedColumns& u : made.m_unpaired) {
      JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
      o.Key("step").String(u.m_step);
      JsonBlock columns =
          JsonBlock::Array(o.Key("columns"), o.ChildDepth(), JsonBlock::Layout::Inline);
      for (const std::string& column : u.m_columns)
        columns.Item().String(column);
      columns.End();
      JsonBlock maps = JsonBlock::Array(o.Key("suggestedMaps"), o.ChildDepth());
      for (const std::string& suggestion : u.m_suggestions)
        maps.Item().String(suggestion);
      maps.End();
      o.End();
    }
    list.End();
  }
  top.Key("exitStatus").Integer(status);
  top.End();
  out += '\n';
  return out;
}

} // namespace

int RunPlan(CommandContext& context) {
  CommandLine line(context.m_args, {"--map", "--map-from", "--via", "-o", "--output", "--report"},
                   {});
  // Help is answered before the file name and the options are checked, so it works without any of
  // them.
  if (line.WantsHelp()) {
    context.m_out << kPlanHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const auto shortOutput = line.Value("-o");
  const auto longOutput = line.Value("--output");
  // The two spellings are read as separate options, so giving both has to be refused here;
  // otherwise the short one would win unnoticed.
  if (shortOutput && longOutput)
    throw UsageError("-o and --output given both");
  std::optional<std::string> output;
  if (shortOutput || longOutput)
    output = std::string(shortOutput ? *shortOutput : *longOutput);
  // An output that names the standard stream is treated as no output at all, so everything below
  // needs to test only `output`. This must come before the JSON check, which then refuses `-o -`
  // as well.
  if (output && IsStandardStream(*output))
    output.reset();
  const bool json = ParseReportFormat(line.Value("--report"));
  // From here on `json` implies that `output` is set, which the dereference at the end depends on.
  if (json && !output)
    throw UsageError("--report json needs -o PLAN.json: the plan and the report would both go "
                     "to standard output");
  // Maps from the command line come first, followed by those of the map file, each in the order
  // given.
  std::vector<NameMap> maps;
  for (std::string_view map : line.Values("--map"))
    maps.push_back(ParseNameMap(map, "--map"));
  if (const auto from = line.Value("--map-from"))
    for (NameMap& map : ReadNameMaps(std::string(*from)))
      maps.push_back(std::move(map));
  // Tested after both places were read, so a map file without a single map is refused like a
  // missing option.
  if (maps.empty())
    throw UsageError("no --map OLD=NEW and no --map-from FILE given");
  // Routes have the same OLD=SPARE shape as maps and share their parser; the second argument names
  // the option they came from.
  std::vector<NameMap> via;
  for (std::string_view route : line.Values("--via"))
    via.push_back(ParseNameMap(route, "--via"));
  // All of this happens before the repository is opened, so a bad output path is reported without
  // the work of loading and planning.
  if (output) {
    if (const std::string refusal = NotARegularOutput(*output); !refusal.empty())
      throw InputError(refusal);
    // The plan is no repository: written over FILE or the map list, it
    // would destroy it. (The first input is the one an output may replace.)
    std::vector<NamedFile> inputs{{"", ""}, {"the repository file", file}};
    // A map list read from standard input has no path that could clash with the output.
    if (const auto from = line.Value("--map-from"); from && !IsStandardStream(*from))
      inputs.push_back({"--map-from", std::string(*from)});
    if (const std::string refusal = SharedFileRefusal(inputs, {{"-o", *output}}); !refusal.empty())
      throw InputError(refusal);
  }

  std::unique_ptr<ACRepository> repository = OpenForReading(file, context);
  if (!repository)
    return ExitCode::BadInput;
  const std::string prefix = "rpadmin plan: ";
  MadePlan made;
  // `made` is declared outside the block because the messages, the plan and the report all read it
  // later. On a planning error the function returns at once, so no report is printed in that case,
  // even with --report json.
  try {
    made = MakePlan(*repository, maps, via);
  } catch (const PlanMakingError& e) {
    context.m_err << prefix << TerminalText(e.what()) << "; no plan written\n";
    LetGo(std::move(repository));
    return ExitCode::Failed;
  }
  // `made` is still used after the repository is handed over, so what is read from it below must
  // not point into the repository.
  LetGo(std::move(repository));
  // The new name is added only when the reason starts with "its partner". The test is on the
  // wording, so a change to the reason texts changes this output too.
  for (const Unmatched& u : made.m_unmatched)
    context.m_err << prefix << "no step for " << TerminalText(u.m_old.m_text) << " ("
                  << TerminalText(u.m_map) << "): " << TerminalText(u.m_reason)
                  << (u.m_reason.starts_with("its partner") ? " (" + TerminalText(u.m_new) + ")"
                                                            : "")
                  << "\n";
  // The plan is written all the same: the warning says what apply would
  // refuse and the maps that would pair the columns.
  for (const UnpairedColumns& u : made.m_unpaired) {
    // The number of columns picks the singular or plural wording here and in the rest of the
    // sentence.
    context.m_err << prefix << "warning: step " << TerminalText(u.m_step) << ": the old "
                  << (u.m_columns.size() == 1 ? "column " : "columns ");
    // Joins the names as a sentence would: two columns give "A and B", three give "A, B and C".
    for (size_t i = 0; i < u.m_columns.size(); ++i)
      context.m_err << (i == 0                        ? ""
                        : i + 1 == u.m_columns.size() ? " and "
                                                      : ", ")
                    << TerminalText(u.m_columns[i]);
    context.m_err << (u.m_columns.size() == 1 ? " has" : " have")
                  << " no partner by name, and apply would refuse the step; pair "
                  << (u.m_columns.size() == 1 ? "it" : "them") << " with\n";
    for (const std::string& suggestion : u.m_suggestions)
      context.m_err << "  " << TerminalText(suggestion) << "\n";
  }
  int status = ExitCode::Ok;
  // The order matters: an empty plan is caught before anything is written, so an existing output
  // file is left as it was. Warnings about unmatched or unpaired names do not change the status.
  if (made.m_plan.m_steps.empty()) {
    context.m_err << prefix << "no map gave a step; no plan written\n";
    status = ExitCode::Failed;
  } else if (!output) {
    // Without an output file, standard output carries the plan alone; the messages above went to
    // the error stream.
    context.m_out << WritePlan(made.m_plan);
  } else if (!WriteTextFile(*output, WritePlan(made.m_plan), context)) {
    status = ExitCode::Failed;
  }
  // The summary needs a written file, since without one it would end up inside the plan. It is
  // left out for JSON, where it would break the report.
  if (output && !json && status == ExitCode::Ok)
    context.m_out << "Wrote " << TerminalText(*output) << ": " << made.m_plan.m_steps.size()
                  << (made.m_plan.m_steps.size() == 1 ? " step" : " steps")
                  << (made.m_unmatched.empty()
                          ? std::string()
                          : "; " + std::to_string(made.m_unmatched.size()) + " without a step")
                  << "\n";
  // Printed also when no map gave a step or the write failed; "exitStatus" then tells the reader
  // so.
  if (json)
    context.m_out << PlanJson(file, *output, made, status);
  return status;
}

/*
 * Turns the arguments of the replace command into a ReplaceRequest (mode, names, sources, pairs)
 * and a JobOptions (file, saving, reporting), then hands both to RunEditingCommand. The request
 * reaches the job through a RequestDriver, and a callback adds the typed names to the report and
 * writes the recorded script. The argument checks in RunReplace come before that call, so a bad
 * argument ends the command by an exception before the job starts. Mistakes on the command line
 * are thrown as UsageError, mistakes in a list file or an unfit output path as InputError.
 */
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/NameList.h"
#include "app/QualifiedName.h"
#include "app/SaveTarget.h"
#include "app/ScriptFile.h"
#include "app/Suggest.h"
#include "app/WizardCommands.h"
#include "app/WizardDrivers.h"

// The options named here must agree with the two lists given to CommandLine in RunReplace: an
// option added to one place needs adding to the other. The raw string starts right after its
// opening parenthesis, so the output has no blank first line.
const std::string_view kReplaceHelp =
    R"(usage: rpadmin replace column FILE --old NAME --new NAME [options]
       rpadmin replace table  FILE --old NAME --new NAME [--pair OLD=NEW]... [options]

Runs the replace wizard on the repository file FILE: re-points the logical
table sources that read the physical column (or table) --old at the column
(or table) --new, rewriting their mappings, filters and join graphs, and
derives the data types of their logical columns again. The wizard decides
as it does for a desktop user; when it refuses, the command says what cannot
be done and why, and saves nothing.

  --old NAME          the physical column or table to replace
  --new NAME          its replacement, of the same kind
  --pair OLD=NEW      table mode: pair the old table's column OLD with the new
                      table's column NEW (plain column names), instead of the
                      proposed partner; repeatable
  --source NAME       a logical table source to rewrite (repeatable); without
                      it, every source that can take the replacement. NAME may
                      be a pattern, "Sales Analysis"."Orders".*: * and ? match
                      within one part; it chooses among the sources that
                      contain the object (one at least)
  --sources-from FILE the sources to rewrite, one NAME or pattern a line (blank
                      lines and lines starting with # are skipped; - reads
                      standard input)
  --hide-unusable     hide the sources that cannot take the replacement (the
                      application option), so that they are not offered
  --dry-run           run and report, save nothing
  -o, --output FILE   write the result to FILE instead of over the input (-o -:
                      to standard output, the report then to standard error)
  --report FORMAT     text (default), json, markdown or html; see
                      docs/report.md
  --report-file PATH  write the report in its FORMAT to PATH (whole or not at
                      all); standard output gets the text report
  --diff              print the change as a unified diff of the file before
                      and after (before the text report; with --dry-run, what
                      would be saved), coloured as --color says
  --diff-file PATH    write that diff to PATH (empty when nothing applied), so
                      that one run gives both the diff and a JSON report
  --allow-new-problems  save a change that adds problems (docs/rules.md)
                      all the same; without it, a change that adds an error
                      is held back: nothing saved, exit status 1
  --fail-on SEVERITY  warning: hold back a change that adds a warning too
                      (error, the default: only one that adds an error)
  --require-complete  hold back a run that leaves a source on the old object
  --backup            keep the previous file as FILE.bak when saving over it
  --force             save over a file that is read-only (keeping its mode)
  --record SCRIPT     write the user actions of the run to SCRIPT, a script
                      that rpadmin wizard FILE --script SCRIPT replays

FILE - reads the repository from standard input (with -o or --dry-run).
Names are qualified names, quoted ("Sales"."dbo"."ORDERS") or plain
(Sales.dbo.ORDERS) where no part needs quoting; a source is named by its
business model, logical table and own name.

The file is saved only when the replacement was applied without a reported
failure: written beside it, synced and renamed over it. While the command
works on the file it holds a lock on it; another rpadmin writing the same file
waits up to 5 seconds (RPADMIN_LOCK_WAIT) and then gives up.

exit status: 0 applied (with --dry-run: would be); 1 the wizard refused, a failure
was reported, the change was held back (it adds a problem, or leaves a source
on the old object under --require-complete), or the file could not be saved
or locked (nothing is saved); 2 a usage error or a bad input file.
)";

namespace {

// Keeps the typed text beside the parsed name, because RunReplace copies that text into the
// report, which shows it when it holds no object name of its own.
GivenName Given(std::string_view text, std::string_view option) {
  return {std::string(text), ParseQualifiedName(text, option)};
}

// A --source: a pattern when it holds wildcards, else one name.
SourceSelector Selector(std::string_view text) {
  // Plain names go through the pattern parser too, so that escapes are read by the same rules in
  // both cases.
  NamePattern pattern = NamePattern::Parse(text);
  // The selector carries either a pattern or name parts, not both: "Sales"."Orders".* leaves the
  // parts empty and sets the pattern, while a name without wildcards fills the parts and leaves
  // the pattern unset.
  if (pattern.HasWildcards())
    return {{std::string(text), {}}, std::move(pattern)};
  // One name, its escapes (\* \? \\, as rpadmin names --sources writes
  // them) undone.
  return {{std::string(text), pattern.LiteralParts()}, std::nullopt};
}

} // namespace

int RunReplace(CommandContext& context) {
  // The first list holds the options that take a value, the second the plain switches. Options not
  // read in this function still have to be listed, since the same line is passed on to
  // ReadSaveOptions and ReadRunOptions.
  CommandLine line(context.m_args,
                   {"--old", "--new", "--pair", "--source", "--sources-from", "-o", "--output",
                    "--report", "--record", "--fail-on", "--report-file", "--diff-file"},
                   {"--hide-unusable", "--dry-run", "--backup", "--force", "--diff",
                    "--allow-new-problems", "--require-complete"});
  // Help is answered before the positional arguments are checked, so it works without a mode or a
  // FILE.
  if (line.WantsHelp()) {
    context.m_out << kReplaceHelp;
    return ExitCode::Ok;
  }
  // The first positional argument is the mode and the second is FILE; the checks below make sure
  // there are exactly two before either is used further.
  const auto& positional = line.Positional();
  if (positional.empty())
    throw UsageError("say what to replace: column or table");
  // The mode is checked before the count, so a command that gives only a file name is told about
  // the missing mode, not about a missing FILE.
  if (positional[0] != "column" && positional[0] != "table") {
    const std::string modes[] = {"column", "table"};
    const std::string hint = DidYouMean(SuggestNames(positional[0], modes));
    throw UsageError("replace takes column or table, not '" + std::string(positional[0]) + "'" +
                     (hint.empty() ? "" : "; " + hint));
  }
  if (positional.size() < 2)
    throw UsageError("no FILE given");
  if (positional.size() > 2)
    throw UsageError("more than one FILE given");

  ReplaceRequest request;
  // Anything other than "table" can only be "column" here, because the check above has thrown for
  // other words.
  request.m_mode = positional[0] == "table" ? TableMode : ColumnMode;
  const auto oldName = line.Value("--old");
  const auto newName = line.Value("--new");
  if (!oldName)
    throw UsageError("--old NAME is missing");
  if (!newName)
    throw UsageError("--new NAME is missing");
  request.m_old = Given(*oldName, "--old");
  request.m_new = Given(*newName, "--new");
  // Selectors from --source come first and those from --sources-from are appended, so both options
  // can be used in one run.
  for (std::string_view source : line.Values("--source"))
    request.m_sources.push_back(Selector(source));
  if (const auto list = line.Value("--sources-from")) {
    const std::string path(*list);
    const std::vector<ListedName> names = ReadNameList(path);
    // An empty list must not fall back to every source.
    if (names.empty())
      throw InputError(path + ": names no source");
    for (const ListedName& name : names) {
      try {
        request.m_sources.push_back(Selector(name.m_text));
        // Only selectors from a list get a place; back() is the one pushed just above.
        request.m_sources.back().m_place = path + ":" + std::to_string(name.m_line);
      } catch (const UsageError& e) {
        throw InputError(path + ":" + std::to_string(name.m_line) + ": " + e.what());
      }
    }
  }
  for (std::string_view pair : line.Values("--pair")) {
    // Tested inside the loop, so column mode is refused only when a --pair was really given.
    if (request.m_mode != TableMode)
      throw UsageError("--pair is for replace table only");
    // The split is at the first equals sign: A=B=C pairs A with B=C. An empty side is refused, as
    // in "=B" (eq is 0) or "A=" (eq + 1 equals the size, 2).
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size())
      throw UsageError("--pair takes OLD=NEW, two column names, not '" + std::string(pair) + "'");
    request.m_pairs.emplace_back(CString::FromUtf8(pair.substr(0, eq)),
                                 CString::FromUtf8(pair.substr(eq + 1)));
  }

  // The file and the save options must be filled in before RefuseSharedFiles below, which takes
  // these options along with the files named only in this function.
  JobOptions options;
  options.m_command = "replace";
  options.m_file = std::string(positional[1]);
  ReadSaveOptions(line, options);
  ReadRunOptions(line, options);
  const auto record = line.Value("--record");
  // Like -o, a special file is refused before any work, not replaced.
  if (record)
    if (const std::string refusal = NotARegularOutput(std::string(*record)); !refusal.empty())
      throw InputError(refusal);
  // Nor may the script be written over the repository file or another file
  // of the command: the save would then replace it, or it the repository.
  {
    std::vector<NamedFile> inputs, outputs;
    if (const auto list = line.Value("--sources-from"))
      inputs.push_back({"--sources-from", std::string(*list)});
    if (record)
      outputs.push_back({"--record", std::string(*record)});
    RefuseSharedFiles(options, std::move(inputs), std::move(outputs));
  }
  // Must outlive the RunEditingCommand call: the driver gets a pointer to it and the callback
  // reads it to write the script. Without --record the driver gets null instead.
  std::vector<ScriptAction> actions;
  // The script is written before the file is saved: a script that cannot be
  // written leaves the file as it was.
  return RunEditingCommand(
      context, options, RequestDriver(request, record ? &actions : nullptr), [&](EditingJob& job) {
        // The typed names are set from the callback because the report belongs to the job, which
        // exists only once RunEditingCommand runs.
        job.GetReport().m_replaceGiven = request.m_old.m_text;
        job.GetReport().m_replaceWithGiven = request.m_new.m_text;
        // Without --record this is true at once; otherwise the result of writing the script
        // decides.
        return !record || WriteTextFile(std::string(*record), WriteScript(actions), context);
      });
}

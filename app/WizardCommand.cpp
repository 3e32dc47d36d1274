/*
 * Turns the arguments of the wizard command into job options and a parsed list of actions, then
 * passes both to RunEditingCommand, whose result becomes the exit status. The order matters: help
 * is answered first, then the arguments are checked, and the script is read and parsed last, so a
 * script that cannot be used ends the command before the editing job starts. Problems with the
 * script are reported on the error stream and give BadInput, while a missing script option leaves
 * as a UsageError for the caller to handle.
 */
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/SaveTarget.h"
#include "app/ScriptFile.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "app/WizardDrivers.h"
#include "host/store/RepositoryFile.h"

#include <ostream>

// Printed exactly as it stands, line breaks included. An option added to or taken from the lists
// in RunWizard has to be changed here by hand as well.
const std::string_view kWizardHelp =
    R"(usage: rpadmin wizard FILE --script ACTIONS.json [--dry-run] [-o FILE] [--report FORMAT]

Runs the replace wizard on the repository file FILE and performs the user
actions of ACTIONS.json on its pages, in order: select items in trees and
lists, check sources, click buttons, press Next, Back, Finish or Cancel. The
vocabulary is described in docs/script.md. FILE - reads the repository from
standard input (with -o or --dry-run). When the script presses Finish the
replacement is applied and the file saved, as rpadmin replace does.

  --script FILE       the actions (JSON; - reads standard input)
  --hide-unusable     hide the sources that cannot take the replacement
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

exit status: 0 applied (with --dry-run: would be); 1 an action could not be
done, the wizard refused, the script ended before Finish, a failure was reported,
the change was held back (it adds a problem, or leaves a source on the old
object under --require-complete), or the file could not be saved or locked
(nothing is saved); 2 a usage error, a bad script or a bad input file.
)";

int RunWizard(CommandContext& context) {
  // The first list holds the options that take a value, the second the plain switches.
  CommandLine line(
      context.m_args,
      {"--script", "-o", "--output", "--report", "--fail-on", "--report-file", "--diff-file"},
      {"--hide-unusable", "--dry-run", "--backup", "--force", "--diff", "--allow-new-problems",
       "--require-complete"});
  // Answered before the script option is demanded, so asking for help needs no other argument.
  if (line.WantsHelp()) {
    context.m_out << kWizardHelp;
    return ExitCode::Ok;
  }
  const std::string file = line.OneFile();
  const auto scriptPath = line.Value("--script");
  if (!scriptPath)
    throw UsageError("--script ACTIONS.json is missing");
  // FILE and the script may both be given as -, but standard input can be read just once, so the
  // two are checked together before either is opened.
  CheckOneStandardInput({{"FILE", file}, {"--script", *scriptPath}});

  JobOptions options;
  options.m_command = "wizard";
  options.m_file = file;
  ReadSaveOptions(line, options);
  ReadRunOptions(line, options);
  // The script path is handed over with the options, which by now hold the paths the run will
  // write, so a clash is found before anything is read.
  RefuseSharedFiles(options, {{"--script", std::string(*scriptPath)}}, {});

  // A FIFO, device or directory is refused at once, not waited on or read
  // as nothing.
  std::string text;
  try {
    text = ReadInputText(std::string(*scriptPath));
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin wizard: cannot open the script " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  // Parsed in full before the job begins: a mistake in the last action is reported without the
  // first one having been performed.
  std::vector<ScriptAction> script;
  try {
    script = ReadScript(text, InputName(*scriptPath));
  } catch (const ScriptFileError& e) {
    context.m_err << "rpadmin wizard: " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  // The actions are moved into the driver factory, so `script` must not be used after this call.
  return RunEditingCommand(context, options, ScriptDriver(std::move(script)));
}

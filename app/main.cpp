// rpadmin: the host application. Opens repository files and runs commands
// on them; see `rpadmin --help`.

#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/Suggest.h"
#include "app/TerminalText.h"
#include "host/frame/AppSingleton.h"
#include "host/model/ErrorMessage.h"
#include "host/store/HeapSteps.h"
#include "platform/PhaseMarks.h"
#include "platform/Profile.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace {

// The first line is a heading for the usage text. PrintManPage cuts it off at the first line
// break, so the heading must stay on one line of its own.
constexpr std::string_view kExitStatus =
    "exit status (the same for every command; docs/exit-codes.md):\n"
    "  0  done\n"
    "  1  the work could not be done: the wizard refused, an OBJECT or NAME names\n"
    "     nothing in the file, a failure was reported, or the file could not be\n"
    "     locked or saved; nothing was saved\n"
    "  2  a usage error, or an input file that cannot be read or is not valid\n";

// main answers help itself, ahead of the command table, so its help text is kept here and not with
// the commands.
constexpr std::string_view kHelpHelp = R"(usage: rpadmin help [COMMAND]

Prints the list of commands, or the help of COMMAND (the same text as
rpadmin COMMAND --help). rpadmin help help prints this text.

exit status: 0 done; 2 COMMAND is no command of rpadmin.
)";

void PrintUsage(std::ostream& out) {
  // PrintManPage builds its synopsis from the lines up to the first blank one, so the usage lines
  // must stay first, with an indent as wide as "usage: ".
  out << "usage: rpadmin COMMAND [ARGS...]\n"
         "       rpadmin COMMAND --help\n"
         "       rpadmin help [COMMAND]\n"
         "       rpadmin --version\n\n"
         "Edits the metadata repository files of an analytical query server.\n\n"
         "commands:\n";
  for (const Command& c : GetCommands()) {
    std::string name(c.m_name);
    // Brings each name to exactly ten characters: "check" gets five blanks. A longer name would
    // lose its end, so it would need a wider column here.
    name.resize(10, ' ');
    out << "  " << name << c.m_summary << "\n";
  }
  out << "\n" << kCommonOptions << "\n" << kExitStatus;
}

const Command* FindCommand(std::string_view name) {
  // The name must match in full; abbreviations are not accepted, and null means no such command.
  for (const Command& c : GetCommands())
    if (c.m_name == name)
      return &c;
  return nullptr;
}

// "unknown command 'chek'; did you mean check?"
std::string UnknownCommand(std::string_view name) {
  std::vector<std::string> names;
  std::string text;
  if (name.starts_with('-')) {
    // An option of the program itself, not a command.
    names = {"--help", "--version"};
    text = "unknown option " + TerminalText(name);
  } else {
    for (const Command& c : GetCommands())
      names.emplace_back(c.m_name);
    text = "unknown command '" + TerminalText(name) + "'";
  }
  // Without a close match the hint is empty, and the semicolon is left out with it.
  const std::string hint = DidYouMean(SuggestNames(name, names));
  return hint.empty() ? text : text + "; " + hint;
}

// Text for a roff line: backslashes escaped, and a line that starts with a
// dot or an apostrophe kept from being read as a request.
std::string Roff(std::string_view line) {
  std::string out;
  // The \& prints nothing but takes the first place in the line, so ".nf" in a help text is shown
  // and not obeyed.
  if (!line.empty() && (line[0] == '.' || line[0] == '\''))
    out += "\\&";
  // A backslash becomes \e, which prints one, and a hyphen becomes \-, a real minus sign, so
  // "--pair" is written as "\-\-pair".
  for (char c : line) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

// The width a manual page's preformatted line may have: 80 columns, less
// the indent the block is set at.
constexpr size_t kManIndent = 2;
// Gives 78 columns for the text.
constexpr size_t kManWidth = 80 - kManIndent;

// A preformatted block, set at kManIndent so that the help texts' lines
// fit 80 columns; a longer line is broken at a space, going on under its
// start indented by four more.
void RoffBlock(std::ostream& out, std::string_view text) {
  // Sets the indent and turns line filling off; the requests at the end of the function undo both,
  // so a block must not be left halfway.
  out << ".in " << kManIndent << "n\n.nf\n";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A line that starts with four blanks goes on at column eight. For a blank line the search
    // finds nothing, and min keeps the value within the line.
    const size_t indent = std::min(line.find_first_not_of(' '), line.size()) + 4;
    bool first = true;
    // Lengths are counted in the text before Roff adds its escapes, since those take no room on
    // the page. The first piece may have 78 characters; with an indent of eight, the following
    // ones have 70.
    while (line.size() > kManWidth - (first ? 0 : indent)) {
      const size_t room = kManWidth - (first ? 0 : indent);
      // Finds the last blank at or before room, so the piece in front of it is at most room
      // characters long.
      const size_t cut = line.rfind(' ', room);
      // With no blank but those of the leading indent there is nowhere to break, and the line is
      // printed longer than the width.
      if (cut == std::string_view::npos || cut <= line.find_first_not_of(' '))
        break;
      out << (first ? "" : std::string(indent, ' ')) << Roff(line.substr(0, cut)) << "\n";
      // The blanks at the break are dropped, because the next piece gets its own indent.
      line = line.substr(line.find_first_not_of(' ', cut));
      first = false;
    }
    out << (first ? "" : std::string(indent, ' ')) << Roff(line) << "\n";
    // A line break at the end of the text leaves nothing behind it, so it does not produce an
    // extra blank line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  out << ".fi\n.in\n";
}

// The manual page, made of the help texts (built with the program).
void PrintManPage(std::ostream& out) {
  // RPADMIN_VERSION has to be a string literal, as it is joined with its neighbours at compile
  // time.
  out << ".TH RPADMIN 1 \"\" \"rpadmin " RPADMIN_VERSION "\" \"User Commands\"\n"
      << ".SH NAME\nrpadmin \\- edit the metadata repository files of an analytical query "
         "server\n"
      << ".SH SYNOPSIS\n";
  std::ostringstream usage;
  PrintUsage(usage);
  // The usage lines without their "usage: " and the indent under it.
  std::string synopsis;
  // Takes the usage text up to the first blank line, which leaves out the description and the list
  // of commands.
  std::istringstream lines(usage.str().substr(0, usage.str().find("\n\n")));
  // Drops seven characters from each line, either "usage: " or the blanks under it. The min keeps
  // substr within lines shorter than that.
  for (std::string line; std::getline(lines, line);)
    synopsis += line.substr(std::min(line.size(), std::string_view("usage: ").size())) + "\n";
  RoffBlock(out, synopsis);
  out << ".SH COMMANDS\n";
  for (const Command& c : GetCommands()) {
    // The summary is running text and goes through Roff, while the help is set as a block to keep
    // its columns.
    out << ".SS " << c.m_name << "\n" << Roff(c.m_summary) << "\n.PP\n";
    RoffBlock(out, c.m_help);
  }
  out << ".SH OPTIONS OF EVERY COMMAND\n";
  // The section title above replaces the text's own first line, so the block starts after the
  // first line break.
  RoffBlock(out, kCommonOptions.substr(kCommonOptions.find('\n') + 1));
  out << ".SH EXIT STATUS\n";
  RoffBlock(out, kExitStatus.substr(kExitStatus.find('\n') + 1));
  out << ".SH ENVIRONMENT\n";
  RoffBlock(out, R"(NO_COLOR           set to anything but the empty string: no colour under
                   --color auto (the default)
TERM               dumb: no colour under --color auto
RPADMIN_LOCK_WAIT  the seconds to wait for another rpadmin's lock on a file
                   before giving up (default 5)
XDG_CONFIG_HOME    the directory of the settings file (default ~/.config)
HOME               where ~/.config is, when XDG_CONFIG_HOME is not set
RPADMIN_TEST_MODE  1 arms the test hooks RPADMIN_FAULT (make named steps
                   fail) and RPADMIN_KILL_AT (end the process at named
                   instants), for the tests and the kill test only
)");
  out << ".SH FILES\n$XDG_CONFIG_HOME/rpadmin/settings (else ~/.config/rpadmin/settings), the "
         "application's settings (section [Options]).\n";
  out << ".SH EXAMPLES\n";
  RoffBlock(out, R"(Validate a file, and see which sources read a table:
    rpadmin check sales.json
    rpadmin show sales.json --uses Sales.dbo.ORDERS

See what replacing a table would change, without saving:
    rpadmin replace table sales.json --old Sales.dbo.ORDERS \
      --new Sales.dbo.ORDERS_V2 --pair CUST_ID=CUSTOMER_ID --dry-run --diff

Replace a column in the sources of one logical table, keep the JSON report,
and undo it from the report:
    rpadmin replace column sales.json --old Sales.dbo.ORDERS.AMOUNT \
      --new Sales.dbo.ORDERS.DISCOUNT --source '"Sales Analysis"."Orders".*' \
      --report json > report.json
    rpadmin revert sales.json --from report.json

Read the repository from standard input and write the result to standard
output:
    rpadmin replace table - --old Sales.dbo.ORDERS --new Sales.dbo.ORDERS_V2 \
      -o - < sales.json > after.json
)");
  // Written as roff directly and not passed through Roff, so hyphens in command names are escaped
  // by hand.
  out << ".SH SEE ALSO\n"
         "rpadmin\\-desktop, the desktop window on the same repository files "
         "(rpadmin\\-desktop \\-\\-help);\n"
         ".BR bash (1),\n"
         "whose completion of rpadmin completes commands, options and the names of the file.\n"
         "The project's documentation: docs/report.md (the report's fields), docs/script.md\n"
         "(the actions of a script), docs/format.md (the file format), docs/exit-codes.md.\n";
}

/// Takes the application's option flags from the settings (section
/// "Options"); a command's own options may turn them on for its run.
void LoadOptionFlags() {
  // A missing setting reads as 0 and leaves the flag off; any other number turns it on.
  AppSingleton::m_appPtr->Flags().SetFlag(
      AppFlag::HideUnusableSources, GetProfileInt(u"Options", u"HideUnusableSources", 0) != 0);
}

} // namespace

int main(int argc, char** argv) {
  GrowHeapsInLargeSteps();
  // Comes before any command runs, so that a command's own options are applied on top of the
  // settings.
  LoadOptionFlags();
  if (argc < 2) {
    // The usage goes to the error stream here, since a missing command is an error; when asked
    // for, it goes to standard output.
    std::cerr << "rpadmin: no command given\n";
    PrintUsage(std::cerr);
    return ExitCode::BadInput;
  }
  // The fixed words below are tested before the command table, so a command with one of these
  // names would never be reached.
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help") {
    PrintUsage(std::cout);
    return ExitCode::Ok;
  }
  if (name == "--version") {
    std::cout << "rpadmin " RPADMIN_VERSION "\n";
    return ExitCode::Ok;
  }
  if (name == "--man-page") { // for the build, which installs the result
    PrintManPage(std::cout);
    return ExitCode::Ok;
  }
  if (name == "help") {
    if (argc == 2) {
      PrintUsage(std::cout);
      return ExitCode::Ok;
    }
    if (argc == 3 && std::string_view(argv[2]) == "help") {
      std::cout << kHelpHelp;
      return ExitCode::Ok;
    }
    const Command* command = FindCommand(argv[2]);
    // An unknown name is reported ahead of surplus arguments: "help chek show" speaks of the
    // unknown command, "help check show" asks for one COMMAND.
    if (!command || argc > 3) {
      std::cerr << "rpadmin help: " << (command ? "give one COMMAND" : UnknownCommand(argv[2]))
                << "\n(see rpadmin --help)\n";
      return ExitCode::BadInput;
    }
    std::cout << command->m_help;
    return ExitCode::Ok;
  }
  for (const Command& c : GetCommands()) {
    if (c.m_name != name)
      continue;
    // The arguments start after the command's name: "rpadmin check sales.json" passes on only
    // "sales.json".
    CommandContext context{{argv + 2, argv + argc}, std::cout, std::cerr};
    try {
      PhaseMarks::Mark("main");
      const int status = c.m_run(context);
      PhaseMarks::Mark("command done");
      // What a command prints is what it was run for: output that could not
      // be written (a full disk) is no success.
      std::cout.flush();
      // Only a success is turned into a failure; a command that already reported another status
      // keeps it.
      if (!std::cout && status == ExitCode::Ok) {
        std::cerr << "rpadmin " << name << ": cannot write to standard output\n";
        return ExitCode::Failed;
      }
      return status;
    } catch (const UsageError& e) {
      // A usage error also points to the command's help, while an input error below does not,
      // though both give the same exit status.
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n(see rpadmin " << name
                << " --help)\n";
      return ExitCode::BadInput;
    } catch (const InputError& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n";
      return ExitCode::BadInput;
    } catch (const ErrorMessage& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.GetText().ToUtf8()) << "\n";
      // Errors met while doing the work give Failed, as opposed to BadInput for wrong arguments or
      // input files.
      return ExitCode::Failed;
    } catch (const std::exception& e) {
      // The most general handler stands last; placed earlier, it would also catch the more exact
      // types derived from std::exception.
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n";
      return ExitCode::Failed;
    }
  }
  // Reached only when no command in the table has the name, as the loop returns from every path
  // once it finds one.
  std::cerr << "rpadmin: " << UnknownCommand(name) << "\n(see rpadmin --help)\n";
  return ExitCode::BadInput;
}

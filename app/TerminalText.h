#ifndef APP_TERMINALTEXT_H
#define APP_TERMINALTEXT_H

#include <string>
#include <string_view>

/// `utf8` made safe to print on a terminal: control characters (C0, DEL and
/// C1) are written as JSON writes them (`\n`, `\r`, `\t`, `\u001b`, ...), so
/// that a name from a file can neither move the cursor, clear the screen nor
/// start a line of its own. With `keepNewlines`, line feeds stay, for texts
/// made of several lines whose names were escaped already.
std::string TerminalText(std::string_view utf8, bool keepNewlines = false);

/// How much a command tells: --quiet only its result, --verbose also each
/// step and its time.
enum class Verbosity { Quiet, Normal, Verbose };
/// --color: auto colours a terminal unless NO_COLOR is set to anything or
/// TERM is dumb; always and never hold whatever the environment says.
enum class ColourChoice { Auto, Always, Never };

/// The options every command takes, for the whole process (set as the
/// command line is read, see CommandLine).
struct OutputStyle {
  Verbosity m_verbosity = Verbosity::Normal;
  ColourChoice m_colour = ColourChoice::Auto;
};
OutputStyle& CurrentOutputStyle();

/// Whether output to `fd` is coloured under the current --color choice.
bool ColourWanted(int fd);

#endif

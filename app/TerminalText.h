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

#endif

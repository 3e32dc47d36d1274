#ifndef APP_COMMAND_H
#define APP_COMMAND_H

#include "host/store/RepositoryFileError.h"

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

/// Exit statuses of rpadmin: one for each kind of outcome, the same in every
/// command (docs/exit-codes.md).
namespace ExitCode {
inline constexpr int Ok = 0;
/// The work could not be done (a refusal or a failure during it).
inline constexpr int Failed = 1;
/// A usage error or a bad input file.
inline constexpr int BadInput = 2;
} // namespace ExitCode

/// A command line that does not fit the command: the message says what is
/// wrong, the caller adds where to get help. Exit status BadInput.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// A file given to a command that cannot be read or used as it is: the
/// message names the file (and the line or place). Exit status BadInput.
class InputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// What a command runs with: its arguments (after the command's name) and
/// where results and errors go.
struct CommandContext {
  std::vector<std::string_view> m_args;
  std::ostream& m_out;
  std::ostream& m_err;
};

/// One subcommand of rpadmin. New commands (replace, wizard) are added to the
/// table in Commands.cpp.
struct Command {
  std::string_view m_name;
  std::string_view m_summary; ///< one line for rpadmin --help
  std::string_view m_help;    ///< the whole text of `rpadmin NAME --help`
  int (*m_run)(CommandContext& context);
};

/// Every command, in the order of rpadmin --help.
std::span<const Command> GetCommands();

/// A file given as `-` is standard input (FILE, --script, --sources-from) or
/// standard output (-o); messages call it by these names.
inline bool IsStandardStream(std::string_view path) {
  return path == "-";
}
/// The name of `path` in messages: "standard input" for `-`.
std::string InputName(std::string_view path);
/// The whole text of the input file `path` (a script, a list, a report), or
/// of standard input for `-`; a FIFO, device or directory is refused at
/// once. Failures throw RepositoryFileError naming the file.
std::string ReadInputText(const std::string& path);
/// Throws UsageError when more than one of `paths` (option, value) is `-`:
/// standard input can be read once only.
void CheckOneStandardInput(
    std::initializer_list<std::pair<std::string_view, std::string_view>> paths);

/// Loads the repository file at `path` for a command that only reads it,
/// showing progress on a terminal as the editing commands do (`-`: standard
/// input). A bad file
/// throws RepositoryFileError; what loads but is not fully understood is
/// added to `warnings`, when given.
std::unique_ptr<ACRepository> LoadForReading(const std::string& path,
                                             RepositoryFileWarnings* warnings = nullptr);

/// LoadForReading for a command that only reads: a bad file is told on the
/// context's error stream and gives null (exit status BadInput).
std::unique_ptr<ACRepository> OpenForReading(const std::string& path, CommandContext& context);

/// Lets go of a finished command's repository. The process ends right
/// after, so it is normally left to the system: freeing millions of objects
/// one by one would only add to the wait. Sanitizer builds free it, so that
/// a real leak stays visible.
void LetGo(std::unique_ptr<ACRepository> repository);

/// The check and show commands.
int RunCheck(CommandContext& context);
int RunShow(CommandContext& context);
extern const std::string_view kCheckHelp;
extern const std::string_view kShowHelp;

/// The names command: the qualified names of a file, one a line (for
/// scripts and shell completion).
int RunNames(CommandContext& context);
extern const std::string_view kNamesHelp;

/// The diff command: two repository files compared as models, also as
/// git's external diff driver.
int RunDiff(CommandContext& context);
extern const std::string_view kDiffHelp;

#endif

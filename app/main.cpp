// rpadmin: the host application. Opens repository files and runs commands
// on them; see `rpadmin --help`.

#include "app/Command.h"
#include "app/TerminalText.h"
#include "host/frame/AppSingleton.h"
#include "host/model/ErrorMessage.h"
#include "host/store/HeapSteps.h"
#include "platform/Profile.h"

#include <iostream>

namespace {

void PrintHelp(std::ostream& out) {
  out << "usage: rpadmin COMMAND [ARGS...]\n"
         "       rpadmin COMMAND --help\n\n"
         "Edits the metadata repository files of an analytical query server.\n\n"
         "commands:\n";
  for (const Command& c : GetCommands()) {
    std::string name(c.m_name);
    name.resize(10, ' ');
    out << "  " << name << c.m_summary << "\n";
  }
  out << "\nexit status: 0 done, 1 the work could not be done, 2 usage error or bad input file\n";
}

/// Takes the application's option flags from the settings (section
/// "Options"); a command's own options may turn them on for its run.
void LoadOptionFlags() {
  AppSingleton::m_appPtr->Flags().SetFlag(
      AppFlag::HideUnusableSources, GetProfileInt(u"Options", u"HideUnusableSources", 0) != 0);
}

} // namespace

int main(int argc, char** argv) {
  GrowHeapsInLargeSteps();
  LoadOptionFlags();
  if (argc < 2) {
    std::cerr << "rpadmin: no command given\n(see rpadmin --help)\n";
    return ExitCode::BadInput;
  }
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    PrintHelp(std::cout);
    return ExitCode::Ok;
  }
  for (const Command& c : GetCommands()) {
    if (c.m_name != name)
      continue;
    CommandContext context{{argv + 2, argv + argc}, std::cout, std::cerr};
    try {
      return c.m_run(context);
    } catch (const UsageError& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n(see rpadmin " << name
                << " --help)\n";
      return ExitCode::BadInput;
    } catch (const InputError& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n";
      return ExitCode::BadInput;
    } catch (const ErrorMessage& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.GetText().ToUtf8()) << "\n";
      return ExitCode::Failed;
    } catch (const std::exception& e) {
      std::cerr << "rpadmin " << name << ": " << TerminalText(e.what()) << "\n";
      return ExitCode::Failed;
    }
  }
  std::cerr << "rpadmin: unknown command '" << TerminalText(name) << "'\n(see rpadmin --help)\n";
  return ExitCode::BadInput;
}

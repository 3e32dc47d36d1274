#include "app/Command.h"
#include "app/Progress.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "host/store/RepositoryFile.h"

#include <array>
#include <filesystem>
#include <ostream>

std::span<const Command> GetCommands() {
  static const std::array<Command, 7> kCommands = {{
      {"check", "load a repository file, validate it and count its objects", kCheckHelp, &RunCheck},
      {"show", "print the physical layer, or the sources that use an object", kShowHelp, &RunShow},
      {"replace", "replace a physical column or table in the sources that read it", kReplaceHelp,
       &RunReplace},
      {"wizard", "run the replace wizard on a file with a script of user actions", kWizardHelp,
       &RunWizard},
      {"revert", "undo a replacement from its JSON report", kRevertHelp, &RunRevert},
      {"names", "list the qualified names of a file, one a line", kNamesHelp, &RunNames},
      {"diff", "compare two repository files as models", kDiffHelp, &RunDiff},
  }};
  return kCommands;
}

void LetGo(std::unique_ptr<ACRepository> repository) {
#if defined(__SANITIZE_ADDRESS__)
  repository.reset();
#else
  static_cast<void>(repository.release());
#endif
}

std::unique_ptr<ACRepository> LoadForReading(const std::string& path,
                                             RepositoryFileWarnings* warnings) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  Progress progress("loading " + path, error ? 0 : size);
  std::unique_ptr<ACRepository> repository = RepositoryFile::Load(
      path, [&progress](size_t done) { progress.Advance(done); }, warnings);
  progress.Finish();
  return repository;
}

std::unique_ptr<ACRepository> OpenForReading(const std::string& path, CommandContext& context) {
  try {
    return LoadForReading(path);
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    return nullptr;
  }
}

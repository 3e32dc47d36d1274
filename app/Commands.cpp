/*
 * Holds the table of commands and the helpers that commands share for naming, reading and loading
 * their input. OpenForReading wraps LoadForReading, which sends standard input through
 * ReadInputText and the parser, and a named file through the store's loader with progress.
 * Failures travel as RepositoryFileError until OpenForReading turns them into a message and a null
 * pointer.
 */
#include "app/Command.h"
#include "app/Progress.h"
#include "app/TerminalText.h"
#include "app/WizardCommands.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unistd.h>

std::span<const Command> GetCommands() {
  // Static, since the returned span only points at the array. The count must match the entries:
  // with too few, the last ones would be zeroed and have a null m_run.
  static const std::array<Command, 9> kCommands = {{
      {"check", "load a repository file, validate it and count its objects", kCheckHelp, &RunCheck},
      {"show", "print the physical layer, or the sources that use an object", kShowHelp, &RunShow},
      {"replace", "replace a physical column or table in the sources that read it", kReplaceHelp,
       &RunReplace},
      {"wizard", "run the replace wizard on a file with a script of user actions", kWizardHelp,
       &RunWizard},
      {"apply", "run a plan of replacements with one load and one save, all or nothing", kApplyHelp,
       &RunApply},
      {"plan", "write a plan of replacements from maps of old to new names", kPlanHelp, &RunPlan},
      {"revert", "undo a replacement, or a whole plan, from its JSON report", kRevertHelp,
       &RunRevert},
      {"names", "list the qualified names of a file, one a line", kNamesHelp, &RunNames},
      {"diff", "compare two repository files as models", kDiffHelp, &RunDiff},
  }};
  return kCommands;
}

void LetGo(std::unique_ptr<ACRepository> repository) {
#if defined(__SANITIZE_ADDRESS__)
  repository.reset();
#else
  // The destructor does not run here, so no command may count on its effects. A null pointer is
  // accepted in both branches, as after a failed load.
  static_cast<void>(repository.release());
#endif
}

std::string InputName(std::string_view path) {
  return IsStandardStream(path) ? "standard input" : std::string(path);
}

std::string ReadInputText(const std::string& path) {
  if (!IsStandardStream(path))
    return RepositoryFile::ReadSmallFile(path);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    // A pipe may deliver less than the buffer holds, so a short read is not the end; only 0 is.
    // The explicit length in the append keeps zero bytes in the text.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0)
      return text;
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw RepositoryFileError(InputName(path), 0, 0, "",
                                std::string("cannot read: ") + std::strerror(errno));
    text.append(buffer, static_cast<size_t>(n));
  }
}

void CheckOneStandardInput(
    std::initializer_list<std::pair<std::string_view, std::string_view>> paths) {
  // Holds the option name of the first `-` seen, and empty means none yet, so callers must pass
  // non-empty names.
  std::string_view first;
  for (const auto& [option, path] : paths) {
    if (!IsStandardStream(path))
      continue;
    if (!first.empty())
      throw UsageError(std::string(first) + " and " + std::string(option) +
                       " are both - : standard input can be read once only");
    first = option;
  }
}

std::unique_ptr<ACRepository> LoadForReading(const std::string& path,
                                             RepositoryFileWarnings* warnings) {
  if (IsStandardStream(path))
    return RepositoryFile::Parse(ReadInputText(path), InputName(path), warnings);
  std::error_code error;
  // The error_code form does not throw: for a missing file the size becomes 0 and the loader below
  // reports the failure.
  const uintmax_t size = std::filesystem::file_size(path, error);
  Progress progress("loading " + path, error ? 0 : size);
  std::unique_ptr<ACRepository> repository = RepositoryFile::Load(
      path, [&progress](size_t done) { progress.Advance(done); }, warnings);
  progress.Finish();
  return repository;
}

std::unique_ptr<ACRepository> OpenForReading(const std::string& path, CommandContext& context) {
  try {
    // Only RepositoryFileError becomes null; other exceptions pass to the caller.
    return LoadForReading(path);
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    return nullptr;
  }
}

#ifndef APP_WIZARDJOB_H
#define APP_WIZARDJOB_H

#include "app/Command.h"
#include "app/Report.h"

#include <functional>
#include <optional>
#include <string>

/// The options `replace` and `wizard` share: the file, where the result
/// goes and how it is reported.
struct JobOptions {
  std::string m_command; ///< "replace" or "wizard", for messages
  std::string m_file;
  std::optional<std::string> m_output; ///< -o: write here instead of over m_file
  bool m_dryRun = false;
  bool m_backup = false;
  bool m_hideUnusable = false;
  bool m_json = false;
};

/// Reads --report's value; anything but text or json throws UsageError.
bool ParseReportFormat(const std::optional<std::string_view>& value);

/// Does the whole job on one file: locks it (and the output file) against
/// other rpadmin runs, loads it (with progress on a terminal), runs `run` on
/// the repository, saves the result atomically when the run applied without
/// a reported failure (keeping FILE.bak with --backup), and prints the
/// report. Returns the exit status.
int RunWizardJob(CommandContext& context, const JobOptions& options,
                 const std::function<void(ACRepository&, Report&)>& run);

#endif

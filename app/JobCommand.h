#ifndef APP_JOBCOMMAND_H
#define APP_JOBCOMMAND_H

// The command line's edge of an editing job: the options `replace`,
// `wizard` and `revert` share, and the run that opens the file, drives the
// wizard, saves and prints the report.

#include "app/Command.h"
#include "app/EditingJob.h"
#include "app/TerminalText.h"
#include "app/report/ReportFormat.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JobOptions {
  std::string m_command; ///< "replace", "wizard" or "revert", for messages
  std::string m_file;
  std::optional<std::string> m_output; ///< -o: write here instead of over m_file
  bool m_dryRun = false;
  bool m_backup = false;
  bool m_force = false; ///< save over a read-only file
  bool m_hideUnusable = false;
  bool m_json = false;
  /// Compute the file's SHA-256 before and after (set for a JSON report).
  bool m_hash = false;
  /// The replacement report's format (replace, wizard); m_json is its Json.
  ReportFormat m_format = ReportFormat::Text;
  bool m_diff = false; ///< print the change as a unified diff before the report
  /// Save a change that adds problems all the same (--allow-new-problems).
  bool m_allowNewProblems = false;
  /// New warnings hold the change back too, not only new errors
  /// (--fail-on warning).
  bool m_failOnWarning = false;
  /// Hold the change back when a source still uses the old object
  /// (--require-complete).
  bool m_requireComplete = false;
  /// --report-file: the report in m_format goes here, standard output gets
  /// the text.
  std::optional<std::string> m_reportFile;
  /// --diff-file: the unified diff goes here (empty when the run did not
  /// apply).
  std::optional<std::string> m_diffFile;
};

class CommandLine;
struct NamedFile;

/// Refuses, before any work, a command whose outputs would destroy its
/// inputs or one another (SharedFileRefusal): throws InputError naming both
/// files. FILE is the first input and `-o` (when the command writes) the
/// first output; `inputs` and `outputs` are the command's others.
void RefuseSharedFiles(const JobOptions& options, std::vector<NamedFile> inputs,
                       std::vector<NamedFile> outputs);

/// Reads where and how an editing command saves: -o or --output (not both),
/// --dry-run, --backup and --force.
void ReadSaveOptions(const CommandLine& line, JobOptions& options);

/// Reads the options of a wizard run that replace and wizard share:
/// --hide-unusable, --report, --diff, --report-file, --diff-file,
/// --require-complete and those of ReadProblemOptions.
void ReadRunOptions(const CommandLine& line, JobOptions& options);

/// Reads --allow-new-problems and --fail-on error|warning.
void ReadProblemOptions(const CommandLine& line, JobOptions& options);

/// Why the result of the job's run must not be saved: the change adds a
/// problem of severity error (or, with m_failOnWarning, any problem) and
/// m_allowNewProblems is off; or, with m_requireComplete, a source still uses
/// the old object. Empty when nothing holds it back.
std::string HeldBackReason(const Report& report, const JobOptions& options);

/// A job opened for a command that edits a file, and where its result goes
/// (`-o`, or the file itself); null with the exit status when it could not
/// be opened (the reason told on the error stream).
struct OpenedJob {
  std::unique_ptr<EditingJob> m_job;
  std::string m_target;
  int m_status = 0;
};

/// Checks where the result goes (a regular file, writable or --force;
/// standard output for `-o -`; FILE `-` reads standard input, which needs
/// -o or --dry-run, a usage error otherwise),
/// locks and loads the file (with progress on a terminal), and removes what
/// an interrupted save left beside the target.
OpenedJob OpenForEditing(CommandContext& context, const JobOptions& options);

/// Whether the result goes to standard output (`-o -`, not a dry run); the
/// report then goes to standard error (ReportStream).
bool WritesToStandardOutput(const JobOptions& options);
std::ostream& ReportStream(CommandContext& context, const JobOptions& options);

/// Saves the job's result: atomically to `target` (keeping a backup with
/// --backup), or whole to standard output for `-o -`. False with the
/// report's save error set when it could not.
bool SaveJob(CommandContext& context, const JobOptions& options, EditingJob& job,
             const std::string& target);

/// What a command's save answers when it asks about a read-only target:
/// yes with --force (the job holds its lock, so nobody saves meanwhile).
EditingJob::SaveAsker ForceAnswer(const JobOptions& options);

/// Reads the value of the report format's option (`option`, --report unless
/// given); anything but text or json throws UsageError.
bool ParseReportFormat(const std::optional<std::string_view>& value,
                       std::string_view option = "--report");

/// Does the whole job on one file: locks it (and the output file) against
/// other rpadmin runs, loads it (with progress on a terminal), runs the
/// wizard under the driver `factory` makes, saves the result atomically when
/// the run applied without a reported failure (keeping FILE.bak with
/// --backup), and prints the report. `after`, when given, sees the job once
/// the run is over, before saving; when it returns false (having told why)
/// nothing is saved and the status is Failed. Returns the exit status.
int RunEditingCommand(CommandContext& context, const JobOptions& options,
                      const DriverFactory& factory,
                      const std::function<bool(EditingJob&)>& after = {});

/// Reads --diff against the report format's option (`option`): the diff goes
/// to standard output before a text report; with a JSON report it would make
/// the output no JSON, so the two together throw UsageError.
bool ParseDiff(bool diff, bool json, std::string_view option = "--report");

/// Writes `text` to `path` whole or not at all, as a repository is saved
/// (RepositoryFile::SaveText), first removing the temporary files an
/// interrupted write of it left and saying so; a failure is told on the
/// context's error stream.
bool WriteTextFile(const std::string& path, const std::string& text, CommandContext& context);

/// Puts a run's diff of `options.m_file` out as --diff and --diff-file ask:
/// the hunks under a header naming the file and `afterName`; to standard
/// output the coloured hunks instead when `colourHunks` is given, to the
/// diff file always the plain ones (empty when there are none). Returns
/// false when the diff file could not be written (told as WriteTextFile
/// tells it).
bool PutDiff(CommandContext& context, const JobOptions& options, const std::string& afterName,
             const std::string& hunks, const std::string* colourHunks);

/// Arms the test hook RPADMIN_FAULT (docs/script.md) when RPADMIN_TEST_MODE=1.
void ArmTestFaults();

#endif

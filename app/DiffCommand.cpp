/*
 * Compares two repository files as models and prints or writes the report, for a user's two paths
 * or for the arguments git passes to an external diff driver. RunDiff first settles which form it
 * has, the names to show and the output path, then loads both sides on two threads, compares them
 * and renders the result. When a side does not load, the user's form ends with BadInput, while
 * git's form falls back to LineDiffInstead, which reads both files again as plain text.
 */
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/JobCommand.h"
#include "app/SaveTarget.h"
#include "app/TerminalText.h"
#include "app/UnifiedDiff.h"
#include "app/report/DiffReport.h"
#include "app/report/ReportFormat.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"

#include <exception>
#include <ostream>
#include <thread>

const std::string_view kDiffHelp =
    R"(usage: rpadmin diff A B [--report FORMAT] [--exit-code] [--report-file PATH]
       rpadmin diff PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE

Compares the repository files A and B as models: both are loaded (side by
side; either may be -, standard input) and their objects matched by
qualified name. Prints the summary counts by kind first, then the objects
added and removed (a renamed object is one removed and one added; a table
comes without its columns), the physical tables and columns whose kind or
data type changed, every source whose mappings, filter or tables changed
(each before and after, as the replacement's report tells them), and the
logical columns whose data type changed. Files that differ only in layout
(indentation, the order of fields, of siblings or of a source's mappings)
have no difference. /dev/null stands for an empty repository.

The second form is git's external diff driver: git passes the path and the
old and new files with their hashes and modes, and the semantic diff is
printed for them (docs/review.md tells the set-up).

  --report FORMAT     text (default), json, markdown or html; see
                      docs/review.md
  --report-file PATH  also write the report in its FORMAT to PATH (whole or
                      not at all), while standard output gets the text
  --exit-code         exit with 1 when the models differ, as diff does

exit status: 0 compared (without --exit-code, or the models are the same);
1 with --exit-code, the models differ, or the report could not be written
(to standard output or --report-file); 2 a usage error, or a file that cannot
be read or is not a valid repository file. In git's form the status is 0
unless a file cannot be read or the report written, since git stops at any
other.
)";

namespace {

// The repository of one side: /dev/null is an empty one, as git passes for
// a file added or deleted; `-` is standard input.
std::unique_ptr<ACRepository> LoadSide(const std::string& path) {
  // Runs on two threads at once, so it must not touch state that both sides share. Standard input
  // is such state: in the two-file form RunDiff refuses `-` for both sides before the threads
  // start.
  if (path == "/dev/null")
    return std::make_unique<ACRepository>();
  if (IsStandardStream(path))
    return RepositoryFile::Parse(ReadInputText(path), InputName(path));
  return RepositoryFile::Load(path);
}

// Whether `arg` is a mode as git passes it: octal digits, or "." for none.
bool IsGitMode(std::string_view arg) {
  // For example `100644` and `.` pass, while an empty argument or a file name such as `b.json`
  // does not.
  if (arg == ".")
    return true;
  if (arg.empty())
    return false;
  for (char c : arg)
    if (c < '0' || c > '7')
      return false;
  return true;
}

// Under git, a file that is no repository file (another JSON file the
// attributes match, or one broken) gets the line diff git would have
// printed, and the reason on standard error: git stops the whole diff at a
// driver's failure.
// The message names the file by its path in the repository (`beforeName`,
// `afterName`), not by git's temporary copy of it.
int LineDiffInstead(CommandContext& context, const RepositoryFileError& error,
                    const std::string& before, const std::string& after,
                    const std::string& beforeName, const std::string& afterName,
                    const DiffReport& report) {
  // An added or deleted file has /dev/null on one side; its empty text makes the line diff show
  // the other side whole.
  auto text = [](const std::string& path) {
    return path == "/dev/null" ? std::string() : RepositoryFile::ReadSmallFile(path);
  };
  std::string a, b;
  try {
    // Both texts are read before anything is printed, so a file that cannot be read gives an error
    // and no partial diff.
    a = text(before);
    b = text(after);
  } catch (const RepositoryFileError& e) {
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }
  // The error names the file that was loaded, which is matched against both sides to find the name
  // to show; a name matching neither is kept. The error is built anew so that its message carries
  // the new name with the same line, column, path and reason.
  const std::string& file = error.GetFile();
  const RepositoryFileError named(file == before  ? beforeName
                                  : file == after ? afterName
                                                  : file,
                                  error.GetLine(), error.GetColumn(), error.GetPath(),
                                  error.GetReason());
  context.m_err << "rpadmin diff: " << TerminalText(named.what())
                << "; the line diff follows instead of the model diff\n";
  context.m_out << UnifiedDiff(a, b, report.m_before, report.m_after);
  return ExitCode::Ok;
}

} // namespace

int RunDiff(CommandContext& context) {
  CommandLine line(context.m_args, {"--report", "--report-file"}, {"--exit-code"});
  if (line.WantsHelp()) {
    context.m_out << kDiffHelp;
    return ExitCode::Ok;
  }
  // The form is told from the arguments alone. Counted from 0, git's are: path 0, old file 1, its
  // hash 2 and mode 3, new file 4, its hash 5 and mode 6, and for nine also the new path 7.
  // Anything else must be exactly two files.
  const auto& positional = line.Positional();
  // git passes seven arguments, nine for a rename or copy (the new path and
  // what it says of it).
  const bool git = (positional.size() == 7 || positional.size() == 9) && IsGitMode(positional[3]) &&
                   IsGitMode(positional[6]);
  DiffReport report;
  std::string before, after, beforeName, afterName;
  if (git) {
    const std::string path(positional[0]);
    before = std::string(positional[1]);
    after = std::string(positional[4]);
    beforeName = path;
    afterName = positional.size() == 9 ? std::string(positional[7]) : path;
    // With nine arguments, path `old.json` and new path `new.json` give the labels `a/old.json`
    // and `b/new.json`. /dev/null keeps its own name as a label.
    report.m_before = before == "/dev/null" ? before : "a/" + path;
    report.m_after = after == "/dev/null"
                         ? after
                         : "b/" + std::string(positional.size() == 9 ? positional[7] : path);
  } else {
    if (positional.size() != 2)
      throw UsageError(positional.size() < 2 ? "give two files, A and B"
                                             : "more than two files given");
    before = report.m_before = std::string(positional[0]);
    after = report.m_after = std::string(positional[1]);
    CheckOneStandardInput({{"A", before}, {"B", after}});
  }
  const ReportFormat format = ReadReportFormat(line.Value("--report"));
  const auto reportFile = line.Value("--report-file");
  if (reportFile) {
    // Both checks answer with the text of a refusal, empty when there is none. They come before
    // the loads, so a refused report path costs no loading.
    if (const std::string refusal = NotARegularOutput(std::string(*reportFile)); !refusal.empty())
      throw InputError(refusal);
    if (const std::string refusal = SharedFileRefusal(
            {{"A", before}, {"B", after}}, {{"--report-file", std::string(*reportFile)}});
        !refusal.empty())
      throw InputError(refusal);
  }

  // The two loads side by side; each spreads its own work over the cores.
  std::unique_ptr<ACRepository> a, b;
  // An exception that left the thread's function would end the process, so it is carried over in
  // this pointer. The other thread writes `b` and `bFailed`, and this one may read them only after
  // the join.
  std::exception_ptr bFailed;
  std::thread other([&] {
    try {
      b = LoadSide(after);
    } catch (...) {
      bFailed = std::current_exception();
    }
  });
  try {
    try {
      a = LoadSide(before);
    } catch (...) {
      // The join must come before the exception goes on: the handler below touches `b`, and
      // destroying a thread that was not joined ends the process. When both sides fail, the error
      // of A is the one told.
      other.join();
      throw;
    }
    other.join();
    if (bFailed)
      std::rethrow_exception(bFailed);
  } catch (const RepositoryFileError& e) {
    // The side that failed is null here, and the other may hold a whole repository; LetGo takes
    // both.
    LetGo(std::move(a));
    LetGo(std::move(b));
    if (git)
      return LineDiffInstead(context, e, before, after, beforeName, afterName, report);
    context.m_err << "rpadmin: " << TerminalText(e.what()) << "\n";
    return ExitCode::BadInput;
  }

  report.m_diff = CompareModels(*a, *b);
  // Set before rendering, since the renderers are given the whole report. In git's form
  // --exit-code is accepted but changes nothing: models that differ still give 0.
  report.m_exitStatus =
      !git && line.Has("--exit-code") && report.Differ() ? ExitCode::Failed : ExitCode::Ok;
  if (reportFile) {
    // The file is written first, so a failure returns before standard output gets any of the
    // report. Once it is written, standard output gets the text form, whatever FORMAT the file
    // has.
    if (!WriteTextFile(std::string(*reportFile), RenderDiffReport(report, format), context)) {
      LetGo(std::move(a));
      LetGo(std::move(b));
      return ExitCode::Failed;
    }
    context.m_out << DiffReportText(report);
  } else {
    context.m_out << RenderDiffReport(report, format);
  }
  // The repositories are kept until the report has been rendered.
  LetGo(std::move(a));
  LetGo(std::move(b));
  return report.m_exitStatus;
}

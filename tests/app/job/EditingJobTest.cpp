#include "app/EditingJob.h"

#include "app/JobCommand.h"
#include "app/ReportFile.h"
#include "app/ScriptFile.h"
#include "app/TerminalText.h"
#include "app/WizardDrivers.h"
#include "host/model/ACRepository.h"
#include "host/store/SavedLayout.h"
#include "platform/CDialog.h"
#include "platform/TestUiDriver.h"
#include "resources/ResourceIds.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pty.h>
#include <sstream>
#include <unistd.h>

namespace {

using A = ScriptAction;

const char* const kSample = RPADMIN_SOURCE_DIR "/examples/sales.json";

std::unique_ptr<EditingJob> OpenSample() {
  OpenError error;
  EditingJob::OpenOptions options;
  options.m_writable = false;
  auto job = EditingJob::Open(kSample, options, error);
  EXPECT_TRUE(job) << error.m_message;
  return job;
}

// ORDERS by ORDERS_V2 in ORDERS_SHIPPED with AMOUNT paired by hand, after a
// try at the source whose chain would break (a beep and the explanation
// dialog) and a double-click that opens the source's editor.
std::vector<ScriptAction> Choices() {
  return {
      A::Combo(IDC_MODE_COMBO, 1),
      A::SelectTree(IDC_TABLE1_TREE, {u"Sales", u"dbo", u"ORDERS"}),
      A::SelectTree(IDC_TABLE2_TREE, {u"Sales", u"dbo", u"ORDERS_V2"}),
      A::Press(WizardButton::Next),
      A::Check(IDC_SOURCE_LIST, u"ORDER_LINES"),
      A::Check(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"),
      A::SelectList(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"),
      A::DoubleClickOn(IDC_SOURCE_LIST),
      A::Press(WizardButton::Next),
      A::SelectList(IDC_LEFT_LIST, u"AMOUNT"),
      A::SelectList(IDC_RIGHT_LIST, u"TOTAL_AMOUNT"),
      A::Click(IDC_ADD),
      A::Press(WizardButton::Next),
      A::Press(WizardButton::Next),
      A::Press(WizardButton::Finish),
  };
}

// A driver of the test's own: performs the choices in the wizard's run and
// closes every other dialog with OK.
class StubDriver : public UiDriver {
public:
  explicit StubDriver(std::vector<ScriptAction> actions) : m_actions(std::move(actions)) {}
  void RunModal(CDialog& dialog) override {
    if (dialog.GetTemplateId() != IDD_REPLACE_WIZARD) {
      dialog.EndDialog(IDOK);
      return;
    }
    for (const ScriptAction& action : m_actions)
      ScriptUiDriver::Perform(dialog, action);
  }
  int MessageBox(const CString&, const CString&, UINT type) override {
    return DefaultMessageBoxAnswer(type);
  }
  void Beep(UINT) override {}
  void WaitCursorChanged(int) override {}
  void EditorOpened(const CString&) override {}

private:
  std::vector<ScriptAction> m_actions;
};

Report RunWith(const DriverFactory& factory) {
  auto job = OpenSample();
  if (!job)
    return {};
  return job->RunWizard(factory, {});
}

TEST(EditingJob, EveryDriverGivesTheSameReportForTheSameChoices) {
  const Report script = RunWith(ScriptDriver(Choices()));
  const Report stub = RunWith([](WizardRun&) { return std::make_unique<StubDriver>(Choices()); });
  const Report test = RunWith([](WizardRun&) {
    auto driver = std::make_unique<TestUiDriver>();
    driver->OnModal([](CDialog& wizard) {
      for (const ScriptAction& action : Choices())
        ScriptUiDriver::Perform(wizard, action);
    });
    return driver;
  });

  ASSERT_EQ(script.m_outcome, ReportOutcome::Applied) << script.m_reason;
  EXPECT_TRUE(stub.SameRun(script)) << ReportJson(stub) << "\nagainst\n" << ReportJson(script);
  EXPECT_TRUE(test.SameRun(script)) << ReportJson(test) << "\nagainst\n" << ReportJson(script);

  // What every driver saw: the explanation dialog with its icon, the beep,
  // the editor, the status bar; and what the apply step changed.
  // The apply step's warning comes second: the sources disagree on a type.
  ASSERT_EQ(script.m_messages.size(), 2u) << ReportJson(script);
  EXPECT_EQ(script.m_messages[1].m_phase, "apply");
  EXPECT_EQ(script.m_messages[1].m_icon, "warning");
  EXPECT_EQ(script.m_messages[0].m_phase, "source page");
  EXPECT_EQ(script.m_messages[0].m_kind, "dialog");
  EXPECT_EQ(script.m_messages[0].m_icon, "information");
  EXPECT_EQ(script.m_messages[0].m_text.find('\r'), std::string::npos);
  ASSERT_EQ(script.m_beeps.size(), 1u);
  EXPECT_EQ(script.m_beeps[0].m_sound, "warning");
  ASSERT_EQ(script.m_editors.size(), 1u);
  EXPECT_EQ(script.m_editors[0].m_object.m_parts,
            (std::vector<std::string>{"Sales Analysis", "Orders", "ORDERS_SHIPPED"}));
  std::vector<std::string> status;
  for (const ReportStatus& text : script.m_statusTexts)
    if (text.m_phase == "object page")
      status.push_back(text.m_text);
  EXPECT_EQ(status, (std::vector<std::string>{"\"Sales\".\"dbo\".\"ORDERS\"",
                                              "\"Sales\".\"dbo\".\"ORDERS_V2\""}));
  ASSERT_EQ(script.m_rewritten.size(), 1u);
  EXPECT_EQ(script.m_rewritten[0].m_source.m_text,
            "\"Sales Analysis\".\"Orders\".\"ORDERS_SHIPPED\"");
  EXPECT_NE(script.m_finishTextShown.find("\r\n"), std::string::npos);
  EXPECT_EQ(script.m_finishText, WithLineFeeds(script.m_finishTextShown));
}

TEST(EditingJob, RequestAndScriptOfTheSameChoicesReportAlike) {
  ReplaceRequest request;
  request.m_mode = TableMode;
  request.m_old = {"Sales.dbo.ORDERS", {u"Sales", u"dbo", u"ORDERS"}};
  request.m_new = {"Sales.dbo.ORDERS_V2", {u"Sales", u"dbo", u"ORDERS_V2"}};
  request.m_sources = {
      {{"ORDERS_SHIPPED", {u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED"}}, std::nullopt}};
  request.m_pairs = {{u"AMOUNT", u"TOTAL_AMOUNT"}};
  std::vector<ScriptAction> recorded;
  const Report byRequest = RunWith(RequestDriver(request, &recorded));
  ASSERT_EQ(byRequest.m_outcome, ReportOutcome::Applied) << byRequest.m_reason;
  // The actions the request driver performed, replayed as a script, make the
  // same run.
  const Report replayed = RunWith(ScriptDriver(recorded));
  EXPECT_TRUE(replayed.SameRun(byRequest)) << ReportJson(replayed) << "\nagainst\n"
                                           << ReportJson(byRequest);
  EXPECT_EQ(byRequest.m_chosen.size(), 1u);
  EXPECT_EQ(byRequest.m_pairs.size(), 2u);
}

TEST(EditingJob, RequestDriverOutlivesItsRequest) {
  // The factory is made from a request that is gone before the run, its
  // text overwritten: the run is the one the request asked for.
  auto request = std::make_unique<ReplaceRequest>();
  request->m_mode = ColumnMode;
  request->m_old = {"Sales.dbo.ORDERS.AMOUNT", {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}};
  request->m_new = {"Sales.dbo.ORDERS.DISCOUNT", {u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"}};
  const DriverFactory factory = RequestDriver(*request);
  request->m_old = {"Sales.dbo.ORDERS.STATUS", {u"Sales", u"dbo", u"ORDERS", u"STATUS"}};
  request.reset();
  const Report report = RunWith(factory);
  ASSERT_EQ(report.m_outcome, ReportOutcome::Applied) << report.m_reason;
  EXPECT_EQ(report.m_replace.m_text, "\"Sales\".\"dbo\".\"ORDERS\".\"AMOUNT\"");
}

TEST(EditingJob, DriverRefusalIsExplainedByThePage) {
  // Next pressed with the same table on both sides: the object page's own
  // blocker gives the reason.
  const Report report = RunWith(ScriptDriver({
      A::Combo(IDC_MODE_COMBO, 1),
      A::SelectTree(IDC_TABLE1_TREE, {u"Sales", u"dbo", u"ORDERS"}),
      A::SelectTree(IDC_TABLE2_TREE, {u"Sales", u"dbo", u"ORDERS"}),
      A::Press(WizardButton::Next),
  }));
  EXPECT_EQ(report.m_outcome, ReportOutcome::Refused);
  EXPECT_EQ(report.m_refusedBy, "object page");
  EXPECT_NE(report.m_reason.find("are the same physical table"), std::string::npos)
      << report.m_reason;
  EXPECT_TRUE(report.m_rewritten.empty());
}

// A window's "undo the replacement": the job reverts its own run in memory,
// and the repository would be saved as it was loaded.
TEST(EditingJob, RevertsItsOwnRun) {
  OpenError error;
  EditingJob::OpenOptions options;
  options.m_writable = false;
  options.m_keepText = true;
  auto job = EditingJob::Open(kSample, options, error);
  ASSERT_TRUE(job) << error.m_message;
  const Report& report = job->RunWizard(ScriptDriver(Choices()), {});
  ASSERT_EQ(report.m_outcome, ReportOutcome::Applied) << report.m_reason;
  ASSERT_NE(job->CurrentText(), job->OriginalText());
  const RevertResult result = job->Revert(report);
  ASSERT_TRUE(result.m_done) << (result.m_conflicts.empty() ? "" : result.m_conflicts[0]);
  EXPECT_EQ(job->CurrentText(), job->OriginalText());
  EXPECT_TRUE(job->CanSave());
  // Once reverted, the report's "after" no longer holds: a second revert is
  // refused and names the source.
  const RevertResult again = job->Revert(report);
  EXPECT_FALSE(again.m_done);
  ASSERT_FALSE(again.m_conflicts.empty());
  EXPECT_NE(again.m_conflicts[0].find("ORDERS_SHIPPED"), std::string::npos) << again.m_conflicts[0];
}

// A window opens once and runs the wizard as often as it likes; each run
// reports on its own, and saving clears what there was to save.
TEST(EditingJob, RunsTheWizardAgainAndSavesOnRequest) {
  auto job = OpenSample();
  ASSERT_TRUE(job);
  job->RunWizard(ScriptDriver({A::Press(WizardButton::Cancel)}), {});
  EXPECT_EQ(job->GetReport().m_outcome, ReportOutcome::Cancelled);
  EXPECT_FALSE(job->CanSave());
  const Report& report = job->RunWizard(ScriptDriver(Choices()), {});
  ASSERT_EQ(report.m_outcome, ReportOutcome::Applied) << report.m_reason;
  EXPECT_EQ(report.m_beeps.size(), 1u); // this run's only
  EXPECT_TRUE(job->CanSave());

  const std::filesystem::path target =
      std::filesystem::path(RPADMIN_BINARY_DIR) / "editing-job-save.json";
  std::filesystem::remove(target);
  EditingJob::SaveOptions save;
  save.m_target = target.string();
  ASSERT_TRUE(job->Save(save)) << job->GetReport().m_saveError;
  EXPECT_EQ(job->GetReport().m_savedTo, target.string());
  EXPECT_FALSE(job->CanSave());
  std::ifstream in(target, std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str(), job->CurrentText());
  std::filesystem::remove(target);
}

// A job that will save keeps where the file's items stand, and the file
// open, so that its save copies what did not change; a job that only reads
// (a dry run) keeps neither.
TEST(EditingJob, KeepsTheFilesLayoutOnlyForASave) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(RPADMIN_BINARY_DIR) / "editing-job-layout.json";
  fs::copy_file(kSample, file, fs::copy_options::overwrite_existing);
  // Dated back: a file modified just before it is read is not copied from.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(1));
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "for a save" : "for a dry run");
    EditingJob::OpenOptions options;
    options.m_writable = false;
    options.m_keepLayout = keep;
    OpenError error;
    auto job = EditingJob::Open(file.string(), options, error);
    ASSERT_TRUE(job) << error.m_message;
    const auto* layout = dynamic_cast<const SavedLayout*>(job->Repository().GetOrigin());
    EXPECT_EQ(layout && layout->m_fd >= 0 && layout->IsAsRead(), keep);
  }
  fs::remove(file);
}

// What revert needs comes back from the JSON text as it went in.
TEST(ReportFile, ReadsBackWhatTheRunChanged) {
  ReplaceRequest request;
  request.m_mode = ColumnMode;
  request.m_old = {"Sales.dbo.ORDERS.STATUS", {u"Sales", u"dbo", u"ORDERS", u"STATUS"}};
  request.m_new = {"Sales.dbo.ORDERS.CUST_ID", {u"Sales", u"dbo", u"ORDERS", u"CUST_ID"}};
  Report written = RunWith(RequestDriver(request));
  ASSERT_EQ(written.m_outcome, ReportOutcome::Applied) << written.m_reason;
  ASSERT_FALSE(written.m_definitionsCreated.empty());
  const Report read = ReadReportJson(ReportJson(written), "report.json");
  EXPECT_EQ(read.m_outcome, written.m_outcome);
  EXPECT_EQ(read.m_rewritten, written.m_rewritten);
  EXPECT_EQ(read.m_dataTypes, written.m_dataTypes);
  EXPECT_EQ(read.m_definitionsCreated, written.m_definitionsCreated);

  struct Bad {
    const char* text;
    const char* message;
  };
  for (const Bad& bad : {Bad{"{\"reportVersion\": 1}", "report.json:1:19: report version 1"},
                         Bad{"{\"reportVersion\": 2, \"rewritten\": [{}]}",
                             "report.json:1:36: a rewritten source without \"sourceParts\""},
                         Bad{"[]", "report.json:1:1: expected an object"},
                         Bad{"{\"reportVersion\": 2}", "report.json:1:1: no outcome"}}) {
    SCOPED_TRACE(bad.text);
    try {
      ReadReportJson(bad.text, "report.json");
      ADD_FAILURE() << "read";
    } catch (const ReportFileError& e) {
      EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos) << e.what();
    }
  }
}

// An environment variable set (or unset) for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name))
      m_old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// --color auto colours a terminal only, never with NO_COLOR set to something
// or TERM=dumb; always and never hold whatever the environment says.
TEST(Colour, FollowsTheChoiceTheTerminalNoColorAndTerm) {
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  struct Case {
    ColourChoice choice;
    const char* noColour; // null: unset
    const char* term;     // null: unset
    bool terminal;
    bool coloured;
  };
  using C = ColourChoice;
  for (const Case c :
       {Case{C::Auto, nullptr, "xterm", true, true}, Case{C::Auto, "", "xterm", true, true},
        Case{C::Auto, nullptr, nullptr, true, true}, Case{C::Auto, "1", "xterm", true, false},
        Case{C::Auto, nullptr, "dumb", true, false}, Case{C::Auto, nullptr, "xterm", false, false},
        Case{C::Always, "1", "dumb", false, true}, Case{C::Never, nullptr, "xterm", true, false}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.choice)) +
                 " NO_COLOR=" + (c.noColour ? c.noColour : "(unset)") +
                 " TERM=" + (c.term ? c.term : "(unset)") + (c.terminal ? " terminal" : " pipe"));
    ScopedEnv noColour("NO_COLOR", c.noColour);
    ScopedEnv term("TERM", c.term);
    CurrentOutputStyle().m_colour = c.choice;
    EXPECT_EQ(ColourWanted(c.terminal ? terminal : pipe[1]), c.coloured);
  }
  CurrentOutputStyle().m_colour = ColourChoice::Auto;
  for (int fd : {master, terminal, pipe[0], pipe[1]})
    ::close(fd);
}

// A written script reads back to the same actions, controls by name or by
// number alike.
TEST(ScriptFile, WrittenScriptsReadBackAndNamesStandForNumbers) {
  std::vector<ScriptAction> actions = Choices();
  actions.push_back(A::Check(IDC_SOURCE_LIST, u"ORDERS", false));
  actions.push_back(A::SelectList(IDC_MAP_LIST, u"AMOUNT -> TOTAL_AMOUNT", true));
  actions.push_back(A::Combo(IDC_MODE_COMBO, u"Column"));
  actions.push_back(A::Press(WizardButton::Back));
  const std::string text = WriteScript(actions);
  const std::vector<ScriptAction> back = ReadScript(text, "run.json");
  ASSERT_EQ(back.size(), actions.size());
  for (size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(ScriptUiDriver::Describe(actions[i]));
    EXPECT_EQ(ScriptUiDriver::Describe(back[i]), ScriptUiDriver::Describe(actions[i]));
    EXPECT_EQ(back[i].controlId, actions[i].controlId);
    EXPECT_EQ(back[i].checked, actions[i].checked);
    EXPECT_EQ(back[i].add, actions[i].add);
    EXPECT_EQ(back[i].index, actions[i].index);
    EXPECT_EQ(back[i].text, actions[i].text);
    EXPECT_EQ(back[i].path, actions[i].path);
  }
  const auto byNumber = ReadScript(R"([{"action": "click", "control": 1507}])", "a.json");
  const auto byName = ReadScript(R"([{"action": "click", "control": "add"}])", "a.json");
  EXPECT_EQ(byNumber[0].controlId, byName[0].controlId);
  try {
    ReadScript(R"([{"action": "click", "control": "Add"}])", "a.json");
    ADD_FAILURE() << "an unknown name was taken";
  } catch (const ScriptFileError& e) {
    EXPECT_NE(std::string(e.what()).find("a.json:1:33: actions[0]: unknown control \"Add\""),
              std::string::npos)
        << e.what();
  }
}

} // namespace

namespace {

// The diff of a job that keeps its file's layout is made from the spans a
// save copies, without the file's bytes held, and has the bytes of the diff
// of the two whole texts; a job on a file just written keeps the bytes
// instead and gives the same. Once the file changes on disk the diff is
// refused, not made of another file.
TEST(EditingJob, DiffFromTheSavesSpansHasTheBytesOfTheWholeTexts) {
  ScratchDirectory dir("editing-job-diff");
  const std::string aged = (dir / "aged.json").string(), fresh = (dir / "fresh.json").string();
  std::filesystem::copy_file(kSample, aged);
  std::filesystem::copy_file(kSample, fresh);
  // A file modified just before it is read is not copied from (SavedLayout).
  std::filesystem::last_write_time(aged, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::hours(1));
  std::string hunks[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& path = i == 0 ? aged : fresh;
    SCOPED_TRACE(path);
    OpenError error;
    EditingJob::OpenOptions options;
    options.m_writable = false;
    options.m_keepForDiff = true;
    auto job = EditingJob::Open(path, options, error);
    ASSERT_TRUE(job) << error.m_message;
    const auto* layout = dynamic_cast<const SavedLayout*>(job->Repository().GetOrigin());
    EXPECT_EQ(layout != nullptr && layout->m_fd >= 0, i == 0);
    EXPECT_EQ(job->OriginalText().empty(), i == 0) << "the bytes are kept only without a layout";
    ASSERT_EQ(job->RunWizard(ScriptDriver(Choices()), {}).m_outcome, ReportOutcome::Applied);
    hunks[i] = job->DiffHunks({});
    std::ifstream in(path, std::ios::binary);
    std::stringstream original;
    original << in.rdbuf();
    EXPECT_EQ(hunks[i], UnifiedDiff(original.str(), job->CurrentText(), {}, {}, {3, false, false}));
    if (i == 0) {
      std::ofstream(path, std::ios::app) << " ";
      EXPECT_THROW(job->DiffHunks({}), std::runtime_error);
    }
  }
  EXPECT_NE(hunks[0], "");
  EXPECT_EQ(hunks[0], hunks[1]);
}

} // namespace

/*
 * Drives one wizard run and turns what happens in it into a report. Run installs the session
 * around an inner driver, as edit hook, change listener and window observer, then starts the
 * wizard. Dialogs, message boxes and beeps are recorded with the current phase before the inner
 * driver gets them. Observe copies the wizard's state into members while the wizard still exists,
 * and Fill later builds the report from those copies and from the recorded changes. The outcome
 * rests on flags set along the way, so Fill has to come after the wizard has returned.
 */
#include "app/JobSession.h"

#include "app/Command.h"
#include "app/ProblemReport.h"
#include "app/Remaining.h"
#include "host/expr/ExprText.h"
#include "host/frame/CDlgMessage.h"
#include "host/frame/CWizPage.h"
#include "host/model/ACRepository.h"
#include "platform/CDialog.h"
#include "platform/CEdit.h"
#include "platform/PhaseMarks.h"
#include "resources/ResourceIds.h"

namespace {

// The icon is one field within the flags, so the mask strips the button bits first: MB_YESNO |
// MB_ICONQUESTION gives "question". A type without an icon gives an empty string.
std::string IconOfType(UINT type) {
  switch (type & MB_ICONMASK) {
  case MB_ICONERROR:
    return "error";
  case MB_ICONEXCLAMATION:
    return "warning";
  case MB_ICONINFORMATION:
    return "information";
  case MB_ICONQUESTION:
    return "question";
  default:
    return "";
  }
}

std::string IconOfResource(unsigned icon) {
  switch (icon) {
  case IDI_ERROR:
    return "error";
  case IDI_WARNING:
    return "warning";
  case IDI_INFORMATION:
    return "information";
  case IDI_QUESTION:
    return "question";
  default:
    return "";
  }
}

// What a message dialog says: the texts of its visible edit controls,
// joined by line feeds.
void CollectEditTexts(const CWnd& window, std::string& out) {
  // Depth first, so texts come out in child order. A hidden child is skipped with everything under
  // it, while a visible child that is no edit control is still searched for edits inside it.
  for (const CWnd* child : window.GetChildren()) {
    if (!child->IsVisibleFlag())
      continue;
    if (dynamic_cast<const CEdit*>(child)) {
      const CString text = child->GetWindowText();
      if (!text.IsEmpty()) {
        if (!out.empty())
          out += '\n';
        out += text.ToUtf8();
      }
    }
    CollectEditTexts(*child, out);
  }
}

std::vector<ReportName> NamesOf(const ObjectVector& objects) {
  std::vector<ReportName> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(ReportName::Of(object.Get()));
  return names;
}

} // namespace

std::unique_ptr<StepProgress> StartStep(const ProgressFactory& factory, const std::string& step,
                                        uint64_t total, uint64_t fileBytes) {
  return factory ? factory(step, total, fileBytes) : nullptr;
}

std::string JobSession::Phase() const {
  // While the wizard runs, the phase is its current page, looked up on each call. Before it starts
  // and once it has ended, the stored m_phase answers instead.
  if (m_wizard && !m_ended) {
    const CWizPage* page = m_wizard->GetCurrentPage();
    return RefusalExplainer::PageName(page ? page->GetTemplateId() : 0);
  }
  return m_phase;
}

RunChanges JobSession::Run(const DriverFactory& factory, Report& report) {
  // The inner driver is made first because the calls forwarded during the run go through m_inner
  // without a null check.
  m_inner = factory(*this);
  ACRepository* previous = ACRepository::GetCurrentRepository();
  ACRepository::SetCurrentRepository(&m_repository);
  ACRepository::EditHook hook = m_repository.GetEditHook();
  // Replaces the repository's edit hook but still calls the earlier one, after the editor has been
  // noted with its phase.
  m_repository.SetEditHook([this, hook](const Ref<ARpObject>& object) {
    m_editors.push_back({Phase(), ReportName::Of(object.Get())});
    if (hook)
      hook(object);
  });
  CWnd::AddObserver(this);
  // Undoes the installation on normal return and on an exception alike. It is declared ahead of
  // the block below, so the driver and listener scopes end before it does.
  struct Restore {
    JobSession& session;
    ACRepository* previous;
    ACRepository::EditHook hook;
    ~Restore() {
      CWnd::RemoveObserver(&session);
      session.m_repository.SetEditHook(std::move(hook));
      ACRepository::SetCurrentRepository(previous);
      session.m_step.reset();
    }
  } restore{*this, previous, hook};
  {
    ScopedUiDriver use(*this);
    ScopedChangeListener listen(*this);
    m_step = StartStep(m_progress, "scanning the repository", 0, m_fileBytes);
    CReplaceWizard::DoReplaceWizard(&m_repository);
  }
  PhaseMarks::Mark("wizard: applied, types derived");
  m_step.reset();
  m_changes.Seal();
  Fill(report);
  // The changes are moved out only now, since Fill still reads m_changes.
  return std::move(m_changes);
}

void JobSession::RunModal(CDialog& dialog) {
  const ScopedModalDepth depth(m_depth);
  auto* wizard = dynamic_cast<CReplaceWizard*>(&dialog);
  // Only an outermost wizard dialog gets the wizard handling below. A nested dialog, or one that
  // is no wizard, is recorded as a message and passed on.
  if (m_depth > 1 || !wizard || m_wizard) {
    ReportMessage message{Phase(), "dialog", "", ""};
    if (auto* box = dynamic_cast<CDlgMessage*>(&dialog))
      message.m_icon = IconOfResource(box->GetIcon());
    CollectEditTexts(dialog, message.m_text);
    message.m_text = WithLineFeeds(message.m_text);
    m_messages.push_back(std::move(message));
    m_inner->RunModal(dialog);
    return;
  }
  m_step.reset(); // the scan is over
  PhaseMarks::Mark("wizard: scanned");
  m_wizard = wizard;
  m_explainer.emplace(*wizard);
  try {
    m_inner->RunModal(dialog);
  } catch (...) {
    // The wizard pointer must not outlive the dialog. m_ended stays false here, so Phase falls
    // back to m_phase.
    m_wizard = nullptr;
    m_explainer.reset();
    throw;
  }
  // Last look at the wizard, taken before m_wizard is cleared; Fill and the progress step below
  // depend on these copies.
  Observe();
  PhaseMarks::Mark("wizard: pages");
  m_ended = true;
  m_endedWithOk = wizard->IsEndRequested() && wizard->GetEndResult() == IDOK;
  m_phase = m_endedWithOk ? "apply" : "after the wizard";
  m_wizard = nullptr;
  m_explainer.reset();
  // The total is the number of chosen sources, and OnChange advances towards it. One source reads
  // "applying to 1 source", three read "applying to 3 sources".
  if (m_endedWithOk)
    m_step = StartStep(m_progress,
                       "applying to " + std::to_string(m_chosen.size()) +
                           (m_chosen.size() == 1 ? " source" : " sources"),
                       m_chosen.size(), m_fileBytes);
}

int JobSession::MessageBox(const CString& text, const CString& caption, UINT type) {
  ReportMessage message{Phase(), "message box", IconOfType(type), WithLineFeeds(text.ToUtf8())};
  // Once set, the flag stays set: a single error box makes the whole run Failed, even when the
  // wizard ended with OK.
  m_failed = m_failed || (type & MB_ICONMASK) == MB_ICONERROR;
  m_messages.push_back(std::move(message));
  return m_inner->MessageBox(text, caption, type);
}

void JobSession::Beep(UINT type) {
  const std::string sound = IconOfType(type);
  // No icon and the question icon are both reported as "default"; the other sounds keep their
  // names.
  m_beeps.push_back({Phase(), sound.empty() || sound == "question" ? "default" : sound});
  m_inner->Beep(type);
}

void JobSession::Refuse(std::string reason) {
  if (!m_wizard || m_ended)
    return;
  // State and phase are taken before EndDialog, so the report shows the page on which the run was
  // refused.
  Observe();
  m_refused = true;
  m_refusedBy = Phase();
  m_reason = std::move(reason);
  if (!m_wizard->IsEndRequested())
    m_wizard->EndDialog(IDCANCEL);
}

// Needs m_wizard to be set. Each call overwrites the previous copies, except that the finish text
// is kept when the page or its control is not found.
void JobSession::Observe() {
  CReplaceWizard& w = *m_wizard;
  m_mode = w.GetMode();
  m_replace = w.GetReplaceObject();
  m_replaceWith = w.GetReplaceWithObject();
  m_containing = w.GetSourcesContainingToBeReplacedObjects();
  m_available = w.GetAvailableSources();
  m_broken = w.GetSourcesWithBrokenChain();
  m_chosen = w.GetSourcesToBeUsed();
  m_map = w.GetColumnReplacementMap();
  if (CWizPage* finish = w.FindPage(IDD_FINISH_PAGE))
    if (CWnd* text = finish->GetDlgItem(IDC_FINISH_TEXT))
      m_finishText = text->GetWindowText().ToUtf8();
}

void JobSession::OnChange(ARpObject& object, Change change) {
  m_watch.OnChange(object, change);
  if (m_alsoTell)
    m_alsoTell->OnChange(object, change);
  // Several edits can belong to one source, so progress moves only when an edit adds a source to
  // the list.
  const size_t sources = m_changes.Sources().size();
  m_changes.OnChange(object, change);
  if (m_step && m_changes.Sources().size() != sources)
    m_step->Advance(m_changes.Sources().size());
}

void JobSession::OnWindowEvent(const WindowEvent& event) {
  if (event.change != WindowChange::Text || !event.window ||
      event.window->GetDlgCtrlID() != IDC_WIZ_STATUS)
    return;
  std::string text = WithLineFeeds(event.window->GetWindowText().ToUtf8());
  // The conditional yields a temporary copy that the reference keeps alive, so push_back cannot
  // invalidate it. Repeats of the last text are dropped, as is an empty text at the start.
  const std::string& last = m_statusTexts.empty() ? std::string() : m_statusTexts.back().m_text;
  if (text != last)
    m_statusTexts.push_back({Phase(), std::move(text)});
}

void JobSession::Fill(Report& report) {
  report.m_mode = m_mode == TableMode ? "table" : "column";
  report.m_replace = ReportName::Of(m_replace.Get());
  report.m_replaceWith = ReportName::Of(m_replaceWith.Get());
  report.m_containing = NamesOf(m_containing);
  report.m_available = NamesOf(m_available);
  report.m_brokenChain = NamesOf(m_broken);
  report.m_chosen = NamesOf(m_chosen);
  if (m_mode == ColumnMode) {
    // The apply step makes the map this one pair; the map left by an earlier
    // table-mode pass plays no part.
    if (m_endedWithOk)
      report.m_pairs.push_back(
          {ReportName::Of(m_replace.Get()), ReportName::Of(m_replaceWith.Get())});
  } else {
    for (const auto& [oldColumn, newColumn] : m_map)
      report.m_pairs.push_back({ReportName::Of(oldColumn.Get()), ReportName::Of(newColumn.Get())});
  }
  report.m_finishTextShown = m_finishText;
  report.m_finishText = WithLineFeeds(m_finishText);
  report.m_messages = m_messages;
  report.m_beeps = m_beeps;
  report.m_editors = m_editors;
  report.m_statusTexts = m_statusTexts;

  // Failure outranks everything, then an OK ending; a refusal counts only when neither holds.
  if (m_failed)
    report.m_outcome = ReportOutcome::Failed;
  else if (m_endedWithOk)
    report.m_outcome = ReportOutcome::Applied;
  else
    report.m_outcome = m_refused ? ReportOutcome::Refused : ReportOutcome::Cancelled;
  if (m_refused && !m_endedWithOk) {
    report.m_refusedBy = m_refusedBy;
    report.m_reason = m_reason;
  }
  FillChanges(report);
  if (!m_watch.Tables().empty())
    SetProblems(report, m_watch.Compare(), *m_repository.GetGateway());
  // Needs the outcome settled above, so a run that showed an error box gets no remaining list.
  if (report.m_outcome == ReportOutcome::Applied) {
    ReplacementChoice choice;
    choice.m_tableMode = m_mode == TableMode;
    choice.m_old = m_replace;
    choice.m_new = m_replaceWith;
    choice.m_containing = m_containing;
    choice.m_available = m_available;
    choice.m_broken = m_broken;
    choice.m_chosen = m_chosen;
    SetRemaining(report, FindRemaining(m_repository, choice));
  }
}

void JobSession::FillChanges(Report& report) {
  const ARpGateway& gateway = *m_repository.GetGateway();
  auto tablesOf = [&](const SourceDefinition& definition) {
    std::vector<ReportName> names;
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      names.push_back(ReportName::Of(gateway.Find(node.GetNodeID())));
    return names;
  };
  const bool applied = report.m_outcome == ReportOutcome::Applied;
  for (const RunChanges::SourceChange& change : m_changes.Sources()) {
    const SourceDefinition& before = change.m_before;
    const SourceDefinition& after = change.m_after;
    // In an applied run an unchanged source is still listed, with equal before and after.
    if (before == after && !applied)
      continue; // the apply step stopped before this source
    ReportSource source;
    source.m_source = ReportName::Of(change.m_source.Get());
    const auto& oldMappings = before.GetColumnMappings();
    const auto& newMappings = after.GetColumnMappings();
    // Mappings are paired by index up to the longer list. With three old and two new ones, the
    // third entry has only a before text and takes its column from the old mapping.
    for (size_t i = 0; i < std::max(oldMappings.size(), newMappings.size()); ++i) {
      ReportMapping mapping;
      const ColumnMapping* any = i < newMappings.size() ? &newMappings[i] : &oldMappings[i];
      VoidIDCollector collector;
      any->first.Accept(collector);
      const std::vector<VoidID> columns = collector.GetVoidIDs();
      // A left side that refers to exactly one column is named by that column; with none or
      // several, its printed expression serves as the name.
      mapping.m_column = columns.size() == 1 ? ReportName::Of(gateway.Find(columns.front()))
                                             : ReportName{PrintExpr(any->first, gateway), {}};
      if (i < oldMappings.size())
        mapping.m_before = PrintExpr(oldMappings[i].second, gateway);
      if (i < newMappings.size())
        mapping.m_after = PrintExpr(newMappings[i].second, gateway);
      source.m_mappings.push_back(std::move(mapping));
    }
    source.m_filterBefore = PrintExpr(before.GetFilter(), gateway);
    source.m_filterAfter = PrintExpr(after.GetFilter(), gateway);
    source.m_tablesBefore = tablesOf(before);
    source.m_tablesAfter = tablesOf(after);
    report.m_rewritten.push_back(std::move(source));
  }

  for (const RunChanges::DefinitionChange& snapshot : m_changes.Definitions()) {
    // Created definitions are left to the second loop.
    if (snapshot.m_created || !snapshot.m_columnBefore)
      continue; // was bound to nothing: no column's type changed by it
    ReportDataType change;
    change.m_column = ReportName::Of(snapshot.m_columnBefore.Get());
    change.m_hadType = true;
    change.m_before = PrintExpr(snapshot.m_typeBefore, gateway);
    // Looks up the column's definition as it is now, which may be another one or none; with none,
    // the after text stays empty.
    Ref<AAttributeDefn> now = AAttributeDefn::GetAttributeDefn(snapshot.m_columnBefore);
    change.m_hasType = bool(now);
    if (now)
      change.m_after = PrintExpr(now->GetDataTypeExpr(), gateway);
    if (change.m_hasType != change.m_hadType || change.m_after != change.m_before)
      report.m_dataTypes.push_back(std::move(change));
  }
  for (const RunChanges::DefinitionChange& made : m_changes.Definitions()) {
    if (!made.m_created)
      continue;
    const Ref<AAttributeDefn>& definition = made.m_definition;
    const Ref<AAttribute> column = definition->GetAttribute();
    // Skips a created definition that has no column or is no longer the one its column uses.
    if (!column || AAttributeDefn::GetAttributeDefn(column) != definition)
      continue;
    report.m_definitionsCreated.push_back(ReportName::Of(column.Get()));
    ReportDataType change;
    change.m_column = ReportName::Of(column.Get());
    change.m_hasType = true;
    change.m_after = PrintExpr(definition->GetDataTypeExpr(), gateway);
    // A definition with an empty type still counts as created but adds no data type entry.
    if (!change.m_after.empty())
      report.m_dataTypes.push_back(std::move(change));
  }
}

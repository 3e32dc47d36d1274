/*
 * Runs the replace wizard on a repository and turns the run into a report and the state needed to
 * undo it. EditRecorder stands between the wizard and the real driver; when the wizard ends with
 * OK, it stores the definitions of the chosen sources and the data types of their tables' columns.
 * Compare then sets these against the state after the run, filling the report and the set of
 * changed IDs. PutBack writes the stored state back after an exception, a failed run or an Undo.
 * Undo first checks the repository against the after state that Compare kept.
 */
#include "desktop/WizardEdit.h"

#include "host/expr/ExprText.h"
#include "host/frame/CWizPage.h"
#include "platform/CDialog.h"
#include "resources/ResourceIds.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

ReportName Qualified(const ARpObject* object) {
  return ReportName::Of(object);
}

// A page without a name here is given by its number, and the recorder passes 0 when the wizard has
// no current page, which gives "page 0".
std::string PhaseOf(unsigned pageId) {
  switch (pageId) {
  case IDD_REPLACE_OBJECT_PAGE:
    return "object page";
  case IDD_REPLACE_SOURCE_PAGE:
    return "source page";
  case IDD_REPLACE_COLUMNS_PAGE:
    return "columns page";
  case IDD_CHECKOUT_PAGE:
    return "check-out page";
  case IDD_FINISH_PAGE:
    return "finish page";
  default:
    return "page " + std::to_string(pageId);
  }
}

std::string IconOf(UINT type) {
  // A message box type holds its buttons in the lowest four bits and its icon in the next four. A
  // yes/no box with the exclamation icon is 0x34, and the mask leaves 0x30.
  switch (type & 0xF0) {
  case MB_ICONERROR:
    return "error";
  case MB_ICONEXCLAMATION:
    return "warning";
  case MB_ICONINFORMATION:
    return "information";
  default:
    return "";
  }
}

std::string Print(const ACRepository& repository, const Expr& expr) {
  return PrintExpr(expr, *repository.GetGateway());
}

} // namespace

/// Passes everything on to the driver that shows it, recording messages,
/// dialogs and beeps with the page they came from, and takes down the chosen
/// sources when the wizard ends with Finish, before the apply step.
class EditRecorder : public UiDriver {
public:
  EditRecorder(UiDriver& inner, WizardEdit& edit) : m_inner(inner), m_edit(edit) {}

  void RunModal(CDialog& dialog) override {
    // Counts the runs now open, one inside another. The guard's destructor takes the count down
    // again on every way out, exceptions included.
    ++m_depth;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{m_depth};
    auto* wizard = dynamic_cast<CReplaceWizard*>(&dialog);
    // Only a replace wizard run at the outermost level is observed. Other dialogs, such as one
    // opened from a wizard page, are recorded as messages before they are shown, so the entry
    // stands ahead of whatever happens inside them.
    if (m_depth > 1 || !wizard || m_wizard) {
      m_edit.m_report.m_messages.push_back({Phase(), "dialog", "", MessageTextOf(dialog)});
      m_inner.RunModal(dialog);
      return;
    }
    m_wizard = wizard;
    try {
      m_inner.RunModal(dialog);
    } catch (...) {
      // Phase asks m_wizard for its page, so the pointer must not outlive the run. Neither Observe
      // nor TakeDown is reached on this path.
      m_wizard = nullptr;
      throw;
    }
    // The choices are read here, as soon as the run is over, while the wizard and its pages still
    // exist.
    Observe(*wizard);
    m_wizard = nullptr;
    m_endedWithOk = wizard->IsEndRequested() && wizard->GetEndResult() == IDOK;
    // From here on Phase returns this text, so messages shown after the pages are filed under the
    // step that follows them.
    m_phase = m_endedWithOk ? "apply" : "after the wizard";
    if (m_endedWithOk)
      TakeDown(*wizard);
  }
  int MessageBox(const CString& text, const CString& caption, UINT type) override {
    m_edit.m_report.m_messages.push_back({Phase(), "message box", IconOf(type), text.ToUtf8()});
    // One box with the error icon, in whatever phase, marks the whole run as failed.
    if ((type & 0xF0) == MB_ICONERROR)
      m_failed = true;
    return m_inner.MessageBox(text, caption, type);
  }
  void Beep(UINT type) override {
    const std::string sound = IconOf(type);
    // A beep type with no icon name is recorded as "default", so the entry is never blank.
    m_edit.m_report.m_beeps.push_back({Phase(), sound.empty() ? "default" : sound});
    m_inner.Beep(type);
  }
  void WaitCursorChanged(int depth) override { m_inner.WaitCursorChanged(depth); }
  void EditorOpened(const CString& what) override { m_inner.EditorOpened(what); }

  bool EndedWithOk() const { return m_endedWithOk; }
  bool Failed() const { return m_failed; }

private:
  std::string Phase() const {
    if (m_wizard) {
      const CWizPage* page = m_wizard->GetCurrentPage();
      return PhaseOf(page ? page->GetTemplateId() : 0);
    }
    return m_phase;
  }
  // Puts the title and the non-empty texts of the direct children on lines of their own. A dialog
  // titled "Confirm" with the label "Continue?" and the button "OK" gives three lines.
  static std::string MessageTextOf(CDialog& dialog) {
    std::string text = dialog.GetWindowText().ToUtf8();
    for (CWnd* child : dialog.GetChildren()) {
      const std::string part = child->GetWindowText().ToUtf8();
      if (!part.empty())
        text += (text.empty() ? "" : "\n") + part;
    }
    return text;
  }
  // Called for cancelled runs too, so the report tells what had been chosen by then.
  void Observe(CReplaceWizard& w) {
    Report& report = m_edit.m_report;
    report.m_mode = w.GetMode() == TableMode ? "table" : "column";
    report.m_replace = Qualified(w.GetReplaceObject().Get());
    report.m_replaceWith = Qualified(w.GetReplaceWithObject().Get());
    auto names = [](const ObjectVector& objects) {
      std::vector<ReportName> out;
      for (const Ref<ARpObject>& object : objects)
        out.push_back(Qualified(object.Get()));
      return out;
    };
    report.m_containing = names(w.GetSourcesContainingToBeReplacedObjects());
    report.m_available = names(w.GetAvailableSources());
    report.m_brokenChain = names(w.GetSourcesWithBrokenChain());
    report.m_chosen = names(w.GetSourcesToBeUsed());
    // In table mode the pairs come from the wizard's column map. In column mode the two chosen
    // columns are the single pair, listed only if the wizard ended with OK.
    if (w.GetMode() == TableMode)
      for (const auto& [oldColumn, newColumn] : w.GetColumnReplacementMap())
        report.m_pairs.push_back({Qualified(oldColumn.Get()), Qualified(newColumn.Get())});
    else if (w.IsEndRequested() && w.GetEndResult() == IDOK)
      report.m_pairs.push_back({report.m_replace, report.m_replaceWith});
    // Either the page or its text control may be absent; the finish text then stays as it was.
    if (CWizPage* finish = w.FindPage(IDD_FINISH_PAGE))
      if (CWnd* text = finish->GetDlgItem(IDC_FINISH_TEXT))
        report.m_finishText = text->GetWindowText().ToUtf8();
  }
  // Must run before the replacement is applied, since what it stores is the only before state that
  // Compare and PutBack have.
  void TakeDown(CReplaceWizard& w) {
    std::set<const ALogicalTable*> tables;
    for (const Ref<ARpObject>& object : w.GetSourcesToBeUsed()) {
      Ref<ALogicalTableSource> source(object);
      // The empty third value is the after state, which Compare fills in.
      m_edit.m_sources.push_back({source, source->PeekSourceDefinition(), {}});
      const Ref<ALogicalTable> table = source->GetLogicalTable();
      // Two chosen sources may belong to one logical table. The insert fails for the second, so
      // the table's columns are stored once and not reported twice.
      if (!tables.insert(table.Get()).second)
        continue;
      for (const Ref<AAttribute>& column : table->GetAttributes()) {
        WizardEdit::ColumnState state;
        state.m_column = column;
        // A column with no definition leaves m_hadDefinition unset; a definition found there later
        // was therefore made by the run.
        if (Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column)) {
          state.m_hadDefinition = true;
          state.m_before = definition->GetDataTypeExpr();
        }
        m_edit.m_columns.push_back(std::move(state));
      }
    }
  }

  UiDriver& m_inner;
  WizardEdit& m_edit;
  int m_depth = 0;
  CReplaceWizard* m_wizard = nullptr;
  std::string m_phase = "start";
  bool m_endedWithOk = false;
  bool m_failed = false;
};

WizardEdit WizardEdit::Run(ACRepository& repository, UiDriver& driver) {
  WizardEdit edit;
  edit.m_report.m_command = "wizard";
  EditRecorder recorder(driver, edit);
  // The current repository is shared state outside this object, so the previous one is put back on
  // the normal path and on the exception path alike.
  ACRepository* previous = ACRepository::GetCurrentRepository();
  ACRepository::SetCurrentRepository(&repository);
  try {
    ScopedUiDriver use(recorder);
    CReplaceWizard::DoReplaceWizard(&repository);
  } catch (...) {
    ACRepository::SetCurrentRepository(previous);
    // An exception may come halfway through the apply step, so the stored sources and columns are
    // restored before the caller sees it.
    edit.PutBack();
    throw;
  }
  ACRepository::SetCurrentRepository(previous);

  Report& report = edit.m_report;
  // Failure is tested first: a run that ended with Finish but showed an error box while applying
  // counts as failed, not as applied.
  if (recorder.Failed()) {
    report.m_outcome = ReportOutcome::Failed;
  } else if (recorder.EndedWithOk()) {
    report.m_outcome = ReportOutcome::Applied;
  } else {
    report.m_outcome = ReportOutcome::Cancelled;
  }
  // Compare comes before any PutBack, so the report of a failed run still shows what had been
  // rewritten. A cancelled run stored no sources, and nothing is compared.
  edit.Compare(repository);
  // Without stored sources the wizard never reached the apply step, so there is nothing to put
  // back and no such reason is given.
  if (report.m_outcome == ReportOutcome::Failed && !edit.m_sources.empty()) {
    // A half-applied replacement is never kept.
    edit.PutBack();
    report.m_reason = "the repository was put back as it was before the run";
    // After the restore these objects are no longer changed, so they must not be marked as such.
    edit.m_changed.clear();
  }
  edit.m_applied = report.m_outcome == ReportOutcome::Applied;
  return edit;
}

void WizardEdit::Compare(ACRepository& repository) {
  const ARpGateway& gateway = *repository.GetGateway();
  auto tablesOf = [&](const SourceDefinition& definition) {
    std::vector<ReportName> names;
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      names.push_back(Qualified(gateway.Find(node.GetNodeID())));
    return names;
  };
  for (SourceState& state : m_sources) {
    // Kept for unchanged sources too, because Undo checks every stored source against it.
    state.m_after = state.m_source->PeekSourceDefinition();
    const SourceDefinition& before = state.m_before;
    const SourceDefinition& after = state.m_after;
    if (before == after)
      continue;
    m_changed.insert(state.m_source->GetID());
    ReportSource source;
    source.m_source = Qualified(state.m_source.Get());
    const auto& oldMappings = before.GetColumnMappings();
    const auto& newMappings = after.GetColumnMappings();
    // Mappings are paired by position, not by column. With 3 before and 4 after, the fourth row
    // has an empty before text; the column is named from the new mapping where there is one,
    // otherwise from the old.
    for (size_t i = 0; i < std::max(oldMappings.size(), newMappings.size()); ++i) {
      ReportMapping mapping;
      const ColumnMapping* any = i < newMappings.size() ? &newMappings[i] : &oldMappings[i];
      const auto tokens = any->first.GetTokens();
      // A left side that is just one object is shown by that object's name. Anything else, or an
      // object whose name comes out empty, is printed as an expression.
      if (tokens.size() == 1 && tokens[0].GetKind() == TokenKind::Object)
        mapping.m_column = Qualified(gateway.Find(tokens[0].GetObjectID()));
      if (mapping.m_column.IsEmpty())
        mapping.m_column.m_text = Print(repository, any->first);
      if (i < oldMappings.size())
        mapping.m_before = Print(repository, oldMappings[i].second);
      if (i < newMappings.size())
        mapping.m_after = Print(repository, newMappings[i].second);
      source.m_mappings.push_back(std::move(mapping));
    }
    source.m_filterBefore = Print(repository, before.GetFilter());
    source.m_filterAfter = Print(repository, after.GetFilter());
    source.m_tablesBefore = tablesOf(before);
    source.m_tablesAfter = tablesOf(after);
    m_report.m_rewritten.push_back(std::move(source));
  }
  for (ColumnState& state : m_columns) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(state.m_column);
    state.m_hasDefinition = definition != nullptr;
    if (definition)
      state.m_after = definition->GetDataTypeExpr();
    const ReportName column = Qualified(state.m_column.Get());
    if (state.m_hasDefinition && !state.m_hadDefinition)
      m_report.m_definitionsCreated.push_back(column);
    const std::string before = state.m_hadDefinition ? Print(repository, state.m_before) : "";
    const std::string after = state.m_hasDefinition ? Print(repository, state.m_after) : "";
    // The texts alone are not enough: a new definition whose expression prints as nothing looks
    // the same as no definition, and the two flags tell them apart.
    if (before != after || state.m_hadDefinition != state.m_hasDefinition) {
      m_changed.insert(state.m_column->GetID());
      m_report.m_dataTypes.push_back(
          {column, state.m_hadDefinition, before, state.m_hasDefinition, after});
    }
  }
}

// Only what differs from the stored state is written, so untouched objects get no setter call and
// a second call finds nothing more to do.
void WizardEdit::PutBack() {
  for (SourceState& state : m_sources)
    if (!(state.m_source->PeekSourceDefinition() == state.m_before))
      state.m_source->SetSourceDefinition(state.m_before);
  for (ColumnState& state : m_columns) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(state.m_column);
    if (!state.m_hadDefinition) {
      // The column had no definition before the run, so the one found now is detached from it.
      if (definition)
        definition->SetAttribute(nullptr);
    } else if (definition && !(definition->GetDataTypeExpr() == state.m_before)) {
      definition->SetDataTypeExpr(state.m_before);
    }
  }
}

// Works in two passes: all stored sources and columns are checked before PutBack makes its first
// write, so a refusal leaves the repository as it is. If a source was edited by hand after the
// replacement, it no longer equals m_after, and the refusal names it.
bool WizardEdit::Undo(std::string& why) {
  if (!HasChanges()) {
    why = "there is nothing to undo";
    return false;
  }
  // Everything must still be as the run left it; otherwise nothing is done.
  for (const SourceState& state : m_sources)
    if (!(state.m_source->PeekSourceDefinition() == state.m_after)) {
      why = Qualified(state.m_source.Get()).m_text + " was changed since the replacement";
      return false;
    }
  for (const ColumnState& state : m_columns) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(state.m_column);
    // Whether a definition exists must match first; its expression is compared only when there is
    // one.
    if ((definition != nullptr) != state.m_hasDefinition ||
        (definition && !(definition->GetDataTypeExpr() == state.m_after))) {
      why = Qualified(state.m_column.Get()).m_text + " was changed since the replacement";
      return false;
    }
  }
  PutBack();
  m_undone = true;
  return true;
}

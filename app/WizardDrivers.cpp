/*
 * Supplies the two drivers that stand in for a user at the replace wizard, one working from a
 * request and one from a list of actions. The shared base takes the wizard when it is run modally,
 * closes other dialogs with OK, and calls Drive, which loops until the wizard asks to end or the
 * run is refused. The request driver decides what to do from the page it is on, performs it
 * through the controls and reads the wizard's state back to confirm it; the script driver performs
 * its actions in order. Both end a failed run by giving WizardRun a reason, and for a page that
 * blocks the way that reason comes from the run's explainer.
 */
#include "app/WizardDrivers.h"

#include "app/NameHints.h"
#include "app/RefusalExplainer.h"
#include "app/ScriptFile.h"
#include "app/ShownName.h"
#include "app/Suggest.h"
#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizPage.h"
#include "host/model/ACRepository.h"
#include "host/model/UniqueObjectVector.h"
#include "platform/CButton.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <set>

namespace {

using A = ScriptAction;

// Why a page cannot do what was asked; ends the run.
struct PageRefusal {
  // Complete message text: RequestPageDriver::Drive passes it to WizardRun::Refuse unchanged, so
  // it has to make sense without the name of the page.
  std::string m_reason;
};

// The common part: message dialogs a page opens are closed as a user would
// (OK), message boxes get their first button, and the wizard's own run is
// left to Drive.
class PageDriver : public UiDriver {
public:
  explicit PageDriver(WizardRun& run) : m_run(run) {}

  void RunModal(CDialog& dialog) override {
    // Counts nested RunModal calls: the outermost sees a depth of 1, and a dialog opened while
    // Drive is working sees 2 or more.
    const ScopedModalDepth depth(m_depth);
    auto* wizard = dynamic_cast<CReplaceWizard*>(&dialog);
    // Just the outermost replace wizard is driven. A nested dialog, one of another type, or a
    // second wizard while one is held gets OK at once; otherwise Drive would wait on a dialog
    // nobody answers.
    if (m_depth > 1 || !wizard || m_wizard) {
      dialog.EndDialog(IDOK);
      return;
    }
    m_wizard = wizard;
    try {
      Drive();
    } catch (...) {
      // The pointer is cleared on the way out of a failure too. Left set, it would refer to a
      // wizard whose run is over, and the next wizard would be closed with OK instead of driven.
      m_wizard = nullptr;
      throw;
    }
    m_wizard = nullptr;
  }
  int MessageBox(const CString&, const CString&, UINT type) override {
    return DefaultMessageBoxAnswer(type);
  }
  void Beep(UINT) override {}
  void WaitCursorChanged(int) override {}
  void EditorOpened(const CString&) override {}

protected:
  // Called with m_wizard set. It returns when the wizard has asked to end or after refusing the
  // run.
  virtual void Drive() = 0;

  // Gives 0 when there is no current page, which RequestPageDriver::Drive takes as nothing to act
  // on.
  unsigned CurrentPageId() const {
    const CWizPage* page = m_wizard->GetCurrentPage();
    return page ? page->GetTemplateId() : 0;
  }
  const RefusalExplainer& Explain() { return m_run.Explainer(); }

  WizardRun& m_run;
  // Not owned, and null except while Drive runs, so the helpers that use it may be called from
  // within Drive alone.
  CReplaceWizard* m_wizard = nullptr;

private:
  int m_depth = 0;
};

// ---- Driving the pages from a request ----------------------------------------

class RequestPageDriver : public PageDriver {
public:
  RequestPageDriver(WizardRun& run, ReplaceRequest request, std::vector<ScriptAction>* record)
      : PageDriver(run), m_request(std::move(request)), m_record(record) {}

protected:
  void Drive() override;

private:
  // An action is recorded after it has succeeded: if performing it throws, push_back is not
  // reached. The record therefore holds what was really done, in order, and page code must act
  // through this method for a replay to be complete.
  void Perform(const ScriptAction& action) {
    ScriptUiDriver::Perform(*m_wizard, action);
    if (m_record)
      m_record->push_back(action);
  }
  void PlanObjectPage();
  void PlanSourcePage();
  void PlanColumnsPage();
  void VerifyChoices();
  std::string ExplainPage();
  std::string ExplainObjectPage();

  // The result is null when the path finds nothing; callers test for that before using it.
  Ref<ARpObject> Resolve(const GivenName& name) const {
    return Ref<ARpObject>(m_run.Repository().FindByPath(name.m_parts));
  }
  // "X names no object in the repository", with the nearest names.
  std::string NamesNothing(const GivenName& name) const {
    // --old and --new name physical columns or tables.
    const std::string hint =
        NearestNamesHint(m_run.Repository(), name.m_parts, NameScope::PhysicalOnly);
    return ShownName(name.m_text) + " names no object in the repository" +
           (hint.empty() ? "" : "; " + hint);
  }
  // The sources the selectors name: each plain name's source, and the
  // sources containing the object that each pattern matches, in the order
  // given, each once.
  ObjectVector SelectSources() const;
  // Null when no visible control has this id or when it is of another type, so callers check the
  // result.
  template <class T> T* Control(int id) const {
    return dynamic_cast<T*>(m_wizard->FindVisibleDescendant(id));
  }
  // The text of the item of `object` in list `id`.
  CString ItemText(int id, const Ref<ARpObject>& object) const {
    // A missing list and an object the list does not show both give -1 and the same refusal. The
    // text is read at the time of the call because the source list changes its texts when
    // qualified names are switched on.
    auto* list = Control<CRpListCtrl>(id);
    const int item = list ? list->Find(object) : -1;
    if (item < 0)
      throw PageRefusal{"list " + std::to_string(id) + " does not show " + QualifiedText(object)};
    return list->GetItemText(item, 0);
  }

  const ReplaceRequest m_request;
  // Not owned; null when no record is wanted. The vector must outlive the driver.
  std::vector<ScriptAction>* m_record;
};

void RequestPageDriver::Drive() {
  // Each page is planned once. Meeting a page id a second time means the last Next or Finish did
  // not move the wizard on, and the run is refused instead of looping for ever.
  std::set<unsigned> visited;
  CReplaceWizard& w = *m_wizard;
  while (!w.IsEndRequested()) {
    const unsigned pageId = CurrentPageId();
    if (pageId == 0)
      return m_run.Refuse("the wizard shows nothing to act on");
    if (!visited.insert(pageId).second)
      return m_run.Refuse(ExplainPage()); // Next did not leave the page
    try {
      switch (pageId) {
      case IDD_REPLACE_OBJECT_PAGE:
        PlanObjectPage();
        break;
      case IDD_REPLACE_SOURCE_PAGE:
        PlanSourcePage();
        break;
      case IDD_REPLACE_COLUMNS_PAGE:
        PlanColumnsPage();
        break;
      // Pages that take no choice from the request, the finish page among them, are where the
      // outcome is compared with what was asked, before the wizard is taken any further.
      default:
        VerifyChoices();
        break;
      }
      if (pageId == IDD_FINISH_PAGE) {
        if (!w.IsFinishEnabled())
          return m_run.Refuse(ExplainPage());
        Perform(A::Press(WizardButton::Finish));
        // Goes back to the loop condition: if Finish ended the wizard the loop stops, and if not,
        // the finish page is found in `visited` and the run is refused.
        continue;
      }
      if (!w.IsNextEnabled())
        return m_run.Refuse(ExplainPage());
      Perform(A::Press(WizardButton::Next));
    } catch (const PageRefusal& refusal) {
      return m_run.Refuse(refusal.m_reason);
    } catch (const ScriptError& e) {
      // The page's own explanation comes first and the control's message follows in brackets,
      // since the latter tells what failed but not why the page would not allow it.
      return m_run.Refuse(ExplainPage() + " (" + e.what() + ")");
    } catch (const UserActionRefused& e) {
      return m_run.Refuse(ExplainPage() + " (" + e.what() + ")");
    }
  }
}

std::string RequestPageDriver::ExplainPage() {
  // The advice about --pair is chosen by matching the wording of the explanation: it is added on
  // the columns page when the text holds " no partner in ", in the plural form when it starts with
  // "the old columns ". Rewording those phrases in the explainer would silently drop or alter the
  // advice.
  std::string reason =
      CurrentPageId() == IDD_REPLACE_OBJECT_PAGE ? ExplainObjectPage() : Explain().ExplainPage();
  if (CurrentPageId() == IDD_REPLACE_COLUMNS_PAGE &&
      reason.find(" no partner in ") != std::string::npos)
    reason += reason.starts_with("the old columns ") ? "; pair each with --pair OLD=NEW"
                                                     : "; pair it with --pair OLD=NEW";
  return reason;
}

// The names the request gives come first: one that names nothing is the
// reason, whatever the page holds.
std::string RequestPageDriver::ExplainObjectPage() {
  // The old name is tried before the new one, so when neither exists the old one is reported.
  for (const GivenName* name : {&m_request.m_old, &m_request.m_new})
    if (!Resolve(*name))
      return NamesNothing(*name);
  return Explain().ExplainObjectPage();
}

ObjectVector RequestPageDriver::SelectSources() const {
  ObjectVector selected;
  // Keeps the first occurrence. With a plain name for B followed by a pattern that matches A and
  // B, the result is B, A.
  auto add = [&](const Ref<ARpObject>& source) {
    if (!Contains(selected, source))
      selected.push_back(source);
  };
  for (const SourceSelector& selector : m_request.m_sources) {
    const GivenName& name = selector.m_name;
    if (!selector.m_pattern) {
      Ref<ARpObject> source = Resolve(name);
      // An object that exists but is of another type is refused as well, without a hint, because
      // near names are looked up just for a name that found nothing.
      if (!source || source->GetID().GetTypeID() != TypeCode::LogicalTableSource) {
        const std::string hint =
            source ? ""
                   : NearestNamesHint(m_run.Repository(), name.m_parts, NameScope::BusinessOnly);
        throw PageRefusal{selector.m_place + " " + ShownName(name.m_text) +
                          " names no logical table source" + (hint.empty() ? "" : "; " + hint)};
      }
      add(source);
      continue;
    }
    bool matched = false;
    for (const Ref<ARpObject>& source : m_wizard->GetSourcesContainingToBeReplacedObjects()) {
      // Built from the source up to its root, each name put in front, so source S below T below M
      // is matched as M, T, S.
      std::vector<CString> parts;
      for (const ARpObject* o = source.Get(); o; o = o->GetParent())
        parts.insert(parts.begin(), o->GetName());
      if (!selector.m_pattern->Matches(parts))
        continue;
      // Set even when `add` drops the source as a duplicate: a pattern whose matches were all
      // named earlier is not an error.
      matched = true;
      add(source);
    }
    if (!matched) {
      const std::string hint = DidYouMean(
          NearestSources(*selector.m_pattern, m_wizard->GetSourcesContainingToBeReplacedObjects()));
      throw PageRefusal{
          selector.m_place + " " + ShownName(name.m_text) + " matches no source that contains " +
          QualifiedText(m_wizard->GetReplaceObject()) + (hint.empty() ? "" : "; " + hint)};
    }
  }
  return selected;
}

void RequestPageDriver::PlanObjectPage() {
  const ReplaceRequest& r = m_request;
  // The mode is set before any tree is touched, as it decides which pair of trees the names are
  // selected in.
  Perform(A::Combo(IDC_MODE_COMBO, r.m_mode == ColumnMode ? 0 : 1));
  const bool columns = r.m_mode == ColumnMode;
  const int replaceTree = columns ? IDC_COLUMN1_TREE : IDC_TABLE1_TREE;
  const int withTree = columns ? IDC_COLUMN2_TREE : IDC_TABLE2_TREE;
  // The pairs hold pointers into the request, and the handler below compares them with &r.m_new to
  // tell which side failed. The object to replace is selected before its replacement.
  for (auto [tree, name] : {std::pair{replaceTree, &r.m_old}, std::pair{withTree, &r.m_new}}) {
    try {
      Perform(A::SelectTree(tree, name->m_parts));
    } catch (const ScriptError&) {
      // The tree does not offer it.
      Ref<ARpObject> object = Resolve(*name);
      // Two different failures: the name finds no object at all, or the object exists and the tree
      // does not offer it, which the explainer accounts for.
      if (!object)
        throw PageRefusal{NamesNothing(*name)};
      throw PageRefusal{Explain().ExplainNotOffered(object, name == &r.m_new)};
    }
  }
}

void RequestPageDriver::PlanSourcePage() {
  CReplaceWizard& w = *m_wizard;
  if (m_request.m_sources.empty()) {
    // With no sources named, all of them are taken through the button. When it is absent or
    // disabled the present choice is left alone, and Drive then finds out whether Next is enabled.
    auto* all = Control<CButton>(IDC_ALL);
    if (all && all->IsWindowEnabled())
      Perform(A::Click(IDC_ALL));
    return;
  }
  const ObjectVector wanted = SelectSources();
  // Every unavailable source is gathered before refusing, so one message covers them all and no
  // box has been changed yet.
  ObjectVector unchosen;
  for (const Ref<ARpObject>& source : wanted)
    if (!Contains(w.GetAvailableSources(), source))
      unchosen.push_back(source);
  if (!unchosen.empty())
    throw PageRefusal{Explain().ExplainUnchosen(unchosen)};

  // Plain names may be shared by sources of different tables: then the list
  // shows qualified names while the driver checks, and goes back after.
  auto* list = Control<CRpListCtrl>(IDC_SOURCE_LIST);
  if (!list)
    throw PageRefusal{"the wizard shows no list of sources"};
  // Items are checked by their text, so two equal texts would be ambiguous. For Orders, Items,
  // Orders the third insert fails and `shared` becomes true.
  std::set<CString> texts;
  bool shared = false;
  for (int i = 0; i < list->GetItemCount(); ++i)
    shared = shared || !texts.insert(list->GetItemText(i, 0)).second;
  // Qualified names are switched on just when texts clash and they are not shown already; the same
  // flag decides the click at the end, so the list is left as it was found.
  const bool toggle = shared && !list->IsQualified();
  if (toggle)
    Perform(A::Click(IDC_QUALIFIED_NAMES));

  // A copy taken before the first box is cleared, because clearing boxes changes the wizard's own
  // list while this loop is running. Unwanted sources are cleared first, then the wanted ones are
  // set.
  const ObjectVector chosen = w.GetSourcesToBeUsed();
  for (const Ref<ARpObject>& source : chosen)
    if (!Contains(wanted, source))
      Perform(A::Check(IDC_SOURCE_LIST, ItemText(IDC_SOURCE_LIST, source), false));
  for (const Ref<ARpObject>& source : wanted) {
    // Asked afresh for each source rather than from `chosen`, since earlier checks may have
    // changed what the wizard uses.
    if (Contains(w.GetSourcesToBeUsed(), source))
      continue;
    Perform(A::Check(IDC_SOURCE_LIST, ItemText(IDC_SOURCE_LIST, source), true));
    // The wizard may leave a source out although its box was checked, so the result is read back
    // before going on.
    if (!Contains(w.GetSourcesToBeUsed(), source))
      throw PageRefusal{Explain().ExplainBroken(source)};
  }
  if (toggle)
    Perform(A::Click(IDC_QUALIFIED_NAMES));
}

// Makes each requested pair in turn, replacing what the wizard proposed. A pair is refused at the
// first test it fails: the old column exists, the chosen sources use it, the new column is among
// those offered, and the wizard holds the pair after Add. Pairs made before a refusal stay in the
// wizard, but the run ends there.
void RequestPageDriver::PlanColumnsPage() {
  CReplaceWizard& w = *m_wizard;
  ACRepository& repository = m_run.Repository();
  const Ref<ARpObject> oldTable = w.GetReplaceObject();
  const Ref<ARpObject> newTable = w.GetReplaceWithObject();
  for (const auto& [oldName, newName] : m_request.m_pairs) {
    const std::string pair = "--pair " + oldName.ToUtf8() + "=" + newName.ToUtf8() + ": ";
    Ref<ARpObject> oldColumn(repository.FindChild(oldTable.Get(), oldName));
    if (!oldColumn) {
      std::vector<CString> parts{oldName};
      for (const ARpObject* o = oldTable.Get(); o; o = o->GetParent())
        parts.insert(parts.begin(), o->GetName());
      const std::string hint = NearestNamesHint(repository, parts);
      throw PageRefusal{pair + QualifiedText(oldTable) + " has no column " + oldName.ToUtf8() +
                        (hint.empty() ? "" : "; " + hint)};
    }
    if (!Contains(w.GetColumnsToReplace(), oldColumn))
      throw PageRefusal{pair + "the chosen sources do not use " + QualifiedText(oldColumn) +
                        "; the columns of " + PlainText(oldTable) +
                        " they use: " + Enumerate(PlainTexts(w.GetColumnsToReplace()))};
    Ref<ARpObject> newColumn(repository.FindChild(newTable.Get(), newName));
    // Null is tested first, so that a name without a column is never looked up among the offered
    // ones.
    if (!newColumn || !Contains(w.GetColumnsToReplaceWith(), newColumn)) {
      const std::vector<std::string> columns = PlainTexts(w.GetColumnsToReplaceWith());
      const std::string hint = DidYouMean(SuggestNames(newName.ToUtf8(), columns));
      throw PageRefusal{pair + QualifiedText(newTable) + " has no column " + newName.ToUtf8() +
                        " (its columns: " + Enumerate(columns) + ")" +
                        (hint.empty() ? "" : "; " + hint)};
    }
    // A reference to the wizard's own map, so the lookups below see what the clicks on Remove and
    // Add did to it.
    ColumnReplacementMap& map = w.GetColumnReplacementMap();
    if (auto it = map.find(oldColumn); it != map.end()) {
      // The proposal already agrees with the request: nothing is clicked and nothing is recorded.
      if (it->second == newColumn)
        continue;
      // If X is proposed for A and the request says A=Y, the pair A, X is removed first. A must
      // then appear in the left list, or ItemText refuses the run.
      Perform(A::SelectList(IDC_MAP_LIST, ItemText(IDC_MAP_LIST, oldColumn)));
      Perform(A::Click(IDC_REMOVE));
    }
    Perform(A::SelectList(IDC_LEFT_LIST, ItemText(IDC_LEFT_LIST, oldColumn)));
    Perform(A::SelectList(IDC_RIGHT_LIST, ItemText(IDC_RIGHT_LIST, newColumn)));
    Perform(A::Click(IDC_ADD));
    // Looked up again after the clicks, because the earlier iterator describes the map as it was
    // before them.
    auto it = map.find(oldColumn);
    if (it == map.end() || it->second != newColumn)
      throw PageRefusal{pair + "the wizard did not take the pair"};
  }
}

// On the pages after the ones that take the choices (which the wizard may
// pass by): the choices must be what was asked.
void RequestPageDriver::VerifyChoices() {
  CReplaceWizard& w = *m_wizard;
  ACRepository& repository = m_run.Repository();
  // With no sources named there is nothing to compare, and both source checks are skipped.
  // Otherwise the comparison runs both ways: each source asked for must be used, and none may be
  // used that was not asked for.
  const ObjectVector asked = m_request.m_sources.empty() ? ObjectVector() : SelectSources();
  for (const Ref<ARpObject>& source : asked)
    if (!Contains(w.GetSourcesToBeUsed(), source))
      throw PageRefusal{Explain().ExplainUnchosen(source)};
  if (!asked.empty())
    for (const Ref<ARpObject>& source : w.GetSourcesToBeUsed())
      if (!Contains(asked, source))
        throw PageRefusal{"the wizard chose " + QualifiedText(source) +
                          ", which --source does not name"};
  // Column pairs belong to table mode, so in any other mode the check ends here.
  if (w.GetMode() != TableMode)
    return;
  for (const auto& [oldName, newName] : m_request.m_pairs) {
    Ref<ARpObject> oldColumn(repository.FindChild(w.GetReplaceObject().Get(), oldName));
    Ref<ARpObject> newColumn(repository.FindChild(w.GetReplaceWithObject().Get(), newName));
    // The columns page may have been passed by, in which case PlanColumnsPage never ran and the
    // map holds the wizard's own pairing; a requested pair that differs from it ends the run here.
    auto it = w.GetColumnReplacementMap().find(oldColumn);
    if (!oldColumn || !newColumn || it == w.GetColumnReplacementMap().end() ||
        it->second != newColumn)
      throw PageRefusal{"--pair " + oldName.ToUtf8() + "=" + newName.ToUtf8() +
                        ": the wizard paired the columns by itself and did not ask; " +
                        "the pair is not one it can make"};
  }
}

// ---- Performing a script ----------------------------------------------------------

class ScriptPageDriver : public PageDriver {
public:
  ScriptPageDriver(WizardRun& run, std::vector<ScriptAction> script)
      : PageDriver(run), m_script(std::move(script)) {}

protected:
  void Drive() override;

private:
  std::vector<ScriptAction> m_script;
  // Index of the next action to perform; it grows by one per action, whichever page the wizard is
  // on.
  size_t m_next = 0;
};

void ScriptPageDriver::Drive() {
  CReplaceWizard& w = *m_wizard;
  // The end is tested before the script's length, so a script whose last action ends the wizard is
  // not reported as too short. Actions left over after that point are not performed.
  while (!w.IsEndRequested()) {
    if (m_next >= m_script.size()) {
      std::string reason = "the script ended while the wizard was on the " + m_run.Phase();
      // The page's explanation is added when neither Next nor Finish is enabled; if one is, the
      // page is not what stopped the run and the script simply lacks a step.
      if (!w.IsNextEnabled() && !w.IsFinishEnabled())
        reason += ": " + Explain().ExplainPage();
      return m_run.Refuse(reason);
    }
    // The index is advanced before the message is built, so steps are counted from 1: the first
    // action is read at index 0 and reported as step 1.
    const ScriptAction& action = m_script[m_next++];
    const std::string step = "step " + std::to_string(m_next) + " (" +
                             ScriptUiDriver::Describe(action, ScriptControlName) + "): ";
    const bool forward =
        action.kind == ScriptAction::Kind::Wizard &&
        (action.button == WizardButton::Next || action.button == WizardButton::Finish);
    try {
      ScriptUiDriver::Perform(w, action, ScriptControlName);
    } catch (const ScriptError& e) {
      return m_run.Refuse(step + e.what());
    } catch (const UserActionRefused& e) {
      // A refused Next or Finish is explained by the state of the page; for other actions the
      // refusal's own text says what was wrong with that control.
      return m_run.Refuse(step + (forward ? Explain().ExplainPage() : std::string(e.what())));
    }
  }
}

} // namespace

// `record` is captured as a bare pointer, unlike the request, so the vector it points to must
// still exist when the wizard runs.
DriverFactory RequestDriver(const ReplaceRequest& request, std::vector<ScriptAction>* record) {
  // The request is copied: the factory may run after the caller's request
  // has gone.
  return [request, record](WizardRun& run) -> std::unique_ptr<UiDriver> {
    return std::make_unique<RequestPageDriver>(run, request, record);
  };
}

// The factory owns the script and gives each driver a copy of its own, so calling it again starts
// from the first action with the list intact.
DriverFactory ScriptDriver(std::vector<ScriptAction> script) {
  return [script = std::move(script)](WizardRun& run) -> std::unique_ptr<UiDriver> {
    return std::make_unique<ScriptPageDriver>(run, script);
  };
}

/*
 * Drives the replace wizard's dialog without a user, either from a request that names objects,
 * sources and column pairs or from a list of script actions, and turns what happened into a
 * Report. Run makes the repository current, installs a WizardSession as the UI driver and starts
 * the wizard; the modal loop calls back into ActInModal, which acts on the pages until the wizard
 * ends. The session copies the wizard's state into its own members while the dialog lives, because
 * Fill reads them after it is gone. When the wizard ends with OK, a snapshot is taken before the
 * apply step runs, so that Fill can compare old and new definitions.
 */
#include "app/WizardRun.h"

#include "host/expr/ExprText.h"
#include "host/frame/CRpListCtrl.h"
#include "host/frame/CWizPage.h"
#include "host/logic/ApplicationUtil.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "platform/CButton.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

using A = ScriptAction;

// Null gives an empty string, so callers may pass an object that was never selected straight into
// a message or a report field.
std::string Qualified(const Ref<ARpObject>& object) {
  return object ? ObjectPropertyUtil::GetQualifiedName(object).ToUtf8() : std::string();
}

std::string Plain(const Ref<ARpObject>& object) {
  return object ? object->GetName().ToUtf8() : std::string();
}

// Keeps the order and the length of the input: a null entry becomes an empty name and is not
// dropped.
std::vector<std::string> Names(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(Qualified(object));
  return names;
}

// "a, b and c".
std::string Enumerate(const std::vector<std::string>& items) {
  // No items give an empty string, one item stands alone, and two are joined by " and " without a
  // comma.
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::vector<std::string> PlainNames(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const Ref<ARpObject>& object : objects)
    names.push_back(Plain(object));
  return names;
}

// A linear search with ==, so the lists are searched again for each object asked about.
bool Holds(const ObjectVector& objects, const Ref<ARpObject>& object) {
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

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
    // Also reached with 0, which CurrentPageId gives when there is no page; the phase then reads
    // "page 0".
    return "page " + std::to_string(pageId);
  }
}

std::string IconOf(UINT type) {
  // The icon sits in bits 4 to 7 of a message box type and the buttons below it. MB_YESNO |
  // MB_ICONERROR is 0x14, and the mask leaves 0x10, the error icon.
  switch (type & 0xF0) {
  case MB_ICONERROR:
    return "error";
  case MB_ICONEXCLAMATION:
    return "warning";
  case MB_ICONINFORMATION:
    return "information";
  default:
    // A question icon or no icon at all ends here. Fill passes the empty string on for message
    // boxes and writes "default" in its place for beeps.
    return "";
  }
}

std::string KindWord(ReplaceWizardDataMode mode) {
  return mode == TableMode ? "physical table" : "physical column";
}

// The type name of an object, lower case after the first word ("a physical
// table" reads better than "a Physical Table").
std::string TypeName(const Ref<ARpObject>& object) {
  std::string name = ApplicationUtil::GetTypeName(object->GetID().GetTypeID(), false).ToUtf8();
  // Only the ASCII letters A to Z change; the bytes of longer UTF-8 sequences lie outside that
  // range and pass through untouched.
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return name;
}

// Why a page cannot do what was asked; ends the run.
struct PageRefusal {
  // Becomes the report's reason: DriveByRequest catches the refusal and hands this text to Refuse.
  std::string m_reason;
};

// A source's definition and its logical table's column types, taken before
// the apply step to compare with what it left.
struct SourceSnapshot {
  // The live source. Fill asks it for its definition again after the apply step and sets that
  // against m_definition.
  Ref<ALogicalTableSource> m_source;
  SourceDefinition m_definition;
};
// The same idea for the columns of the logical tables: Fill looks up each column's definition
// again and reports those that were created or whose type changed.
struct ColumnSnapshot {
  Ref<AAttribute> m_column;
  // Kept apart from the type text, so that a column without a definition differs from one whose
  // type prints as an empty string.
  bool m_hadDefinition = false;
  std::string m_type;
};

// Runs the wizard's modal loop: performs the actions a request or a script
// calls for through the script driver's vocabulary, watches the wizard's
// state while it runs and records every message and beep with the page or
// phase that caused it.
class WizardSession : public ScriptUiDriver {
public:
  WizardSession(ACRepository& repository, const ReplaceRequest* request,
                std::vector<ScriptAction> script)
      : m_repository(repository), m_request(request), m_script(std::move(script)) {}

  int MessageBox(const CString& text, const CString& caption, UINT type) override {
    // The base class goes first because Tag labels the records that exist when it runs; a record
    // made by this call then gets the phase it happened in.
    const int answer = ScriptUiDriver::MessageBox(text, caption, type);
    Tag();
    return answer;
  }
  void Beep(UINT type) override {
    ScriptUiDriver::Beep(type);
    Tag();
  }

  void Fill(Report& report);

protected:
  void ActInModal(CDialog& dialog, int depth) override;

private:
  std::string Phase() const;
  // Growing the vector fills only the new places. With three labels and five records, records 3
  // and 4 get the current phase and the first three keep theirs.
  void Tag() { m_phases.resize(Records().size(), Phase()); }
  // Dereferences m_wizard, so it may be called only while ActInModal is driving the dialog.
  void Perform(const ScriptAction& action) { ScriptUiDriver::Perform(*m_wizard, action); }
  void Refuse(std::string reason);
  void Observe();
  void TakeSnapshot();

  void DriveByRequest();
  void DriveByScript();
  void PlanObjectPage();
  void PlanSourcePage();
  void PlanColumnsPage();
  void VerifyChoices();

  std::string ExplainPage();
  std::string ExplainObjectPage();
  std::string ExplainSourcePage();
  std::string ExplainColumnsPage();
  std::string ExplainBroken(const Ref<ARpObject>& source);

  Ref<ARpObject> Resolve(const GivenName& name) const;
  unsigned CurrentPageId() const;
  // The cast gives null when the control has another type than T, so callers must test the result.
  template <class T> T* Control(int id) const {
    return dynamic_cast<T*>(m_wizard->FindVisibleDescendant(id));
  }
  // The text of the item of `object` in list `id`.
  CString ItemText(int id, const Ref<ARpObject>& object) const;

  // Held by reference: the repository must outlive the session.
  ACRepository& m_repository;
  // Null for a script run. ActInModal picks the driving method by it, and the Explain methods
  // check it before they read the request.
  const ReplaceRequest* m_request;
  std::vector<ScriptAction> m_script;
  // Index of the action to perform next. It is raised as an action is read, so while that action
  // runs it is its number counted from 1.
  size_t m_nextAction = 0;
  // Set only while ActInModal drives the wizard and null at other times; Phase and CurrentPageId
  // test it, the Plan and Explain methods rely on it.
  CReplaceWizard* m_wizard = nullptr;
  // The phase to use when no wizard page is current: "start" before the wizard, then "apply" or
  // "after the wizard".
  std::string m_phase = "start";
  std::vector<std::string> m_phases; // the phase of each record, by index

  // Stays empty unless the run was refused or cancelled; Fill works out the other outcomes itself.
  std::string m_outcome;
  std::string m_refusedBy;
  std::string m_reason;

  // The wizard's state, as last seen.
  ReplaceWizardDataMode m_mode = ColumnMode;
  Ref<ARpObject> m_replace;
  Ref<ARpObject> m_replaceWith;
  ObjectVector m_containing, m_available, m_broken, m_chosen;
  ColumnReplacementMap m_map;
  std::string m_finishText;
  // Set once the driving is over, from when Phase answers with m_phase and no longer with the
  // page.
  bool m_ended = false;
  bool m_endedWithOk = false;

  std::vector<SourceSnapshot> m_sources;
  std::vector<ColumnSnapshot> m_columns;
};

std::string WizardSession::Phase() const {
  if (m_wizard && !m_ended)
    return PhaseOf(CurrentPageId());
  return m_phase;
}

unsigned WizardSession::CurrentPageId() const {
  // No wizard and no current page both give 0, which DriveByRequest takes as a reason to refuse.
  const CWizPage* page = m_wizard ? m_wizard->GetCurrentPage() : nullptr;
  return page ? page->GetTemplateId() : 0;
}

Ref<ARpObject> WizardSession::Resolve(const GivenName& name) const {
  // Null when the path leads to no object; callers turn that into a message with the name as it
  // was given.
  return Ref<ARpObject>(m_repository.FindByPath(name.m_parts));
}

CString WizardSession::ItemText(int id, const Ref<ARpObject>& object) const {
  // Script actions address a list item by its text, so the object is looked up first and the text
  // of its first column read. In the source list that text depends on whether qualified names are
  // on, so it has to be read just before the action and not kept.
  auto* list = Control<CRpListCtrl>(id);
  const int item = list ? list->Find(object) : -1;
  if (item < 0)
    throw PageRefusal{"list " + std::to_string(id) + " does not show " + Qualified(object)};
  return list->GetItemText(item, 0);
}

void WizardSession::ActInModal(CDialog& dialog, int depth) {
  // Labels the records made so far before any action can change the page.
  Tag();
  auto* wizard = dynamic_cast<CReplaceWizard*>(&dialog);
  // A set m_wizard means that a wizard is already being driven. Only the outermost dialog, and
  // only if it is the replace wizard, gets the page actions.
  if (depth > 1 || !wizard || m_wizard) {
    // A message dialog (the source page's explanation, a message of the
    // apply step): recorded, and closed as a user would.
    dialog.EndDialog(IDOK);
    return;
  }
  m_wizard = wizard;
  try {
    if (m_request)
      DriveByRequest();
    else
      DriveByScript();
  } catch (...) {
    // The session outlives the dialog, so the pointer has to be cleared before the exception
    // passes on; otherwise a later Tag would ask a dialog that is gone for its page.
    m_wizard = nullptr;
    throw;
  }
  // The last look at the wizard while it exists. What Fill reports about the choices comes from
  // these copies.
  Observe();
  m_ended = true;
  // An end requested with any other result than IDOK, such as the IDCANCEL that Refuse gives, does
  // not count as accepted.
  m_endedWithOk = wizard->IsEndRequested() && wizard->GetEndResult() == IDOK;
  // The apply step starts after this method returns, so this is the last moment to record the old
  // definitions. A refusal has already set m_outcome and keeps it; a wizard that ended otherwise
  // without OK counts as cancelled.
  if (m_endedWithOk)
    TakeSnapshot();
  else if (m_outcome.empty())
    m_outcome = "cancelled";
  // From here on messages come from the apply step or from whatever follows a cancelled wizard,
  // and are labelled so.
  m_phase = m_endedWithOk ? "apply" : "after the wizard";
  m_wizard = nullptr;
}

void WizardSession::Refuse(std::string reason) {
  // State and phase are read before EndDialog, so that they describe the page that refused.
  // Callers must return right after this call, since it only asks the dialog to end.
  Observe();
  m_outcome = "refused";
  m_refusedBy = Phase();
  m_reason = std::move(reason);
  // If an end was already requested, its result is left as it is.
  if (!m_wizard->IsEndRequested())
    m_wizard->EndDialog(IDCANCEL);
}

void WizardSession::Observe() {
  CReplaceWizard& w = *m_wizard;
  m_mode = w.GetMode();
  m_replace = w.GetReplaceObject();
  m_replaceWith = w.GetReplaceWithObject();
  m_containing = w.GetSourcesContainingToBeReplacedObjects();
  m_available = w.GetAvailableSources();
  m_broken = w.GetSourcesWithBrokenChain();
  m_chosen = w.GetSourcesToBeUsed();
  m_map = w.GetColumnReplacementMap();
  // The finish page is looked up by id and need not be the current one. If the page or its text
  // control is missing, the text seen last is kept.
  if (CWizPage* finish = w.FindPage(IDD_FINISH_PAGE))
    if (CWnd* text = finish->GetDlgItem(IDC_FINISH_TEXT))
      m_finishText = text->GetWindowText().ToUtf8();
}

void WizardSession::TakeSnapshot() {
  // The logical tables already covered. Two chosen sources may belong to the same table, and its
  // columns must be recorded once or the report would list their changes twice.
  std::set<Ref<ARpObject>> tables;
  for (const Ref<ARpObject>& object : m_chosen) {
    Ref<ALogicalTableSource> source(object);
    m_sources.push_back({source, source->PeekSourceDefinition()});
    Ref<ALogicalTable> table = source->GetLogicalTable();
    if (!tables.insert(Ref<ARpObject>(table)).second)
      continue;
    for (const Ref<AAttribute>& column : table->GetAttributes()) {
      ColumnSnapshot snapshot{column, false, {}};
      if (Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(column)) {
        // Without a definition the type stays empty. If the apply step creates one, Fill then
        // reports a change from the empty type to the new one.
        snapshot.m_hadDefinition = true;
        snapshot.m_type = PrintExpr(definition->GetDataTypeExpr(), *m_repository.GetGateway());
      }
      m_columns.push_back(std::move(snapshot));
    }
  }
}

// ---- Driving the pages from a request ----------------------------------------

void WizardSession::DriveByRequest() {
  // Each page gets one turn. A page met again means the last button press did not move the wizard
  // on, and since every pass must bring a new page id, the loop cannot run for ever.
  std::set<unsigned> visited;
  CReplaceWizard& w = *m_wizard;
  while (!w.IsEndRequested()) {
    const unsigned pageId = CurrentPageId();
    if (pageId == 0)
      return Refuse("the wizard shows no page");
    if (!visited.insert(pageId).second)
      return Refuse(ExplainPage()); // Next did not leave the page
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
      default:
        // The check-out and finish pages come here. The wizard may have skipped the source or
        // columns page, so the choices are compared with the request before going on.
        VerifyChoices();
        break;
      }
      // Keeps what this page has just chosen, before the button press below can change the page or
      // end the wizard.
      Observe();
      if (pageId == IDD_FINISH_PAGE) {
        if (!w.IsFinishEnabled())
          return Refuse(ExplainPage());
        // If Finish ends the wizard, the loop condition stops the run. If it does not, the same
        // page comes round again and the check on visited pages refuses it.
        Perform(A::Press(WizardButton::Finish));
        continue;
      }
      // Tested before pressing, so that the reason comes from the state of the page and not from a
      // failed button press.
      if (!w.IsNextEnabled())
        return Refuse(ExplainPage());
      Perform(A::Press(WizardButton::Next));
    } catch (const PageRefusal& refusal) {
      return Refuse(refusal.m_reason);
    } catch (const ScriptError& e) {
      // The driver's own words are added in brackets, because the explanation of the page may not
      // cover an action that failed for another cause.
      return Refuse(ExplainPage() + " (" + e.what() + ")");
    } catch (const UserActionRefused& e) {
      return Refuse(ExplainPage() + " (" + e.what() + ")");
    }
  }
}

void WizardSession::PlanObjectPage() {
  const ReplaceRequest& r = *m_request;
  // The mode comes first because it decides which pair of trees is used below. Entry 0 of the
  // combo is column mode and entry 1 table mode.
  Perform(A::Combo(IDC_MODE_COMBO, r.m_mode == ColumnMode ? 0 : 1));
  const bool columns = r.m_mode == ColumnMode;
  const int replaceTree = columns ? IDC_COLUMN1_TREE : IDC_TABLE1_TREE;
  const int withTree = columns ? IDC_COLUMN2_TREE : IDC_TABLE2_TREE;
  // The object to replace is selected before its replacement, each by the parts of its path.
  for (auto [tree, name] : {std::pair{replaceTree, &r.m_old}, std::pair{withTree, &r.m_new}}) {
    try {
      Perform(A::SelectTree(tree, name->m_parts));
    } catch (const ScriptError&) {
      throw PageRefusal{ExplainObjectPage()}; // the tree does not offer it
    }
  }
}

void WizardSession::PlanSourcePage() {
  CReplaceWizard& w = *m_wizard;
  if (m_request->m_sources.empty()) {
    auto* all = Control<CButton>(IDC_ALL);
    // A missing or disabled button is passed over; DriveByRequest then finds Next enabled or asks
    // ExplainSourcePage why not.
    if (all && all->IsWindowEnabled())
      Perform(A::Click(IDC_ALL));
    return;
  }
  // All names are checked before the first box is touched, so a wrong name ends the run with the
  // wizard's own choice still in place.
  ObjectVector wanted;
  for (const GivenName& name : m_request->m_sources) {
    Ref<ARpObject> source = Resolve(name);
    if (!source || source->GetID().GetTypeID() != TypeCode::LogicalTableSource)
      throw PageRefusal{"--source " + name.m_text + " names no logical table source"};
    // Two tests in this order give the more exact reason: a source that does not use the old
    // object is told apart from one that uses it but cannot take the new one.
    if (!Holds(w.GetSourcesContainingToBeReplacedObjects(), source)) {
      std::string reason =
          Qualified(source) + " does not contain " + Qualified(w.GetReplaceObject());
      const ObjectVector& containing = w.GetSourcesContainingToBeReplacedObjects();
      reason += containing.empty() ? "; no source does"
                                   : "; the sources that do: " + Enumerate(Names(containing));
      throw PageRefusal{reason};
    }
    if (!Holds(w.GetAvailableSources(), source))
      throw PageRefusal{ExplainBroken(source)};
    wanted.push_back(source);
  }

  // Plain names may be shared by sources of different tables: then the list
  // shows qualified names while the script checks, and goes back after.
  auto* list = Control<CRpListCtrl>(IDC_SOURCE_LIST);
  if (!list)
    throw PageRefusal{"the source page shows no list of sources"};
  // An insert that fails means the text was seen before. If two sources both show as "Orders", the
  // second one sets shared.
  std::set<CString> texts;
  bool shared = false;
  for (int i = 0; i < list->GetItemCount(); ++i)
    shared = shared || !texts.insert(list->GetItemText(i, 0)).second;
  // The click switches the setting over, so it is made only when qualified names are off;
  // otherwise it would turn them off.
  const bool toggle = shared && !list->IsQualified();
  if (toggle)
    Perform(A::Click(IDC_QUALIFIED_NAMES));

  // A copy, because each box unchecked below may change the wizard's own list while the loop is
  // running over it.
  const ObjectVector chosen = w.GetSourcesToBeUsed();
  for (const Ref<ARpObject>& source : chosen)
    if (!Holds(wanted, source))
      Perform(A::Check(IDC_SOURCE_LIST, ItemText(IDC_SOURCE_LIST, source), false));
  for (const Ref<ARpObject>& source : wanted) {
    // Sources the wizard has already chosen need no action.
    if (Holds(w.GetSourcesToBeUsed(), source))
      continue;
    Perform(A::Check(IDC_SOURCE_LIST, ItemText(IDC_SOURCE_LIST, source), true));
    // The page has the last word: a tick that did not bring the source into the chosen ones is
    // explained as a broken chain.
    if (!Holds(w.GetSourcesToBeUsed(), source))
      throw PageRefusal{ExplainBroken(source)};
  }
  if (toggle)
    Perform(A::Click(IDC_QUALIFIED_NAMES));
}

void WizardSession::PlanColumnsPage() {
  CReplaceWizard& w = *m_wizard;
  // The pairs give bare column names, so they are looked up as children of these two tables.
  const Ref<ARpObject> oldTable = w.GetReplaceObject();
  const Ref<ARpObject> newTable = w.GetReplaceWithObject();
  for (const auto& [oldName, newName] : m_request->m_pairs) {
    const std::string pair = "--pair " + oldName.ToUtf8() + "=" + newName.ToUtf8() + ": ";
    Ref<ARpObject> oldColumn(m_repository.FindChild(oldTable.Get(), oldName));
    if (!oldColumn)
      throw PageRefusal{pair + Qualified(oldTable) + " has no column " + oldName.ToUtf8()};
    // A column may exist in the old table and still be refused: only columns that the chosen
    // sources use can be paired.
    if (!Holds(w.GetColumnsToReplace(), oldColumn))
      throw PageRefusal{pair + "the chosen sources do not use " + Qualified(oldColumn) +
                        "; the columns of " + Plain(oldTable) +
                        " they use: " + Enumerate(PlainNames(w.GetColumnsToReplace()))};
    Ref<ARpObject> newColumn(m_repository.FindChild(newTable.Get(), newName));
    if (!newColumn || !Holds(w.GetColumnsToReplaceWith(), newColumn))
      throw PageRefusal{pair + Qualified(newTable) + " has no column " + newName.ToUtf8() +
                        "; its columns: " + Enumerate(PlainNames(w.GetColumnsToReplaceWith()))};
    // A reference to the wizard's own map and not a copy, so the clicks below show in it.
    ColumnReplacementMap& map = w.GetColumnReplacementMap();
    // If the wizard already proposes the wanted partner, nothing is done. Otherwise the old pair
    // is removed first, and the left list must then show the old column, or ItemText refuses.
    if (auto it = map.find(oldColumn); it != map.end()) {
      if (it->second == newColumn)
        continue;
      Perform(A::SelectList(IDC_MAP_LIST, ItemText(IDC_MAP_LIST, oldColumn)));
      Perform(A::Click(IDC_REMOVE));
    }
    // Add works on the selections of both lists, so both are made before the click.
    Perform(A::SelectList(IDC_LEFT_LIST, ItemText(IDC_LEFT_LIST, oldColumn)));
    Perform(A::SelectList(IDC_RIGHT_LIST, ItemText(IDC_RIGHT_LIST, newColumn)));
    Perform(A::Click(IDC_ADD));
    // Looked up afresh, since the clicks may have removed and added entries and an earlier
    // iterator cannot be relied on.
    auto it = map.find(oldColumn);
    if (it == map.end() || it->second != newColumn)
      throw PageRefusal{pair + "the columns page did not take the pair"};
  }
}

// On the pages after the ones that take the choices (which the wizard may
// pass by): the choices must be what was asked.
void WizardSession::VerifyChoices() {
  CReplaceWizard& w = *m_wizard;
  // Repeats the tests of the source page, because PlanSourcePage never ran if the wizard skipped
  // that page.
  for (const GivenName& name : m_request->m_sources) {
    Ref<ARpObject> source = Resolve(name);
    if (!source || source->GetID().GetTypeID() != TypeCode::LogicalTableSource)
      throw PageRefusal{"--source " + name.m_text + " names no logical table source"};
    if (!Holds(w.GetSourcesToBeUsed(), source)) {
      if (!Holds(w.GetSourcesContainingToBeReplacedObjects(), source))
        throw PageRefusal{Qualified(source) + " does not contain " +
                          Qualified(w.GetReplaceObject()) + "; the sources that do: " +
                          Enumerate(Names(w.GetSourcesContainingToBeReplacedObjects()))};
      throw PageRefusal{ExplainBroken(source)};
    }
  }
  // The other direction: once sources are named, the wizard may use no others. Without names,
  // whatever it chose is accepted.
  if (!m_request->m_sources.empty())
    for (const Ref<ARpObject>& source : w.GetSourcesToBeUsed()) {
      bool asked = false;
      for (const GivenName& name : m_request->m_sources)
        asked = asked || Resolve(name) == source;
      if (!asked)
        throw PageRefusal{"the wizard chose " + Qualified(source) +
                          ", which --source does not name"};
    }
  // Pairs count in table mode only; in column mode the two objects themselves are the pair.
  if (w.GetMode() != TableMode)
    return;
  for (const auto& [oldName, newName] : m_request->m_pairs) {
    Ref<ARpObject> oldColumn(m_repository.FindChild(w.GetReplaceObject().Get(), oldName));
    Ref<ARpObject> newColumn(m_repository.FindChild(w.GetReplaceWithObject().Get(), newName));
    auto it = w.GetColumnReplacementMap().find(oldColumn);
    // The end test has to stand before it->second, which may not be read from an end iterator.
    if (!oldColumn || !newColumn || it == w.GetColumnReplacementMap().end() ||
        it->second != newColumn)
      throw PageRefusal{"--pair " + oldName.ToUtf8() + "=" + newName.ToUtf8() +
                        ": the wizard paired the columns by itself and did not ask; " +
                        "the pair is not one it can make"};
  }
}

// ---- Driving the pages from a script -------------------------------------------

void WizardSession::DriveByScript() {
  CReplaceWizard& w = *m_wizard;
  while (!w.IsEndRequested()) {
    // Taken before each action, so the state from before a step is at hand if that step ends the
    // wizard.
    Observe();
    // Running out of actions with the wizard still open is a refusal. The page is explained only
    // when neither Next nor Finish can be pressed; otherwise the script simply stopped too early.
    if (m_nextAction >= m_script.size()) {
      std::string reason = "the script ended while the wizard was on the " + Phase();
      if (!w.IsNextEnabled() && !w.IsFinishEnabled())
        reason += ": " + ExplainPage();
      return Refuse(reason);
    }
    // The first action is read at index 0 and the counter then stands at 1, so the messages call
    // it "step 1".
    const ScriptAction& action = m_script[m_nextAction++];
    const std::string step =
        "step " + std::to_string(m_nextAction) + " (" + Describe(action) + "): ";
    // When Next or Finish is refused, the useful answer is what the page lacks; for other actions
    // the driver's own message says more.
    const bool forward =
        action.kind == ScriptAction::Kind::Wizard &&
        (action.button == WizardButton::Next || action.button == WizardButton::Finish);
    try {
      Perform(action);
    } catch (const ScriptError& e) {
      // Returning here ends the run, so the remaining actions are not performed.
      return Refuse(step + e.what());
    } catch (const UserActionRefused& e) {
      return Refuse(step + (forward ? ExplainPage() : std::string(e.what())));
    }
  }
}

// ---- Explaining a refusal ------------------------------------------------------

std::string WizardSession::ExplainPage() {
  switch (CurrentPageId()) {
  case IDD_REPLACE_OBJECT_PAGE:
    return ExplainObjectPage();
  case IDD_REPLACE_SOURCE_PAGE:
    return ExplainSourcePage();
  case IDD_REPLACE_COLUMNS_PAGE:
    return ExplainColumnsPage();
  default:
    return "the " + Phase() + " does not let the wizard go on";
  }
}

std::string WizardSession::ExplainObjectPage() {
  CReplaceWizard& w = *m_wizard;
  // With a request, the mode and names are taken from it and not from the wizard, because a tree
  // that did not offer an object leaves the wizard without it. The tests below go from a missing
  // object to the wrong type, then to both together, and the first that fails gives the answer.
  const ReplaceWizardDataMode mode = m_request ? m_request->m_mode : w.GetMode();
  const std::string kind = KindWord(mode);
  Ref<ARpObject> objects[2] = {w.GetReplaceObject(), w.GetReplaceWithObject()};
  const char* roles[2] = {"the object to replace", "the replacement"};
  for (int i = 0; i < 2; ++i) {
    if (m_request) {
      const GivenName& name = i == 0 ? m_request->m_old : m_request->m_new;
      objects[i] = Resolve(name);
      if (!objects[i])
        return name.m_text + " names no object in the repository";
    }
    if (!objects[i])
      return std::string("no ") + (i == 0 ? "object to replace" : "replacement") + " is selected";
    if (!w.CanBeUsed(objects[i]))
      return Qualified(objects[i]) + ", " + roles[i] + ", is a " + TypeName(objects[i]) +
             ", not a " + kind;
  }
  // Compared only after both objects are known to exist and to have a usable type.
  if (objects[0] == objects[1])
    return "the object to replace and its replacement are the same " + kind + ", " +
           Qualified(objects[0]);
  // Only the object to replace is tested against its tree, as the message concerns what sources
  // use.
  if (!w.CanBeShownInReplaceTree(objects[0]))
    return "no logical table source uses " + Qualified(objects[0]) +
           ", so the wizard does not offer it to be replaced";
  return "the wizard does not accept " + Qualified(objects[0]) + " to be replaced by " +
         Qualified(objects[1]);
}

std::string WizardSession::ExplainBroken(const Ref<ARpObject>& source) {
  CReplaceWizard& w = *m_wizard;
  std::string reason = Qualified(source) + " cannot take the replacement: replacing " +
                       Qualified(w.GetReplaceObject()) + " by " +
                       Qualified(w.GetReplaceWithObject()) + " would break its chain of joins";
  // Name the tables that would have to form one chain: the new table and
  // the source's other tables.
  Ref<ALogicalTableSource> lts(source);
  Ref<ARpObject> oldTable = w.GetReplaceObject();
  Ref<ARpObject> newTable = w.GetReplaceWithObject();
  // Joins connect tables, so in column mode each column is replaced by its parent: changing
  // ORDERS.AMOUNT to ORDERS_V2.AMOUNT is looked at as ORDERS against ORDERS_V2.
  if (w.GetMode() == ColumnMode) {
    oldTable = Ref<ARpObject>(oldTable ? oldTable->GetParent() : nullptr);
    newTable = Ref<ARpObject>(newTable ? newTable->GetParent() : nullptr);
  }
  if (!newTable)
    return reason;
  std::vector<std::string> tables{Qualified(newTable)};
  // The new table stands first and the old one is left out. If a source joins ORDERS and CUSTOMERS
  // and ORDERS gives way to ORDERS_V2, the list is ORDERS_V2 and CUSTOMERS. Nodes whose object is
  // not found are skipped.
  for (const GraphNode& node : lts->PeekSourceDefinition().GetJoinGraph().GetNodes()) {
    Ref<ARpObject> table(m_repository.GetGateway()->Find(node.GetNodeID()));
    if (table && table != oldTable && table != newTable)
      tables.push_back(Qualified(table));
  }
  // A single table needs no join, so the sentence about the chain is added for two or more.
  if (tables.size() > 1)
    reason += ": the tables " + Enumerate(tables) + " would not form one chain of joins";
  return reason;
}

std::string WizardSession::ExplainSourcePage() {
  CReplaceWizard& w = *m_wizard;
  const std::string old = Qualified(w.GetReplaceObject());
  // The order matters: no source at all, then sources chosen but Next still off, then all sources
  // broken, and last a choice that was simply not made.
  if (w.GetSourcesContainingToBeReplacedObjects().empty())
    return "no logical table source contains " + old;
  if (!w.GetSourcesToBeUsed().empty())
    return "the source page does not let the wizard go on";
  if (w.GetAvailableSources().empty()) {
    std::string reason = "every source that contains " + old + " would break its chain of joins:";
    for (const Ref<ARpObject>& source : w.GetSourcesWithBrokenChain())
      reason += "\n" + ExplainBroken(source);
    return reason;
  }
  return "no source is chosen; the sources that can take the replacement: " +
         Enumerate(Names(w.GetAvailableSources()));
}

std::string WizardSession::ExplainColumnsPage() {
  CReplaceWizard& w = *m_wizard;
  // Old columns the chosen sources use that have no entry in the map; these are what keeps the
  // page from going on.
  ObjectVector unpaired;
  for (const Ref<ARpObject>& column : w.GetColumnsToReplace())
    if (!w.GetColumnReplacementMap().contains(column))
      unpaired.push_back(column);
  if (unpaired.empty())
    return "the columns page does not let the wizard go on";
  const Ref<ARpObject> newTable = w.GetReplaceWithObject();
  std::string reason = unpaired.size() == 1 ? "the old column " : "the old columns ";
  reason += Enumerate(PlainNames(unpaired)) + " of " + Qualified(w.GetReplaceObject()) +
            (unpaired.size() == 1 ? " has" : " have") + " no partner in " + Qualified(newTable);
  reason += "; the columns of " + Plain(newTable) + ": " +
            Enumerate(PlainNames(w.GetColumnsToReplaceWith()));
  // The hint names a command line option, so it is given only when the run came from a request.
  if (m_request)
    reason +=
        "; pair " + std::string(unpaired.size() == 1 ? "it" : "each") + " with --pair OLD=NEW";
  return reason;
}

// ---- The report ----------------------------------------------------------------

void WizardSession::Fill(Report& report) {
  // Reads only the copies made by Observe for the choices, since the wizard no longer exists, but
  // goes back to the repository further down for the state after the apply step.
  report.m_mode = m_mode == TableMode ? "table" : "column";
  report.m_replace = Qualified(m_replace);
  report.m_replaceWith = Qualified(m_replaceWith);
  report.m_containing = Names(m_containing);
  report.m_available = Names(m_available);
  report.m_brokenChain = Names(m_broken);
  report.m_chosen = Names(m_chosen);
  if (m_mode == ColumnMode) {
    // The apply step makes the map this one pair; the map left by an earlier
    // table-mode pass plays no part.
    if (m_endedWithOk)
      report.m_pairs.push_back({Qualified(m_replace), Qualified(m_replaceWith)});
  } else {
    // In table mode the pairs are reported for refused runs too, showing how far the pairing had
    // come.
    for (const auto& [oldColumn, newColumn] : m_map)
      report.m_pairs.push_back({Qualified(oldColumn), Qualified(newColumn)});
  }
  report.m_finishText = m_finishText;

  const std::vector<UiRecord>& records = Records();
  bool failed = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const UiRecord& record = records[i];
    // Records that were never tagged, such as those added after the last Tag, take the phase the
    // run ended in.
    const std::string phase = i < m_phases.size() ? m_phases[i] : m_phase;
    switch (record.kind) {
    case UiRecord::Kind::MessageBox:
      report.m_messages.push_back(
          {phase, "message box", IconOf(record.type), record.text.ToUtf8()});
      // An error message box marks the whole run as failed, even if the wizard itself ended with
      // OK.
      failed = failed || (record.type & 0xF0) == MB_ICONERROR;
      break;
    case UiRecord::Kind::Modal:
      // The opening of the wizard itself is no message; nested dialogs and dialogs with another
      // template are.
      if (record.depth > 1 || record.templateId != IDD_REPLACE_WIZARD)
        report.m_messages.push_back({phase, "dialog", "", record.text.ToUtf8()});
      break;
    case UiRecord::Kind::Beep: {
      std::string sound = IconOf(record.type);
      report.m_beeps.push_back({phase, sound.empty() ? "default" : sound});
      break;
    }
    case UiRecord::Kind::Error:
      report.m_messages.push_back({phase, "script error", "error", record.text.ToUtf8()});
      break;
    case UiRecord::Kind::Editor:
      break;
    }
  }

  // Failure outranks applied, and applied outranks refused and cancelled.
  if (failed) {
    report.m_outcome = "failed";
  } else if (m_endedWithOk) {
    report.m_outcome = "applied";
  } else {
    report.m_outcome = m_outcome.empty() ? "cancelled" : m_outcome;
    report.m_refusedBy = m_refusedBy;
    report.m_reason = m_reason;
  }
  // A refused run that also showed an error box is reported as failed, but still names the page
  // and the reason.
  if (failed && m_outcome == "refused") {
    report.m_refusedBy = m_refusedBy;
    report.m_reason = m_reason;
  }

  const ARpGateway& gateway = *m_repository.GetGateway();
  auto tablesOf = [&](const SourceDefinition& definition) {
    std::vector<std::string> names;
    // A node whose object is not found gives an empty name here, so the list keeps one entry per
    // node.
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      names.push_back(Qualified(Ref<ARpObject>(gateway.Find(node.GetNodeID()))));
    return names;
  };
  for (const SourceSnapshot& snapshot : m_sources) {
    const SourceDefinition& before = snapshot.m_definition;
    const SourceDefinition& after = snapshot.m_source->PeekSourceDefinition();
    if (before == after && report.m_outcome != "applied")
      continue; // the apply step stopped before this source
    ReportSource source;
    source.m_source = Qualified(Ref<ARpObject>(snapshot.m_source));
    const auto& oldMappings = before.GetColumnMappings();
    const auto& newMappings = after.GetColumnMappings();
    // Mappings are matched by position. With three before and two after, the third entry has only
    // m_before filled in and takes its column from the old list.
    for (size_t i = 0; i < std::max(oldMappings.size(), newMappings.size()); ++i) {
      ReportMapping mapping;
      const ColumnMapping* any = i < newMappings.size() ? &newMappings[i] : &oldMappings[i];
      mapping.m_column = PrintExpr(any->first, gateway);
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
  for (const ColumnSnapshot& snapshot : m_columns) {
    Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(snapshot.m_column);
    const std::string type =
        definition ? PrintExpr(definition->GetDataTypeExpr(), gateway) : std::string();
    const std::string column = Qualified(Ref<ARpObject>(snapshot.m_column));
    // Only a definition that was missing in the snapshot and is there now counts as created.
    if (definition && !snapshot.m_hadDefinition)
      report.m_definitionsCreated.push_back(column);
    if (type != snapshot.m_type)
      report.m_dataTypes.push_back({column, snapshot.m_type, type});
  }
}

void Run(ACRepository& repository, const ReplaceRequest* request, std::vector<ScriptAction> script,
         Report& report) {
  WizardSession session(repository, request, std::move(script));
  ACRepository* previous = ACRepository::GetCurrentRepository();
  ACRepository::SetCurrentRepository(&repository);
  // The destructor puts the former repository back however Run is left, by an exception too. It
  // runs at the end of Run, so Fill still works with this repository as the current one.
  struct Restore {
    ACRepository* previous;
    ~Restore() { ACRepository::SetCurrentRepository(previous); }
  } restore{previous};
  {
    // The inner block ends the use of the session as driver before the report is filled; nothing
    // should add records while Fill reads them.
    ScopedUiDriver use(session);
    CReplaceWizard::DoReplaceWizard(&repository);
  }
  session.Fill(report);
}

} // namespace

void RunReplaceWizard(ACRepository& repository, const ReplaceRequest& request, Report& report) {
  // The script stays empty; the request alone steers the run.
  Run(repository, &request, {}, report);
}

void RunScriptedWizard(ACRepository& repository, std::vector<ScriptAction> script, Report& report) {
  // The null request is what makes ActInModal follow the script.
  Run(repository, nullptr, std::move(script), report);
}

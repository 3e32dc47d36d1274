/*
 * Plays a list of user actions against the dialogs a program opens. RunModal of the base class
 * calls ActInModal, which takes actions from m_actions at m_next and hands them to Perform; that
 * finds the control by ID and calls its User... method. Handlers run by such a call may open
 * another dialog, which enters ActInModal again at a greater depth. The position and the failure
 * flag last from one top-level run to the next, until SetScript resets them.
 */
#include "platform/ScriptUiDriver.h"

#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CDialog.h"
#include "platform/CListCtrl.h"
#include "platform/CTreeCtrl.h"

#include <string>

ScriptAction ScriptAction::SelectTree(int id, std::vector<CString> path) {
  ScriptAction a;
  a.kind = Kind::SelectTreePath;
  a.controlId = id;
  a.path = std::move(path);
  return a;
}

ScriptAction ScriptAction::SelectList(int id, CString text, bool add) {
  ScriptAction a;
  a.kind = Kind::SelectListItem;
  a.controlId = id;
  a.text = std::move(text);
  a.add = add;
  return a;
}

ScriptAction ScriptAction::Check(int id, CString text, bool checked) {
  ScriptAction a;
  a.kind = Kind::CheckListItem;
  a.controlId = id;
  a.text = std::move(text);
  a.checked = checked;
  return a;
}

ScriptAction ScriptAction::Click(int id) {
  ScriptAction a;
  a.kind = Kind::ClickButton;
  a.controlId = id;
  return a;
}

// `index` must be 0 or more: Perform takes a negative one as a request to search by text, which is
// empty here.
ScriptAction ScriptAction::Combo(int id, int index) {
  ScriptAction a;
  a.kind = Kind::SelectCombo;
  a.controlId = id;
  a.index = index;
  return a;
}

// Leaves `index` at its default of -1, which makes Perform and Describe use the text.
ScriptAction ScriptAction::Combo(int id, CString text) {
  ScriptAction a;
  a.kind = Kind::SelectCombo;
  a.controlId = id;
  a.text = std::move(text);
  return a;
}

ScriptAction ScriptAction::DoubleClickOn(int id) {
  ScriptAction a;
  a.kind = Kind::DoubleClick;
  a.controlId = id;
  return a;
}

ScriptAction ScriptAction::Press(WizardButton button) {
  ScriptAction a;
  a.kind = Kind::Wizard;
  a.button = button;
  return a;
}

namespace {

// The control of `a` as messages name it.
std::string LabelOf(const ScriptAction& a, const ScriptUiDriver::ControlLabel& label) {
  if (label)
    if (std::string name = label(a); !name.empty())
      return name;
  return std::to_string(a.controlId);
}

// The control `id`, named `name` in messages.
template <class T> T& Find(CWnd& root, int id, const std::string& name, const char* what) {
  CWnd* window = root.FindVisibleDescendant(id);
  if (!window)
    throw ScriptError("no visible control " + name);
  // The control found by ID has to be of the wanted type; the search does not go on to another
  // control with the same ID.
  T* control = dynamic_cast<T*>(window);
  if (!control)
    throw ScriptError("control " + name + " is not a " + what);
  return *control;
}

// Compares the whole text of the first column; of several equal items the first is taken.
int FindListItem(const CListCtrl& list, const std::string& name, const CString& text) {
  for (int i = 0; i < list.GetItemCount(); ++i)
    if (list.GetItemText(i, 0) == text)
      return i;
  throw ScriptError("list " + name + " has no item \"" + text.ToUtf8() + "\"");
}

const char* ButtonName(WizardButton button) {
  switch (button) {
  case WizardButton::Next:
    return "Next";
  case WizardButton::Back:
    return "Back";
  case WizardButton::Finish:
    return "Finish";
  case WizardButton::Cancel:
    return "Cancel";
  }
  return "?";
}

} // namespace

// Starts the new script from its first action and clears an earlier failure; the records made so
// far stay. Do not call it from a handler during a run, as ActInModal holds a reference into the
// list.
void ScriptUiDriver::SetScript(std::vector<ScriptAction> actions) {
  m_actions = std::move(actions);
  m_next = 0;
  m_failed = false;
}

std::string ScriptUiDriver::Describe(const ScriptAction& a, const ControlLabel& label) {
  const std::string id = LabelOf(a, label);
  switch (a.kind) {
  case ScriptAction::Kind::SelectTreePath: {
    std::string path;
    // The parts are joined by slashes: the path A, B in tree 1503 gives "select A/B in tree 1503".
    for (const CString& part : a.path)
      path += (path.empty() ? "" : "/") + part.ToUtf8();
    return "select " + path + " in tree " + id;
  }
  case ScriptAction::Kind::SelectListItem:
    return "select \"" + a.text.ToUtf8() + "\" in list " + id;
  case ScriptAction::Kind::CheckListItem:
    return std::string(a.checked ? "check" : "uncheck") + " \"" + a.text.ToUtf8() + "\" in list " +
           id;
  case ScriptAction::Kind::ClickButton:
    return "click " + id;
  case ScriptAction::Kind::SelectCombo:
    return "choose " + (a.index >= 0 ? std::to_string(a.index) : "\"" + a.text.ToUtf8() + "\"") +
           " in combo box " + id;
  case ScriptAction::Kind::DoubleClick:
    return "double-click " + id;
  case ScriptAction::Kind::Wizard:
    return ButtonName(a.button);
  }
  return "?";
}

void ScriptUiDriver::Perform(CWnd& root, const ScriptAction& a, const ControlLabel& label) {
  const std::string name = LabelOf(a, label);
  switch (a.kind) {
  case ScriptAction::Kind::SelectTreePath: {
    auto& tree = Find<CTreeCtrl>(root, a.controlId, name, "tree");
    if (a.path.empty())
      throw ScriptError("empty tree path");
    HTREEITEM item = TVI_ROOT;
    // Each parent is expanded before its child is looked up, so children added on expansion can be
    // found. For the path A, B the first pass finds A under the root, which itself needs no
    // expanding; the second expands A and finds B. The last item is selected but not expanded.
    for (size_t i = 0; i < a.path.size(); ++i) {
      if (i > 0 && !tree.GetItemState(item, TVIS_EXPANDED))
        tree.UserExpand(item);
      HTREEITEM child = tree.FindChild(item, a.path[i]);
      if (!child)
        throw ScriptError("tree " + name + " has no item \"" + a.path[i].ToUtf8() + "\"" +
                          (i > 0 ? " under \"" + a.path[i - 1].ToUtf8() + "\"" : std::string()));
      item = child;
    }
    tree.UserSelect(item);
    return;
  }
  case ScriptAction::Kind::SelectListItem: {
    auto& list = Find<CListCtrl>(root, a.controlId, name, "list");
    list.UserSelect(FindListItem(list, name, a.text),
                    a.add ? UserSelectMode::Add : UserSelectMode::Replace);
    return;
  }
  case ScriptAction::Kind::CheckListItem: {
    auto& list = Find<CListCtrl>(root, a.controlId, name, "list");
    list.UserCheck(FindListItem(list, name, a.text), a.checked);
    return;
  }
  case ScriptAction::Kind::ClickButton:
    Find<CButton>(root, a.controlId, name, "button").UserClick();
    return;
  case ScriptAction::Kind::SelectCombo: {
    auto& combo = Find<CComboBox>(root, a.controlId, name, "combo box");
    const int index = a.index >= 0 ? a.index : combo.FindStringExact(-1, a.text);
    // Catches both a text that was not found, which gives a negative index, and an index past the
    // end: with three entries, 3 is refused.
    if (index < 0 || index >= combo.GetCount())
      throw ScriptError("combo box " + name + " has no such entry");
    combo.UserSelectEntry(index);
    return;
  }
  case ScriptAction::Kind::DoubleClick: {
    CWnd* window = root.FindVisibleDescendant(a.controlId);
    // A missing control needs no check of its own: dynamic_cast of a null pointer gives null, so
    // both tests fail and the error below is thrown.
    if (auto* list = dynamic_cast<CListCtrl*>(window)) {
      list->UserDoubleClick(list->GetNextItem(-1, LVNI_SELECTED));
    } else if (auto* tree = dynamic_cast<CTreeCtrl*>(window)) {
      tree->UserDoubleClick();
    } else {
      throw ScriptError("no visible list or tree " + name);
    }
    return;
  }
  case ScriptAction::Kind::Wizard: {
    // The action holds no control ID for a wizard button; the ID comes from the registration,
    // where 0 means none. The button is then clicked like any other in `root`.
    const int id = GetWizardButtonId(a.button);
    if (id == 0)
      throw ScriptError(std::string("no control ID is registered for ") + ButtonName(a.button));
    Find<CButton>(root, id, std::to_string(id), "button").UserClick();
    return;
  }
  }
}

void ScriptUiDriver::ActInModal(CDialog& dialog, int depth) {
  // The script position is left alone, so the outer run goes on with its next action once the
  // nested dialog has closed.
  if (depth > 1) {
    dialog.EndDialog(IDOK);
    return;
  }
  auto fail = [&](const std::string& why) {
    UiRecord error;
    error.kind = UiRecord::Kind::Error;
    error.templateId = dialog.GetTemplateId();
    error.text = CString::FromUtf8(why);
    Record(std::move(error));
    m_failed = true;
    // If a handler has already asked for the dialog to end, its result is kept.
    if (!dialog.IsEndRequested())
      dialog.EndDialog(IDCANCEL);
  };
  // After a failure later top-level runs are cancelled at once, without a further Error record.
  if (m_failed) {
    dialog.EndDialog(IDCANCEL);
    return;
  }
  // Checked again after each action, since any of them may end the dialog; actions left over wait
  // for the next top-level run.
  while (!dialog.IsEndRequested()) {
    if (m_next >= m_actions.size()) {
      fail("the script ended while dialog " + std::to_string(dialog.GetTemplateId()) + " was open");
      return;
    }
    const ScriptAction& action = m_actions[m_next];
    // Steps count from 1 in messages: with m_next at 0 the text begins "step 1 (click 1503): ".
    const std::string step = "step " + std::to_string(m_next + 1) + " (" + Describe(action) + "): ";
    // Advanced before the action runs, so one that throws is counted too.
    ++m_next;
    try {
      Perform(dialog, action);
    } catch (const ScriptError& e) {
      fail(step + e.what());
      return;
    } catch (const UserActionRefused& e) {
      fail(step + e.what());
      return;
    }
  }
}

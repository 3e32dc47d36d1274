#ifndef PLATFORM_SCRIPTUIDRIVER_H
#define PLATFORM_SCRIPTUIDRIVER_H

#include "platform/RecordingUiDriver.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

/// A script action that found no control or item to act on.
class ScriptError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// One step of a script: what a user does, as data.
struct ScriptAction {
  enum class Kind {
    SelectTreePath, ///< tree `controlId`: expand along `path` (item texts from the top), select the
                    ///< last
    SelectListItem, ///< list `controlId`: select the item whose text is `text` (add: keep the
                    ///< others)
    CheckListItem,  ///< list `controlId`: check (checked) or uncheck the item whose text is `text`
    ClickButton,    ///< button `controlId`
    SelectCombo,    ///< combo `controlId`: choose entry `index`, or the entry `text` when index < 0
    DoubleClick,    ///< list (on its first selected item) or tree `controlId`
    Wizard,         ///< press `button` (Next, Back, Finish, Cancel) of the wizard frame
  };
  Kind kind = Kind::ClickButton;
  int controlId = 0;
  std::vector<CString> path;
  CString text;
  int index = -1;
  bool checked = true;
  bool add = false;
  WizardButton button = WizardButton::Next;

  static ScriptAction SelectTree(int id, std::vector<CString> path);
  static ScriptAction SelectList(int id, CString text, bool add = false);
  static ScriptAction Check(int id, CString text, bool checked = true);
  static ScriptAction Click(int id);
  static ScriptAction Combo(int id, int index);
  static ScriptAction Combo(int id, CString text);
  static ScriptAction DoubleClickOn(int id);
  static ScriptAction Press(WizardButton button);
};

/// A driver that performs a script and records what was shown, for the
/// command-line application.
///
/// A top-level modal run performs the script's actions in order, each on
/// the first visible control with its ID anywhere in the dialog (a wizard's
/// current page included), until the dialog is ended; the next top-level run
/// goes on with the following actions. A nested run (a message dialog a
/// handler opened) is recorded and closed with IDOK without taking actions.
/// An action that cannot be done (no such control or item: ScriptError; a
/// disabled or hidden control: UserActionRefused) is recorded as an Error,
/// ends the script and cancels the run; so does a run left open when the
/// script is used up. Other exceptions (from the program's handlers) pass
/// through to the caller of DoModal. Message boxes
/// are recorded and answered with DefaultMessageBoxAnswer.
class ScriptUiDriver : public RecordingUiDriver {
public:
  ScriptUiDriver() = default;
  explicit ScriptUiDriver(std::vector<ScriptAction> actions) : m_actions(std::move(actions)) {}

  void SetScript(std::vector<ScriptAction> actions);
  /// Actions performed so far.
  std::size_t PerformedCount() const { return m_next; }
  /// True when no Error was recorded.
  bool Succeeded() const { return !m_failed; }

  /// How messages name an action's control: by its number, unless this
  /// gives a name (a front end whose scripts name their controls); empty
  /// for none.
  using ControlLabel = std::function<std::string(const ScriptAction&)>;

  /// Performs one action on `root`; throws ScriptError or
  /// UserActionRefused when it cannot. Public for reuse by tests and the
  /// front end.
  static void Perform(CWnd& root, const ScriptAction& action, const ControlLabel& label = {});
  /// A short description of an action, for messages ("click 1503").
  static std::string Describe(const ScriptAction& action, const ControlLabel& label = {});

protected:
  void ActInModal(CDialog& dialog, int depth) override;

private:
  std::vector<ScriptAction> m_actions;
  std::size_t m_next = 0;
  bool m_failed = false;
};

#endif

#ifndef APP_SCRIPTFILE_H
#define APP_SCRIPTFILE_H

#include "platform/ScriptUiDriver.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/// A script file that cannot be read: the message names the file, the line
/// and column, and the action.
class ScriptFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Reads the actions of a `rpadmin wizard --script` file (docs/script.md):
/// a JSON array of actions, or an object whose "actions" member is one.
/// `fileName` names the file in messages.
std::vector<ScriptAction> ReadScript(std::string_view text, std::string_view fileName);

/// The name a written script gives the control of `action`: the first of
/// its names, but "pairs" for a selection in the list the source page and
/// the columns page share; empty for a control without one.
std::string ScriptControlName(const ScriptAction& action);

/// The text of a script file of `actions` (an object with "actions", one
/// action a line), controls named by their symbolic names, that ReadScript
/// reads back to the same actions.
std::string WriteScript(const std::vector<ScriptAction>& actions);

/// The control ID of a symbolic control name ("mode", "sources", ...;
/// docs/script.md), or -1 when it names none.
int ControlIdOf(std::string_view name);

#endif

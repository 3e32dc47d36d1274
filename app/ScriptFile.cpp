/*
 * Turns JSON script text into a list of UI actions, and such a list back into text. Reading goes
 * in two steps: the members of an action are gathered into a RawAction in whatever order they
 * come, then Build checks that the chosen action has what it needs and makes the ScriptAction.
 * Errors leave through Fail with an offset into the text. Both directions share the kControls
 * table, so a name added there is at once readable, writable and listed in the error for unknown
 * controls. The writer leaves out values the reader fills in by default, so the two sets of
 * defaults must stay in step.
 */
#include "app/ScriptFile.h"

#include "app/JsonDocumentReader.h"
#include "host/store/JsonWriter.h"
#include "resources/ResourceIds.h"

#include <optional>
#include <string>

namespace {

// The symbolic names of the pages' controls. The source list and the pairs
// list share their ID; either name does for both.
struct ControlName {
  std::string_view m_name;
  int m_id;
};
// Order matters: a lookup by ID takes the first match, so "sources" stands for the ID it shares
// with "pairs" unless ScriptControlName makes its exception.
constexpr ControlName kControls[] = {
    {"mode", IDC_MODE_COMBO},
    {"columnToReplace", IDC_COLUMN1_TREE},
    {"replacementColumn", IDC_COLUMN2_TREE},
    {"tableToReplace", IDC_TABLE1_TREE},
    {"replacementTable", IDC_TABLE2_TREE},
    {"sources", IDC_SOURCE_LIST},
    {"qualifiedNames", IDC_QUALIFIED_NAMES},
    {"all", IDC_ALL},
    {"none", IDC_NONE},
    {"info", IDC_INFO},
    {"oldColumns", IDC_LEFT_LIST},
    {"newColumns", IDC_RIGHT_LIST},
    {"pairs", IDC_MAP_LIST},
    {"add", IDC_ADD},
    {"remove", IDC_REMOVE},
};

// Joins the table's names with ", " for the error about an unknown control; the separator is put
// before a name once something precedes it.
std::string ControlNames() {
  std::string names;
  for (const ControlName& control : kControls)
    names += (names.empty() ? "" : ", ") + std::string(control.m_name);
  return names;
}

} // namespace

// The exception comes before the table search, which would otherwise stop at "sources" for the
// shared ID. It covers selections alone: a check on that same ID is still written as "sources".
std::string ScriptControlName(const ScriptAction& action) {
  if (action.controlId == IDC_MAP_LIST && action.kind == ScriptAction::Kind::SelectListItem)
    return "pairs";
  for (const ControlName& control : kControls)
    if (control.m_id == action.controlId)
      return std::string(control.m_name);
  return {};
}

namespace {

// The members one action may have; which of them an action needs depends on
// its "action".
struct RawAction {
  // Empty stands for a missing "action", so this one needs no optional; Build reports both cases
  // alike.
  std::string m_action;
  // An optional tells a member left out from one given, which lets Build demand it or put in a
  // default.
  std::optional<int> m_control;
  std::optional<std::vector<std::string>> m_path;
  std::optional<std::string> m_text;
  std::optional<int> m_index;
  std::optional<bool> m_checked;
  std::optional<bool> m_add;
  std::optional<std::string> m_button;
};

class ScriptReader : JsonDocumentReader<ScriptFileError> {
public:
  ScriptReader(std::string_view text, std::string_view fileName)
      : JsonDocumentReader(text, fileName) {}

  std::vector<ScriptAction> Read() {
    std::vector<ScriptAction> actions;
    try {
      // The top level may be an object holding "actions" or the bare array; anything but an object
      // goes to ReadActions, which refuses what is not an array.
      if (m_json.Peek() == JsonReader::Type::Object) {
        m_json.BeginObject();
        std::string_view key;
        bool found = false;
        while (m_json.NextKey(key)) {
          if (key != "actions")
            Fail(m_json.LastOffset(), "unknown member \"" + std::string(key) + "\"");
          found = true;
          ReadActions(actions);
        }
        if (!found)
          Fail(0, "no \"actions\" member");
      } else {
        ReadActions(actions);
      }
      // Text after the top-level value is an error, so a second array pasted below the first is
      // not silently dropped.
      m_json.ExpectEnd();
    } catch (const JsonSyntaxError& e) {
      // Syntax errors from the JSON reader are reported through Fail as well, so callers get the
      // same kind of error for bad JSON as for a bad action.
      Fail(e.GetOffset(), e.what());
    }
    return actions;
  }

private:
  void ReadActions(std::vector<ScriptAction>& actions) {
    if (m_json.Peek() != JsonReader::Type::Array)
      Fail(m_json.Offset(), "expected an array of actions");
    m_json.BeginArray();
    while (m_json.NextItem()) {
      // The index is the number of actions read so far, so the third action's errors begin with
      // "actions[2]: ". It has to be set before ReadAction, which may fail.
      m_context = "actions[" + std::to_string(actions.size()) + "]: ";
      actions.push_back(ReadAction());
    }
    // Cleared so that an error after the array is not blamed on the last action.
    m_context.clear();
  }

  // Reads a control ID or an index, limited to -1 through 65535; the check is made on the 64-bit
  // value, before the cast could cut it short.
  int ReadInt() {
    const int64_t value = m_json.ReadInteger();
    if (value < -1 || value > 65535)
      Fail(m_json.LastOffset(), "number out of range");
    return static_cast<int>(value);
  }

  ScriptAction ReadAction() {
    // Kept from before the object is read, so that Build's complaints about a missing member point
    // at the start of the action rather than past its end.
    const size_t start = m_json.Offset();
    if (m_json.Peek() != JsonReader::Type::Object)
      Fail(start, "an action is an object such as {\"action\": \"press\", \"button\": \"Next\"}");
    RawAction raw;
    m_json.BeginObject();
    std::string_view key;
    while (m_json.NextKey(key)) {
      // A copy of the key, so that it does not depend on the reader's view while the value is
      // being read.
      const std::string name(key);
      if (name == "action") {
        raw.m_action = std::string(m_json.ReadString());
      } else if (name == "control") {
        // A string is looked up as a symbolic name and a number is taken as the ID itself, which
        // is how controls outside the table are reached.
        if (m_json.Peek() == JsonReader::Type::String) {
          const std::string control(m_json.ReadString());
          const int id = ControlIdOf(control);
          if (id < 0)
            Fail(m_json.LastOffset(),
                 "unknown control \"" + control + "\" (" + ControlNames() + ", or a number)");
          raw.m_control = id;
        } else {
          raw.m_control = ReadInt();
        }
      } else if (name == "path") {
        std::vector<std::string> path;
        m_json.BeginArray();
        while (m_json.NextItem())
          path.emplace_back(m_json.ReadString());
        raw.m_path = std::move(path);
      } else if (name == "text") {
        raw.m_text = std::string(m_json.ReadString());
      } else if (name == "index") {
        raw.m_index = ReadInt();
      } else if (name == "checked") {
        raw.m_checked = m_json.ReadBool();
      } else if (name == "add") {
        raw.m_add = m_json.ReadBool();
      } else if (name == "button") {
        raw.m_button = std::string(m_json.ReadString());
      } else {
        Fail(m_json.LastOffset(), "unknown member \"" + name + "\"");
      }
    }
    // Checked after the whole object is read, so "action" may just as well be its last member.
    return Build(raw, start);
  }

  // Members the action has no use for are ignored: a "click" with a "text" is accepted. The code
  // relies on Fail not returning, both here at the end and in the lambdas, which dereference the
  // optional right after it.
  ScriptAction Build(const RawAction& raw, size_t at) const {
    // Run when an action asks for the control, so "press" is not refused for lacking one.
    auto control = [&] {
      if (!raw.m_control)
        Fail(at, "\"" + raw.m_action + "\" needs \"control\", a control ID");
      return *raw.m_control;
    };
    auto text = [&] {
      if (!raw.m_text)
        Fail(at, "\"" + raw.m_action + "\" needs \"text\", the item's text");
      return CString::FromUtf8(*raw.m_text);
    };
    const std::string& a = raw.m_action;
    if (a == "selectTree") {
      if (!raw.m_path || raw.m_path->empty())
        Fail(at, "\"selectTree\" needs \"path\", the item texts from the top");
      std::vector<CString> path;
      for (const std::string& part : *raw.m_path)
        path.push_back(CString::FromUtf8(part));
      return ScriptAction::SelectTree(control(), std::move(path));
    }
    // Without "add" the selection is made with false, and without "checked" a check is made with
    // true; WriteScript omits exactly these values.
    if (a == "selectItem")
      return ScriptAction::SelectList(control(), text(), raw.m_add.value_or(false));
    if (a == "check")
      return ScriptAction::Check(control(), text(), raw.m_checked.value_or(true));
    if (a == "click")
      return ScriptAction::Click(control());
    // An index wins over a text when both are given; the text is demanded only when there is no
    // index.
    if (a == "combo") {
      if (raw.m_index)
        return ScriptAction::Combo(control(), *raw.m_index);
      return ScriptAction::Combo(control(), text());
    }
    if (a == "doubleClick")
      return ScriptAction::DoubleClickOn(control());
    if (a == "press") {
      // A missing button becomes an empty string, matches none of the names and ends in the same
      // error as a misspelt one.
      const std::string button = raw.m_button.value_or("");
      if (button == "Next")
        return ScriptAction::Press(WizardButton::Next);
      if (button == "Back")
        return ScriptAction::Press(WizardButton::Back);
      if (button == "Finish")
        return ScriptAction::Press(WizardButton::Finish);
      if (button == "Cancel")
        return ScriptAction::Press(WizardButton::Cancel);
      Fail(at, "\"press\" needs \"button\": Next, Back, Finish or Cancel");
    }
    if (a.empty())
      Fail(at, "the action has no \"action\" member");
    Fail(at, "unknown action \"" + a +
                 "\" (selectTree, selectItem, check, click, combo, doubleClick, press)");
  }
};

} // namespace

std::vector<ScriptAction> ReadScript(std::string_view text, std::string_view fileName) {
  // A byte order mark some editors put first says nothing a script needs;
  // nothing is written back, so it is read past.
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  return ScriptReader(text, fileName).Read();
}

// The match is exact, including case. "sources" and "pairs" give the same ID, so the name used in
// a script is not kept.
int ControlIdOf(std::string_view name) {
  for (const ControlName& control : kControls)
    if (control.m_name == name)
      return control.m_id;
  return -1;
}

std::string WriteScript(const std::vector<ScriptAction>& actions) {
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  // Blocks nest as top, list, action, path, and are ended from the innermost outwards.
  JsonBlock list = JsonBlock::Array(top.Key("actions"), top.ChildDepth());
  for (const ScriptAction& a : actions) {
    JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth(), JsonBlock::Layout::Inline);
    // Falls back to the number when the table has no name for the ID; ReadAction accepts either
    // form.
    auto control = [&] {
      const std::string name = ScriptControlName(a);
      if (name.empty())
        o.Key("control").Integer(a.controlId);
      else
        o.Key("control").String(name);
    };
    switch (a.kind) {
    case ScriptAction::Kind::SelectTreePath: {
      o.Key("action").String("selectTree");
      control();
      JsonBlock path = JsonBlock::Array(o.Key("path"), o.ChildDepth(), JsonBlock::Layout::Inline);
      for (const CString& part : a.path)
        path.Item().String(part.ToUtf8());
      path.End();
      break;
    }
    case ScriptAction::Kind::SelectListItem:
      o.Key("action").String("selectItem");
      control();
      o.Key("text").String(a.text.ToUtf8());
      // Written only when true, since the reader takes a missing "add" as false.
      if (a.add)
        o.Key("add").Bool(true);
      break;
    case ScriptAction::Kind::CheckListItem:
      o.Key("action").String("check");
      control();
      o.Key("text").String(a.text.ToUtf8());
      // The reverse of "add": a missing "checked" reads as true, so only false needs writing.
      if (!a.checked)
        o.Key("checked").Bool(false);
      break;
    case ScriptAction::Kind::ClickButton:
      o.Key("action").String("click");
      control();
      break;
    case ScriptAction::Kind::SelectCombo:
      o.Key("action").String("combo");
      control();
      // A negative index marks a combo choice made by text.
      if (a.index >= 0)
        o.Key("index").Integer(a.index);
      else
        o.Key("text").String(a.text.ToUtf8());
      break;
    case ScriptAction::Kind::DoubleClick:
      o.Key("action").String("doubleClick");
      control();
      break;
    case ScriptAction::Kind::Wizard: {
      o.Key("action").String("press");
      // Any button other than the first three is written as "Cancel", so a new WizardButton value
      // needs a branch here and one in Build.
      o.Key("button").String(a.button == WizardButton::Next     ? "Next"
                             : a.button == WizardButton::Back   ? "Back"
                             : a.button == WizardButton::Finish ? "Finish"
                                                                : "Cancel");
      break;
    }
    }
    o.End();
  }
  list.End();
  top.End();
  out += '\n';
  return out;
}

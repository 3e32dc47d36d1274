/*
 * Supplies the dialog templates and the string that tests install as their resource module, and
 * implements the parent window that logs what its child controls report. The tables are
 * namespace-scope constants, so they last as long as the program. RecordingParent turns each
 * WM_COMMAND or WM_NOTIFY into a Received record, stores it and then calls react if one is set, so
 * a callback already finds its own record in the list. Tests read that list afterwards, whole or
 * filtered by code.
 */
#include "TestResources.h"

#include "platform/ResourceModule.h"

namespace testres {
namespace {

const ControlTemplate kPageControls[] = {
    {kCaption, ControlKind::Static, {5, 5, 200, 15}, u"Sources", false},
    {kList, ControlKind::ListView, {5, 20, 300, 200}, u"", false},
    {kCheck, ControlKind::CheckBox, {5, 205, 200, 220}, u"Qualified names", false},
    {kAll, ControlKind::Button, {5, 225, 60, 245}, u"All", false},
    {kNone, ControlKind::Button, {70, 225, 125, 245}, u"None", false},
    {kInfo, ControlKind::Button, {135, 225, 190, 245}, u"Info", false},
    {kCombo, ControlKind::ComboBox, {5, 250, 300, 270}, u"", false},
    {kTree, ControlKind::TreeView, {310, 20, 500, 200}, u"", false},
    {kEdit, ControlKind::Edit, {310, 205, 500, 220}, u"", false},
    {kNext, ControlKind::Button, {310, 225, 370, 245}, u"Next", false},
    {IDOK, ControlKind::Button, {380, 225, 440, 245}, u"OK", false},
    {IDCANCEL, ControlKind::Button, {450, 225, 500, 245}, u"Cancel", false},
};
const ControlTemplate kMessageControls[] = {
    {kMessageText, ControlKind::Edit, {5, 5, 300, 100}, u"", true},
    {IDOK, ControlKind::Button, {120, 110, 180, 130}, u"OK", false},
};
const ControlTemplate kChildControls[] = {
    {kList, ControlKind::ListView, {0, 0, 200, 100}, u"", false},
    {kAll, ControlKind::Button, {0, 110, 60, 130}, u"All", false},
};
const DialogTemplate kDialogs[] = {
    {kPage, {0, 0, 510, 280}, u"Test page", kPageControls},
    {kMessage, {0, 0, 310, 140}, u"Message", kMessageControls},
    {kChild, {10, 10, 210, 140}, u"", kChildControls},
};
const ResourceString kStrings[] = {{700, u"Text of string 700"}};

} // namespace

void Install() {
  ResourceModule::Install(ResourceTables{kStrings, {}, kDialogs});
}

} // namespace testres

BOOL RecordingParent::OnCommand(WPARAM wParam, LPARAM lParam) {
  Received r;
  r.message = WM_COMMAND;
  r.code = HIWORD(wParam);
  r.id = static_cast<int>(LOWORD(wParam));
  // m_depth counts the deliveries still in progress. If react sets off another message to this
  // parent, the inner record gets depth 2 while the outer one keeps 1.
  r.depth = ++m_depth;
  received.push_back(r);
  if (react)
    react(r);
  --m_depth;
  return CWnd::OnCommand(wParam, lParam);
}

BOOL RecordingParent::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* out) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  Received r;
  r.message = WM_NOTIFY;
  r.code = header->code;
  r.id = static_cast<int>(header->idFrom);
  // The code decides which structure lParam really points to. The larger one may be read just for
  // these codes, since other notifications can carry no more than the NMHDR; their records keep
  // the default fields.
  if (header->code == LVN_ITEMCHANGED) {
    auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    r.item = change->iItem;
    r.oldState = change->uOldState;
    r.newState = change->uNewState;
    r.changed = change->uChanged;
    r.lParam = change->lParam;
  } else if (header->code == TVN_SELCHANGED || header->code == TVN_ITEMEXPANDING ||
             header->code == TVN_ITEMEXPANDED) {
    auto* change = reinterpret_cast<NMTREEVIEW*>(header);
    r.oldItem = change->itemOld.hItem;
    r.newItem = change->itemNew.hItem;
    r.action = change->action;
  }
  r.depth = ++m_depth;
  received.push_back(r);
  if (react)
    react(r);
  --m_depth;
  *out = result;
  CWnd::OnNotify(wParam, lParam, out);
  return TRUE;
}

// Returns copies in order of arrival, so a result stays valid when more messages come in or
// `received` is cleared.
std::vector<Received> RecordingParent::OfCode(UINT code) const {
  std::vector<Received> out;
  for (const Received& r : received)
    if (r.code == code)
      out.push_back(r);
  return out;
}

/*
 * Turns texts, collected messages and catalogue entries into message boxes with an OK button; the
 * overloads all end in the one that takes a text.
 */
#include "host/frame/DisplayMessageUtil.h"

#include "host/logic/ApplicationUtil.h"
#include "platform/ResourceModule.h"
#include "platform/UiDriver.h"
#include "resources/ResourceIds.h"

namespace {

UINT BoxType(bool warning) {
  return MB_OK | (warning ? MB_ICONWARNING : MB_ICONERROR);
}

} // namespace

void DisplayMessageUtil::DisplayMessage(const CString& text, bool warning) {
  ShowMessageBox(text, BoxType(warning));
}

void DisplayMessageUtil::DisplayMessage(ErrorMessage& messages, bool warning) {
  if (messages.Empty())
    return;
  const CString text = messages.GetText();
  // The collector is emptied before the box opens, so messages added while it is open are kept for
  // the next call.
  messages.Clear();
  DisplayMessage(text, warning);
}

void DisplayMessageUtil::DisplayMessage(bool warning) {
  DisplayMessage(LoadMsgStringOnly(MSG_GENERIC_ERROR), warning);
}

CString LoadMsgStringOnly(unsigned id) {
  const auto text = ResourceModule::FindMessage(id);
  return text ? CString(*text) : CString();
}

// Declared with the application utilities; defined here because showing a
// message is the frame's business.
bool ApplicationUtil::HandleErrorMessage(const ErrorMessage& message) {
  if (message.Empty())
    return false;
  // The message is const here and is not cleared, so a second call shows it again.
  DisplayMessageUtil::DisplayMessage(message.GetText(), false);
  return true;
}

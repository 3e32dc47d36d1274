/*
 * Serves modal runs and message boxes from two first-in, first-out queues.
 */
#include "platform/TestUiDriver.h"

#include "platform/CDialog.h"

void TestUiDriver::ActInModal(CDialog& dialog, int) {
  if (m_handlers.empty()) {
    dialog.EndDialog(m_autoClose);
    return;
  }
  // Dequeued before the call, so a nested run started by the handler takes the next one.
  ModalHandler handler = std::move(m_handlers.front());
  m_handlers.pop_front();
  handler(dialog);
}

int TestUiDriver::AnswerMessageBox(const UiRecord& box) {
  if (m_answers.empty())
    return DefaultMessageBoxAnswer(box.type);
  const int answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

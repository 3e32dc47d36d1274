#ifndef PLATFORM_TESTUIDRIVER_H
#define PLATFORM_TESTUIDRIVER_H

#include "platform/RecordingUiDriver.h"

#include <deque>
#include <functional>

/// A driver for tests: the test acts inside modal runs.
///
///   TestUiDriver driver;
///   ScopedUiDriver use(driver);
///   driver.OnModal([](CDialog& d) {
///     FindControl<CListCtrl>(d, 1000).UserCheck(0);
///     FindControl<CButton>(d, IDOK).UserClick();   // ends the run
///   });
///   EXPECT_EQ(dialog.DoModal(), IDOK);
///
/// Each modal run, top-level or nested (a message dialog opened by a page
/// handler inside the wizard's run), takes the next queued handler. With no
/// handler left the run is recorded and closed with the auto-close result
/// (IDCANCEL unless set). A handler that returns without ending the dialog
/// cancels it. Message boxes take the next queued answer, else their
/// DefaultMessageBoxAnswer. Everything is recorded (Records()).
class TestUiDriver : public RecordingUiDriver {
public:
  using ModalHandler = std::function<void(CDialog&)>;

  /// Queues a handler for the next modal run that has none yet.
  void OnModal(ModalHandler handler) { m_handlers.push_back(std::move(handler)); }
  /// Queues the answer of the next message box.
  void AnswerNextMessageBox(int answer) { m_answers.push_back(answer); }
  /// The result of runs closed for want of a handler.
  void SetAutoCloseResult(int result) { m_autoClose = result; }
  std::size_t PendingHandlers() const { return m_handlers.size(); }

protected:
  void ActInModal(CDialog& dialog, int depth) override;
  int AnswerMessageBox(const UiRecord& box) override;

private:
  std::deque<ModalHandler> m_handlers;
  std::deque<int> m_answers;
  int m_autoClose = IDCANCEL;
};

#endif

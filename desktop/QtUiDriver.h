#ifndef DESKTOP_QTUIDRIVER_H
#define DESKTOP_QTUIDRIVER_H

// The desktop UI driver: every modal run becomes a real dialog (DialogView)
// with its own event loop, ended when the dialog's EndDialog is called;
// message boxes are QMessageBoxes with their icons, beeps the desktop's
// beep, the wait cursor the busy cursor. A QApplication must exist.

#include "platform/UiDriver.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

class DialogView;
class QEventLoop;

/// What was shown: a run's dialog (with its view) or a message box.
struct ShownWindow {
  QWidget* widget = nullptr;
  CDialog* dialog = nullptr; ///< null for a message box
  DialogView* view = nullptr;
};

class QtUiDriver : public UiDriver {
public:
  /// `parent`: the window the dialogs belong to (the main window), or null.
  explicit QtUiDriver(QWidget* parent = nullptr);
  ~QtUiDriver() override;

  void RunModal(CDialog& dialog) override;
  int MessageBox(const CString& text, const CString& caption, UINT type) override;
  void Beep(UINT type) override;
  void WaitCursorChanged(int depth) override;
  void EditorOpened(const CString& what) override;
  void DialogEnded(CDialog& dialog) override;

  /// Screen pixels per template unit: the screen's logical DPI over 96,
  /// unless set.
  double Scale() const { return m_scale; }
  void SetScale(double scale) { m_scale = scale; }

  /// Told when the host opened the editor of an object (`what` is its
  /// quoted path). The editor itself is the repository's edit hook
  /// (ACRepository::SetEditHook), which the main window supplies.
  void SetEditorHandler(std::function<void(const CString& what)> handler) {
    m_editor = std::move(handler);
  }

  /// Queues a handler for the next window shown (dialogs and message boxes
  /// alike, nested ones included); it runs in that window's event loop
  /// once the window is on screen. With none queued and auto-close on, the
  /// window is closed as its close box would (Cancel, or the box's escape
  /// button). For tests and screenshots.
  void OnShown(std::function<void(const ShownWindow&)> handler);
  void SetAutoClose(bool autoClose) { m_autoClose = autoClose; }

  /// The innermost run's view, or null.
  DialogView* CurrentView() const { return m_runs.empty() ? nullptr : m_runs.back().view; }
  const std::vector<UINT>& Beeps() const { return m_beeps; }
  /// Shows the notices (message boxes with only OK) that wait, in one
  /// dialog, listed when there are several. A notice waits until the
  /// program would wait for the user anyway: the next dialog, a question,
  /// the return to a run's event loop, or the end of the driver's run.
  void ShowWaitingMessages();
  /// The texts of the message boxes asked for, in order.
  const std::vector<CString>& Messages() const { return m_messages; }
  const std::vector<int>& CursorDepths() const { return m_cursorDepths; }

  /// Runs a user action on the models from a widget's event (or, with
  /// `fromWidget` false, a handler); an exception ends the innermost run
  /// and passes out of its RunModal.
  void Act(const std::function<void()>& action, bool fromWidget = true);

private:
  struct Run {
    CDialog* dialog = nullptr;
    DialogView* view = nullptr;
    QEventLoop* loop = nullptr;
  };
  struct Notice {
    QString text;
    QString caption;
    UINT type = 0;
  };
  void Announce(const ShownWindow& shown);
  /// Shows a message box of `type` with `texts` and returns its answer.
  int Show(const QString& caption, UINT type, const QStringList& texts);
  /// Keeps the exception being handled and ends the innermost run.
  void Fail();
  QWidget* ParentWidget() const;

  QPointer<QWidget> m_parent;
  /// The context of the driver's deferred calls: they are dropped with the
  /// driver, which may end before a window it announced.
  QObject m_deferred;
  double m_scale = 1.0;
  std::vector<Run> m_runs;
  std::deque<std::function<void(const ShownWindow&)>> m_shown;
  bool m_autoClose = false;
  std::function<void(const CString&)> m_editor;
  std::exception_ptr m_error;
  std::vector<UINT> m_beeps;
  std::vector<CString> m_messages;
  std::vector<Notice> m_waiting;
  bool m_flushQueued = false;
  std::vector<int> m_cursorDepths;
  bool m_busyCursor = false;
};

#endif

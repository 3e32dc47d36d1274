#include "desktop/QtUiDriver.h"

#include "desktop/DialogView.h"
#include "desktop/MessageDialog.h"
#include "desktop/QtText.h"
#include "platform/CDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

QtUiDriver::QtUiDriver(QWidget* parent) : m_parent(parent) {
  // Template units are pixels of a 96 DPI screen; a screen set to larger
  // fonts gets dialogs as much larger, in steps of a quarter.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const double dpi = screen->logicalDotsPerInch();
    if (dpi > 0)
      m_scale = std::max(1.0, std::round(dpi / 96.0 * 4.0) / 4.0);
  }
}

QtUiDriver::~QtUiDriver() {
  if (m_busyCursor)
    QApplication::restoreOverrideCursor();
  // The notices of the run's last steps (the apply step's, after the
  // wizard's window closed) are shown before the run is over.
  try {
    ShowWaitingMessages();
  } catch (...) {
    // A handler's failure has no run left to end.
  }
}

QWidget* QtUiDriver::ParentWidget() const {
  return m_runs.empty() ? m_parent.data() : m_runs.back().view->Widget();
}

void QtUiDriver::OnShown(std::function<void(const ShownWindow&)> handler) {
  m_shown.push_back(std::move(handler));
}

void QtUiDriver::Announce(const ShownWindow& shown) {
  // A window left open by its handler, or with none, is closed when
  // auto-close is on, so that a test never waits for a user.
  QPointer<QWidget> widget = shown.widget;
  // The flag is taken now: the window may outlive the driver (a picture
  // taken after the run), and the close must not read a driver gone.
  auto close = [autoClose = m_autoClose, widget] {
    if (!autoClose || !widget || !widget->isVisible())
      return;
    if (auto* dialog = qobject_cast<QDialog*>(widget.data()))
      dialog->reject();
  };
  if (m_shown.empty()) {
    QTimer::singleShot(0, &m_deferred, close);
    return;
  }
  auto handler = std::move(m_shown.front());
  m_shown.pop_front();
  QTimer::singleShot(0, &m_deferred, [this, handler, shown, widget, close] {
    if (!widget)
      return;
    Act([&] { handler(shown); }, false);
    QTimer::singleShot(0, &m_deferred, close);
  });
}

void QtUiDriver::Act(const std::function<void()>& action, bool fromWidget) {
  struct Flush {
    std::vector<Run>& runs;
    ~Flush() {
      for (const Run& run : runs)
        run.view->FlushModels();
    }
  } flush{m_runs};
  try {
    action();
  } catch (const UserActionRefused&) {
    // The widgets mirror the models' state; a refusal of a widget's input
    // means the widget was a step behind, and nothing happened. A handler's
    // refused action is its failure.
    if (!fromWidget)
      Fail();
  } catch (...) {
    Fail();
  }
}

void QtUiDriver::Fail() {
  if (!m_error)
    m_error = std::current_exception();
  if (!m_runs.empty())
    m_runs.back().loop->quit();
}

void QtUiDriver::RunModal(CDialog& dialog) {
  ShowWaitingMessages();
  QEventLoop loop;
  DialogView view(dialog, m_scale, ParentWidget(), *this);
  m_runs.push_back(Run{&dialog, &view, &loop});
  struct Pop {
    std::vector<Run>& runs;
    ~Pop() { runs.pop_back(); }
  } pop{m_runs};
  view.Show();
  Announce(ShownWindow{view.Widget(), &dialog, &view});
  if (!dialog.IsEndRequested() && !m_error)
    loop.exec();
  view.Widget()->hide();
  if (m_error) {
    std::exception_ptr error = m_error;
    m_error = nullptr;
    std::rethrow_exception(error);
  }
}

void QtUiDriver::DialogEnded(CDialog& dialog) {
  for (const Run& run : m_runs)
    if (run.dialog == &dialog)
      run.loop->quit();
}

int QtUiDriver::MessageBox(const CString& text, const CString& caption, UINT type) {
  m_messages.push_back(text);
  const QString title =
      caption.IsEmpty() ? QApplication::applicationDisplayName() : ToQString(caption);
  if ((type & MB_TYPEMASK) == MB_OK) {
    // A notice has one answer, OK, known before it is shown: it waits for
    // the next moment the program waits for the user anyway, so that the
    // notices of one step are read in one dialog, not one box each.
    m_waiting.push_back(Notice{ToQString(text), title, type});
    if (!m_runs.empty() && !m_flushQueued) {
      m_flushQueued = true;
      QTimer::singleShot(0, m_runs.back().view->Widget(), [this] {
        m_flushQueued = false;
        Act([&] { ShowWaitingMessages(); }, false);
      });
    }
    return IDOK;
  }
  ShowWaitingMessages();
  return Show(title, type, {ToQString(text)});
}

void QtUiDriver::ShowWaitingMessages() {
  m_flushQueued = false; // a queued call may have gone with its run
  if (m_waiting.empty())
    return;
  std::vector<Notice> notices = std::move(m_waiting);
  m_waiting.clear();
  // The gravest icon of them stands for all.
  auto rank = [](UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return 3;
    case MB_ICONWARNING:
      return 2;
    case MB_ICONINFORMATION:
      return 1;
    default:
      return 0;
    }
  };
  UINT type = notices.front().type;
  QStringList texts;
  for (const Notice& notice : notices) {
    texts << notice.text;
    if (rank(notice.type) > rank(type))
      type = notice.type;
  }
  Show(notices.front().caption, (type & MB_ICONMASK) | MB_OK, texts);
}

int QtUiDriver::Show(const QString& caption, UINT type, const QStringList& texts) {
  MessageDialog box(caption, type, texts, ParentWidget());
  Announce(ShownWindow{&box, nullptr, nullptr});
  box.exec();
  return box.Result();
}

void QtUiDriver::Beep(UINT type) {
  m_beeps.push_back(type);
  QApplication::beep();
}

void QtUiDriver::WaitCursorChanged(int depth) {
  m_cursorDepths.push_back(depth);
  if (depth > 0 && !m_busyCursor) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_busyCursor = true;
  } else if (depth == 0 && m_busyCursor) {
    QApplication::restoreOverrideCursor();
    m_busyCursor = false;
  }
}

void QtUiDriver::EditorOpened(const CString& what) {
  // The editor itself is the repository's edit hook (the main window's
  // properties dialog, ACRepository::SetEditHook); this is the notice.
  if (m_editor)
    m_editor(what);
}

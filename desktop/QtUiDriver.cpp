#include "desktop/QtUiDriver.h"

#include "desktop/DialogView.h"
#include "desktop/QtText.h"
#include "platform/CDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace {

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
  case MB_ICONERROR:
    return QMessageBox::Critical;
  case MB_ICONQUESTION:
    return QMessageBox::Question;
  case MB_ICONWARNING:
    return QMessageBox::Warning;
  case MB_ICONINFORMATION:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

/// The buttons of a message box type, each with the result it gives.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(UINT type) {
  using B = QMessageBox;
  switch (type & MB_TYPEMASK) {
  case MB_OKCANCEL:
    return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
  case MB_ABORTRETRYIGNORE:
    return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
  case MB_YESNOCANCEL:
    return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
  case MB_YESNO:
    return {{B::Yes, IDYES}, {B::No, IDNO}};
  case MB_RETRYCANCEL:
    return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
  default:
    return {{B::Ok, IDOK}};
  }
}

} // namespace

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
    if (auto* box = qobject_cast<QMessageBox*>(widget.data()); box && box->escapeButton())
      box->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(widget.data()))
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
  QMessageBox box(IconOf(type),
                  caption.IsEmpty() ? QApplication::applicationDisplayName() : ToQString(caption),
                  ToQString(text), QMessageBox::NoButton, ParentWidget());
  const auto buttons = ButtonsOf(type);
  std::vector<std::pair<QAbstractButton*, int>> results;
  results.reserve(buttons.size());
  for (const auto& [button, result] : buttons)
    results.emplace_back(box.addButton(button), result);
  box.setDefaultButton(static_cast<QPushButton*>(results.front().first));
  if (auto cancel = std::find_if(results.begin(), results.end(),
                                 [](const auto& r) { return r.second == IDCANCEL; });
      cancel != results.end())
    box.setEscapeButton(cancel->first);
  else
    box.setEscapeButton(results.front().first);
  Announce(ShownWindow{&box, nullptr, nullptr});
  box.exec();
  // No button clicked: the box was closed, which is its escape button.
  QAbstractButton* clicked = box.clickedButton() ? box.clickedButton() : box.escapeButton();
  for (const auto& [button, result] : results)
    if (clicked == button)
      return result;
  return DefaultMessageBoxAnswer(type);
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

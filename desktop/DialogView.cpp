/*
 * Mirrors a dialog and its child windows as Qt widgets and keeps the two in step while the dialog
 * runs. Build walks the window tree and records each pair in m_widgets, which later lookups go
 * through. Input goes from a widget signal through Act to the control, and the control's changes
 * come back through OnWindowEvent, which updates the widget. Because each direction could set off
 * the other, m_resizing, signal blockers and comparisons of old and new values break the circle.
 */
#include "desktop/DialogView.h"

#include "desktop/ControlModels.h"
#include "desktop/ControlViews.h"
#include "desktop/QtText.h"
#include "desktop/QtUiDriver.h"
#include "host/frame/CDlgMessage.h"
#include "platform/CButton.h"
#include "platform/CComboBox.h"
#include "platform/CDialog.h"
#include "platform/CEdit.h"
#include "platform/CStatic.h"
#include "platform/UiDriver.h"
#include "resources/ResourceIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <cmath>

/// The top-level window of a run: its size goes to the model, its close
/// box and Escape to the dialog's Cancel.
class ModelDialog : public QDialog {
public:
  ModelDialog(DialogView& view, QWidget* parent) : QDialog(parent), m_view(view) {}

  // QDialog brings both Escape and the close box here. The base method is not called, so the
  // window does not hide itself; whether the run ends is decided through the dialog's model.
  void reject() override { m_view.CloseRequested(); }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    if (m_view.m_resizing)
      return;
    CDialog& dialog = m_view.Dialog();
    const CSize size = m_view.ToUnits(event->size());
    const CRect rect = dialog.GetWindowRect();
    // Compared in units, because several pixel sizes can round to the same unit size. At scale
    // 2.5, widths of 500 and 501 pixels both give 200 units, so a one-pixel drag does not move the
    // model.
    if (size.cx == rect.Width() && size.cy == rect.Height())
      return;
    m_view.Act([&] { dialog.MoveWindow(rect.left, rect.top, size.cx, size.cy); });
  }

private:
  DialogView& m_view;
};

namespace {

QStyle::StandardPixmap IconPixmap(unsigned icon) {
  switch (icon) {
  case IDI_ERROR:
    return QStyle::SP_MessageBoxCritical;
  case IDI_QUESTION:
    return QStyle::SP_MessageBoxQuestion;
  case IDI_WARNING:
    return QStyle::SP_MessageBoxWarning;
  default:
    return QStyle::SP_MessageBoxInformation;
  }
}

// Consulted once, when the widget is created. A read-only edit gets the multi-line widget even
// without ES_MULTILINE, and keeps it if it becomes writable later, since OnWindowEvent only
// switches the widget's read-only flag.
bool IsMultiLine(const CEdit& edit) {
  return (edit.GetStyle() & ES_MULTILINE) != 0 || edit.IsReadOnly();
}

} // namespace

DialogView::DialogView(CDialog& dialog, double scale, QWidget* parent, QtUiDriver& driver)
    : m_dialog(dialog), m_scale(scale), m_driver(driver) {
  auto* widget = new ModelDialog(*this, parent);
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->setObjectName(QStringLiteral("dialog%1").arg(dialog.GetTemplateId()));
  m_widget = widget;
  m_widgets[&dialog] = widget;
  m_resizing = true;
  ApplyText(dialog, widget);
  widget->resize(ToScreen(dialog.GetWindowRect()).size());
  m_resizing = false;
  for (CWnd* child : dialog.GetChildren())
    Build(*child, widget);
  // Registered last, so that events meet a complete map.
  CWnd::AddObserver(this);
}

// Stops the events first, so none reaches a widget being deleted. Deleting the top widget deletes
// its children with it; the QPointer is null if a Qt parent has already deleted it.
DialogView::~DialogView() {
  CWnd::RemoveObserver(this);
  delete m_widget.data();
}

// Rounds the edges rather than the width, so that neighbours still meet. At scale 1.5, units 1 to
// 2 become pixels 2 to 3 and units 2 to 3 become pixels 3 to 5: they share the edge at 3, where a
// separately rounded width of 2 would make the first overlap the second.
QRect DialogView::ToScreen(const CRect& rect) const {
  auto px = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
  return QRect(px(rect.left), px(rect.top), px(rect.right) - px(rect.left),
               px(rect.bottom) - px(rect.top));
}

CSize DialogView::ToUnits(QSize size) const {
  return CSize{static_cast<int>(std::lround(size.width() / m_scale)),
               static_cast<int>(std::lround(size.height() / m_scale))};
}

QWidget* DialogView::WidgetOf(const CWnd* window) const {
  auto found = m_widgets.find(window);
  return found == m_widgets.end() ? nullptr : found->second;
}

QWidget* DialogView::WidgetOf(int id) const {
  return WidgetOf(m_dialog.FindVisibleDescendant(id));
}

void DialogView::Show() {
  // Window modality blocks only the windows above this one in the parent chain, so a dialog
  // without a parent has to block the whole application.
  m_widget->setWindowModality(m_widget->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  m_widget->show();
}

void DialogView::CloseRequested() {
  Act([&] {
    // The wizard's Cancel button, else the dialog's IDCANCEL command; a
    // dialog that does not end on either is ended all the same, as the
    // close box of a desktop dialog would.
    const int id = GetWizardButtonId(WizardButton::Cancel);
    auto* cancel = dynamic_cast<CButton*>(m_dialog.FindVisibleDescendant(id));
    // A disabled Cancel button is handled like a missing one: the command is sent instead.
    if (cancel && cancel->IsWindowEnabled())
      cancel->UserClick();
    else
      m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (!m_dialog.IsEndRequested())
      m_dialog.EndDialog(IDCANCEL);
  });
}

void DialogView::Act(const std::function<void()>& action) {
  m_driver.Act(action);
}

void DialogView::FlushModels() {
  for (const auto& [window, widget] : m_widgets)
    if (auto* tree = dynamic_cast<TreeControlView*>(widget))
      tree->Model().Flush();
}

// Goes from parent to child, because each widget needs its parent's widget to be created in. The
// map entry also lets OnWindowEvent attach windows that appear under this one later.
void DialogView::Build(CWnd& window, QWidget* parent) {
  QWidget* widget = Create(window, parent);
  m_widgets[&window] = widget;
  ApplyState(window, widget);
  ApplyText(window, widget);
  for (CWnd* child : window.GetChildren())
    Build(*child, widget);
}

QWidget* DialogView::Create(CWnd& window, QWidget* parent) {
  if (auto* button = dynamic_cast<CButton*>(&window)) {
    if (button->IsCheckBox()) {
      auto* box = new QCheckBox(parent);
      // Qt has already toggled the box when this runs, so the box is set again from what the
      // control holds after the click. setChecked does not emit clicked, so this does not loop.
      QObject::connect(box, &QCheckBox::clicked, box, [this, button, box] {
        Act([&] { button->UserClick(); });
        box->setChecked(button->GetCheck() == BST_CHECKED);
      });
      return box;
    }
    auto* push = new QPushButton(parent);
    // Otherwise Enter in a QDialog could press whichever button Qt picks as the default.
    push->setAutoDefault(false);
    QObject::connect(push, &QPushButton::clicked, push,
                     [this, button] { Act([&] { button->UserClick(); }); });
    return push;
  }
  if (auto* combo = dynamic_cast<CComboBox*>(&window)) {
    auto* box = new QComboBox(parent);
    QObject::connect(box, &QComboBox::activated, box,
                     [this, combo](int index) { Act([&] { combo->UserSelectEntry(index); }); });
    return box;
  }
  if (auto* edit = dynamic_cast<CEdit*>(&window)) {
    if (IsMultiLine(*edit)) {
      auto* text = new QPlainTextEdit(parent);
      text->setReadOnly(edit->IsReadOnly());
      text->setLineWrapMode((edit->GetStyle() & WS_HSCROLL) ? QPlainTextEdit::NoWrap
                                                            : QPlainTextEdit::WidgetWidth);
      // textChanged also fires when the program sets the text, unlike the textEdited signal used
      // for single lines. The comparison keeps text that came from the control from being typed
      // back into it.
      QObject::connect(text, &QPlainTextEdit::textChanged, text, [this, edit, text] {
        if (text->isReadOnly() || FromQString(text->toPlainText()) == edit->GetWindowText())
          return;
        Act([&] { edit->UserType(FromQString(text->toPlainText())); });
      });
      return text;
    }
    auto* line = new QLineEdit(parent);
    QObject::connect(line, &QLineEdit::textEdited, line, [this, edit](const QString& value) {
      Act([&] { edit->UserType(FromQString(value)); });
    });
    return line;
  }
  // Tested before CStatic, so that a message's icon window gets a pixmap label instead of a text
  // label.
  if (auto* message = dynamic_cast<CDlgMessage*>(window.GetParent());
      message && window.GetDlgCtrlID() == IDC_MESSAGE_ICON) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("icon"));
    const QRect rect = ToScreen(window.GetWindowRect());
    icon->setPixmap(icon->style()
                        ->standardIcon(IconPixmap(message->GetIcon()), nullptr, icon)
                        .pixmap(rect.size()));
    icon->setProperty("iconId", message->GetIcon());
    return icon;
  }
  if (auto* list = dynamic_cast<CListCtrl*>(&window))
    return new ListControlView(*list, *this, parent);
  if (auto* tree = dynamic_cast<CTreeCtrl*>(&window))
    return new TreeControlView(*tree, *this, parent);
  if (dynamic_cast<CStatic*>(&window)) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // By default QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    return label;
  }
  // Dialogs shown inside dialogs (wizard pages) and layout frames.
  return new QWidget(parent);
}

void DialogView::ApplyState(CWnd& window, QWidget* widget) {
  widget->setGeometry(ToScreen(window.GetWindowRect()));
  widget->setEnabled(window.IsWindowEnabled() != FALSE);
  widget->setVisible(window.IsVisibleFlag());
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    box->setChecked(static_cast<CButton&>(window).GetCheck() == BST_CHECKED);
  if (auto* combo = dynamic_cast<CComboBox*>(&window)) {
    auto* box = static_cast<QComboBox*>(widget);
    const QSignalBlocker block(box);
    box->clear();
    for (int i = 0; i < combo->GetCount(); ++i)
      box->addItem(ToQString(combo->GetLBText(i)));
    // Adding the first entry to an empty box makes Qt select it, so the control's selection is set
    // even when it is none; -1 shows no entry.
    box->setCurrentIndex(combo->GetCurSel());
  }
}

// Ampersands are doubled for buttons, where Qt takes a single one as a shortcut mark: "R&D" is
// passed as "R&&D" and shown as "R&D". A label holding a pixmap is skipped, because setText would
// remove the picture. Edits are written only when the text differs, since setting it again would
// move the cursor while the user types.
void DialogView::ApplyText(CWnd& window, QWidget* widget) {
  const QString text = ToQString(window.GetWindowText());
  if (widget == m_widget.data())
    widget->setWindowTitle(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(QString(text).replace(u'&', QStringLiteral("&&")));
  else if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
    label->setText(text);
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    if (edit->toPlainText() != text) {
      const QSignalBlocker block(edit);
      edit->setPlainText(text);
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    if (line->text() != text)
      line->setText(text);
  }
}

// Takes the children out first, then the window itself, so that no lookup finds a widget about to
// go. Deletion is deferred because the event may come from inside that widget's own signal, such
// as a button whose click destroys its page. The top widget is left to the destructor.
void DialogView::Forget(CWnd& window) {
  auto found = m_widgets.find(&window);
  if (found == m_widgets.end() || found->second == m_widget.data())
    return;
  for (CWnd* child : window.GetChildren())
    Forget(*child);
  QWidget* widget = found->second;
  m_widgets.erase(found);
  widget->hide();
  widget->deleteLater();
}

// The observer is not tied to one dialog, so windows that have no widget here are ignored.
void DialogView::OnWindowEvent(const WindowEvent& event) {
  CWnd* window = event.window;
  if (event.change == WindowChange::Created) {
    QWidget* parent = WidgetOf(window->GetParent());
    if (parent && !WidgetOf(window) && window != &m_dialog)
      Build(*window, parent);
    return;
  }
  QWidget* widget = WidgetOf(window);
  if (!widget)
    return;
  switch (event.change) {
  case WindowChange::Destroyed:
    // The view outlives its control until the event loop deletes it, so it is told of the
    // destruction before Forget.
    if (auto* list = dynamic_cast<ListControlView*>(widget))
      list->OnEvent(event);
    if (auto* tree = dynamic_cast<TreeControlView*>(widget))
      tree->OnEvent(event);
    Forget(*window);
    return;
  case WindowChange::Text:
    ApplyText(*window, widget);
    return;
  case WindowChange::Visible:
    if (widget != m_widget.data())
      widget->setVisible(window->IsVisibleFlag());
    return;
  case WindowChange::Enabled:
    widget->setEnabled(window->IsWindowEnabled() != FALSE);
    return;
  case WindowChange::Rect:
    // Only the size of the top window follows the model; its place on the screen is left alone.
    if (widget == m_widget.data()) {
      m_resizing = true;
      widget->resize(ToScreen(window->GetWindowRect()).size());
      m_resizing = false;
    } else {
      widget->setGeometry(ToScreen(window->GetWindowRect()));
    }
    return;
  case WindowChange::Check:
  case WindowChange::Style:
    if (auto* box = qobject_cast<QCheckBox*>(widget))
      box->setChecked(static_cast<CButton*>(window)->GetCheck() == BST_CHECKED);
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
      text->setReadOnly(static_cast<CEdit*>(window)->IsReadOnly());
      text->setLineWrapMode((window->GetStyle() & WS_HSCROLL) ? QPlainTextEdit::NoWrap
                                                              : QPlainTextEdit::WidgetWidth);
    }
    // Leaves the switch without returning, so that list and tree views also receive check and
    // style changes below.
    break;
  default:
    break;
  }
  if (dynamic_cast<CComboBox*>(window)) {
    if (event.change == WindowChange::Items || event.change == WindowChange::ItemText ||
        event.change == WindowChange::Selection)
      ApplyState(*window, widget);
    return;
  }
  if (auto* list = dynamic_cast<ListControlView*>(widget))
    list->OnEvent(event);
  else if (auto* tree = dynamic_cast<TreeControlView*>(widget))
    tree->OnEvent(event);
}

/*
 * Shows a model dialog and the windows below it as Qt widgets, with m_widgets mapping each window
 * to its widget. The constructor builds the widgets from the model's current state and then starts
 * observing. From there a user action runs from a widget's signal through Act into the model, and
 * the model's changes come back through OnWindowEvent, which brings the widgets in line. Widgets
 * therefore follow the model, and signals raised by the view's own updates must not be taken for
 * user input. Page changes also drive the tab order, the default button, the focus and the status
 * text.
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
#include "wizard/CReplaceWizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <cmath>

/// The top-level window of a run: its size goes to the model, its close
/// box and Escape to the dialog's Cancel.
class ModelDialog : public QDialog {
public:
  ModelDialog(DialogView& view, QWidget* parent) : QDialog(parent), m_view(view) {}

  // The base reject() is not called, so this hides nothing itself; it only hands the request to
  // the model.
  void reject() override { m_view.CloseRequested(); }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    // A resize that the view makes to follow the model must not be sent back to the model.
    if (m_view.m_resizing)
      return;
    // Done before the checks below, as the widgets must fill the window even where the model keeps
    // its size.
    if (m_view.m_message)
      m_view.StretchMessage(event->size());
    CDialog& dialog = m_view.Dialog();
    if (m_view.m_message && !static_cast<CDlgMessage&>(dialog).IsResizingEnabled())
      return; // a fixed message dialog: the model keeps its template size
    const CSize size = m_view.ToUnits(event->size());
    const CRect rect = dialog.GetWindowRect();
    // Several pixel sizes can round to one size in units: at scale 1.5 both 301 and 302 pixels
    // give 201, so dragging between them moves nothing in the model.
    if (size.cx == rect.Width() && size.cy == rect.Height())
      return;
    // Only the size comes from Qt; the position stays the one the model holds.
    m_view.Act([&] { dialog.MoveWindow(rect.left, rect.top, size.cx, size.cy); });
  }

private:
  DialogView& m_view;
};

namespace {

// An icon id not listed here, 0 included, gets the information icon.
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

/// A caption as a button's text: a literal '&', and for the wizard's Back,
/// Next and Finish the first letter as the mnemonic (Alt+B, Alt+N, Alt+F).
QString ButtonText(const CWnd& button, const QString& caption) {
  // Doubling comes before the mnemonic is inserted, or the inserted '&' would be doubled as well
  // and show as a character.
  QString text = QString(caption).replace(u'&', QStringLiteral("&&"));
  const int id = button.GetDlgCtrlID();
  if (id <= 0 ||
      (id != GetWizardButtonId(WizardButton::Back) && id != GetWizardButtonId(WizardButton::Next) &&
       id != GetWizardButtonId(WizardButton::Finish)))
    return text;
  // Leading signs are skipped: "< Back" becomes "< &Back" and "Next >" becomes "&Next >". A
  // caption without a letter stays as it is.
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i].isLetter())
      return text.insert(i, u'&');
  return text;
}

/// The button Enter presses: Next, or Finish where Next cannot be pressed
/// (the last page); in a dialog without them, its OK.
CWnd* DefaultButtonOf(const CDialog& dialog) {
  // Hidden buttons count as absent, so a page that hides Next falls through to Finish.
  auto find = [&](int id) { return id > 0 ? dialog.FindVisibleDescendant(id) : nullptr; };
  CWnd* next = find(GetWizardButtonId(WizardButton::Next));
  CWnd* finish = find(GetWizardButtonId(WizardButton::Finish));
  if (next && next->IsWindowEnabled())
    return next;
  if (finish && finish->IsWindowEnabled())
    return finish;
  // With both disabled one of them is still returned, so OK is not made the default of a wizard
  // that shows either button.
  if (next || finish)
    return next ? next : finish;
  return find(IDOK);
}

// Shared edges count as inside, so a page exactly as large as its frame is still held by it.
bool Contains(const CRect& outer, const CRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

/// The windows below `window` in the order their focus goes, depth first:
/// the children in order, a child dialog right after the first sibling
/// whose rectangle holds it (the frame a wizard page is shown in).
void TabOrderOf(const CWnd& window, std::vector<const CWnd*>& order) {
  // Child dialogs are set aside first and inserted once the plain children stand in order, so a
  // frame is found even if it comes after the dialog among the children.
  std::vector<const CWnd*> children;
  std::vector<const CWnd*> dialogs;
  for (const CWnd* child : window.GetChildren())
    (dynamic_cast<const CDialog*>(child) ? dialogs : children).push_back(child);
  for (const CWnd* dialog : dialogs) {
    auto frame = std::find_if(children.begin(), children.end(), [&](const CWnd* sibling) {
      return !dynamic_cast<const CDialog*>(sibling) &&
             Contains(sibling->GetWindowRect(), dialog->GetWindowRect());
    });
    // Dialogs already placed behind the same frame are stepped over, which keeps pages in their
    // own order: A, F, B with pages P and Q inside F becomes A, F, P, Q, B. A dialog without a
    // frame goes to the end.
    auto at = frame == children.end() ? children.end() : frame + 1;
    while (at != children.end() && dynamic_cast<const CDialog*>(*at))
      ++at;
    children.insert(at, dialog);
  }
  // A window comes before its descendants; the starting window itself is not in the list.
  for (const CWnd* child : children) {
    order.push_back(child);
    TabOrderOf(*child, order);
  }
}

// Read-only edits count too, whatever their style. Create uses this once to pick the widget class,
// and a later style change does not swap the widget.
bool IsMultiLine(const CEdit& edit) {
  return (edit.GetStyle() & ES_MULTILINE) != 0 || edit.IsReadOnly();
}

} // namespace

// The order matters: the base size and m_message must be set before the children are built,
// because GeometryOf reads m_message, and MessageSize needs the finished text widget. The observer
// is added last, since Build reads the state directly.
DialogView::DialogView(CDialog& dialog, double scale, QWidget* parent, QtUiDriver& driver)
    : m_dialog(dialog), m_scale(scale), m_driver(driver) {
  auto* widget = new ModelDialog(*this, parent);
  // The destructor deletes the widget, so closing the window must not.
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  widget->setObjectName(QStringLiteral("dialog%1").arg(dialog.GetTemplateId()));
  m_widget = widget;
  m_widgets[&dialog] = widget;
  m_resizing = true;
  ApplyText(dialog, widget);
  widget->resize(ToScreen(dialog.GetWindowRect()).size());
  m_resizing = false;
  m_message = dynamic_cast<CDlgMessage*>(&dialog) != nullptr;
  m_baseSize = widget->size();
  for (CWnd* child : dialog.GetChildren())
    Build(*child, widget);
  if (m_message) {
    // Sized to its text and resizable; never smaller than its template.
    widget->setMinimumSize(m_baseSize);
    widget->setSizeGripEnabled(true);
    widget->resize(MessageSize());
  }
  OrderTabs();
  UpdateDefaultButton();
  // Only moves between two widgets of this dialog are recorded. Switching to another window leaves
  // the last value alone, so MoveFocusFromDisabled can still go back to it.
  QObject::connect(qApp, &QApplication::focusChanged, widget, [this](QWidget* old, QWidget* now) {
    if (old && now && m_widget->isAncestorOf(old) && m_widget->isAncestorOf(now))
      m_previousFocus = old;
  });
  CWnd::AddObserver(this);
}

// Observing ends first, so that no event can reach widgets that are being deleted. Deleting the
// top widget deletes its child widgets with it.
DialogView::~DialogView() {
  CWnd::RemoveObserver(this);
  delete m_widget.data();
}

// Edges are rounded, not widths, so that neighbours still touch. At scale 1.5 the spans 0-1 and
// 1-2 become 0-2 and 2-3; rounding each width would give 2 and 2, one pixel too many.
QRect DialogView::ToScreen(const CRect& rect) const {
  auto px = [&](int units) { return static_cast<int>(std::lround(units * m_scale)); };
  return QRect(px(rect.left), px(rect.top), px(rect.right) - px(rect.left),
               px(rect.bottom) - px(rect.top));
}

CSize DialogView::ToUnits(QSize size) const {
  return CSize{static_cast<int>(std::lround(size.width() / m_scale)),
               static_cast<int>(std::lround(size.height() / m_scale))};
}

// A null or unknown window gives null, so the result of a lookup can be passed in unchecked.
QWidget* DialogView::WidgetOf(const CWnd* window) const {
  auto found = m_widgets.find(window);
  return found == m_widgets.end() ? nullptr : found->second;
}

QWidget* DialogView::WidgetOf(int id) const {
  return WidgetOf(m_dialog.FindVisibleDescendant(id));
}

void DialogView::Show() {
  // Set before show(), because Qt does not apply a new modality to a window already visible. With
  // a parent only that window and its ancestors are blocked, otherwise the whole application.
  m_widget->setWindowModality(m_widget->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
  m_widget->show();
  FocusFirstControl(true);
}

// In a message dialog the extra room goes to the text, and OK moves with the lower right corner:
// with 60 by 40 extra pixels the text grows by 60 and 40 and OK shifts by the same. Other children
// keep their template place.
QRect DialogView::GeometryOf(const CWnd& window) const {
  QRect rect = ToScreen(window.GetWindowRect());
  if (!m_message || window.GetParent() != &m_dialog)
    return rect;
  if (window.GetDlgCtrlID() == IDC_MESSAGE_TEXT)
    rect.adjust(0, 0, m_extra.width(), m_extra.height());
  else if (window.GetDlgCtrlID() == IDC_MESSAGE_OK)
    rect.translate(m_extra.width(), m_extra.height());
  return rect;
}

// The size at which the text fits without wrapping: the base size plus what the text wants beyond
// its template rectangle. With a base width of 400, a text width of 300 and 450 wanted, the dialog
// becomes 550 wide.
QSize DialogView::MessageSize() const {
  auto* text = qobject_cast<QPlainTextEdit*>(WidgetOf(m_dialog.GetDlgItem(IDC_MESSAGE_TEXT)));
  if (!text)
    return m_baseSize;
  const QFontMetrics metrics(text->font());
  int longest = 0;
  const QStringList lines = text->toPlainText().split(u'\n');
  for (const QString& line : lines)
    longest = std::max(longest, metrics.horizontalAdvance(line));
  const QRect shown = ToScreen(m_dialog.GetDlgItem(IDC_MESSAGE_TEXT)->GetWindowRect());
  const int scrollBar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
  // The same allowance serves width and height, with room for a scroll bar in both directions.
  const int chrome = 2 * text->frameWidth() +
                     2 * static_cast<int>(std::ceil(text->document()->documentMargin())) +
                     scrollBar + 4;
  const int wantedWidth = longest + chrome;
  // An empty text still counts as one line, as split() then returns one empty string.
  const int wantedHeight = static_cast<int>(lines.size()) * metrics.lineSpacing() + chrome;
  const QScreen* screen =
      m_widget->screen() ? m_widget->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; on a small screen the base size wins over the 90 percent limit.
  const int width = std::clamp(m_baseSize.width() + wantedWidth - shown.width(), m_baseSize.width(),
                               std::max(m_baseSize.width(), area.width() * 9 / 10));
  const int height =
      std::clamp(m_baseSize.height() + wantedHeight - shown.height(), m_baseSize.height(),
                 std::max(m_baseSize.height(), area.height() * 8 / 10));
  return {width, height};
}

void DialogView::StretchMessage(QSize size) {
  // Measured against the base size, not the previous size, so repeated resizes do not add up. It
  // must be set before GeometryOf is asked below.
  m_extra = QSize(std::max(0, size.width() - m_baseSize.width()),
                  std::max(0, size.height() - m_baseSize.height()));
  for (CWnd* child : m_dialog.GetChildren())
    if (QWidget* widget = WidgetOf(child))
      widget->setGeometry(GeometryOf(*child));
}

// Links the widgets pairwise, each to the one before it, in the order of TabOrderOf. Clearing the
// flag first tells a timer still waiting that the work is done.
void DialogView::OrderTabs() {
  m_tabsDirty = false;
  std::vector<const CWnd*> windows;
  TabOrderOf(m_dialog, windows);
  QWidget* previous = nullptr;
  for (const CWnd* window : windows) {
    QWidget* widget = WidgetOf(window);
    if (!widget || !(widget->focusPolicy() & Qt::TabFocus))
      continue;
    if (previous)
      QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// The other push buttons are reset too, so that a former default does not linger. Without a
// candidate no button is the default.
void DialogView::UpdateDefaultButton() {
  QWidget* chosen = WidgetOf(DefaultButtonOf(m_dialog));
  for (const auto& [window, widget] : m_widgets)
    if (auto* push = qobject_cast<QPushButton*>(widget))
      push->setDefault(push == chosen);
}

// The first visible child dialog, or null in a dialog that has no pages.
CWnd* DialogView::PageOnScreen() const {
  for (CWnd* child : m_dialog.GetChildren())
    if (dynamic_cast<CDialog*>(child) && child->IsVisibleFlag())
      return child;
  return nullptr;
}

void DialogView::FocusFirstControl(bool always) {
  // Focus stays on a control that can still take it (a wizard button
  // pressed from the keyboard keeps it, so Enter goes on pressing it).
  QWidget* focus = QApplication::focusWidget();
  if (!always && focus && m_widget->isAncestorOf(focus) && focus->isVisible() && focus->isEnabled())
    return;
  std::vector<const CWnd*> windows;
  // The page's controls go in front of the whole dialog's. They appear twice that way, which does
  // no harm as the search stops at the first match.
  if (const CWnd* page = PageOnScreen())
    TabOrderOf(*page, windows);
  TabOrderOf(m_dialog, windows);
  for (const CWnd* window : windows) {
    QWidget* widget = WidgetOf(window);
    if (widget && (widget->focusPolicy() & Qt::TabFocus) && window->IsWindowVisible() &&
        window->IsWindowEnabled()) {
      widget->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Has to run before the widget is disabled, while the focus is still on it or inside it; otherwise
// Qt would already have moved the focus by itself.
void DialogView::MoveFocusFromDisabled(QWidget* widget) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || (focus != widget && !widget->isAncestorOf(focus)))
    return;
  // If the user goes from an edit to a button that then disables itself, the focus returns to the
  // edit. A push button is not returned to; then the first control takes the focus.
  QWidget* back = m_previousFocus.data();
  if (back && back != focus && !widget->isAncestorOf(back) && m_widget->isAncestorOf(back) &&
      !qobject_cast<QPushButton*>(back) && back->isVisible() && back->isEnabled() &&
      (back->focusPolicy() & Qt::TabFocus)) {
    back->setFocus(Qt::OtherFocusReason);
    return;
  }
  // The first control of the page that can take the focus, the widget
  // itself left out as it is about to be disabled.
  widget->setEnabled(false);
  FocusFirstControl(true);
}

// Shows the status last set while the current page was on screen, or nothing if it had none. Only
// the label changes, not the text of the model's window.
void DialogView::ShowPageStatus() {
  CWnd* status = m_dialog.GetDlgItem(IDC_WIZ_STATUS);
  auto* label = qobject_cast<QLabel*>(WidgetOf(status));
  if (!label)
    return;
  auto found = m_pageStatus.find(PageOnScreen());
  label->setText(found == m_pageStatus.end() ? QString() : found->second);
}

void DialogView::CloseRequested() {
  Act([&] {
    // The wizard's Cancel button, else the dialog's IDCANCEL command; a
    // dialog that does not end on either is ended all the same, as the
    // close box of a desktop dialog would.
    const int id = GetWizardButtonId(WizardButton::Cancel);
    auto* cancel = dynamic_cast<CButton*>(m_dialog.FindVisibleDescendant(id));
    if (cancel && cancel->IsWindowEnabled())
      cancel->UserClick();
    else
      m_dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // Checked after the command has run, so a result the dialog has already set is not replaced by
    // IDCANCEL.
    if (!m_dialog.IsEndRequested())
      m_dialog.EndDialog(IDCANCEL);
  });
}

void DialogView::Act(const std::function<void()>& action) {
  m_driver.Act(action);
}

void DialogView::FlushModels() {
  // The map is flat, so trees inside pages are reached without walking the windows.
  for (const auto& [window, widget] : m_widgets)
    if (auto* tree = dynamic_cast<TreeControlView*>(widget))
      tree->Model().Flush();
}

// The child widgets get this widget as their Qt parent, so the widget tree has the shape of the
// window tree. The map entry is made before the children are built.
void DialogView::Build(CWnd& window, QWidget* parent) {
  QWidget* widget = Create(window, parent);
  m_widgets[&window] = widget;
  ApplyState(window, widget);
  ApplyText(window, widget);
  for (CWnd* child : window.GetChildren())
    Build(*child, widget);
}

// Picks the widget by the window's class and connects user actions to the model. The signals
// clicked, activated and textEdited come from the user and not from the setters used here;
// textChanged also comes from setters and needs its own guard.
QWidget* DialogView::Create(CWnd& window, QWidget* parent) {
  if (auto* button = dynamic_cast<CButton*>(&window)) {
    if (button->IsCheckBox()) {
      auto* box = new QCheckBox(parent);
      QObject::connect(box, &QCheckBox::clicked, box, [this, button, box] {
        Act([&] { button->UserClick(); });
        // Qt has toggled the box before this handler runs. Setting it again shows what the model
        // decided, and setChecked does not emit clicked, so it does not loop.
        box->setChecked(button->GetCheck() == BST_CHECKED);
      });
      return box;
    }
    auto* push = new QPushButton(parent);
    // Enter presses the focused button, else the default one.
    push->setAutoDefault(true);
    QObject::connect(push, &QPushButton::clicked, push,
                     [this, button] { Act([&] { button->UserClick(); }); });
    return push;
  }
  if (auto* combo = dynamic_cast<CComboBox*>(&window)) {
    auto* box = new QComboBox(parent);
    // ApplyState fills the box in the order of the model's entries, so the row index is the entry
    // index.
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
      QObject::connect(text, &QPlainTextEdit::textChanged, text, [this, edit, text] {
        // Text equal to the model's is no typing but the view catching up, and must not go back as
        // input. UserType receives the whole text, not the single change.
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
  // Tested before the CStatic case, which would turn a static icon window into a text label.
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
  if (auto* list = dynamic_cast<CListCtrl*>(&window)) {
    auto* view = new ListControlView(*list, *this, parent);
    // The sources that cannot take the replacement are listed apart before
    // a check on one is refused.
    if (auto* wizard = dynamic_cast<CReplaceWizard*>(&m_dialog);
        wizard && list->GetDlgCtrlID() == IDC_SOURCE_LIST)
      view->Model().SetUnusable([wizard](const ARpObject& object) {
        const ObjectVector& broken = wizard->GetSourcesWithBrokenChain();
        return std::any_of(broken.begin(), broken.end(),
                           [&](const Ref<ARpObject>& source) { return source.Get() == &object; });
      });
    return view;
  }
  if (auto* tree = dynamic_cast<CTreeCtrl*>(&window))
    return new TreeControlView(*tree, *this, parent);
  if (dynamic_cast<CStatic*>(&window)) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Qt would otherwise guess the format and could render a text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
  }
  // Dialogs shown inside dialogs (wizard pages) and layout frames.
  return new QWidget(parent);
}

void DialogView::ApplyState(CWnd& window, QWidget* widget) {
  widget->setGeometry(GeometryOf(window));
  widget->setEnabled(window.IsWindowEnabled() != FALSE);
  widget->setVisible(window.IsVisibleFlag());
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    box->setChecked(static_cast<CButton&>(window).GetCheck() == BST_CHECKED);
  if (auto* combo = dynamic_cast<CComboBox*>(&window)) {
    auto* box = static_cast<QComboBox*>(widget);
    // Clearing and refilling changes the current index several times, and those signals should not
    // get out.
    const QSignalBlocker block(box);
    box->clear();
    for (int i = 0; i < combo->GetCount(); ++i)
      box->addItem(ToQString(combo->GetLBText(i)));
    // Set after filling, as Qt selects the first entry added to an empty box by itself; an index
    // of -1 leaves nothing selected.
    box->setCurrentIndex(combo->GetCurSel());
  }
}

// A label holding a pixmap is passed over, since setting a text would remove its icon.
void DialogView::ApplyText(CWnd& window, QWidget* widget) {
  const QString text = ToQString(window.GetWindowText());
  if (widget == m_widget.data())
    widget->setWindowTitle(text);
  else if (auto* button = qobject_cast<QAbstractButton*>(widget))
    button->setText(ButtonText(window, text));
  else if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
    label->setText(text);
  else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    // Setting the same text again would reset the cursor and the undo history while the user is
    // typing.
    if (edit->toPlainText() != text) {
      const QSignalBlocker block(edit);
      edit->setPlainText(text);
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    // No signal blocker is needed: setText does not emit textEdited, the signal connected here.
    // The comparison keeps the cursor in place.
    if (line->text() != text)
      line->setText(text);
  }
}

// Removes a window and its descendants from the map, children first. The top widget is left to the
// destructor.
void DialogView::Forget(CWnd& window) {
  auto found = m_widgets.find(&window);
  if (found == m_widgets.end() || found->second == m_widget.data())
    return;
  for (CWnd* child : window.GetChildren())
    Forget(*child);
  QWidget* widget = found->second;
  m_widgets.erase(found);
  widget->hide();
  // Deletion waits for the event loop, because the window may be destroyed from within a signal of
  // this very widget, such as a button's click.
  widget->deleteLater();
}

void DialogView::OnWindowEvent(const WindowEvent& event) {
  CWnd* window = event.window;
  if (event.change == WindowChange::Created) {
    QWidget* parent = WidgetOf(window->GetParent());
    // A window whose parent has no widget here belongs to another dialog. One that already has a
    // widget was built along with its parent and must not be built twice.
    if (parent && !WidgetOf(window) && window != &m_dialog) {
      Build(*window, parent);
      // A page comes with its controls: order them once they are all there.
      if (!m_tabsDirty) {
        m_tabsDirty = true;
        // A zero timer fires once control is back in the event loop, so a page with many controls
        // is ordered once. If a page shown meanwhile has already ordered them, the flag is clear
        // and only the default button is updated.
        QTimer::singleShot(0, m_widget, [this] {
          if (m_tabsDirty)
            OrderTabs();
          UpdateDefaultButton();
        });
      }
    }
    return;
  }
  QWidget* widget = WidgetOf(window);
  if (!widget)
    return;
  switch (event.change) {
  case WindowChange::Destroyed:
    if (auto* list = dynamic_cast<ListControlView*>(widget))
      list->OnEvent(event);
    if (auto* tree = dynamic_cast<TreeControlView*>(widget))
      tree->OnEvent(event);
    Forget(*window);
    return;
  case WindowChange::Text:
    ApplyText(*window, widget);
    // Kept under the page on screen at that moment, so ShowPageStatus can bring it back when the
    // user returns to that page.
    if (window->GetDlgCtrlID() == IDC_WIZ_STATUS && window->GetParent() == &m_dialog)
      m_pageStatus[PageOnScreen()] = ToQString(window->GetWindowText());
    return;
  case WindowChange::Visible:
    // The top window appears through Show, not through the model's flag.
    if (widget == m_widget.data())
      return;
    if (dynamic_cast<CDialog*>(window) && window->GetParent() == &m_dialog) {
      // The focus of a page going off screen goes to the next page's first
      // control, not to whatever control follows it.
      QWidget* focus = QApplication::focusWidget();
      // Checked before the widget is hidden, since hiding moves the focus. The flag lasts until
      // the next page is shown, so the old page has to be hidden before the new one appears.
      if (!window->IsVisibleFlag() && focus && widget->isAncestorOf(focus))
        m_refocus = true;
      widget->setVisible(window->IsVisibleFlag());
      if (m_tabsDirty)
        OrderTabs();
      UpdateDefaultButton();
      if (window->IsVisibleFlag()) {
        ShowPageStatus();
        // Before the dialog itself is visible no focus is set; Show does that.
        if (m_widget->isVisible())
          FocusFirstControl(m_refocus);
        m_refocus = false;
      }
      return;
    }
    widget->setVisible(window->IsVisibleFlag());
    UpdateDefaultButton();
    return;
  case WindowChange::Enabled:
    // Comes before setEnabled below, while the focus can still be found on the widget.
    if (!window->IsWindowEnabled())
      MoveFocusFromDisabled(widget);
    widget->setEnabled(window->IsWindowEnabled() != FALSE);
    UpdateDefaultButton();
    return;
  case WindowChange::Rect:
    if (widget == m_widget.data()) {
      // Keeps ModelDialog's resizeEvent from sending the model's own size back to it.
      m_resizing = true;
      widget->resize(ToScreen(window->GetWindowRect()).size());
      m_resizing = false;
    } else {
      widget->setGeometry(GeometryOf(*window));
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
    // Leaves the switch without returning, so that lists and trees also get these changes below.
    break;
  default:
    break;
  }
  if (dynamic_cast<CComboBox*>(window)) {
    // The box is refilled whole from the model, whichever of the three changed.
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

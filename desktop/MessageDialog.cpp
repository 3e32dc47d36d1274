#include "desktop/MessageDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

/// The buttons of a message box type, each with the result it gives.
std::vector<std::pair<QDialogButtonBox::StandardButton, int>> ButtonsOf(UINT type) {
  using B = QDialogButtonBox;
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

QStyle::StandardPixmap PixmapOf(QMessageBox::Icon icon) {
  switch (icon) {
  case QMessageBox::Critical:
    return QStyle::SP_MessageBoxCritical;
  case QMessageBox::Question:
    return QStyle::SP_MessageBoxQuestion;
  case QMessageBox::Warning:
    return QStyle::SP_MessageBoxWarning;
  default:
    return QStyle::SP_MessageBoxInformation;
  }
}

/// The messages as rich text keeping their line breaks; several are listed.
/// A line break (CR LF, as formatted messages end their lines, CR or LF) is a
/// <br>, not a raw break under pre-wrap: that would begin a new block, and in
/// a list every block is an item of its own.
QString Html(const QStringList& messages) {
  static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
  auto text = [](const QString& message) {
    return "<p style=\"white-space:pre-wrap; margin:0\">" +
           message.toHtmlEscaped().replace(lineBreak, QStringLiteral("<br>")) + "</p>";
  };
  if (messages.size() == 1)
    return text(messages.front());
  QString html = "<ol style=\"margin-left:0; -qt-list-indent:1\">";
  for (const QString& message : messages)
    html += "<li style=\"margin-bottom:8px\">" + text(message) + "</li>";
  return html + "</ol>";
}

} // namespace

QMessageBox::Icon MessageIcon(UINT type) {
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

MessageDialog::MessageDialog(const QString& caption, UINT type, const QStringList& messages,
                             QWidget* parent)
    : QDialog(parent), m_icon(MessageIcon(type)), m_messages(messages) {
  setWindowTitle(caption);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  layout->addLayout(row, 1);
  if (m_icon != QMessageBox::NoIcon) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(PixmapOf(m_icon), nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
  }
  m_text = new QTextBrowser(this);
  m_text->setFrameShape(QFrame::NoFrame);
  m_text->viewport()->setAutoFillBackground(false);
  m_text->setOpenLinks(false);
  m_text->setFocusPolicy(Qt::ClickFocus);
  m_text->setHtml(Html(messages));
  row->addWidget(m_text, 1);

  auto* box = new QDialogButtonBox(this);
  for (const auto& [standard, result] : ButtonsOf(type)) {
    QPushButton* button = box->addButton(standard);
    const int value = result;
    connect(button, &QPushButton::clicked, this, [this, value] { Finish(value); });
    m_buttons.emplace_back(button, result);
  }
  layout->addWidget(box);
  // Enter (and Space on it) presses the first button, as on a message box;
  // Escape and the close box the Cancel button, else the only one.
  m_buttons.front().first->setDefault(true);
  m_buttons.front().first->setFocus();
  m_escape = m_buttons.front().first;
  for (const auto& [button, result] : m_buttons)
    if (result == IDCANCEL)
      m_escape = button;
  m_result = DefaultMessageBoxAnswer(type);
  FitToText();
}

QPushButton* MessageDialog::Button(int result) const {
  for (const auto& [button, value] : m_buttons)
    if (value == result)
      return button;
  return nullptr;
}

void MessageDialog::Finish(int result) {
  m_result = result;
  done(result);
}

void MessageDialog::reject() {
  for (const auto& [button, value] : m_buttons)
    if (button == m_escape)
      Finish(value);
}

void MessageDialog::FitToText() {
  // As wide as the longest line, up to most of the screen's width; as tall
  // as the text then is, up to most of its height: beyond, the text scrolls.
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  layout()->activate();
  const QSize chrome = layout()->sizeHint() - m_text->sizeHint();
  const int maxWidth = area.width() * 9 / 10 - std::max(0, chrome.width());
  const int maxHeight = area.height() * 9 / 10 - std::max(0, chrome.height());
  // Measured on a copy: the view lays out its own document at the view's
  // width whatever width the document is given, so the view's document
  // would never be wider than the view first was.
  const std::unique_ptr<QTextDocument> document(m_text->document()->clone());
  const int slack = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 4;
  document->setTextWidth(-1);
  const int width = std::clamp(static_cast<int>(std::ceil(document->idealWidth())) + slack,
                               std::min(320, maxWidth), maxWidth);
  document->setTextWidth(width - slack);
  const int height =
      std::clamp(static_cast<int>(std::ceil(document->size().height())) + 4, 48, maxHeight);
  m_text->setMinimumSize(std::min(width, 200), std::min(height, 48));
  resize(width + std::max(0, chrome.width()), height + std::max(0, chrome.height()));
}

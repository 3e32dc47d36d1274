#ifndef DESKTOP_MESSAGEDIALOG_H
#define DESKTOP_MESSAGEDIALOG_H

// The desktop driver's message box: the icon of its MB_ICON bits, its text
// (or several messages, listed) in a read-only view that scrolls, and the
// buttons of its MB_ type. It sizes itself to its text, up to most of the
// screen's available area and never beyond it, and it can be resized.

#include "platform/UiDriver.h"

#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <utility>
#include <vector>

class QPushButton;
class QTextBrowser;

class MessageDialog : public QDialog {
public:
  /// `messages`: one text, or several shown as a numbered list.
  MessageDialog(const QString& caption, UINT type, const QStringList& messages, QWidget* parent);

  QMessageBox::Icon Icon() const { return m_icon; }
  const QStringList& Messages() const { return m_messages; }
  QTextBrowser* TextView() const { return m_text; }
  /// The button giving `result` (IDOK, IDNO, ...), or null.
  QPushButton* Button(int result) const;
  QPushButton* EscapeButton() const { return m_escape; }
  /// The result of the button clicked; closing the box is its escape button.
  int Result() const { return m_result; }

  void reject() override;

private:
  void Finish(int result);
  void FitToText();

  QMessageBox::Icon m_icon;
  QStringList m_messages;
  QTextBrowser* m_text = nullptr;
  std::vector<std::pair<QPushButton*, int>> m_buttons;
  QPushButton* m_escape = nullptr;
  int m_result = 0;
};

/// The icon of a message box type's MB_ICON bits.
QMessageBox::Icon MessageIcon(UINT type);

#endif

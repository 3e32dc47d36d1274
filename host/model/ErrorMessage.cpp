/*
 * Joins the messages in the order added, with no trailing separator.
 */
#include "host/model/ErrorMessage.h"

CString ErrorMessage::GetText() const {
  CString text;
  for (size_t i = 0; i < m_messages.size(); ++i) {
    if (i > 0)
      text += u"\r\n";
    text += m_messages[i];
  }
  return text;
}

#ifndef HOST_FRAME_DISPLAYMESSAGEUTIL_H
#define HOST_FRAME_DISPLAYMESSAGEUTIL_H

#include "host/model/ErrorMessage.h"
#include "platform/CString.h"

/// Shows messages to the user through a message box of the UI driver.
class DisplayMessageUtil {
public:
  /// Shows `text`; `warning` picks the warning icon over the error icon.
  static void DisplayMessage(const CString& text, bool warning);
  /// Shows the collected messages (one a line) and empties the collector.
  static void DisplayMessage(ErrorMessage& messages, bool warning);
  /// Shows the generic "an unexpected error occurred" message.
  static void DisplayMessage(bool warning);
};

/// The text of message `id` of the message catalogue ("" when none).
CString LoadMsgStringOnly(unsigned id);

#endif

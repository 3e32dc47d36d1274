#ifndef HOST_MODEL_ERRORMESSAGE_H
#define HOST_MODEL_ERRORMESSAGE_H

#include "platform/CString.h"

#include <vector>

/// A collector of messages, handed to host operations that may have something
/// to report. Host operations also throw it to report a failure.
class ErrorMessage {
public:
  ErrorMessage() = default;
  explicit ErrorMessage(CString message) { Add(std::move(message)); }

  void Add(CString message) { m_messages.push_back(std::move(message)); }
  bool Empty() const { return m_messages.empty(); }
  void Clear() { m_messages.clear(); }
  const std::vector<CString>& GetMessages() const { return m_messages; }
  /// All messages, one a line (separated by CR LF).
  CString GetText() const;

private:
  std::vector<CString> m_messages;
};

#endif

#ifndef HOST_LOGIC_APPLICATIONUTIL_H
#define HOST_LOGIC_APPLICATIONUTIL_H

#include "host/model/ErrorMessage.h"
#include "platform/CString.h"

#include <cstdint>

class ApplicationUtil {
public:
  /// The display name of a type code ("Physical Table", "Physical Columns").
  static CString GetTypeName(uint32_t typeCode, bool plural);
  /// Shows a thrown error message to the user; returns whether anything was
  /// shown.
  static bool HandleErrorMessage(const ErrorMessage& message);
};

#endif

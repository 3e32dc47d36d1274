#ifndef HOST_LOGIC_BASESTRINGUTIL_H
#define HOST_LOGIC_BASESTRINGUTIL_H

#include "platform/CString.h"

class BaseStringUtil {
public:
  /// True when the strings are equal under Unicode full case folding.
  static bool IsCaseInsensitiveMatch(const CString& a, const CString& b);
  /// Converts text of the given multibyte code page (SystemUtility) to a wide
  /// string.
  static CString StringFrom(const char* text, unsigned codePage);
};

class SystemUtility {
public:
  /// The code page of the system's multibyte strings (UTF-8 here: 65001).
  static unsigned GetMultiByteCodePage();
};

#endif

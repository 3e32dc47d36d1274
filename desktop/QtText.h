#ifndef DESKTOP_QTTEXT_H
#define DESKTOP_QTTEXT_H

#include "platform/CString.h"

#include <QString>

/// The toolkit's UTF-16 text as a QString (no conversion: both are UTF-16).
inline QString ToQString(const CString& text) {
  return QString::fromUtf16(text.GetString(), text.GetLength());
}

inline CString FromQString(const QString& text) {
  return CString(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                static_cast<size_t>(text.size())));
}

#endif

#ifndef HOST_MODEL_OBJECTPATH_H
#define HOST_MODEL_OBJECTPATH_H

#include "host/model/ARpObject.h"

#include <string_view>

/// The path from the top-level object down to `object`, each part
/// double-quoted (a quote inside a part doubled) and joined by dots.
CString QuotedPathOf(const ARpObject& object);

/// Appends `name` double-quoted, a quote inside it doubled.
void AppendQuoted(CString& out, std::u16string_view name);

#endif

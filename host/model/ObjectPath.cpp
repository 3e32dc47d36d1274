/*
 * Builds a path by climbing the parents to the top, then writing the names in reverse.
 */
#include "host/model/ObjectPath.h"

#include <vector>

void AppendQuoted(CString& out, std::u16string_view name) {
  out += u'"';
  for (char16_t c : name) {
    // The name a"b becomes "a""b", so a quote within a name cannot end it.
    if (c == u'"')
      out += u'"';
    out += c;
  }
  out += u'"';
}

CString QuotedPathOf(const ARpObject& object) {
  std::vector<const ARpObject*> chain;
  for (const ARpObject* o = &object; o; o = o->GetParent())
    chain.push_back(o);
  CString path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin())
      path += u'.';
    AppendQuoted(path, (*it)->GetNameView());
  }
  return path;
}

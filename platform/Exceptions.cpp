/*
 * Turns framework exceptions into user-readable text and controls how the thrown objects are
 * released. The overrides of GetErrorMessage choose the text and help context, then hand both to
 * CopyMessage, which alone handles truncation and termination. The base class passes an empty
 * text, so its result is an empty buffer and false.
 */
#include "platform/Exceptions.h"

#include "platform/ResourceModule.h"

#include <algorithm>

namespace {

constexpr unsigned kOutOfMemoryMessage = 35019;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

bool CException::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const {
  return CopyMessage(CString(), 0, buffer, size, helpContext);
}

void CException::Delete() {
  if (m_autoDelete)
    delete this;
}

// The help context is written before the buffer is checked, so a caller gets it even when false is
// returned.
bool CException::CopyMessage(const CString& text, unsigned help, char16_t* buffer, unsigned size,
                             unsigned* helpContext) {
  if (helpContext)
    *helpContext = help;
  if (!buffer || size == 0)
    return false;
  // One unit is reserved for the terminator: size 4 with ten units of text copies three.
  size_t count = std::min(static_cast<size_t>(size - 1), text.Str().size());
  // A cut between the halves of a pair would leave half a character.
  if (count > 0 && count < text.Str().size() && IsHighSurrogate(text.Str()[count - 1]))
    --count;
  text.Str().copy(buffer, count);
  buffer[count] = u'\0';
  return count > 0;
}

bool CMemoryException::GetErrorMessage(char16_t* buffer, unsigned size,
                                       unsigned* helpContext) const {
  auto text = ResourceModule::FindMessage(kOutOfMemoryMessage);
  // Without a message catalogue the user still learns what happened.
  CString message = text ? CString(*text) : CString(u"Out of memory.");
  return CopyMessage(message, 0, buffer, size, helpContext);
}

// Every throw shares this one static object, and Delete leaves it alone.
void CMemoryException::Throw() {
  static CMemoryException instance(false);
  throw &instance;
}

bool CTextException::GetErrorMessage(char16_t* buffer, unsigned size, unsigned* helpContext) const {
  return CopyMessage(m_text, m_helpContext, buffer, size, helpContext);
}

#ifndef PLATFORM_EXCEPTIONS_H
#define PLATFORM_EXCEPTIONS_H

#include "platform/CString.h"

/// Base of the framework's exceptions. They are thrown as pointers
/// (`throw new CTextException(...)`) and the handler that catches one
/// releases it with Delete():
///
///   catch (CException* e) { e->GetErrorMessage(buf, 255); ...; e->Delete(); }
class CException {
public:
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  /// Copies the exception's text into `buffer`, truncated to `size` - 1 code
  /// units (never splitting a surrogate pair) and always terminated. Sets
  /// `*helpContext` when given. Returns false, leaving an empty buffer, when
  /// there is no text or no room for one.
  virtual bool GetErrorMessage(char16_t* buffer, unsigned size,
                               unsigned* helpContext = nullptr) const;

  /// Releases the exception: deletes it unless it is a static instance.
  void Delete();

protected:
  /// `autoDelete` false marks an instance that Delete() must not free.
  explicit CException(bool autoDelete = true) : m_autoDelete(autoDelete) {}
  virtual ~CException() = default;

  /// Helper for overrides: copies `text` as GetErrorMessage describes.
  static bool CopyMessage(const CString& text, unsigned help, char16_t* buffer, unsigned size,
                          unsigned* helpContext);

private:
  bool m_autoDelete;
};

/// Raised when memory runs out. Its text is message 35019 of the message
/// catalogue.
class CMemoryException : public CException {
public:
  CMemoryException() = default;

  bool GetErrorMessage(char16_t* buffer, unsigned size,
                       unsigned* helpContext = nullptr) const override;

  /// Throws a preallocated instance, so that raising it needs no memory.
  [[noreturn]] static void Throw();

private:
  explicit CMemoryException(bool autoDelete) : CException(autoDelete) {}
};

/// An exception that carries its own text, for failures with nothing more
/// specific to say.
class CTextException : public CException {
public:
  explicit CTextException(CString text, unsigned helpContext = 0)
      : m_text(std::move(text)), m_helpContext(helpContext) {}

  bool GetErrorMessage(char16_t* buffer, unsigned size,
                       unsigned* helpContext = nullptr) const override;
  const CString& GetText() const { return m_text; }

private:
  CString m_text;
  unsigned m_helpContext;
};

#endif

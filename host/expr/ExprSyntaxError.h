#ifndef HOST_EXPR_EXPRSYNTAXERROR_H
#define HOST_EXPR_EXPRSYNTAXERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>

/// Refusal of an expression or data type text: what is wrong and the byte
/// offset in the text where it was found. what() reads "expected ')' at
/// offset 17".
class ExprSyntaxError : public std::runtime_error {
public:
  ExprSyntaxError(std::string reason, size_t offset)
      : std::runtime_error(reason + " at offset " + std::to_string(offset)),
        m_reason(std::move(reason)), m_offset(offset) {}

  /// The message without its offset: "expected ')'".
  const std::string& GetReason() const { return m_reason; }
  size_t GetOffset() const { return m_offset; }

private:
  std::string m_reason;
  size_t m_offset;
};

#endif

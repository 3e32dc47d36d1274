/*
 * Renders errors and warnings through one shared helper, so both show a place in the same form.
 */
#include "host/store/RepositoryFileError.h"

namespace {

std::string Compose(const std::string& file, size_t line, size_t column, const std::string& path,
                    const std::string& reason) {
  std::string text = file;
  if (line > 0)
    text += ":" + std::to_string(line) + ":" + std::to_string(column);
  text += ": ";
  if (!path.empty())
    text += path + ": ";
  return text + reason;
}

} // namespace

// The base class is initialized first, so Compose reads the strings before the members move from
// them.
RepositoryFileError::RepositoryFileError(std::string file, size_t line, size_t column,
                                         std::string path, std::string reason)
    : std::runtime_error(Compose(file, line, column, path, reason)), m_file(std::move(file)),
      m_line(line), m_column(column), m_path(std::move(path)), m_reason(std::move(reason)) {}

std::string RepositoryFileWarning::ToText() const {
  return Compose(m_file, m_line, m_column, m_path, m_reason);
}

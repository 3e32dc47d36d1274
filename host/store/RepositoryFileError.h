#ifndef HOST_STORE_REPOSITORYFILEERROR_H
#define HOST_STORE_REPOSITORYFILEERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

/// A repository file that cannot be read or written. For bad content it names
/// the file, the line and column (1-based, in characters) and the path of the
/// object in the document, e.g.
/// `x.json:41:17: models[0].tables[2].sources[0].mappings[1].expr: unknown object ...`.
/// For a failure of the file itself (cannot open, disk full) line and column
/// are 0 and the path is empty.
class RepositoryFileError : public std::runtime_error {
public:
  RepositoryFileError(std::string file, size_t line, size_t column, std::string path,
                      std::string reason);

  const std::string& GetFile() const { return m_file; }
  size_t GetLine() const { return m_line; }
  size_t GetColumn() const { return m_column; }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetReason() const { return m_reason; }

private:
  std::string m_file;
  size_t m_line;
  size_t m_column;
  std::string m_path;
  std::string m_reason;
};

/// Something a repository file holds that loads but is not fully understood
/// (an expression kept as written): its place as for RepositoryFileError, and
/// why. ToText() reads `x.json:41:17: models[0]...mappings[1].expr: REASON`.
struct RepositoryFileWarning {
  std::string m_file;
  size_t m_line = 0;
  size_t m_column = 0;
  std::string m_path;
  std::string m_reason;

  std::string ToText() const;
};

/// The warnings of a load, in document order.
using RepositoryFileWarnings = std::vector<RepositoryFileWarning>;

#endif

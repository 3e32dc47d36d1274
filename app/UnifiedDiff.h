#ifndef APP_UNIFIEDDIFF_H
#define APP_UNIFIEDDIFF_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DiffOptions {
  /// Unchanged lines shown around each change.
  int m_context = 3;
  /// Colours the headers, hunk lines, removals and additions with ANSI escapes.
  bool m_colour = false;
  /// Begins with the two `---` and `+++` lines; without, the hunks alone
  /// (UnifiedDiffHeader makes the header apart).
  bool m_header = true;
};

/// The unified diff that turns `before` into `after`, line by line, as
/// `diff -u` writes it: `--- beforeName` and `+++ afterName`, then hunks
/// `@@ -l,s +l,s @@` (",1" left out) of context, `-` and `+` lines; a last
/// line without a newline is followed by `\ No newline at end of file`.
/// Empty when the texts are equal. The texts are compared in one pass where
/// they agree; each place where they differ is diffed (shortest edit script)
/// in a window that grows until the texts agree again, so a large text with
/// a few changes costs little more than reading it.
std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options = {});

/// The two header lines of a unified diff.
std::string UnifiedDiffHeader(std::string_view beforeName, std::string_view afterName, bool colour);

/// A file whose bytes a diff reads on demand (pread), block by block.
struct DiffFile {
  int m_fd = -1;
  uint64_t m_size = 0;
  std::string m_name; ///< for messages
};

/// A text made as a save makes a repository file: pieces rendered in memory
/// and spans copied from the file the repository was read from, in order.
class PiecedText {
public:
  void Append(std::string_view rendered);
  /// The bytes [offset, offset + length) of the file.
  void Copy(uint64_t offset, uint64_t length);
  uint64_t Size() const { return m_size; }
  /// How many of its bytes are copied from the file.
  uint64_t CopiedBytes() const { return m_copied; }

  struct Piece {
    uint64_t m_size = 0;
    bool m_copied = false;
    uint64_t m_from = 0; ///< copied: the file's offset; rendered: in m_rendered
  };
  const std::vector<Piece>& Pieces() const { return m_pieces; }
  const std::string& Rendered() const { return m_rendered; }

private:
  std::string m_rendered;
  std::vector<Piece> m_pieces;
  uint64_t m_size = 0;
  uint64_t m_copied = 0;
};

/// The unified diff that turns the file `before` into `after`, a text made
/// of pieces and spans of that same file: the very bytes UnifiedDiff writes
/// for the two whole texts. Where `after` copies the file at the place the
/// comparison has reached, the two agree without a byte read; the file is
/// read only around the differences and, block by block, to count the lines
/// before them (on several cores). Neither text is held whole. A file that
/// cannot be read, or is shorter than `m_size`, throws std::runtime_error.
std::string UnifiedDiff(const DiffFile& before, const PiecedText& after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options = {});

#endif

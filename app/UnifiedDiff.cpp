#include "app/UnifiedDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Each place where the texts differ is first diffed over this many lines of
// each; the window grows by four until the texts agree again for kSync lines
// in a row after an edit, up to kMaxWindow lines.
constexpr size_t kFirstWindow = 64;
constexpr size_t kMaxWindow = size_t(1) << 16;
constexpr size_t kSync = 8;
// A window that needs more edits than this is taken as replaced whole.
constexpr int kMaxEdits = 4096;

struct Line {
  std::string_view m_text; // with its newline, if it has one
  size_t m_hash;
  bool operator==(const Line& o) const { return m_hash == o.m_hash && m_text == o.m_text; }
};

// Where the line at byte `pos` of `text` ends (after its newline).
size_t LineEnd(std::string_view text, size_t pos) {
  const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
  return nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
}

// A run of lines that `after` has instead of those of `before`, by line
// number (from 0) and byte offset in each text.
struct Change {
  size_t m_aLine, m_aCount, m_aPos;
  size_t m_bLine, m_bCount, m_bPos;
};

enum class Op : char { Equal, Delete, Insert };

// The shortest edit script from a to b (one Op a line), or nothing when it
// takes more than maxEdits edits.
std::optional<std::vector<Op>> ShortestEdit(const std::vector<Line>& a, const std::vector<Line>& b,
                                            int maxEdits) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = std::min(n + m, maxEdits);
  std::vector<int> v(2 * static_cast<size_t>(max) + 3, 0);
  const int offset = max + 1;
  // trace[d] holds v[-d..d] as it was before step d.
  std::vector<std::vector<int>> trace;
  for (int d = 0; d <= max; ++d) {
    trace.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y])
        ++x, ++y;
      v[offset + k] = x;
      if (x < n || y < m)
        continue;
      // Walk back from the end to the start.
      std::vector<Op> ops;
      for (int e = d; e > 0; --e) {
        const std::vector<int>& t = trace[e];
        auto at = [&](int kk) { return t[static_cast<size_t>(kk + e)]; };
        const int kk = x - y;
        const int prev = (kk == -e || (kk != e && at(kk - 1) < at(kk + 1))) ? kk + 1 : kk - 1;
        const int px = at(prev), py = px - prev;
        for (; x > px && y > py; --x, --y)
          ops.push_back(Op::Equal);
        ops.push_back(x == px ? Op::Insert : Op::Delete);
        x = px;
        y = py;
      }
      for (; x > 0; --x)
        ops.push_back(Op::Equal);
      std::reverse(ops.begin(), ops.end());
      return ops;
    }
  }
  return std::nullopt;
}

class ChangeFinder {
public:
  ChangeFinder(std::string_view a, std::string_view b) : m_a(a), m_b(b) {}

  std::vector<Change> Run() {
    for (;;) {
      SkipEqual();
      if (m_aPos == m_a.size() && m_bPos == m_b.size())
        return std::move(m_changes);
      DiffWindow();
    }
  }

private:
  // Skips the whole lines at which both texts agree, comparing bytes in bulk.
  void SkipEqual() {
    const size_t n = std::min(m_a.size() - m_aPos, m_b.size() - m_bPos);
    const char* a = m_a.data() + m_aPos;
    const char* b = m_b.data() + m_bPos;
    size_t same = 0;
    constexpr size_t kBlock = 4096;
    while (same + kBlock <= n && std::memcmp(a + same, b + same, kBlock) == 0)
      same += kBlock;
    while (same < n && a[same] == b[same])
      ++same;
    if (same == n && m_a.size() - m_aPos == m_b.size() - m_bPos) {
      m_aPos = m_a.size();
      m_bPos = m_b.size();
      return;
    }
    // Only the lines that end before the first difference are equal.
    size_t equal = 0;
    if (same > 0)
      if (const void* nl = memrchr(a, '\n', same))
        equal = static_cast<size_t>(static_cast<const char*>(nl) - a) + 1;
    const size_t lines = static_cast<size_t>(std::count(a, a + equal, '\n'));
    m_aPos += equal;
    m_bPos += equal;
    m_aLine += lines;
    m_bLine += lines;
  }

  static bool Extend(std::string_view text, size_t& pos, std::vector<Line>& lines, size_t count) {
    while (lines.size() < count && pos < text.size()) {
      const size_t end = LineEnd(text, pos);
      const std::string_view line = text.substr(pos, end - pos);
      lines.push_back({line, std::hash<std::string_view>()(line)});
      pos = end;
    }
    return pos == text.size();
  }

  // Diffs the lines from the current place in growing windows, and records
  // the changes up to the last edit; the texts agree after it.
  void DiffWindow() {
    std::vector<Line> a, b;
    size_t aEnd = m_aPos, bEnd = m_bPos;
    for (size_t window = kFirstWindow;; window *= 4) {
      const bool aAll = Extend(m_a, aEnd, a, window);
      const bool bAll = Extend(m_b, bEnd, b, window);
      const bool last = (aAll && bAll) || window >= kMaxWindow;
      std::optional<std::vector<Op>> ops = ShortestEdit(a, b, kMaxEdits);
      if (!ops) {
        if (!last)
          continue;
        ops.emplace(a.size(), Op::Delete);
        ops->insert(ops->end(), b.size(), Op::Insert);
      }
      // Keep the edits before the first run of kSync equal lines: the texts
      // agree again there. Edits after it may come of the window's edge.
      size_t keep = ops->size(), run = 0;
      for (size_t k = 0; k < ops->size(); ++k) {
        run = (*ops)[k] == Op::Equal ? run + 1 : 0;
        if (run == kSync) {
          keep = k + 1 - kSync;
          break;
        }
      }
      if (keep == ops->size() && !last)
        continue;
      ops->resize(keep);
      Record(*ops, a, b);
      return;
    }
  }

  void Record(const std::vector<Op>& ops, const std::vector<Line>& a, const std::vector<Line>& b) {
    size_t i = 0, j = 0;
    for (size_t k = 0; k < ops.size();) {
      if (ops[k] == Op::Equal) {
        m_aPos += a[i++].m_text.size();
        m_bPos += b[j++].m_text.size();
        ++m_aLine;
        ++m_bLine;
        ++k;
        continue;
      }
      Change c{m_aLine, 0, m_aPos, m_bLine, 0, m_bPos};
      for (; k < ops.size() && ops[k] != Op::Equal; ++k) {
        if (ops[k] == Op::Delete) {
          m_aPos += a[i++].m_text.size();
          ++c.m_aCount;
        } else {
          m_bPos += b[j++].m_text.size();
          ++c.m_bCount;
        }
      }
      m_aLine += c.m_aCount;
      m_bLine += c.m_bCount;
      m_changes.push_back(c);
    }
  }

  std::string_view m_a, m_b;
  size_t m_aPos = 0, m_bPos = 0, m_aLine = 0, m_bLine = 0;
  std::vector<Change> m_changes;
};

class HunkWriter {
public:
  HunkWriter(std::string_view a, std::string_view b, const DiffOptions& options, std::string& out)
      : m_a(a), m_b(b), m_context(static_cast<size_t>(std::max(0, options.m_context))),
        m_colour(options.m_colour), m_out(out) {}

  void Write(const std::vector<Change>& changes) {
    for (size_t first = 0; first < changes.size();) {
      size_t last = first;
      while (last + 1 < changes.size() &&
             changes[last + 1].m_aLine - (changes[last].m_aLine + changes[last].m_aCount) <=
                 2 * m_context)
        ++last;
      Hunk(changes, first, last);
      first = last + 1;
    }
  }

private:
  static std::string Range(size_t start, size_t count) {
    if (count == 1)
      return std::to_string(start + 1);
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
  }

  // Appends `count` lines of `text` from byte `pos` with the mark `sign`.
  size_t Lines(std::string_view text, size_t pos, size_t count, char sign) {
    const char* colour = sign == '-' ? "\x1b[31m" : sign == '+' ? "\x1b[32m" : nullptr;
    for (size_t i = 0; i < count && pos < text.size(); ++i) {
      const size_t end = LineEnd(text, pos);
      const bool newline = text[end - 1] == '\n';
      if (m_colour && colour)
        m_out += colour;
      m_out += sign;
      m_out.append(text, pos, end - pos - (newline ? 1 : 0));
      if (m_colour && colour)
        m_out += "\x1b[0m";
      m_out += '\n';
      if (!newline)
        m_out += "\\ No newline at end of file\n";
      pos = end;
    }
    return pos;
  }

  static size_t Skip(std::string_view text, size_t pos, size_t count) {
    for (size_t i = 0; i < count && pos < text.size(); ++i)
      pos = LineEnd(text, pos);
    return pos;
  }

  void Hunk(const std::vector<Change>& changes, size_t first, size_t last) {
    const Change& f = changes[first];
    const Change& l = changes[last];
    // Context before: walk back over up to m_context lines of `before`.
    size_t before = 0, start = f.m_aPos;
    while (before < m_context && start > 0) {
      start = start >= 2 ? m_a.rfind('\n', start - 2) : std::string_view::npos;
      start = start == std::string_view::npos ? 0 : start + 1;
      ++before;
    }
    const size_t tailPos = Skip(m_a, l.m_aPos, l.m_aCount);
    size_t after = 0;
    for (size_t p = tailPos; after < m_context && p < m_a.size(); p = LineEnd(m_a, p))
      ++after;
    const size_t aCount = l.m_aLine + l.m_aCount + after - (f.m_aLine - before);
    const size_t bCount = l.m_bLine + l.m_bCount + after - (f.m_bLine - before);
    if (m_colour)
      m_out += "\x1b[36m";
    m_out += "@@ -" + Range(f.m_aLine - before, aCount) + " +" + Range(f.m_bLine - before, bCount) +
             " @@";
    if (m_colour)
      m_out += "\x1b[0m";
    m_out += '\n';
    Lines(m_a, start, before, ' ');
    for (size_t c = first; c <= last; ++c) {
      const Change& x = changes[c];
      const size_t next = Lines(m_a, x.m_aPos, x.m_aCount, '-');
      Lines(m_b, x.m_bPos, x.m_bCount, '+');
      if (c < last)
        Lines(m_a, next, changes[c + 1].m_aLine - (x.m_aLine + x.m_aCount), ' ');
    }
    Lines(m_a, tailPos, after, ' ');
  }

  std::string_view m_a, m_b;
  size_t m_context;
  bool m_colour;
  std::string& m_out;
};

} // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options) {
  const std::vector<Change> changes = ChangeFinder(before, after).Run();
  if (changes.empty())
    return {};
  std::string out;
  const char* bold = options.m_colour ? "\x1b[1m" : "";
  const char* reset = options.m_colour ? "\x1b[0m" : "";
  out += std::string(bold) + "--- " + std::string(beforeName) + reset + "\n";
  out += std::string(bold) + "+++ " + std::string(afterName) + reset + "\n";
  HunkWriter(before, after, options, out).Write(changes);
  return out;
}

#include "app/UnifiedDiff.h"

#include "host/model/Parallel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unistd.h>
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

constexpr uint64_t kNone = UINT64_MAX;

// The bytes of a file, read in blocks as they are needed: a few blocks are
// kept (a view stays valid while at most two more are read), and the count
// of new lines of each block once it was counted.
class FileReader {
public:
  static constexpr uint64_t kBlock = 64 * 1024;

  explicit FileReader(const DiffFile& file)
      : m_file(file), m_newlines((file.m_size + kBlock - 1) / kBlock, kNone) {}

  uint64_t Size() const { return m_file.m_size; }

  // The block holding byte `offset`.
  std::string_view BlockAt(uint64_t offset) {
    const uint64_t index = offset / kBlock;
    for (Slot& slot : m_slots)
      if (slot.m_index == index)
        return {slot.m_bytes.data(), slot.m_size};
    Slot& slot = m_slots[m_next];
    m_next = (m_next + 1) % m_slots.size();
    slot.m_bytes.resize(kBlock);
    slot.m_size = Read(index, slot.m_bytes.data());
    slot.m_index = index;
    return {slot.m_bytes.data(), slot.m_size};
  }

  // The new lines in [from, to): whole blocks by their counts, counted on
  // several cores where many are not counted yet.
  uint64_t CountNewlines(uint64_t from, uint64_t to) {
    if (from >= to)
      return 0;
    const uint64_t first = from / kBlock, last = (to - 1) / kBlock;
    auto partial = [&](uint64_t begin, uint64_t end) {
      const std::string_view block = BlockAt(begin);
      const uint64_t at = begin - begin / kBlock * kBlock;
      return static_cast<uint64_t>(
          std::count(block.begin() + static_cast<ptrdiff_t>(at),
                     block.begin() + static_cast<ptrdiff_t>(at + (end - begin)), '\n'));
    };
    if (first == last)
      return partial(from, to);
    uint64_t count = partial(from, (first + 1) * kBlock) + partial(last * kBlock, to);
    CountBlocks(first + 1, last);
    for (uint64_t b = first + 1; b < last; ++b)
      count += m_newlines[b];
    return count;
  }

private:
  struct Slot {
    uint64_t m_index = kNone;
    std::vector<char> m_bytes;
    size_t m_size = 0;
  };

  // Reads block `index` whole into `out`; its size.
  size_t Read(uint64_t index, char* out) const {
    const uint64_t begin = index * kBlock;
    const size_t want = static_cast<size_t>(std::min(kBlock, m_file.m_size - begin));
    size_t done = 0;
    while (done < want) {
      const ssize_t n =
          ::pread(m_file.m_fd, out + done, want - done, static_cast<off_t>(begin + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        throw std::runtime_error(m_file.m_name +
                                 ": cannot read for the diff: " + std::strerror(errno));
      if (n == 0)
        throw std::runtime_error(m_file.m_name + ": shorter than when it was loaded; no diff made");
      done += static_cast<size_t>(n);
    }
    return want;
  }

  void CountBlocks(uint64_t begin, uint64_t end) {
    std::vector<uint64_t> missing;
    for (uint64_t b = begin; b < end; ++b)
      if (m_newlines[b] == kNone)
        missing.push_back(b);
    if (missing.empty())
      return;
    // Runs of blocks, each read and counted on one thread.
    constexpr size_t kRun = 64;
    const size_t runs = (missing.size() + kRun - 1) / kRun;
    Parallel::ForEach(runs, std::min(Parallel::Cores(), runs), [&](size_t r) {
      std::vector<char> buffer(kBlock);
      for (size_t i = r * kRun; i < std::min(missing.size(), (r + 1) * kRun); ++i) {
        const size_t n = Read(missing[i], buffer.data());
        m_newlines[missing[i]] =
            static_cast<uint64_t>(std::count(buffer.data(), buffer.data() + n, '\n'));
      }
    });
  }

  DiffFile m_file;
  std::array<Slot, 8> m_slots;
  size_t m_next = 0;
  std::vector<uint64_t> m_newlines;
};

// A text to diff: pieces held in memory or read from a file.
class Text {
public:
  explicit Text(std::string_view memory) : m_size(memory.size()) {
    if (!memory.empty())
      m_pieces.push_back({0, memory.size(), memory.data(), 0});
  }
  // The whole file.
  explicit Text(FileReader& file) : m_file(&file), m_size(file.Size()) {
    if (m_size > 0)
      m_pieces.push_back({0, m_size, nullptr, 0});
  }
  Text(FileReader& file, const PiecedText& pieced) : m_file(&file), m_size(pieced.Size()) {
    uint64_t at = 0;
    for (const PiecedText::Piece& p : pieced.Pieces()) {
      if (p.m_size == 0)
        continue;
      m_pieces.push_back({at, p.m_size, p.m_copied ? nullptr : pieced.Rendered().data() + p.m_from,
                          p.m_copied ? p.m_from : 0});
      at += p.m_size;
    }
  }

  uint64_t Size() const { return m_size; }

  // Bytes from `pos` on (at least one, unless at the end), as far as one
  // piece or block goes.
  std::string_view Window(uint64_t pos) const {
    if (pos >= m_size)
      return {};
    const Piece& p = At(pos);
    const uint64_t in = pos - p.m_at;
    if (p.m_bytes)
      return {p.m_bytes + in, static_cast<size_t>(p.m_size - in)};
    const uint64_t offset = p.m_from + in;
    const std::string_view block = m_file->BlockAt(offset);
    const uint64_t within = offset % FileReader::kBlock;
    return block.substr(static_cast<size_t>(within), static_cast<size_t>(std::min<uint64_t>(
                                                         block.size() - within, p.m_size - in)));
  }

  // Bytes that end at `pos` (at least one, unless at the start).
  std::string_view WindowBefore(uint64_t pos) const {
    if (pos == 0)
      return {};
    const Piece& p = At(pos - 1);
    const uint64_t in = pos - p.m_at; // bytes of the piece before pos
    if (p.m_bytes)
      return {p.m_bytes, static_cast<size_t>(in)};
    const uint64_t end = p.m_from + in;
    const uint64_t blockStart = (end - 1) / FileReader::kBlock * FileReader::kBlock;
    const uint64_t start = std::max(blockStart, p.m_from);
    const std::string_view block = m_file->BlockAt(end - 1);
    return block.substr(static_cast<size_t>(start - blockStart), static_cast<size_t>(end - start));
  }

  // The file's offset of `pos` when it is copied from the file, with how
  // many bytes of the copy follow it.
  bool FileAt(uint64_t pos, uint64_t& offset, uint64_t& run) const {
    if (!m_file || pos >= m_size)
      return false;
    const Piece& p = At(pos);
    if (p.m_bytes)
      return false;
    offset = p.m_from + (pos - p.m_at);
    run = p.m_size - (pos - p.m_at);
    return true;
  }
  const FileReader* File() const { return m_file; }

  uint64_t CountNewlines(uint64_t from, uint64_t to) const {
    uint64_t count = 0;
    while (from < to) {
      const Piece& p = At(from);
      const uint64_t end = std::min(to, p.m_at + p.m_size);
      if (p.m_bytes)
        count += static_cast<uint64_t>(
            std::count(p.m_bytes + (from - p.m_at), p.m_bytes + (end - p.m_at), '\n'));
      else
        count += m_file->CountNewlines(p.m_from + (from - p.m_at), p.m_from + (end - p.m_at));
      from = end;
    }
    return count;
  }

  // Where the line at `pos` ends (after its newline).
  uint64_t LineEnd(uint64_t pos) const {
    while (pos < m_size) {
      const std::string_view w = Window(pos);
      if (const void* nl = std::memchr(w.data(), '\n', w.size()))
        return pos + static_cast<uint64_t>(static_cast<const char*>(nl) - w.data()) + 1;
      pos += w.size();
    }
    return m_size;
  }

  // The last newline before `pos`, or kNone.
  uint64_t LastNewlineBefore(uint64_t pos) const {
    while (pos > 0) {
      const std::string_view w = WindowBefore(pos);
      if (const void* nl = memrchr(w.data(), '\n', w.size()))
        return pos - w.size() + static_cast<uint64_t>(static_cast<const char*>(nl) - w.data());
      pos -= w.size();
    }
    return kNone;
  }

  char At(uint64_t pos, int) const { return Window(pos)[0]; }

  void Append(uint64_t pos, uint64_t end, std::string& out) const {
    while (pos < end) {
      const std::string_view w = Window(pos);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(w.size(), end - pos));
      out.append(w.data(), n);
      pos += n;
    }
  }

private:
  struct Piece {
    uint64_t m_at, m_size;
    const char* m_bytes; // null: m_from is the file's offset
    uint64_t m_from;
  };

  // The piece holding `pos`; the search starts at the piece found last.
  const Piece& At(uint64_t pos) const {
    const Piece& last = m_pieces[m_last];
    if (pos >= last.m_at && pos < last.m_at + last.m_size)
      return last;
    if (m_last + 1 < m_pieces.size() && pos >= m_pieces[m_last + 1].m_at &&
        pos < m_pieces[m_last + 1].m_at + m_pieces[m_last + 1].m_size)
      return m_pieces[++m_last];
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), pos,
                               [](uint64_t p, const Piece& x) { return p < x.m_at; });
    m_last = static_cast<size_t>(it - m_pieces.begin()) - 1;
    return m_pieces[m_last];
  }

  std::vector<Piece> m_pieces;
  FileReader* m_file = nullptr;
  uint64_t m_size = 0;
  mutable size_t m_last = 0;
};

// The lines of a window, their bytes copied out of the text.
struct Lines {
  struct Line {
    uint64_t m_offset, m_size; // in m_bytes
    size_t m_hash;
  };
  std::vector<Line> m_lines;
  std::string m_bytes;

  size_t size() const { return m_lines.size(); }
  std::string_view Bytes(size_t i) const {
    return std::string_view(m_bytes).substr(static_cast<size_t>(m_lines[i].m_offset),
                                            static_cast<size_t>(m_lines[i].m_size));
  }
  bool Same(size_t i, const Lines& other, size_t j) const {
    return m_lines[i].m_hash == other.m_lines[j].m_hash && Bytes(i) == other.Bytes(j);
  }
};

// A run of lines that `after` has instead of those of `before`, by line
// number (from 0) and byte offset in each text.
struct Change {
  uint64_t m_aLine, m_aCount, m_aPos;
  uint64_t m_bLine, m_bCount, m_bPos;
};

enum class Op : char { Equal, Delete, Insert };

// The shortest edit script from a to b (one Op a line), or nothing when it
// takes more than maxEdits edits.
std::optional<std::vector<Op>> ShortestEdit(const Lines& a, const Lines& b, int maxEdits) {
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
      while (x < n && y < m && a.Same(static_cast<size_t>(x), b, static_cast<size_t>(y)))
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
  ChangeFinder(const Text& a, const Text& b) : m_a(a), m_b(b) {}

  std::vector<Change> Run() {
    for (;;) {
      SkipEqual();
      if (m_aPos == m_a.Size() && m_bPos == m_b.Size())
        return std::move(m_changes);
      DiffWindow();
    }
  }

private:
  // Skips the whole lines at which both texts agree: bytes copied from the
  // same place of the same file agree unread; others are compared in bulk.
  void SkipEqual() {
    uint64_t same = 0;
    bool differ = false;
    while (m_aPos + same < m_a.Size() && m_bPos + same < m_b.Size()) {
      const uint64_t ap = m_aPos + same, bp = m_bPos + same;
      uint64_t fa = 0, ra = 0, fb = 0, rb = 0;
      if (m_a.File() && m_a.File() == m_b.File() && m_a.FileAt(ap, fa, ra) &&
          m_b.FileAt(bp, fb, rb) && fa == fb) {
        same += std::min(ra, rb);
        continue;
      }
      const std::string_view wa = m_a.Window(ap);
      const std::string_view wb = m_b.Window(bp);
      const size_t n = std::min(wa.size(), wb.size());
      size_t k = 0;
      constexpr size_t kBlock = 4096;
      while (k + kBlock <= n && std::memcmp(wa.data() + k, wb.data() + k, kBlock) == 0)
        k += kBlock;
      while (k < n && wa[k] == wb[k])
        ++k;
      same += k;
      if (k < n) {
        differ = true;
        break;
      }
    }
    if (!differ && m_aPos + same == m_a.Size() && m_bPos + same == m_b.Size()) {
      m_aPos = m_a.Size();
      m_bPos = m_b.Size();
      return;
    }
    // Only the lines that end before the first difference are equal.
    uint64_t equal = 0;
    if (same > 0) {
      const uint64_t nl = m_a.LastNewlineBefore(m_aPos + same);
      if (nl != kNone && nl >= m_aPos)
        equal = nl + 1 - m_aPos;
    }
    const uint64_t lines = m_a.CountNewlines(m_aPos, m_aPos + equal);
    m_aPos += equal;
    m_bPos += equal;
    m_aLine += lines;
    m_bLine += lines;
  }

  static bool Extend(const Text& text, uint64_t& pos, Lines& lines, size_t count) {
    while (lines.size() < count && pos < text.Size()) {
      const uint64_t end = text.LineEnd(pos);
      const uint64_t offset = lines.m_bytes.size();
      text.Append(pos, end, lines.m_bytes);
      const std::string_view line =
          std::string_view(lines.m_bytes).substr(static_cast<size_t>(offset));
      lines.m_lines.push_back({offset, end - pos, std::hash<std::string_view>()(line)});
      pos = end;
    }
    return pos == text.Size();
  }

  // Diffs the lines from the current place in growing windows, and records
  // the changes up to the last edit; the texts agree after it.
  void DiffWindow() {
    Lines a, b;
    uint64_t aEnd = m_aPos, bEnd = m_bPos;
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

  void Record(const std::vector<Op>& ops, const Lines& a, const Lines& b) {
    size_t i = 0, j = 0;
    for (size_t k = 0; k < ops.size();) {
      if (ops[k] == Op::Equal) {
        m_aPos += a.m_lines[i++].m_size;
        m_bPos += b.m_lines[j++].m_size;
        ++m_aLine;
        ++m_bLine;
        ++k;
        continue;
      }
      Change c{m_aLine, 0, m_aPos, m_bLine, 0, m_bPos};
      for (; k < ops.size() && ops[k] != Op::Equal; ++k) {
        if (ops[k] == Op::Delete) {
          m_aPos += a.m_lines[i++].m_size;
          ++c.m_aCount;
        } else {
          m_bPos += b.m_lines[j++].m_size;
          ++c.m_bCount;
        }
      }
      m_aLine += c.m_aCount;
      m_bLine += c.m_bCount;
      m_changes.push_back(c);
    }
  }

  const Text& m_a;
  const Text& m_b;
  uint64_t m_aPos = 0, m_bPos = 0, m_aLine = 0, m_bLine = 0;
  std::vector<Change> m_changes;
};

class HunkWriter {
public:
  HunkWriter(const Text& a, const Text& b, const DiffOptions& options, std::string& out)
      : m_a(a), m_b(b), m_context(static_cast<uint64_t>(std::max(0, options.m_context))),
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
  static std::string Range(uint64_t start, uint64_t count) {
    if (count == 1)
      return std::to_string(start + 1);
    return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
  }

  // Appends `count` lines of `text` from byte `pos` with the mark `sign`.
  uint64_t Put(const Text& text, uint64_t pos, uint64_t count, char sign) {
    const char* colour = sign == '-' ? "\x1b[31m" : sign == '+' ? "\x1b[32m" : nullptr;
    for (uint64_t i = 0; i < count && pos < text.Size(); ++i) {
      const uint64_t end = text.LineEnd(pos);
      const bool newline = text.At(end - 1, 0) == '\n';
      if (m_colour && colour)
        m_out += colour;
      m_out += sign;
      text.Append(pos, end - (newline ? 1 : 0), m_out);
      if (m_colour && colour)
        m_out += "\x1b[0m";
      m_out += '\n';
      if (!newline)
        m_out += "\\ No newline at end of file\n";
      pos = end;
    }
    return pos;
  }

  static uint64_t Skip(const Text& text, uint64_t pos, uint64_t count) {
    for (uint64_t i = 0; i < count && pos < text.Size(); ++i)
      pos = text.LineEnd(pos);
    return pos;
  }

  void Hunk(const std::vector<Change>& changes, size_t first, size_t last) {
    const Change& f = changes[first];
    const Change& l = changes[last];
    // Context before: walk back over up to m_context lines of `before`.
    uint64_t before = 0, start = f.m_aPos;
    while (before < m_context && start > 0) {
      start = start >= 2 ? m_a.LastNewlineBefore(start - 1) : kNone;
      start = start == kNone ? 0 : start + 1;
      ++before;
    }
    const uint64_t tailPos = Skip(m_a, l.m_aPos, l.m_aCount);
    uint64_t after = 0;
    for (uint64_t p = tailPos; after < m_context && p < m_a.Size(); p = m_a.LineEnd(p))
      ++after;
    const uint64_t aCount = l.m_aLine + l.m_aCount + after - (f.m_aLine - before);
    const uint64_t bCount = l.m_bLine + l.m_bCount + after - (f.m_bLine - before);
    if (m_colour)
      m_out += "\x1b[36m";
    m_out += "@@ -" + Range(f.m_aLine - before, aCount) + " +" + Range(f.m_bLine - before, bCount) +
             " @@";
    if (m_colour)
      m_out += "\x1b[0m";
    m_out += '\n';
    Put(m_a, start, before, ' ');
    for (size_t c = first; c <= last; ++c) {
      const Change& x = changes[c];
      const uint64_t next = Put(m_a, x.m_aPos, x.m_aCount, '-');
      Put(m_b, x.m_bPos, x.m_bCount, '+');
      if (c < last)
        Put(m_a, next, changes[c + 1].m_aLine - (x.m_aLine + x.m_aCount), ' ');
    }
    Put(m_a, tailPos, after, ' ');
  }

  const Text& m_a;
  const Text& m_b;
  uint64_t m_context;
  bool m_colour;
  std::string& m_out;
};

std::string Diff(const Text& before, const Text& after, std::string_view beforeName,
                 std::string_view afterName, const DiffOptions& options) {
  const std::vector<Change> changes = ChangeFinder(before, after).Run();
  if (changes.empty())
    return {};
  std::string out =
      options.m_header ? UnifiedDiffHeader(beforeName, afterName, options.m_colour) : "";
  HunkWriter(before, after, options, out).Write(changes);
  return out;
}

} // namespace

std::string UnifiedDiffHeader(std::string_view beforeName, std::string_view afterName,
                              bool colour) {
  const char* bold = colour ? "\x1b[1m" : "";
  const char* reset = colour ? "\x1b[0m" : "";
  return std::string(bold) + "--- " + std::string(beforeName) + reset + "\n" + bold + "+++ " +
         std::string(afterName) + reset + "\n";
}

std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options) {
  return Diff(Text(before), Text(after), beforeName, afterName, options);
}

void PiecedText::Append(std::string_view rendered) {
  if (rendered.empty())
    return;
  if (m_pieces.empty() || m_pieces.back().m_copied)
    m_pieces.push_back({0, false, m_rendered.size()});
  m_rendered += rendered;
  m_pieces.back().m_size += rendered.size();
  m_size += rendered.size();
}

void PiecedText::Copy(uint64_t offset, uint64_t length) {
  if (length == 0)
    return;
  m_pieces.push_back({length, true, offset});
  m_size += length;
  m_copied += length;
}

std::string UnifiedDiff(const DiffFile& before, const PiecedText& after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options) {
  FileReader file(before);
  for (const PiecedText::Piece& p : after.Pieces())
    if (p.m_copied && p.m_from + p.m_size > before.m_size)
      throw std::runtime_error(before.m_name + ": a copied span lies past its end; no diff made");
  return Diff(Text(file), Text(file, after), beforeName, afterName, options);
}

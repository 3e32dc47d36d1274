#include "host/store/StructuralIndex.h"

#include "host/store/JsonBlocks.h"

#include <algorithm>
#include <cstring>

using namespace JsonBlocks;

namespace {

// The brackets of a block of 64 bytes, and which bytes are in strings.
struct Block {
  uint64_t m_inside; // in a string (its opening quote included)
  uint64_t m_braces; // '{'
  uint64_t m_opens;  // '{' and '['
  uint64_t m_closes; // '}' and ']'
};

// Calls visit(offset, block) for each block of 64 bytes of [begin, end) of
// `text`, the last padded with spaces; `inString` tells whether the first
// byte is in a string. The byte before `begin` must not be a backslash.
template <class Visit>
void ForBlocks(std::string_view text, size_t begin, size_t end, bool inString, Visit&& visit) {
  bool escaped = false;
  char padded[64];
  for (size_t at = begin; at < end; at += 64) {
    const char* p = text.data() + at;
    if (end - at < 64) {
      std::memset(padded, ' ', sizeof padded);
      std::memcpy(padded, p, end - at);
      p = padded;
    }
    uint64_t quotes = Matches(p, '"');
    if (const uint64_t backslashes = Matches(p, '\\'); backslashes != 0 || escaped)
      quotes &= ~EscapedBytes(backslashes, escaped);
    uint64_t inside = PrefixXor(quotes);
    if (inString)
      inside = ~inside;
    inString = inside >> 63;
    const uint64_t braces = Matches(p, '{');
    visit(at, Block{inside, braces, MatchesFolded(p, '{'), MatchesFolded(p, '}')});
  }
}

// A part read not knowing whether it starts in a string: what it does to
// the depth and the count of objects either way.
struct PartSummary {
  size_t m_allBraces = 0;
  bool m_flips = false; // it ends in a string when it starts outside one
  int64_t m_depth[2] = {0, 0};
  uint64_t m_braces[2] = {0, 0}; // [1]: when it starts in a string
};

PartSummary Summarize(std::string_view text, size_t begin, size_t end) {
  PartSummary s;
  bool last = false;
  ForBlocks(text, begin, end, false, [&](size_t, const Block& b) {
    s.m_allBraces += BitCount(b.m_braces);
    // Starting in a string turns every byte's side over.
    s.m_depth[0] += static_cast<int64_t>(BitCount(b.m_opens & ~b.m_inside)) -
                    static_cast<int64_t>(BitCount(b.m_closes & ~b.m_inside));
    s.m_depth[1] += static_cast<int64_t>(BitCount(b.m_opens & b.m_inside)) -
                    static_cast<int64_t>(BitCount(b.m_closes & b.m_inside));
    s.m_braces[0] += BitCount(b.m_braces & ~b.m_inside);
    s.m_braces[1] += BitCount(b.m_braces & b.m_inside);
    last = b.m_inside >> 63;
  });
  s.m_flips = last;
  return s;
}

} // namespace

StructuralIndex::StructuralIndex(std::string_view text, std::vector<int> depths, size_t partBytes,
                                 const ForEach& forEach) {
  int deepest = -1;
  for (int depth : depths) {
    if (depth < 0 || depth > 63)
      continue;
    if (static_cast<int>(m_depthSlot.size()) <= depth)
      m_depthSlot.resize(static_cast<size_t>(depth) + 1, -1);
    if (m_depthSlot[static_cast<size_t>(depth)] >= 0)
      continue;
    m_depthSlot[static_cast<size_t>(depth)] = static_cast<int>(m_slots++);
    deepest = std::max(deepest, depth);
  }
  // Parts start where no backslash stands before them, so that none starts
  // on an escaped byte.
  std::vector<size_t> starts{0};
  // A mark holds its offset in its part in 31 bits.
  const size_t step = std::clamp<size_t>(partBytes, 64, size_t(1) << 30);
  for (size_t at = step; at < text.size(); at += step) {
    size_t start = std::max(at, starts.back() + 1);
    while (start < text.size() && text[start - 1] == '\\')
      ++start;
    if (start >= text.size())
      break;
    starts.push_back(start);
    at = start;
  }
  const size_t parts = starts.size();
  starts.push_back(text.size());

  std::vector<PartSummary> summaries(parts);
  forEach(parts, [&](size_t i) { summaries[i] = Summarize(text, starts[i], starts[i + 1]); });

  // Each part's state at its start, from those before it.
  struct Start {
    bool m_inString;
    int64_t m_depth;
    uint64_t m_braces;
  };
  std::vector<Start> begins(parts);
  Start state{false, 0, 0};
  for (size_t i = 0; i < parts; ++i) {
    begins[i] = state;
    const PartSummary& s = summaries[i];
    m_allBraces += s.m_allBraces;
    state.m_depth += s.m_depth[state.m_inString];
    state.m_braces += s.m_braces[state.m_inString];
    state.m_inString = state.m_inString != s.m_flips;
  }
  if (m_slots == 0)
    return;

  // Each part lists its brackets at the depths asked for.
  m_starts.assign(starts.begin(), starts.end() - 1);
  m_partBraces.resize(parts);
  for (size_t i = 0; i < parts; ++i)
    m_partBraces[i] = begins[i].m_braces;
  m_marks.resize(parts * m_slots);
  forEach(parts, [&](size_t i) {
    std::vector<Mark>* marks = &m_marks[i * m_slots];
    int64_t depth = begins[i].m_depth;
    const uint64_t base = starts[i];
    uint32_t braces = 0; // since the part's start
    auto slot = [&](int64_t d) {
      return d >= 0 && d < static_cast<int64_t>(m_depthSlot.size())
                 ? m_depthSlot[static_cast<size_t>(d)]
                 : -1;
    };
    ForBlocks(text, starts[i], starts[i + 1], begins[i].m_inString, [&](size_t at, const Block& b) {
      const uint64_t braceBits = b.m_braces & ~b.m_inside;
      const uint64_t opens = b.m_opens & ~b.m_inside;
      const uint64_t closes = b.m_closes & ~b.m_inside;
      const auto closeCount = static_cast<int64_t>(BitCount(closes));
      if (depth - closeCount > deepest) {
        // No bracket of this block comes up to the depths asked for.
        depth += static_cast<int64_t>(BitCount(opens)) - closeCount;
        braces += static_cast<uint32_t>(BitCount(braceBits));
        return;
      }
      for (uint64_t bits = opens | closes; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctzll(bits);
        if (opens >> k & 1) {
          if (const int s = slot(depth); s >= 0)
            marks[s].push_back({static_cast<uint32_t>(at + k - base), braces});
          braces += braceBits >> k & 1;
          ++depth;
        } else if (const int s = slot(--depth); s >= 0) {
          marks[s].push_back({static_cast<uint32_t>(at + k - base) | kClose, braces});
        }
      }
    });
  });
}

std::optional<StructuralIndex::End> StructuralIndex::Find(uint64_t offset) const {
  if (m_starts.empty())
    return std::nullopt;
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
  const size_t part = static_cast<size_t>(after - m_starts.begin()) - 1;
  const size_t parts = m_starts.size();
  const auto at = static_cast<uint32_t>(offset - m_starts[part]);
  for (size_t slot = 0; slot < m_slots; ++slot) {
    const std::vector<Mark>& marks = m_marks[part * m_slots + slot];
    const auto it = std::lower_bound(marks.begin(), marks.end(), at, [](const Mark& m, uint32_t a) {
      return (m.m_at & ~kClose) < a;
    });
    if (it == marks.end() || it->m_at != at) // an open bracket's mark has no flag
      continue;
    // Its close is the next mark at its depth, in this part or a later one.
    size_t closePart = part;
    const Mark* close = std::next(it) != marks.end() ? &*std::next(it) : nullptr;
    for (size_t p = part + 1; !close && p < parts; ++p)
      if (const std::vector<Mark>& later = m_marks[p * m_slots + slot]; !later.empty()) {
        close = &later.front();
        closePart = p;
      }
    if (!close || !(close->m_at & kClose))
      return std::nullopt;
    return End{m_starts[closePart] + (close->m_at & ~kClose) + 1,
               m_partBraces[closePart] + close->m_braces - m_partBraces[part] - it->m_braces};
  }
  return std::nullopt;
}

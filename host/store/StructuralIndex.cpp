#include "host/store/StructuralIndex.h"

#include "host/store/JsonBlocks.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace JsonBlocks;

namespace {

// The brackets of a block of 64 bytes, and which bytes are in strings.
struct Block {
  uint64_t m_inside; // in a string (its opening quote included)
  uint64_t m_braces; // '{'
  uint64_t m_opens;  // '{' and '['
  uint64_t m_closes; // '}' and ']'
};

// Reads the 64 bytes at p; `inString` and `escaped` tell whether its first
// byte is in a string and escaped, and are set for the next block.
template <bool kWide = false>
[[gnu::always_inline]] inline Block ReadBlock(const char* p, bool& inString, bool& escaped) {
  const Masks m = MasksWith<kWide>(p);
  return Block{StringBytes(m, inString, escaped), m.m_braces, m.m_opens, m.m_closes};
}

// The 64 bytes of `text` from `at`, the last block padded with spaces.
const char* BlockBytes(std::string_view text, size_t at, size_t end, char (&padded)[64]) {
  if (end - at >= 64)
    return text.data() + at;
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data() + at, end - at);
  return padded;
}

// What a block does, either way its part starts: side 0 as the first read
// found it (its part starting outside a string), side 1 with every byte's
// side turned over. Its second read needs only this until one of its
// brackets may come up to the depths asked for.
struct BlockSummary {
  int8_t m_depth[2];   // opens less closes outside strings
  uint8_t m_closes[2]; // closes outside strings
  uint8_t m_braces[2]; // '{' outside strings
  uint8_t m_state;     // kInString, kEscaped: as the first read began the block
  uint8_t m_unused;
};
constexpr uint8_t kInString = 1;
constexpr uint8_t kEscaped = 2;

// A part read not knowing whether it starts in a string: what it does to
// the depth and the count of objects either way, and each block's summary
// when `blocks` is given.
struct PartSummary {
  size_t m_allBraces = 0;
  bool m_flips = false; // it ends in a string when it starts outside one
  int64_t m_depth[2] = {0, 0};
  uint64_t m_braces[2] = {0, 0}; // [1]: when it starts in a string
};

template <bool kWide>
[[gnu::always_inline]] inline PartSummary SummarizeWith(std::string_view text, size_t begin,
                                                        size_t end, BlockSummary* blocks) {
  PartSummary s;
  bool inString = false, escaped = false;
  char padded[64];
  for (size_t at = begin; at < end; at += 64) {
    const uint8_t state = (inString ? kInString : 0) | (escaped ? kEscaped : 0);
    const Block b = ReadBlock<kWide>(BlockBytes(text, at, end, padded), inString, escaped);
    // Starting in a string turns every byte's side over, so the other side
    // is the whole block's count less this one's.
    const auto braces = CountBits<kWide>(b.m_braces);
    const auto opens = CountBits<kWide>(b.m_opens);
    const auto closes = CountBits<kWide>(b.m_closes);
    const auto outBraces = CountBits<kWide>(b.m_braces & ~b.m_inside);
    const auto outOpens = CountBits<kWide>(b.m_opens & ~b.m_inside);
    const auto outCloses = CountBits<kWide>(b.m_closes & ~b.m_inside);
    s.m_allBraces += static_cast<size_t>(braces);
    s.m_depth[0] += outOpens - outCloses;
    s.m_depth[1] += (opens - outOpens) - (closes - outCloses);
    s.m_braces[0] += static_cast<uint64_t>(outBraces);
    s.m_braces[1] += static_cast<uint64_t>(braces - outBraces);
    if (blocks)
      *blocks++ =
          BlockSummary{{static_cast<int8_t>(outOpens - outCloses),
                        static_cast<int8_t>((opens - outOpens) - (closes - outCloses))},
                       {static_cast<uint8_t>(outCloses), static_cast<uint8_t>(closes - outCloses)},
                       {static_cast<uint8_t>(outBraces), static_cast<uint8_t>(braces - outBraces)},
                       state,
                       0};
  }
  s.m_flips = inString;
  return s;
}

PartSummary Summarize(std::string_view text, size_t begin, size_t end, BlockSummary* blocks) {
  return SummarizeWith<false>(text, begin, end, blocks);
}

// The same with the processor's wide instructions (the population counts
// were most of the first read's work without them), where it has them.
JSON_BLOCKS_WIDE PartSummary SummarizeWide(std::string_view text, size_t begin, size_t end,
                                           BlockSummary* blocks) {
  return SummarizeWith<true>(text, begin, end, blocks);
}

size_t BlocksOf(size_t bytes) {
  return (bytes + 63) / 64;
}

} // namespace

StructuralIndex::StructuralIndex(std::string_view text, std::vector<int> depths, size_t partBytes,
                                 const ForEach& forEach, Counting how) {
  const bool wide = how == Counting::Fastest && HasWideInstructions();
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

  // Where each part's block summaries begin (none when no depth is asked
  // for): the second read passes over a block on its summary alone.
  std::vector<size_t> firstBlock(parts + 1, 0);
  for (size_t i = 0; i < parts; ++i)
    firstBlock[i + 1] = firstBlock[i] + (m_slots > 0 ? BlocksOf(starts[i + 1] - starts[i]) : 0);
  // Left uninitialized: each part's thread writes its own, its pages
  // included, before any is read.
  const std::unique_ptr<BlockSummary[]> blocks(new BlockSummary[firstBlock[parts]]);

  std::vector<PartSummary> summaries(parts);
  forEach(parts, [&](size_t i) {
    BlockSummary* partBlocks = m_slots > 0 ? blocks.get() + firstBlock[i] : nullptr;
    summaries[i] = wide ? SummarizeWide(text, starts[i], starts[i + 1], partBlocks)
                        : Summarize(text, starts[i], starts[i + 1], partBlocks);
  });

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
    const int side = begins[i].m_inString ? 1 : 0;
    const uint64_t base = starts[i];
    const size_t end = starts[i + 1];
    uint32_t braces = 0; // since the part's start
    auto slot = [&](int64_t d) {
      return d >= 0 && d < static_cast<int64_t>(m_depthSlot.size())
                 ? m_depthSlot[static_cast<size_t>(d)]
                 : -1;
    };
    const BlockSummary* summary = blocks.get() + firstBlock[i];
    char padded[64];
    for (size_t at = base; at < end; at += 64, ++summary) {
      if (depth - summary->m_closes[side] > deepest) {
        // No bracket of this block comes up to the depths asked for.
        depth += summary->m_depth[side];
        braces += summary->m_braces[side];
        continue;
      }
      bool inString = ((summary->m_state & kInString) != 0) != (side != 0);
      bool escaped = (summary->m_state & kEscaped) != 0;
      const Block b = ReadBlock(BlockBytes(text, at, end, padded), inString, escaped);
      const uint64_t braceBits = b.m_braces & ~b.m_inside;
      const uint64_t opens = b.m_opens & ~b.m_inside;
      const uint64_t closes = b.m_closes & ~b.m_inside;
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
    }
  });
}

std::optional<StructuralIndex::End> StructuralIndex::Find(uint64_t offset) const {
  return Search(offset, nullptr);
}

std::optional<StructuralIndex::End> StructuralIndex::Find(uint64_t offset, Cursor& cursor) const {
  if (cursor.m_part < m_starts.size() && offset >= m_starts[cursor.m_part]) {
    const std::vector<Mark>& marks = m_marks[cursor.m_part * m_slots + cursor.m_slot];
    // An open bracket's mark has no flag; its offset is within its part.
    if (cursor.m_next < marks.size() &&
        offset - m_starts[cursor.m_part] == marks[cursor.m_next].m_at)
      return EndFrom(cursor.m_part, cursor.m_slot, cursor.m_next, &cursor);
  }
  return Search(offset, &cursor);
}

std::optional<StructuralIndex::End> StructuralIndex::Search(uint64_t offset, Cursor* cursor) const {
  if (m_starts.empty())
    return std::nullopt;
  const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
  const size_t part = static_cast<size_t>(after - m_starts.begin()) - 1;
  const auto at = static_cast<uint32_t>(offset - m_starts[part]);
  for (size_t slot = 0; slot < m_slots; ++slot) {
    const std::vector<Mark>& marks = m_marks[part * m_slots + slot];
    const auto it = std::lower_bound(marks.begin(), marks.end(), at, [](const Mark& m, uint32_t a) {
      return (m.m_at & ~kClose) < a;
    });
    if (it != marks.end() && it->m_at == at) // an open bracket's mark has no flag
      return EndFrom(part, slot, static_cast<size_t>(it - marks.begin()), cursor);
  }
  return std::nullopt;
}

std::optional<StructuralIndex::End> StructuralIndex::EndFrom(size_t part, size_t slot, size_t index,
                                                             Cursor* cursor) const {
  const std::vector<Mark>& marks = m_marks[part * m_slots + slot];
  const Mark& open = marks[index];
  // Its close is the next mark at its depth, in this part or a later one.
  size_t closePart = part, closeIndex = index + 1;
  const Mark* close = closeIndex < marks.size() ? &marks[closeIndex] : nullptr;
  for (size_t p = part + 1; !close && p < m_starts.size(); ++p)
    if (const std::vector<Mark>& later = m_marks[p * m_slots + slot]; !later.empty()) {
      close = &later.front();
      closePart = p;
      closeIndex = 0;
    }
  if (!close || !(close->m_at & kClose))
    return std::nullopt;
  if (cursor)
    *cursor = Cursor{closePart, slot, closeIndex + 1};
  return End{m_starts[closePart] + (close->m_at & ~kClose) + 1,
             m_partBraces[closePart] + close->m_braces - m_partBraces[part] - open.m_braces};
}

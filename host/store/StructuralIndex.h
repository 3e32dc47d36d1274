#ifndef HOST_STORE_STRUCTURALINDEX_H
#define HOST_STORE_STRUCTURALINDEX_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

/// Where the objects and arrays at a few nesting depths of a JSON text open
/// and end, found on every core. The text is cut into parts at guessed
/// offsets; each part is read once not knowing whether it starts inside a
/// string (how its quotes change that, and how deep its brackets go either
/// way), the parts' starting states then follow from one another in order,
/// and each part is read again to list its brackets at the depths asked for.
/// Nothing but quotes, backslashes and brackets is looked at: for a valid
/// text the ends are those JsonReader::Skim finds, and what it finds in any
/// other text must still be read to know that it is valid.
class StructuralIndex {
public:
  /// Runs `jobs` calls of a job, job(0) to job(jobs - 1), in any order and
  /// on any threads, and returns once all have run.
  using ForEach = std::function<void(size_t jobs, const std::function<void(size_t)>& job)>;

  /// How the first read finds and counts a block's brackets: with the
  /// processor's 32-byte comparisons and population count where it has them,
  /// or portably (the same marks).
  enum class Counting { Fastest, Portable };

  /// Indexes `text` (which must outlive the index) at the nesting `depths`
  /// (0: the document's own value; at most 63) in parts of about
  /// `partBytes`.
  StructuralIndex(std::string_view text, std::vector<int> depths, size_t partBytes,
                  const ForEach& forEach, Counting how = Counting::Fastest);

  /// The end of a value found by the index.
  struct End {
    uint64_t m_end;    ///< just past its closing bracket
    uint64_t m_braces; ///< the objects opened from it to its end, itself included
  };
  /// The end of the object or array that opens at `offset`, at one of the
  /// depths indexed; none when no bracket opens there at those depths, or
  /// it does not close.
  std::optional<End> Find(uint64_t offset) const;

  /// Where the last value found through it ended. The items of an array
  /// follow one another, each opening at the mark after the close of the
  /// one before, so that a reader going through them in order finds each
  /// without a search. One per thread.
  struct Cursor {
    size_t m_part = SIZE_MAX; // of the close found last
    size_t m_slot = 0;
    size_t m_next = 0; // the mark after it
  };
  /// Find, looking first where `cursor` stands, which is moved past the end
  /// found (and left as it was when none is).
  std::optional<End> Find(uint64_t offset, Cursor& cursor) const;

  /// Every '{' of the text, those in strings included.
  size_t AllBraces() const { return m_allBraces; }

private:
  static constexpr uint32_t kClose = uint32_t(1) << 31;
  // The end of the value whose open mark is mark `index` of `part` and
  // `slot`; the cursor, when given, is set past its close.
  std::optional<End> EndFrom(size_t part, size_t slot, size_t index, Cursor* cursor) const;
  std::optional<End> Search(uint64_t offset, Cursor* cursor) const;
  struct Mark {
    uint32_t m_at;     // its offset in its part; with kClose, a closing bracket
    uint32_t m_braces; // '{' outside strings before it in its part
  };
  size_t m_slots = 0;                     // depths indexed
  std::vector<int> m_depthSlot;           // depth -> slot, or -1
  std::vector<uint64_t> m_starts;         // where each part starts
  std::vector<uint64_t> m_partBraces;     // '{' outside strings before each part
  std::vector<std::vector<Mark>> m_marks; // by part, then slot, in the text's order
  size_t m_allBraces = 0;
};

#endif

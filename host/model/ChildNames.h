#ifndef HOST_MODEL_CHILDNAMES_H
#define HOST_MODEL_CHILDNAMES_H

#include <cstddef>
#include <cstdint>
#include <vector>

/// The names of one parent's children of one kind (a table's columns, a
/// logical table's logical columns or sources), for a parent that holds more
/// than kFew: the children's places in the parent's list, by the hash of
/// their names (HashName). A parent with fewer is searched in order. Kept by
/// whoever builds the parent, so that no two threads write one.
class ChildNames {
public:
  static constexpr size_t kFew = 16;
  static constexpr uint32_t kNone = UINT32_MAX;

  /// Indexes `count` children, `hashOf(place)` the hash of each one's name.
  template <class HashOf> ChildNames(uint32_t count, HashOf&& hashOf) {
    Rehash(count);
    for (uint32_t place = 0; place < count; ++place)
      Place({hashOf(place), place + 1});
    m_count = count;
  }

  /// Adds the child at `place`; its room is made before anything changes.
  void Add(uint32_t hash, uint32_t place);
  /// The place of a child whose name hashes to `hash` and for which
  /// `is(place)` holds; kNone when none.
  template <class Is> uint32_t Find(uint32_t hash, Is&& is) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask; m_slots[i].m_place != 0; i = (i + 1) & mask)
      if (m_slots[i].m_hash == hash && is(m_slots[i].m_place - 1))
        return m_slots[i].m_place - 1;
    return kNone;
  }
  /// Moves the child at `place` from `oldHash` to `newHash` (a rename), which
  /// never needs room.
  void Move(uint32_t oldHash, uint32_t newHash, uint32_t place);

private:
  struct Slot {
    uint32_t m_hash = 0;
    uint32_t m_place = 0; // the place plus 1; 0: empty
  };
  void Rehash(size_t count);
  void Place(Slot slot);

  std::vector<Slot> m_slots; // a power of two, at most 70% taken
  size_t m_count = 0;
};

#endif

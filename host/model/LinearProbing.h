#ifndef HOST_MODEL_LINEARPROBING_H
#define HOST_MODEL_LINEARPROBING_H

#include <cstddef>

/// Empties slot `i` of an open-addressing table with linear probing whose
/// size is a power of two, moving later entries of its run back so that
/// every probe chain stays unbroken (no tombstones). `homeOf(slot)` is an
/// entry's hash; `isEmpty(slot)` tells an empty slot, which `Slot{}` is.
template <class Slots, class HomeOf, class IsEmpty>
void EraseAndShiftBack(Slots& slots, size_t i, HomeOf homeOf, IsEmpty isEmpty) {
  const size_t mask = slots.size() - 1;
  for (size_t j = (i + 1) & mask; !isEmpty(slots[j]); j = (j + 1) & mask) {
    const size_t home = homeOf(slots[j]) & mask;
    const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots[i] = slots[j];
      i = j;
    }
  }
  slots[i] = {};
}

#endif

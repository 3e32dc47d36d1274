/*
 * Keeps a linear-probing hash table from name hashes to child places, into which Add, Move and
 * Rehash all insert through Place. The load limit leaves empty slots in the table, and reaching
 * one is what ends a probe that finds no match.
 */
#include "host/model/ChildNames.h"

#include "host/model/LinearProbing.h"

#include <utility>

void ChildNames::Add(uint32_t hash, uint32_t place) {
  // With 16 slots the 12th child gives 120 > 112, so the table doubles to 32 first.
  if ((m_count + 1) * 10 > m_slots.size() * 7)
    Rehash(m_count + 1);
  Place({hash, place + 1});
  ++m_count;
}

void ChildNames::Move(uint32_t oldHash, uint32_t newHash, uint32_t place) {
  const size_t mask = m_slots.size() - 1;
  size_t i = oldHash & mask;
  while (m_slots[i].m_place != place + 1) {
    if (m_slots[i].m_place == 0)
      return;
    i = (i + 1) & mask;
  }
  EraseAndShiftBack(
      m_slots, i, [](const Slot& s) { return s.m_hash; },
      [](const Slot& s) { return s.m_place == 0; });
  Place({newHash, place + 1});
}

void ChildNames::Rehash(size_t count) {
  size_t size = 16;
  while (count * 10 > size * 7)
    size *= 2;
  std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
  for (const Slot& slot : old)
    if (slot.m_place != 0)
      Place(slot);
}

void ChildNames::Place(Slot slot) {
  const size_t mask = m_slots.size() - 1;
  size_t i = slot.m_hash & mask;
  while (m_slots[i].m_place != 0)
    i = (i + 1) & mask;
  m_slots[i] = slot;
}

#ifndef HOST_MODEL_BINARYRELITER_H
#define HOST_MODEL_BINARYRELITER_H

#include "host/model/Ref.h"

#include <vector>

/// Iterates over the objects related to an object (a table's columns, a
/// logical table's logical columns), in the relation's order. Usable in a
/// range-for, or with IsDone/Next/Get.
template <class T> class BinaryRelIter {
public:
  explicit BinaryRelIter(const std::vector<Ref<T>>& items) : m_items(&items) {}

  bool IsDone() const { return m_pos >= m_items->size(); }
  void Next() { ++m_pos; }
  const Ref<T>& Get() const { return (*m_items)[m_pos]; }
  size_t Size() const { return m_items->size(); }

  auto begin() const { return m_items->begin(); }
  auto end() const { return m_items->end(); }

private:
  const std::vector<Ref<T>>* m_items;
  size_t m_pos = 0;
};

#endif

#ifndef HOST_MODEL_UNIQUEOBJECTVECTOR_H
#define HOST_MODEL_UNIQUEOBJECTVECTOR_H

#include "host/model/ARpObject.h"

#include <algorithm>
#include <vector>

/// Whether `objects` holds `object`.
inline bool Contains(const ObjectVector& objects, const Ref<ARpObject>& object) {
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

/// An object vector that holds each object at most once, in insertion order.
class UniqueObjectVector {
public:
  using value_type = Ref<ARpObject>;

  void clear() { m_items.clear(); }
  /// Appends `object` unless present; returns whether it was added.
  bool push_back(const Ref<ARpObject>& object) {
    if (contains(object))
      return false;
    m_items.push_back(object);
    return true;
  }
  /// Replaces the content by the distinct objects of `objects`, in order.
  void load(const ObjectVector& objects) {
    clear();
    for (const auto& o : objects)
      push_back(o);
  }
  /// Removes `object` if present; returns whether it was there.
  bool erase(const Ref<ARpObject>& object) {
    auto it = std::find(m_items.begin(), m_items.end(), object);
    if (it == m_items.end())
      return false;
    m_items.erase(it);
    return true;
  }
  bool contains(const Ref<ARpObject>& object) const { return Contains(m_items, object); }
  size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  const Ref<ARpObject>& operator[](size_t i) const { return m_items[i]; }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }
  const ObjectVector& items() const { return m_items; }

private:
  ObjectVector m_items;
};

/// Adds `object` to `set`; returns whether it was added (false when present).
inline bool UniqueAddObject(UniqueObjectVector& set, const Ref<ARpObject>& object) {
  return set.push_back(object);
}

#endif

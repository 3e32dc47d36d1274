#ifndef HOST_MODEL_REF_H
#define HOST_MODEL_REF_H

#include "host/model/VoidID.h"

#include <compare>
#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

class ARpObject;

/// Raises the failure of a handle conversion to a class the object does not
/// have: throws an ErrorMessage naming the object and the wanted class.
class UnsupportedInterfaceThrower {
public:
  [[noreturn]] static void Throw(const ARpObject& object, const std::type_info& wanted);
};

/// Counted handle to a repository object; may be null. Handles compare equal
/// when they name the same object and are totally ordered by the objects'
/// VoidIDs (null first), so ordered containers come out the same on every run.
/// Converting to a handle of a derived class is a checked cast: null stays
/// null, an object of another class throws through UnsupportedInterfaceThrower.
template <class T> class Ref {
public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* object) : m_ptr(object) { Acquire(); }
  Ref(const Ref& other) : m_ptr(other.m_ptr) { Acquire(); }
  Ref(Ref&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  template <class U> Ref(const Ref<U>& other) : m_ptr(Convert(other.Get())) { Acquire(); }
  ~Ref() { Release(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }

  T* Get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  bool IsNull() const { return m_ptr == nullptr; }

  template <class U> friend bool operator==(const Ref& a, const Ref<U>& b) {
    return static_cast<const void*>(a.Get()) == static_cast<const void*>(b.Get());
  }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.m_ptr == nullptr; }
  template <class U> friend std::strong_ordering operator<=>(const Ref& a, const Ref<U>& b) {
    return OrderKey(a.Get()) <=> OrderKey(b.Get());
  }

private:
  template <class U> static T* Convert(U* object) {
    if constexpr (std::is_base_of_v<T, U>) {
      return object;
    } else {
      if (!object)
        return nullptr;
      if (T* cast = dynamic_cast<T*>(object))
        return cast;
      UnsupportedInterfaceThrower::Throw(*object, typeid(T));
    }
  }
  template <class U> static VoidID OrderKey(U* object) {
    return object ? object->GetID() : VoidID();
  }
  void Acquire() {
    if (m_ptr)
      m_ptr->AddRef();
  }
  void Release() {
    if (m_ptr)
      m_ptr->ReleaseRef();
  }

  T* m_ptr = nullptr;
};

using VoidRef = Ref<ARpObject>;

#endif

#ifndef HOST_MODEL_VOIDID_H
#define HOST_MODEL_VOIDID_H

#include <compare>
#include <cstdint>
#include <functional>

/// Identifier of a repository object: its type code and a number. IDs are
/// ordered by type code, then number. The null ID is {0, 0}.
class VoidID {
public:
  constexpr VoidID() = default;
  constexpr VoidID(uint32_t typeCode, uint32_t number) : m_type(typeCode), m_number(number) {}

  constexpr uint32_t GetTypeID() const { return m_type; }
  constexpr uint32_t GetNumber() const { return m_number; }
  constexpr bool IsNull() const { return m_type == 0 && m_number == 0; }

  friend constexpr auto operator<=>(const VoidID&, const VoidID&) = default;

private:
  uint32_t m_type = 0;
  uint32_t m_number = 0;
};

template <> struct std::hash<VoidID> {
  size_t operator()(const VoidID& id) const noexcept {
    return (static_cast<size_t>(id.GetTypeID()) << 32) ^ id.GetNumber();
  }
};

#endif

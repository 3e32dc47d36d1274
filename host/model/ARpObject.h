#ifndef HOST_MODEL_ARPOBJECT_H
#define HOST_MODEL_ARPOBJECT_H

#include "host/model/Ref.h"
#include "host/model/VoidID.h"
#include "platform/CString.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

/// Describes a class of repository objects.
class AObjectType {
public:
  explicit constexpr AObjectType(uint32_t code) : m_code(code) {}
  uint32_t GetTypeCode() const { return m_code; }
  /// The display name of the class ("Physical Table", "Physical Tables").
  CString GetDisplayName(bool plural = false) const;
  /// The shared descriptor for `code`; the same pointer for every call.
  static const AObjectType* For(uint32_t code);

private:
  uint32_t m_code;
};

/// Base of every repository object. Objects belong to their repository and are
/// held through counted handles; the count is intrusive.
class ARpObject {
public:
  ARpObject(const ARpObject&) = delete;
  ARpObject& operator=(const ARpObject&) = delete;
  virtual ~ARpObject();

  void GetID(VoidID& out) const { out = m_id; }
  VoidID GetID() const { return m_id; }
  /// A copy of the object's name; empty for joins and definitions.
  CString GetName() const { return CString(GetNameView()); }
  /// The object's name without a copy; valid until the object is renamed or
  /// destroyed.
  std::u16string_view GetNameView() const { return {m_nameText, m_nameLength}; }
  const AObjectType* GetObjectType() const { return AObjectType::For(m_id.GetTypeID()); }
  /// The object that contains this one (a column's table, a table's schema, a
  /// source's logical table), or null for top-level objects.
  ARpObject* GetParent() const { return m_parent; }

  void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void ReleaseRef() const {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      Destroy(this);
  }

  /// The longest name an object can have, in UTF-16 code units.
  static constexpr size_t kMaxNameLength = (size_t(1) << 31) - 1;

protected:
  // `name` is not copied: it must stay unchanged for the object's life. The
  // repository places it in the object's own memory block, behind the object.
  ARpObject(VoidID id, std::u16string_view name, ARpObject* parent)
      : m_id(id), m_nameLength(static_cast<uint32_t>(name.size())), m_nameOwned(false),
        m_nameText(name.data()), m_parent(parent) {}

private:
  friend class ACRepository;

  // Replaces the name by a copy held in a heap block of the object's own.
  // Only the repository renames, since its name index must follow.
  void SetName(std::u16string_view name);
  // Ends the object's life and gives its memory back to its repository's
  // arena.
  static void Destroy(const ARpObject* object);

  mutable std::atomic<uint32_t> m_refs{0};
  VoidID m_id;
  // The name's length fills the room the ID leaves before the pointers. The
  // text is not terminated; it lies behind the object in the same block, or
  // in a heap block of its own (m_nameOwned) after a rename.
  uint32_t m_nameLength : 31;
  uint32_t m_nameOwned : 1;
  const char16_t* m_nameText;
  ARpObject* m_parent;
};

/// An ordered sequence of object handles.
using ObjectVector = std::vector<Ref<ARpObject>>;

#endif

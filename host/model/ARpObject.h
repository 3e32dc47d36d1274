#ifndef HOST_MODEL_ARPOBJECT_H
#define HOST_MODEL_ARPOBJECT_H

#include "host/model/Ref.h"
#include "host/model/VoidID.h"
#include "platform/CString.h"

#include <atomic>
#include <cstdint>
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
  virtual ~ARpObject() = default;

  void GetID(VoidID& out) const { out = m_id; }
  VoidID GetID() const { return m_id; }
  const CString& GetName() const { return m_name; }
  void SetName(CString name) { m_name = std::move(name); }
  const AObjectType* GetObjectType() const { return AObjectType::For(m_id.GetTypeID()); }
  /// The object that contains this one (a column's table, a table's schema, a
  /// source's logical table), or null for top-level objects.
  ARpObject* GetParent() const { return m_parent; }

  void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void ReleaseRef() const {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      Destroy(this);
  }

protected:
  ARpObject(VoidID id, CString name, ARpObject* parent)
      : m_id(id), m_name(std::move(name)), m_parent(parent) {}

private:
  // Ends the object's life and gives its memory back to its repository's
  // arena.
  static void Destroy(const ARpObject* object);

  mutable std::atomic<uint32_t> m_refs{0};
  VoidID m_id;
  CString m_name;
  ARpObject* m_parent;
};

/// An ordered sequence of object handles.
using ObjectVector = std::vector<Ref<ARpObject>>;

#endif

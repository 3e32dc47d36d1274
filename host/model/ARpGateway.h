#ifndef HOST_MODEL_ARPGATEWAY_H
#define HOST_MODEL_ARPGATEWAY_H

#include "host/model/ARpObject.h"

#include <span>
#include <string_view>
#include <vector>

class ACRepository;

/// A query condition: objects whose type code is `type`.
class InterfaceTypeCondition {
public:
  explicit InterfaceTypeCondition(uint32_t type) : m_type(type) {}
  uint32_t GetType() const { return m_type; }

private:
  uint32_t m_type;
};

/// Queries and fetches the objects of one repository by ID.
class ARpGateway {
public:
  explicit ARpGateway(const ACRepository& repository) : m_repository(&repository) {}

  /// Appends the IDs of every object satisfying `condition`, in ID order.
  void QueryIDs(const InterfaceTypeCondition& condition, std::vector<VoidID>& out) const;
  /// Appends one object per ID, in the order of `ids`; an unknown ID throws
  /// ErrorMessage.
  void GetObjects(std::span<const VoidID> ids, ObjectVector& out) const;
  /// The object with `id`, or null when there is none.
  Ref<ARpObject> GetObject(VoidID id) const;
  /// Raw lookup without counting, for hot loops; null when unknown.
  ARpObject* Find(VoidID id) const;

  const ACRepository& GetRepository() const { return *m_repository; }

private:
  const ACRepository* m_repository;
};

#endif

/*
 * Resolves an ID by position rather than by search: its number, less 1, is the index into the
 * repository's object table, and both fetch calls go through Find.
 */
#include "host/model/ARpGateway.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"

#include <string>

void ARpGateway::QueryIDs(const InterfaceTypeCondition& condition, std::vector<VoidID>& out) const {
  m_repository->AppendIDsOfType(condition.GetType(), out);
}

void ARpGateway::GetObjects(std::span<const VoidID> ids, ObjectVector& out) const {
  FaultInjection::Check("GetObjects");
  const size_t before = out.size();
  out.reserve(before + ids.size());
  for (VoidID id : ids) {
    ARpObject* object = Find(id);
    if (!object) {
      // Drops the handles appended so far, so that a failed call leaves `out` as it was.
      out.resize(before);
      std::string text = "No object of the repository has the ID " +
                         std::to_string(id.GetTypeID()) + ":" + std::to_string(id.GetNumber()) +
                         ".";
      throw ErrorMessage(CString::FromUtf8(text));
    }
    out.emplace_back(object);
  }
}

Ref<ARpObject> ARpGateway::GetObject(VoidID id) const {
  return Ref<ARpObject>(Find(id));
}

ARpObject* ARpGateway::Find(VoidID id) const {
  const auto& objects = m_repository->GetAllObjects();
  const uint32_t n = id.GetNumber();
  if (n == 0 || n > objects.size())
    return nullptr;
  // Number 5 reads slot 4. The whole ID is compared, so a right number with a wrong type code
  // gives null.
  ARpObject* object = objects[n - 1].Get();
  return object && object->GetID() == id ? object : nullptr;
}

/*
 * Resolves IDs to objects by direct indexing: an ID's number minus 1 is its slot in the
 * repository's object table. Single and bulk fetches share one lookup, which also compares the
 * whole ID, so a valid number with another type code finds nothing. Type queries are passed on to
 * the repository.
 */
#include "host/model/ARpGateway.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "host/model/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

void ARpGateway::QueryIDs(const InterfaceTypeCondition& condition, std::vector<VoidID>& out) const {
  m_repository->AppendIDsOfType(condition.GetType(), out);
}

namespace {

ErrorMessage NoObject(VoidID id) {
  std::string text = "No object of the repository has the ID " + std::to_string(id.GetTypeID()) +
                     ":" + std::to_string(id.GetNumber()) + ".";
  return ErrorMessage(CString::FromUtf8(text));
}

} // namespace

void ARpGateway::GetObjects(std::span<const VoidID> ids, ObjectVector& out) const {
  FaultInjection::Check("GetObjects");
  const size_t before = out.size();
  // Many IDs are resolved over every core, a run of them by each thread
  // (the objects are only read); the first ID that names nothing, in order,
  // is the one reported, as when they are resolved one by one.
  constexpr size_t kIdsPerRun = 1 << 15;
  // Rounds up: 32768 IDs make one run, 32769 make two, and an empty list makes none and takes the
  // serial path.
  const size_t runs = (ids.size() + kIdsPerRun - 1) / kIdsPerRun;
  if (runs <= 1) {
    out.reserve(before + ids.size());
    for (VoidID id : ids) {
      ARpObject* object = Find(id);
      if (!object) {
        // Drops the handles appended so far, so that a failed call leaves the caller's earlier
        // elements as they were.
        out.resize(before);
        throw NoObject(id);
      }
      out.emplace_back(object);
    }
    return;
  }
  // Sized before the threads start, so that each writes its own elements and nothing reallocates
  // under them.
  out.resize(before + ids.size());
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> missing(runs, kNone);
  Parallel::ForEach(runs, Parallel::Cores(), [&](size_t r) {
    const size_t end = std::min(ids.size(), (r + 1) * kIdsPerRun);
    for (size_t i = r * kIdsPerRun; i < end; ++i) {
      ARpObject* object = Find(ids[i]);
      if (!object) {
        missing[r] = i;
        return;
      }
      out[before + i] = Ref<ARpObject>(object);
    }
  });
  // Each run stops at its first unknown ID, so the first entry found in run order is the lowest
  // index overall.
  for (size_t i : missing)
    if (i != kNone) {
      out.resize(before);
      throw NoObject(ids[i]);
    }
}

Ref<ARpObject> ARpGateway::GetObject(VoidID id) const {
  return Ref<ARpObject>(Find(id));
}

ARpObject* ARpGateway::Find(VoidID id) const {
  const auto& objects = m_repository->GetAllObjects();
  const uint32_t n = id.GetNumber();
  // Number 0 must be refused here, since n - 1 would wrap around.
  if (n == 0 || n > objects.size())
    return nullptr;
  ARpObject* object = objects[n - 1].Get();
  return object && object->GetID() == id ? object : nullptr;
}

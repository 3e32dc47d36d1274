/*
 * Shares one stored text among the columns of equal data type, counts data type edits across the
 * process, and makes handles to a parent by casting the object's parent pointer.
 */
#include "host/model/Physical.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace {

struct CStringHash {
  size_t operator()(const CString& s) const noexcept {
    return std::hash<std::u16string_view>()(s.View());
  }
};

} // namespace

// A set's nodes never move, so the pointers stay valid for the life of the
// process. The distinct types are few.
const CString* AColumn::InternDataType(CString type) {
  static std::mutex mutex;
  static std::unordered_set<CString, CStringHash> pool;
  std::lock_guard lock(mutex);
  // insert hands back the element already there when the text is known, so equal texts give one
  // address.
  return &*pool.insert(std::move(type)).first;
}

Ref<ASchema> ATable::GetSchema() const {
  // The cast is unchecked; the constructor takes only an ASchema as parent.
  return Ref<ASchema>(static_cast<ASchema*>(GetParent()));
}

AColumn::AColumn(VoidID id, std::u16string_view name, ATable* parent, CString dataType)
    : ARpObject(id, name, parent), m_dataType(InternDataType(std::move(dataType))) {}

Ref<ATable> AColumn::GetTable() const {
  return Ref<ATable>(static_cast<ATable*>(GetParent()));
}

namespace {
std::atomic<uint64_t> g_dataTypeEdits{0};
} // namespace

void AColumn::SetDataType(CString type) {
  m_dataType = InternDataType(std::move(type));
  g_dataTypeEdits.fetch_add(1, std::memory_order_relaxed);
}

uint64_t AColumn::DataTypeEdits() {
  return g_dataTypeEdits.load(std::memory_order_relaxed);
}

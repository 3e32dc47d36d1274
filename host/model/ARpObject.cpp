/*
 * Supplies the type descriptors with their display names, and manages the life of an object and of
 * its name's text. An object's type code leads through AObjectType::For to a shared descriptor,
 * which takes its display name from NamesOf. The text of a name either lies in memory the object
 * does not own separately or in a heap block of its own; m_nameOwned tells SetName and the
 * destructor which of the two they have.
 */
#include "host/model/ARpObject.h"

#include "host/model/ObjectArena.h"
#include "host/model/TypeCodes.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

struct TypeNames {
  const char16_t* singular;
  const char16_t* plural;
};

TypeNames NamesOf(uint32_t code) {
  switch (code) {
  case TypeCode::Database:
    return {u"Database", u"Databases"};
  case TypeCode::Schema:
    return {u"Physical Schema", u"Physical Schemas"};
  case TypeCode::PhysicalJoin:
    return {u"Physical Join", u"Physical Joins"};
  case TypeCode::Table:
    return {u"Physical Table", u"Physical Tables"};
  case TypeCode::AliasTable:
    return {u"Alias Table", u"Alias Tables"};
  case TypeCode::ViewTable:
    return {u"View Table", u"View Tables"};
  case TypeCode::SelectTable:
    return {u"Select Table", u"Select Tables"};
  case TypeCode::Column:
    return {u"Physical Column", u"Physical Columns"};
  case TypeCode::AliasColumn:
    return {u"Alias Column", u"Alias Columns"};
  case TypeCode::DerivedColumn:
    return {u"Derived Column", u"Derived Columns"};
  case TypeCode::BusinessModel:
    return {u"Business Model", u"Business Models"};
  case TypeCode::LogicalTable:
    return {u"Logical Table", u"Logical Tables"};
  case TypeCode::Attribute:
    return {u"Logical Column", u"Logical Columns"};
  case TypeCode::LogicalTableSource:
    return {u"Logical Table Source", u"Logical Table Sources"};
  case TypeCode::AttributeDefn:
    return {u"Logical Column Definition", u"Logical Column Definitions"};
  default:
    // Null names make GetDisplayName build a text from the number instead.
    return {nullptr, nullptr};
  }
}

} // namespace

CString AObjectType::GetDisplayName(bool plural) const {
  TypeNames names = NamesOf(m_code);
  if (names.singular)
    return CString(plural ? names.plural : names.singular);
  std::string text = (plural ? "Objects of type " : "Object of type ") + std::to_string(m_code);
  return CString::FromUtf8(text);
}

const AObjectType* AObjectType::For(uint32_t code) {
  // The known codes have static descriptors; any other code gets one made on
  // first use and kept for the life of the process.
  static constexpr uint32_t kKnown[] = {TypeCode::Database,      TypeCode::Schema,
                                        TypeCode::PhysicalJoin,  TypeCode::Table,
                                        TypeCode::AliasTable,    TypeCode::ViewTable,
                                        TypeCode::SelectTable,   TypeCode::Column,
                                        TypeCode::AliasColumn,   TypeCode::DerivedColumn,
                                        TypeCode::BusinessModel, TypeCode::LogicalTable,
                                        TypeCode::Attribute,     TypeCode::LogicalTableSource,
                                        TypeCode::AttributeDefn};
  // These entries never change, so they are searched without taking the mutex. A code added to
  // kKnown needs its entry here too, or the assertion below stops the build.
  static const AObjectType kTypes[] = {
      AObjectType(kKnown[0]),  AObjectType(kKnown[1]),  AObjectType(kKnown[2]),
      AObjectType(kKnown[3]),  AObjectType(kKnown[4]),  AObjectType(kKnown[5]),
      AObjectType(kKnown[6]),  AObjectType(kKnown[7]),  AObjectType(kKnown[8]),
      AObjectType(kKnown[9]),  AObjectType(kKnown[10]), AObjectType(kKnown[11]),
      AObjectType(kKnown[12]), AObjectType(kKnown[13]), AObjectType(kKnown[14])};
  static_assert(std::size(kKnown) == std::size(kTypes));
  for (const AObjectType& type : kTypes) {
    if (type.m_code == code)
      return &type;
  }
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<AObjectType>> others;
  std::lock_guard lock(mutex);
  // A code seen for the first time gets a null slot, filled under the same lock, so two threads
  // asking for it at once receive the same pointer. Entries are never erased, which keeps the
  // pointers handed out valid.
  auto& slot = others[code];
  if (!slot)
    slot = std::make_unique<AObjectType>(code);
  return slot.get();
}

ARpObject::~ARpObject() {
  if (m_nameOwned)
    delete[] m_nameText;
}

void ARpObject::SetName(std::u16string_view name) {
  // m_nameLength has 31 bits, so a longer name would lose its top bit there. The check comes
  // before anything changes.
  if (name.size() > kMaxNameLength)
    throw std::length_error("An object name is longer than 2147483647 characters.");
  char16_t* text = nullptr;
  if (!name.empty()) {
    // If this allocation throws, the object still has its old name. An empty name skips it and
    // leaves `text` null, so m_nameOwned ends up false.
    text = new char16_t[name.size()];
    std::copy(name.begin(), name.end(), text);
  }
  // The copy is made before the old text goes, so `name` may be a view of it.
  if (m_nameOwned)
    delete[] m_nameText;
  m_nameText = text;
  m_nameLength = static_cast<uint32_t>(name.size());
  m_nameOwned = text != nullptr;
}

void ARpObject::Destroy(const ARpObject* object) {
  // The object was constructed in an arena block, so `delete` would not do: the virtual destructor
  // runs first, for the derived members and an owned name, and only then does the block go back.
  object->~ARpObject();
  ObjectArena::Free(object);
}

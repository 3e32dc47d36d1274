/*
 * Builds the message for a failed handle cast and throws it: the object's quoted path, its display
 * name and type code, then the class that was wanted. The object's side comes from its
 * AObjectType, but the wanted side is only a C++ type_info, so ClassName has to map that back to a
 * display name.
 */
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/ObjectPath.h"
#include "host/model/Ref.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>

namespace {

CString ClassName(const std::type_info& type) {
  struct Known {
    const std::type_info& type;
    uint32_t code;
  };
  static const Known kKnown[] = {
      {typeid(ADatabase), TypeCode::Database},
      {typeid(ASchema), TypeCode::Schema},
      {typeid(ATable), TypeCode::Table},
      {typeid(AColumn), TypeCode::Column},
      {typeid(APhysicalJoin), TypeCode::PhysicalJoin},
      {typeid(ABusinessModel), TypeCode::BusinessModel},
      {typeid(ALogicalTable), TypeCode::LogicalTable},
      {typeid(AAttribute), TypeCode::Attribute},
      {typeid(AAttributeDefn), TypeCode::AttributeDefn},
      {typeid(ALogicalTableSource), TypeCode::LogicalTableSource},
  };
  for (const Known& k : kKnown) {
    // Compares with == rather than by address, as one class may have several type_info objects in
    // a process.
    if (k.type == type)
      return AObjectType::For(k.code)->GetDisplayName();
  }
  int status = 0;
  // The demangled name is malloc'ed, hence std::free as deleter; on failure the mangled name
  // serves instead.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return CString::FromUtf8(status == 0 && name ? name.get() : type.name());
}

} // namespace

void UnsupportedInterfaceThrower::Throw(const ARpObject& object, const std::type_info& wanted) {
  const AObjectType* type = object.GetObjectType();
  std::string code = std::to_string(type->GetTypeCode());
  CString text = u"The object ";
  text += QuotedPathOf(object);
  text += u" (";
  text += type->GetDisplayName();
  text += u", type ";
  text += CString::FromUtf8(code);
  text += u") is not a ";
  text += ClassName(wanted);
  text += u".";
  throw ErrorMessage(std::move(text));
}

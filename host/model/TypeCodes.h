#ifndef HOST_MODEL_TYPECODES_H
#define HOST_MODEL_TYPECODES_H

#include <cstdint>

/// The numeric type codes of repository objects, shared by VoidID::GetTypeID
/// and AObjectType::GetTypeCode.
namespace TypeCode {
// Physical layer.
inline constexpr uint32_t Database = 3100;
inline constexpr uint32_t Schema = 3101;
inline constexpr uint32_t PhysicalJoin = 3102;
inline constexpr uint32_t Table = 3001;         ///< "table": a stored table
inline constexpr uint32_t AliasTable = 3039;    ///< "alias": another name for a table
inline constexpr uint32_t ViewTable = 3052;     ///< "view": a view defined in the database
inline constexpr uint32_t SelectTable = 3054;   ///< "select": a table defined by a query
inline constexpr uint32_t Column = 3003;        ///< "column": a stored column
inline constexpr uint32_t AliasColumn = 3043;   ///< "alias": a column of an alias table
inline constexpr uint32_t DerivedColumn = 3060; ///< "derived": a column computed by the database
// Business model.
inline constexpr uint32_t BusinessModel = 2030;
inline constexpr uint32_t LogicalTable = 2031;
inline constexpr uint32_t Attribute = 2032; ///< a logical column
inline constexpr uint32_t LogicalTableSource = 2037;
inline constexpr uint32_t AttributeDefn = 3900; ///< a logical column's definition

constexpr bool IsTable(uint32_t c) {
  return c == Table || c == AliasTable || c == ViewTable || c == SelectTable;
}
constexpr bool IsColumn(uint32_t c) {
  return c == Column || c == AliasColumn || c == DerivedColumn;
}
} // namespace TypeCode

#endif

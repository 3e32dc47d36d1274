#ifndef HOST_STORE_REPOSITORYFORMAT_H
#define HOST_STORE_REPOSITORYFORMAT_H

#include "host/model/TypeCodes.h"

#include <cstdint>
#include <string_view>

/// Names and numbers of the repository file format shared by its reader and
/// writer.
namespace RepositoryFormat {
inline constexpr std::string_view kFormatName = "rpadmin-repository";
inline constexpr int64_t kVersion = 1;

/// The levels of indentation (two spaces each) of the lines the items of the
/// document's large arrays open on: physical tables, joins, logical tables.
inline constexpr int kTableDepth = 6;
inline constexpr int kJoinDepth = 2;
inline constexpr int kLogicalTableDepth = 4;

/// The table type code of a "kind" name; 0 for an unknown name.
constexpr uint32_t TableCode(std::string_view kind) {
  if (kind == "table")
    return TypeCode::Table;
  if (kind == "alias")
    return TypeCode::AliasTable;
  if (kind == "view")
    return TypeCode::ViewTable;
  if (kind == "select")
    return TypeCode::SelectTable;
  return 0;
}
/// The column type code of a "kind" name; 0 for an unknown name.
constexpr uint32_t ColumnCode(std::string_view kind) {
  if (kind == "column")
    return TypeCode::Column;
  if (kind == "alias")
    return TypeCode::AliasColumn;
  if (kind == "derived")
    return TypeCode::DerivedColumn;
  return 0;
}
/// The "kind" name of a table or column type code; empty for another code.
constexpr std::string_view KindName(uint32_t code) {
  switch (code) {
  case TypeCode::Table:
    return "table";
  case TypeCode::AliasTable:
    return "alias";
  case TypeCode::ViewTable:
    return "view";
  case TypeCode::SelectTable:
    return "select";
  case TypeCode::Column:
    return "column";
  case TypeCode::AliasColumn:
    return "alias";
  case TypeCode::DerivedColumn:
    return "derived";
  default:
    return {};
  }
}
} // namespace RepositoryFormat

#endif

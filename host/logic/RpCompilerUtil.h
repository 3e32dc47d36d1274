#ifndef HOST_LOGIC_RPCOMPILERUTIL_H
#define HOST_LOGIC_RPCOMPILERUTIL_H

#include "host/expr/DataTypeInfo.h"
#include "host/model/ARpGateway.h"
#include "host/model/ErrorMessage.h"
#include "host/model/Expr.h"

#include <optional>
#include <string>

class RpCompilerUtil {
public:
  /// Derives a logical column's data type from the mapping expressions of
  /// every source of its logical table: a column reference gives the column's
  /// type, a cast its target, literals, operators and known functions theirs.
  /// Sources that disagree, or an expression that cannot be typed, add a
  /// message to `errors` and leave `out` empty. A column no source maps gives
  /// an empty `out` and no message. Returns whether a type was derived.
  static bool GetDataTypeExpr(const ARpGateway& gateway, const Ref<ARpObject>& attribute, Expr& out,
                              ErrorMessage& errors, ErrorMessage& warnings);
  /// The data type of one expression over physical columns, typed as
  /// GetDataTypeExpr types a mapping; nothing, with why in words in
  /// `reason` ("operator '+' needs a number, not VARCHAR(10)"), when it has
  /// none.
  static std::optional<DataTypeInfo> DeriveExprType(const ARpGateway& gateway, const Expr& expr,
                                                    std::string& reason);
};

#endif

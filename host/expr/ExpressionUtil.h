#ifndef HOST_EXPR_EXPRESSIONUTIL_H
#define HOST_EXPR_EXPRESSIONUTIL_H

#include "host/model/ARpGateway.h"
#include "host/model/Expr.h"

#include <map>

class ExpressionUtil {
public:
  /// Writes into `out` the expression `in` with every reference to a key of
  /// `map` replaced by a reference to its value; other tokens are copied.
  static void CreateSimilarExpression(const ARpGateway& gateway, const Expr& in, Expr& out,
                                      const std::map<Ref<ARpObject>, Ref<ARpObject>>& map);
};

#endif

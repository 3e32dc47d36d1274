#ifndef HOST_MODEL_FAULTINJECTION_H
#define HOST_MODEL_FAULTINJECTION_H

#include <functional>
#include <string_view>

/// Lets tests make a host operation fail on demand. Host operations call
/// Check with their own name ("GetSourceDefinition", "SetSourceDefinition",
/// "GetJoinGraph", "GenerateJoinGraph", "CreateObject", "GetObjects",
/// "GetDataTypeExpr", "SetDataTypeExpr", "CreateSimilarExpression",
/// "SetAttribute"); when armed for that operation, the nth call runs the
/// thrower, which throws whatever the test wants.
class FaultInjection {
public:
  using Thrower = std::function<void()>;
  /// Arms `operation` so that its `nth` call from now on (1 = the next) throws.
  static void Arm(std::string_view operation, int nth, Thrower thrower);
  static void Reset();
  /// Called by host operations; does nothing unless armed.
  static void Check(std::string_view operation);
};

#endif

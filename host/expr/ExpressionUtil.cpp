#include "host/expr/ExpressionUtil.h"

#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"

#include <algorithm>
#include <utility>

void ExpressionUtil::CreateSimilarExpression(const ARpGateway& /*gateway*/, const Expr& in,
                                             Expr& out,
                                             const std::map<Ref<ARpObject>, Ref<ARpObject>>& map) {
  FaultInjection::Check("CreateSimilarExpression");
  // The map is ordered by Ref, which orders by VoidID, so its entries come
  // out sorted by the keys' IDs and can be searched by ID. A null key names
  // no object and is passed over.
  using Entry = std::pair<const Ref<ARpObject>, Ref<ARpObject>>;
  std::vector<std::pair<VoidID, const Entry*>> byId;
  byId.reserve(map.size());
  for (const Entry& entry : map) {
    if (entry.first)
      byId.emplace_back(entry.first->GetID(), &entry);
  }

  Expr result = in;
  std::span<const Token> tokens = in.GetTokens();
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].GetKind() != TokenKind::Object)
      continue;
    VoidID id = tokens[i].GetObjectID();
    auto it = std::lower_bound(byId.begin(), byId.end(), id,
                               [](const auto& entry, VoidID x) { return entry.first < x; });
    if (it == byId.end() || it->first != id)
      continue;
    const Ref<ARpObject>& replacement = it->second->second;
    if (!replacement)
      throw ErrorMessage(CString(u"An expression cannot be rewritten: the replacement of ") +
                         it->second->first->GetName() + u" is missing.");
    result.SetObjectID(i, replacement->GetID());
  }
  out = std::move(result);
}

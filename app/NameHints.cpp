#include "app/NameHints.h"

#include "app/NamePattern.h"
#include "app/Suggest.h"
#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

std::vector<const ARpObject*> ChildObjects(const ACRepository& repository, const ARpObject* parent,
                                           NameScope scope) {
  std::vector<const ARpObject*> children;
  auto add = [&](const auto& list) {
    for (const auto& child : list)
      children.push_back(child.Get());
  };
  if (!parent) {
    ObjectVector top;
    if (scope != NameScope::BusinessOnly)
      repository.GetTopLevelObjects(ACRepository::PhysicalLayer, top, false);
    if (scope != NameScope::PhysicalOnly)
      repository.GetTopLevelObjects(ACRepository::BusinessLayer, top, false);
    add(top);
  } else if (const auto* database = dynamic_cast<const ADatabase*>(parent)) {
    add(database->GetSchemas());
  } else if (const auto* schema = dynamic_cast<const ASchema*>(parent)) {
    add(schema->GetTables());
  } else if (const auto* table = dynamic_cast<const ATable*>(parent)) {
    add(table->GetColumns());
  } else if (const auto* model = dynamic_cast<const ABusinessModel*>(parent)) {
    add(model->GetLogicalTables());
  } else if (const auto* logical = dynamic_cast<const ALogicalTable*>(parent)) {
    add(logical->GetAttributes());
    add(logical->GetSources());
  }
  return children;
}

namespace {

// The child of `parent` named `name` among the objects of `scope`, or null.
const ARpObject* FindChild(const ACRepository& repository, const ARpObject* parent,
                           const CString& name, NameScope scope) {
  const ARpObject* child = repository.FindChild(parent, name);
  if (child && !parent && scope != NameScope::AnyObject &&
      (dynamic_cast<const ADatabase*>(child) != nullptr) != (scope == NameScope::PhysicalOnly))
    return nullptr;
  return child;
}

} // namespace

namespace {

bool FoldedEqual(const CString& a, const CString& b) {
  UErrorCode status = U_ZERO_ERROR;
  return u_strCaseCompare(a.GetString(), a.GetLength(), b.GetString(), b.GetLength(),
                          U_FOLD_CASE_DEFAULT, &status) == 0 &&
         U_SUCCESS(status);
}

// The objects under `parent` named parts[from], parts[from + 1], ... up to
// case, in repository order.
void FoldedMatches(const ACRepository& repository, const ARpObject* parent,
                   const std::vector<CString>& parts, size_t from, NameScope scope,
                   std::vector<const ARpObject*>& out) {
  for (const ARpObject* child : ChildObjects(repository, parent, scope)) {
    if (!FoldedEqual(child->GetName(), parts[from]))
      continue;
    if (from + 1 == parts.size())
      out.push_back(child);
    else
      FoldedMatches(repository, child, parts, from + 1, scope, out);
  }
}

// Whether the last parts of the name of `object` are `parts`, up to case.
bool EndsWith(const ARpObject* object, const std::vector<CString>& parts) {
  for (size_t i = parts.size(); i-- > 0; object = object->GetParent())
    if (!object || !FoldedEqual(object->GetName(), parts[i]))
      return false;
  return true;
}

// The objects of `scope` whose names end with `parts` (a bare or partial
// name: ORDERS, ORDERS.AMOUNT), up to case, wherever they are; at most
// `limit`.
void SuffixMatches(const ACRepository& repository, const ARpObject* parent,
                   const std::vector<CString>& parts, NameScope scope, size_t limit,
                   std::vector<const ARpObject*>& out) {
  for (const ARpObject* child : ChildObjects(repository, parent, scope)) {
    if (out.size() == limit)
      return;
    if (child->GetParent() && EndsWith(child, parts))
      out.push_back(child);
    SuffixMatches(repository, child, parts, scope, limit, out);
  }
}

std::string Qualified(const ARpObject& object) {
  std::string name;
  AppendQualifiedName(object, name);
  return name;
}

// At most this many suggestions of names found wherever they are.
constexpr size_t kMostFound = 5;

} // namespace

std::string NearestNamesHint(const ACRepository& repository, const std::vector<CString>& parts,
                             NameScope scope, bool wholeName) {
  const ARpObject* parent = nullptr;
  size_t known = 0;
  for (; known < parts.size(); ++known) {
    const ARpObject* child = FindChild(repository, parent, parts[known], scope);
    if (!child)
      break;
    parent = child;
  }
  if (known == parts.size() || parts.empty())
    return {};
  // The name wrong in case only, in any of its parts: that object.
  std::vector<const ARpObject*> found;
  FoldedMatches(repository, nullptr, parts, 0, scope, found);
  std::vector<std::string> near;
  for (const ARpObject* object : found)
    if (near.size() < kMostFound)
      near.push_back(Qualified(*object));
  if (!near.empty())
    return DidYouMean(near);

  // A bare or partial name: the objects whose names end with it.
  found.clear();
  SuffixMatches(repository, nullptr, parts, scope, kMostFound, found);
  for (const ARpObject* object : found)
    near.push_back(Qualified(*object));

  // The nearest names at the first part that names nothing, going on with
  // the rest of the given name (up to case) when it is under them.
  std::vector<std::string> names;
  for (const ARpObject* sibling : ChildObjects(repository, parent, scope))
    names.push_back(sibling->GetName().ToUtf8());
  for (const std::string& name : SuggestNames(parts[known].ToUtf8(), names)) {
    const ARpObject* sibling = FindChild(repository, parent, CString::FromUtf8(name), scope);
    if (!sibling)
      continue;
    std::vector<const ARpObject*> whole;
    if (wholeName && known + 1 < parts.size())
      FoldedMatches(repository, sibling, parts, known + 1, scope, whole);
    const std::string text = Qualified(whole.empty() ? *sibling : *whole.front());
    if (std::find(near.begin(), near.end(), text) == near.end())
      near.push_back(text);
  }
  return DidYouMean(near);
}

std::vector<std::string> NearestSources(const NamePattern& pattern, const ObjectVector& sources) {
  std::vector<std::pair<size_t, const ARpObject*>> scored;
  size_t best = 0;
  for (const Ref<ARpObject>& source : sources) {
    std::vector<const ARpObject*> chain;
    for (const ARpObject* o = source.Get(); o; o = o->GetParent())
      chain.insert(chain.begin(), o);
    if (chain.size() != pattern.GetPartCount())
      continue;
    size_t matched = 0;
    for (size_t i = 0; i < chain.size(); ++i)
      matched += pattern.MatchesPart(i, chain[i]->GetName().View());
    best = std::max(best, matched);
    scored.emplace_back(matched, source.Get());
  }
  std::vector<std::string> names;
  for (const auto& [matched, source] : scored)
    if (best > 0 && matched == best && names.size() < 3)
      names.push_back(Qualified(*source));
  return names;
}

/*
 * Turns a qualified name that failed to resolve into a spelling suggestion, by walking the
 * repository one part at a time until a part finds nothing. The objects at that level supply the
 * candidate spellings, and each near one is looked up again so that the hint can print its
 * qualified name. The scope is applied both when listing and when looking up; otherwise a
 * physical-only hint could offer a top-level business object.
 */
#include "app/NameHints.h"

#include "app/Suggest.h"
#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"

std::vector<const ARpObject*> ChildObjects(const ACRepository& repository, const ARpObject* parent,
                                           NameScope scope) {
  // The pointers own nothing, so the list is usable only while the repository keeps its objects.
  std::vector<const ARpObject*> children;
  auto add = [&](const auto& list) {
    for (const auto& child : list)
      children.push_back(child.Get());
  };
  if (!parent) {
    ObjectVector top;
    repository.GetTopLevelObjects(ACRepository::PhysicalLayer, top, false);
    if (scope == NameScope::AnyObject)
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
  // A parent that matches none of the casts has added nothing, so the list is empty.
  return children;
}

namespace {

// The child of `parent` named `name` among the objects of `scope`, or null.
const ARpObject* FindChild(const ACRepository& repository, const ARpObject* parent,
                           const CString& name, NameScope scope) {
  const ARpObject* child = repository.FindChild(parent, name);
  // Only a lookup without a parent can cross into the other layer; below a database the walk stays
  // among its own descendants.
  if (child && scope == NameScope::PhysicalOnly && !parent &&
      !dynamic_cast<const ADatabase*>(child))
    return nullptr;
  return child;
}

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
  // Besides having nothing to correct, this keeps parts[known] below in range, also when `parts`
  // is empty.
  if (known == parts.size())
    return {};
  const std::vector<const ARpObject*> siblings = ChildObjects(repository, parent, scope);
  std::vector<std::string> names;
  for (const ARpObject* sibling : siblings)
    names.push_back(sibling->GetName().ToUtf8());
  std::vector<std::string> near = SuggestNames(parts[known].ToUtf8(), names);
  for (std::string& name : near) {
    const ARpObject* sibling = FindChild(repository, parent, CString::FromUtf8(name), scope);
    if (!sibling)
      continue;
    // The rest of the given name under the suggestion, when it is there.
    const ARpObject* whole = wholeName ? sibling : nullptr;
    // For Sales.dbo.ORDRS.ID, `known` is 2: if ORDERS is near and holds ID, the hint is the name
    // of that ID, otherwise that of ORDERS.
    for (size_t i = known + 1; whole && i < parts.size(); ++i)
      whole = repository.FindChild(whole, parts[i]);
    name.clear();
    AppendQualifiedName(whole ? *whole : *sibling, name);
  }
  return DidYouMean(near);
}

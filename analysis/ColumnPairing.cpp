// The old columns in use, the new table's columns and the proposed pairs of
// the column replacement map.

#include "host/logic/BaseStringUtil.h"
#include "host/logic/ObjectPropertyUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/UniqueObjectVector.h"
#include "platform/CWaitCursor.h"
#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

// Needs a table object. The list is a copy, so the caller can erase entries from it without
// touching the table's own columns.
ObjectVector ColumnsOf(const Ref<ARpObject>& object) {
  const Ref<ATable> table = object;
  return ObjectVector(table->GetColumns().begin(), table->GetColumns().end());
}

} // namespace

// Fills both column lists and then settles the map by the first of three rules that applies: the
// only possible pair, pairs kept from before, equal names.
void CReplaceWizard::PrepareForColumnsPage() {
  if (m_mode != TableMode)
    return;
  CWaitCursor wait;

  // Columns still to be found. An entry leaves at its first reference, which keeps
  // m_columnsToReplace free of duplicates and lets the scan stop early.
  ObjectVector remaining = ColumnsOf(m_replaceObject);
  m_columnsToReplace.clear();
  m_columnsToReplaceWith.clear();
  m_columnsToReplaceWith = ColumnsOf(m_replaceWithObject);

  // Each old column is listed at its first reference: source by source,
  // mapping by mapping, then the filter. The scan ends once all are found.
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    throw ErrorMessage(u"The columns cannot be paired: no repository is open.");
  const ARpGateway& gateway = *repository->GetGateway();
  auto take = [&](const Expr& expr) {
    ObjectVector referenced;
    expr.GetObjectsInExpr(gateway, referenced, false);
    for (const Ref<ARpObject>& object : referenced) {
      auto it = std::find(remaining.begin(), remaining.end(), object);
      // Either the object is no column of the old table or an earlier expression has already
      // listed it.
      if (it == remaining.end())
        continue;
      // The column must be copied before the erase, which invalidates the iterator.
      m_columnsToReplace.push_back(*it);
      remaining.erase(it);
    }
  };
  for (const Ref<ARpObject>& source : m_sourcesToBeUsed) {
    if (remaining.empty())
      break;
    SourceDefinition definition;
    Ref<ALogicalTableSource>(source)->GetSourceDefinition(definition);
    for (const ColumnMapping& mapping : definition.GetColumnMappings())
      take(mapping.second);
    take(definition.GetFilter());
  }

  // The map is rebuilt from empty, so a pair whose column has dropped out cannot linger.
  const ColumnReplacementMap saved = m_columnReplacementMap;
  m_columnReplacementMap.clear();

  // One column on each side leaves no choice, so they are paired whatever their names.
  if (m_columnsToReplace.size() == 1 && m_columnsToReplaceWith.size() == 1) {
    m_columnReplacementMap.emplace(m_columnsToReplace.front(), m_columnsToReplaceWith.front());
    return;
  }
  // Pairs of an earlier visit survive while both columns still take part.
  if (!saved.empty()) {
    for (const Ref<ARpObject>& oldColumn : m_columnsToReplace) {
      auto it = saved.find(oldColumn);
      if (it != saved.end() && Contains(m_columnsToReplaceWith, it->second))
        m_columnReplacementMap.emplace(oldColumn, it->second);
    }
  }
  // One surviving pair is enough to skip the matching by name. With A and B in use and only A's
  // pair kept, B stays unpaired even if the new table has a B.
  if (!m_columnReplacementMap.empty())
    return;
  for (const Ref<ARpObject>& oldColumn : m_columnsToReplace) {
    // The first match in the new table's column order wins; a column without a match gets no
    // entry.
    auto match = std::find_if(m_columnsToReplaceWith.begin(), m_columnsToReplaceWith.end(),
                              [&](const Ref<ARpObject>& newColumn) {
                                return BaseStringUtil::IsCaseInsensitiveMatch(newColumn->GetName(),
                                                                              oldColumn->GetName());
                              });
    if (match != m_columnsToReplaceWith.end())
      m_columnReplacementMap.emplace(oldColumn, *match);
  }
}

// The map for a single replacement: one entry, the old object to the new.
void CReplaceWizard::PrepareColumnReplacementMap() {
  m_columnReplacementMap.clear();
  m_columnReplacementMap.emplace(m_replaceObject, m_replaceWithObject);
}

CString CReplaceWizard::MapStringFunction(const Ref<ARpObject>& oldColumn) {
  // An object without a pair gives an empty string, so callers can tell it from a mapped one.
  auto it = m_columnReplacementMap.find(oldColumn);
  if (it == m_columnReplacementMap.end())
    return CString();
  return ObjectPropertyUtil::GetUnqualifiedName(it->second);
}

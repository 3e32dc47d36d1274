// Which objects the object page offers and accepts, for the current mode.

#include "wizard/CReplaceWizard.h"

#include <algorithm>

namespace {

bool IsAcceptedKind(ReplaceWizardDataMode mode, uint32_t typeCode) {
  if (mode == TableMode)
    return TypeCode::IsTable(typeCode);
  return TypeCode::IsColumn(typeCode);
}

} // namespace

bool CReplaceWizard::CanBeUsed(const Ref<ARpObject>& object) const {
  return IsAcceptedKind(m_mode, object->GetObjectType()->GetTypeCode());
}

bool CReplaceWizard::CanBeShownInReplaceTree(const Ref<ARpObject>& object) const {
  // Containers and objects of other kinds stay visible; a replaceable object
  // is shown only when some source uses it.
  if (!CanBeUsed(object))
    return true;
  const ObjectVector& used = m_mode == TableMode ? m_usedTables : m_usedColumns;
  return std::find(used.begin(), used.end(), object) != used.end();
}

bool CReplaceWizard::CanReplace() const {
  if (!CanBeUsed(m_replaceObject))
    return false;
  return CanBeUsed(m_replaceWithObject);
}

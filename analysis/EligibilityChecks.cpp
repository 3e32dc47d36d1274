// Which objects the object page offers and accepts, for the current mode.

#include "host/model/TypeCodes.h"
#include "wizard/CReplaceWizard.h"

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
  // is shown only when some source uses it. The trees ask for every object
  // they fill, so the answer comes from the index of the used list rather
  // than a search through it.
  if (!CanBeUsed(object))
    return true;
  const std::vector<bool>& used = m_mode == TableMode ? m_usedTableMarks : m_usedColumnMarks;
  const VoidID id = object->GetID();
  return id.GetNumber() < used.size() && used[id.GetNumber()] && m_usedGateway &&
         m_usedGateway->Find(id) == object.Get();
}

bool CReplaceWizard::CanReplace() const {
  if (!CanBeUsed(m_replaceObject))
    return false;
  return CanBeUsed(m_replaceWithObject);
}

/*
 * Keeps a logical column and its definition pointing at each other, and marks the logical table
 * concerned as edited when a binding, data type or source definition is set. The setters notify
 * the change listener before they alter anything, so it still sees the old state. The two links
 * are raw pointers and must change together.
 */
#include "host/model/Business.h"

#include "host/model/ChangeListener.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"

Ref<ALogicalTable> AAttribute::GetLogicalTable() const {
  return Ref<ALogicalTable>(static_cast<ALogicalTable*>(GetParent()));
}

Ref<AAttributeDefn> AAttributeDefn::GetAttributeDefn(const Ref<AAttribute>& attribute) {
  if (!attribute)
    return nullptr;
  return Ref<AAttributeDefn>(attribute->m_defn);
}

namespace {
// Marks the logical table of a logical column or source as edited.
void MarkTableOf(const ARpObject* object) {
  // An unbound definition passes null here and marks nothing. The cast holds only for columns and
  // sources, whose parent is a logical table.
  if (object && object->GetParent())
    static_cast<const ALogicalTable*>(object->GetParent())->MarkEdited();
}
} // namespace

void AAttributeDefn::Unbind() {
  if (m_attribute && m_attribute->m_defn == this)
    m_attribute->m_defn = nullptr;
  m_attribute = nullptr;
}

void AAttributeDefn::SetAttribute(const Ref<AAttribute>& attribute) {
  FaultInjection::Check("SetAttribute");
  // Binding to the column already bound, or unbinding twice, is no edit: no notice, no mark.
  if (attribute.Get() == m_attribute)
    return;
  ChangeListener::Notify(*this, ChangeListener::Change::Binding);
  // Marks the old column's table before Unbind clears m_attribute. Moving definition D from column
  // A to B, which had E, marks both tables and leaves A and E unbound.
  MarkTableOf(m_attribute);
  MarkTableOf(attribute.Get());
  Unbind();
  if (!attribute)
    return;
  // The column's previous definition lets go of it: an edit of that one too.
  if (AAttributeDefn* previous = attribute->m_defn) {
    ChangeListener::Notify(*previous, ChangeListener::Change::Binding);
    previous->Unbind();
  }
  attribute->m_defn = this;
  m_attribute = attribute.Get();
}

Ref<AAttribute> AAttributeDefn::GetAttribute() const {
  return Ref<AAttribute>(m_attribute);
}

void AAttributeDefn::SetDataTypeExpr(const Expr& type) {
  FaultInjection::Check("SetDataTypeExpr");
  ChangeListener::Notify(*this, ChangeListener::Change::DataType);
  MarkTableOf(m_attribute);
  m_dataType = type;
}

void ALogicalTableSource::GetSourceDefinition(SourceDefinition& out) const {
  FaultInjection::Check("GetSourceDefinition");
  out = m_definition;
}

void ALogicalTableSource::SetSourceDefinition(const SourceDefinition& definition) {
  FaultInjection::Check("SetSourceDefinition");
  ChangeListener::Notify(*this, ChangeListener::Change::SourceDefinition);
  MarkTableOf(this);
  m_definition = definition;
}

void ALogicalTableSource::SetSourceDefinition(SourceDefinition&& definition) {
  FaultInjection::Check("SetSourceDefinition");
  ChangeListener::Notify(*this, ChangeListener::Change::SourceDefinition);
  MarkTableOf(this);
  // Takes over the caller's definition instead of copying it, so the caller should not rely on its
  // contents afterwards.
  m_definition = std::move(definition);
}

Ref<ALogicalTable> ALogicalTableSource::GetLogicalTable() const {
  return Ref<ALogicalTable>(static_cast<ALogicalTable*>(GetParent()));
}

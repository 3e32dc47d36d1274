/*
 * Keeps a before and an after state for each object a run edits, so the run can be undone and
 * redone from memory. OnChange stores the before state at an object's first edit, and Seal fills
 * in the after state. Conflicts then compares the live objects with one of the two, and Restore
 * writes the other back. Restore checks nothing itself, so a caller that must not overwrite later
 * edits asks Conflicts first, with the same `undo`.
 */
#include "app/RunChanges.h"

#include "app/Report.h"

namespace {

std::string NameOf(const ARpObject* object) {
  return ReportName::Of(object).m_text;
}

bool DefinitionChanged(const RunChanges::DefinitionChange& change) {
  return change.m_columnBefore != change.m_columnAfter || change.m_typeBefore != change.m_typeAfter;
}

} // namespace

void RunChanges::OnChange(ARpObject& object, Change change) {
  // One set of IDs serves sources and definitions alike, so an object gets one entry however often
  // it is edited. The state read below becomes the "before", so the call has to come ahead of the
  // edit.
  if (!m_seen.insert(object.GetID()).second)
    return; // its first edit found it as the run did
  switch (change) {
  case Change::SourceDefinition: {
    Ref<ALogicalTableSource> source{Ref<ARpObject>(&object)};
    m_sources.push_back({source, source->PeekSourceDefinition(), {}});
    return;
  }
  case Change::Created: {
    // The before column stays null and the before type default. Later binding or type edits of
    // this object are dropped by m_seen, so undoing unbinds the definition rather than deleting
    // it.
    DefinitionChange made;
    made.m_definition = Ref<AAttributeDefn>(Ref<ARpObject>(&object));
    made.m_created = true;
    m_definitions.push_back(std::move(made));
    return;
  }
  case Change::DataType:
  case Change::Binding: {
    DefinitionChange edited;
    edited.m_definition = Ref<AAttributeDefn>(Ref<ARpObject>(&object));
    edited.m_columnBefore = edited.m_definition->GetAttribute();
    edited.m_typeBefore = edited.m_definition->GetDataTypeExpr();
    m_definitions.push_back(std::move(edited));
    return;
  }
  }
}

// Until this has run, the after fields are default values, and undo checks would compare against
// those.
void RunChanges::Seal() {
  for (SourceChange& change : m_sources)
    change.m_after = change.m_source->PeekSourceDefinition();
  for (DefinitionChange& change : m_definitions) {
    change.m_columnAfter = change.m_definition->GetAttribute();
    change.m_typeAfter = change.m_definition->GetDataTypeExpr();
  }
}

// Compares end states, not edits: a type changed from A to B and back to A counts as unchanged.
bool RunChanges::Empty() const {
  for (const SourceChange& change : m_sources)
    if (change.m_before != change.m_after)
      return false;
  for (const DefinitionChange& change : m_definitions)
    if (DefinitionChanged(change))
      return false;
  return true;
}

std::set<VoidID> RunChanges::ChangedObjects() const {
  std::set<VoidID> changed;
  for (const SourceChange& change : m_sources)
    if (change.m_before != change.m_after)
      changed.insert(change.m_source->GetID());
  for (const DefinitionChange& change : m_definitions) {
    if (!DefinitionChanged(change))
      continue;
    // A definition moved from column A to column B affects both, so both are listed; the set
    // merges them when only the type changed.
    for (const Ref<AAttribute>* column : {&change.m_columnBefore, &change.m_columnAfter})
      if (*column)
        changed.insert((*column)->GetID());
  }
  return changed;
}

std::vector<std::string> RunChanges::Conflicts(bool undo) const {
  std::vector<std::string> conflicts;
  const std::string as = undo ? " as the replacement left it" : " as the replacement found it";
  for (const SourceChange& change : m_sources)
    if (change.m_source->PeekSourceDefinition() != (undo ? change.m_after : change.m_before))
      conflicts.push_back(NameOf(change.m_source.Get()) + " is no longer" + as);
  for (const DefinitionChange& change : m_definitions) {
    const AAttributeDefn& definition = *change.m_definition;
    const Ref<AAttribute>& column = undo ? change.m_columnAfter : change.m_columnBefore;
    const Expr& type = undo ? change.m_typeAfter : change.m_typeBefore;
    if (definition.GetAttribute() == column && definition.GetDataTypeExpr() == type)
      continue;
    // When the expected state is unbound, the column from before the run names the entry. A
    // created definition checked for redo has neither, hence the generic wording.
    const Ref<AAttribute>& named = column ? column : change.m_columnBefore;
    conflicts.push_back("the column definition of " +
                        (named ? NameOf(named.Get()) : std::string("a logical column")) +
                        " is no longer" + as);
  }
  return conflicts;
}

void RunChanges::Restore(bool undo) const {
  // Every binding the run touched is let go first, so that no definition is
  // bound to a column another one is about to take back.
  for (const DefinitionChange& change : m_definitions)
    change.m_definition->SetAttribute(Ref<AAttribute>());
  for (const DefinitionChange& change : m_definitions) {
    const Ref<AAttribute>& column = undo ? change.m_columnBefore : change.m_columnAfter;
    // A null column needs no call, since the first loop already left the definition unbound.
    if (column)
      change.m_definition->SetAttribute(column);
    const Expr& type = undo ? change.m_typeBefore : change.m_typeAfter;
    if (!(change.m_definition->GetDataTypeExpr() == type))
      change.m_definition->SetDataTypeExpr(type);
  }
  for (const SourceChange& change : m_sources) {
    const SourceDefinition& definition = undo ? change.m_before : change.m_after;
    if (change.m_source->PeekSourceDefinition() != definition)
      change.m_source->SetSourceDefinition(definition);
  }
}

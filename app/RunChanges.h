#ifndef APP_RUNCHANGES_H
#define APP_RUNCHANGES_H

#include "host/model/Business.h"
#include "host/model/ChangeListener.h"

#include <set>
#include <string>
#include <vector>

/// What one wizard run changed in the repository, object by object: every
/// source and column definition it edited, as the run found it and as it
/// left it. The editing job records it as a ChangeListener while the run
/// lasts and seals it when the run is over; it then undoes and redoes the
/// run exactly, without reading any report, as long as nothing else changed
/// those objects.
class RunChanges : public ChangeListener {
public:
  struct SourceChange {
    Ref<ALogicalTableSource> m_source;
    SourceDefinition m_before;
    SourceDefinition m_after;
  };
  struct DefinitionChange {
    Ref<AAttributeDefn> m_definition;
    bool m_created = false; ///< made by the run: bound to nothing before it
    Ref<AAttribute> m_columnBefore;
    Ref<AAttribute> m_columnAfter;
    Expr m_typeBefore;
    Expr m_typeAfter;
  };

  void OnChange(ARpObject& object, Change change) override;
  /// Takes the edited objects as they are now as what the run left.
  void Seal();

  /// In the order the run first touched them.
  const std::vector<SourceChange>& Sources() const { return m_sources; }
  const std::vector<DefinitionChange>& Definitions() const { return m_definitions; }
  /// Whether the run left every object as it found it.
  bool Empty() const;
  /// The sources the run changed and the logical columns whose definition
  /// or data type it changed.
  std::set<VoidID> ChangedObjects() const;

  /// The objects that are no longer as the run left them (`undo`) or as it
  /// found them (for a redo), one line each naming the object.
  std::vector<std::string> Conflicts(bool undo) const;
  /// Puts every object as the run found it (`undo`) or as it left it.
  void Restore(bool undo) const;

private:
  std::vector<SourceChange> m_sources;
  std::vector<DefinitionChange> m_definitions;
  std::set<VoidID> m_seen;
};

#endif

#ifndef DESKTOP_WIZARDEDIT_H
#define DESKTOP_WIZARDEDIT_H

#include "app/Report.h"
#include "host/model/ACRepository.h"
#include "platform/UiDriver.h"

#include <set>
#include <string>
#include <vector>

/// One run of the replace wizard from the window, and what it changed: the
/// report of the run, and what the chosen sources and their logical
/// columns were before the apply step, so that the run can be undone.
///
/// The run goes through `driver` (the window's Qt driver, or a test's),
/// wrapped so that every message, dialog and beep is recorded and the
/// chosen sources are taken down once the wizard ends with Finish. A run
/// whose apply step reports a failure is put back at once: the window never
/// keeps a half-applied replacement.
class WizardEdit {
public:
  /// Runs DoReplaceWizard on `repository`, made the current repository for
  /// the run.
  static WizardEdit Run(ACRepository& repository, UiDriver& driver);

  const Report& GetReport() const { return m_report; }
  /// Whether the run changed the repository (applied and rewrote a source
  /// or a data type) and has not been undone.
  bool HasChanges() const { return m_applied && !m_undone && !m_changed.empty(); }
  /// The sources and logical columns the run changed.
  const std::set<VoidID>& GetChanged() const { return m_changed; }

  /// Puts every rewritten source's definition and every changed logical
  /// column's data type back as they were, and unbinds the definitions the
  /// run created. Refuses (returns false with `why`, changing nothing) when
  /// one of them was changed since the run.
  bool Undo(std::string& why);

private:
  struct SourceState {
    Ref<ALogicalTableSource> m_source;
    SourceDefinition m_before;
    SourceDefinition m_after;
  };
  struct ColumnState {
    Ref<AAttribute> m_column;
    bool m_hadDefinition = false;
    Expr m_before;
    bool m_hasDefinition = false;
    Expr m_after;
  };
  friend class EditRecorder;

  // Compares what the chosen sources were with what they are, fills the
  // report's rewritten sources and data types, and keeps the "after".
  void Compare(ACRepository& repository);
  // Puts the "before" back, unconditionally.
  void PutBack();

  Report m_report;
  bool m_applied = false;
  bool m_undone = false;
  std::vector<SourceState> m_sources;
  std::vector<ColumnState> m_columns;
  std::set<VoidID> m_changed;
};

#endif

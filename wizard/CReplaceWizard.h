#ifndef WIZARD_CREPLACEWIZARD_H
#define WIZARD_CREPLACEWIZARD_H

#include "host/frame/CWizDialog.h"
#include "host/model/ARpGateway.h"
#include "host/model/SourceDefinition.h"
#include "wizard/ReplaceWizExport.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class ACRepository;

/// What the wizard replaces.
enum ReplaceWizardDataMode : int32_t {
  TableMode = 0,  ///< a physical table by another
  ColumnMode = 1, ///< a physical column by another
};

/// The old column to new column pairs of a replacement, ordered by Ref.
using ColumnReplacementMap = std::map<Ref<ARpObject>, Ref<ARpObject>>;

/// The replace wizard: re-points logical table sources from one physical
/// column or table to another. Owns all wizard state; its pages read and
/// change it through the accessors.
class REPLACEWIZ_API CReplaceWizard : public CWizDialog {
public:
  /// Runs the whole wizard for `repository` and applies it on Finish.
  /// Failures are reported to the user; nothing is thrown.
  static void DoReplaceWizard(ACRepository* repository);

  CReplaceWizard();
  /// Builds the dialog on its template and scans the current repository
  /// once for its sources and the tables and columns they use.
  explicit CReplaceWizard(CWnd* parent);
  ~CReplaceWizard() override;

  /// Names the objects the check-out page checks out: the chosen sources.
  void GetCheckoutObjects(UniqueObjectVector& objects) override;

protected:
  CWizPage* CreatePage(unsigned pageId) override;
  void InitDialogInternal() override;

public:
  /// The finish summary. The frame's const GetFinishText stays as the
  /// frame defines it; the wizard's finish page asks this one.
  using CWizDialog::GetFinishText;
  virtual CString GetFinishText();

  // Accessors.
  ReplaceWizardDataMode GetMode() const { return m_mode; }
  void SetMode(ReplaceWizardDataMode mode) { m_mode = mode; }
  Ref<ARpObject> GetReplaceObject() const { return m_replaceObject; }
  Ref<ARpObject> GetReplaceWithObject() const { return m_replaceWithObject; }
  void SetReplaceObject(const Ref<ARpObject>& object) { m_replaceObject = object; }
  void SetReplaceWithObject(const Ref<ARpObject>& object) { m_replaceWithObject = object; }
  ObjectVector& GetAvailableSources() { return m_availableSources; }
  ObjectVector& GetSourcesWithBrokenChain() { return m_sourcesWithBrokenChain; }
  ObjectVector& GetSourcesContainingToBeReplacedObjects() { return m_sourcesContaining; }
  ObjectVector& GetSourcesToBeUsed() { return m_sourcesToBeUsed; }
  ObjectVector& GetColumnsToReplace() { return m_columnsToReplace; }
  ObjectVector& GetColumnsToReplaceWith() { return m_columnsToReplaceWith; }
  ColumnReplacementMap& GetColumnReplacementMap() { return m_columnReplacementMap; }
  bool HideUnusableLTSs() const { return m_hideUnusableLTSs; }

  // Eligibility checks.
  /// Whether `object` is of a kind the current mode replaces.
  bool CanBeUsed(const Ref<ARpObject>& object) const;
  /// The display filter of the trees of objects to be replaced.
  bool CanBeShownInReplaceTree(const Ref<ARpObject>& object) const;
  /// Whether both chosen objects are of the current mode's kinds.
  bool CanReplace() const;

  // Source calculation.
  /// Recomputes the containing, available and broken sources and brings the
  /// selection of sources up to date.
  void CalculateAvailableSources();
  /// Which of `tables`, tables a source of definition `definition` reads
  /// from now, remain once the replacement is applied to it, with the
  /// replacement's table added last when not among them. The old table
  /// leaves in table mode; in column mode when the new column is of another
  /// table and the source references no other column of the old one. The one
  /// rule for the source calculation, Finish and the explanations of refusals.
  std::vector<VoidID> GetTablesAfterReplacement(const ARpGateway& gateway,
                                                const SourceDefinition& definition,
                                                const std::vector<VoidID>& tables) const;

  // Column pairing.
  /// In table mode: the old columns in use, the new table's columns and the
  /// proposed pairs.
  void PrepareForColumnsPage();
  /// In column mode: the single pair old column to new column.
  void PrepareColumnReplacementMap();
  /// The unqualified name of the column `oldColumn` is paired with.
  CString MapStringFunction(const Ref<ARpObject>& oldColumn);

protected:
  /// Orders sources by qualified name, by UTF-16 code unit.
  static bool SourceSortFunction(const Ref<ARpObject>& a, const Ref<ARpObject>& b);

private:
  // Tests read the scanned members through this peer.
  friend struct ReplaceWizardTestPeer;

  void ScanRepository();
  void ApplyReplacement(ACRepository* repository);
  void DeriveDataTypes(ACRepository& repository, const std::set<Ref<ARpObject>>& logicalTables);

  ReplaceWizardDataMode m_mode = ColumnMode;
  Ref<ARpObject> m_replaceObject;
  Ref<ARpObject> m_replaceWithObject;
  ObjectVector m_allSources;
  ObjectVector m_usedTables;
  ObjectVector m_usedColumns;
  ObjectVector m_availableSources;
  ObjectVector m_sourcesWithBrokenChain;
  ObjectVector m_sourcesContaining;
  ObjectVector m_sourcesToBeUsed;
  ObjectVector m_columnsToReplace;
  ObjectVector m_columnsToReplaceWith;
  ColumnReplacementMap m_columnReplacementMap;
  bool m_hideUnusableLTSs = false;
  // Indexes of m_usedTables and m_usedColumns by object number, built with
  // them, so that the display filter answers at once on large repositories:
  // an object is used when its number is marked and the gateway the lists
  // came from holds it under its ID. The vectors' handles keep the objects
  // alive.
  const ARpGateway* m_usedGateway = nullptr;
  std::vector<bool> m_usedTableMarks;
  std::vector<bool> m_usedColumnMarks;
};

#endif

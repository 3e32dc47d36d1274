#ifndef TESTS_WIZARD_WIZARDTESTSUPPORT_H
#define TESTS_WIZARD_WIZARDTESTSUPPORT_H

// Helpers shared by the wizard and analysis tests: a peer that reads the
// wizard's scanned members and reaches its protected operations, names of
// objects for readable expectations, and a run of the real wizard through
// the test driver.

#include "host/expr/ExprText.h"
#include "host/frame/CWizPage.h"
#include "host/model/ErrorMessage.h"
#include "platform/CWaitCursor.h"
#include "platform/TestUiDriver.h"
#include "support/RepoBuilder.h"
#include "wizard/CReplaceWizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct ReplaceWizardTestPeer {
  static const ObjectVector& AllSources(const CReplaceWizard& w) { return w.m_allSources; }
  static const ObjectVector& UsedTables(const CReplaceWizard& w) { return w.m_usedTables; }
  static const ObjectVector& UsedColumns(const CReplaceWizard& w) { return w.m_usedColumns; }
  static CWizPage* CreatePage(CReplaceWizard& w, unsigned pageId) { return w.CreatePage(pageId); }
  static bool SourceSortFunction(const Ref<ARpObject>& a, const Ref<ARpObject>& b) {
    return CReplaceWizard::SourceSortFunction(a, b);
  }
};

/// The objects' own names, in order.
inline std::vector<std::string> Names(const ObjectVector& objects) {
  std::vector<std::string> names;
  for (const auto& o : objects)
    names.push_back(o ? o->GetName().ToUtf8() : "<null>");
  return names;
}

/// "table.column" of a physical column.
inline std::string ColumnName(const Ref<ARpObject>& column) {
  if (!column)
    return "<null>";
  const ARpObject* table = column->GetParent();
  return (table ? table->GetName().ToUtf8() + "." : std::string()) + column->GetName().ToUtf8();
}

/// The pairs of a replacement map as "T1.A>T2.A", in map order.
inline std::vector<std::string> Pairs(const ColumnReplacementMap& map) {
  std::vector<std::string> pairs;
  for (const auto& [oldColumn, newColumn] : map)
    pairs.push_back(ColumnName(oldColumn) + ">" + ColumnName(newColumn));
  return pairs;
}

/// The names of the tables in a source's join graph, in node order.
inline std::vector<std::string> GraphTables(const RepoBuilder& b,
                                            const Ref<ALogicalTableSource>& source) {
  std::vector<std::string> names;
  for (const GraphNode& node : source->PeekSourceDefinition().GetJoinGraph().GetNodes()) {
    Ref<ARpObject> table = b.Gateway().GetObject(node.GetNodeID());
    names.push_back(table ? table->GetName().ToUtf8() : "<missing>");
  }
  return names;
}

/// The canonical text of a source's mapping expressions, then its filter.
inline std::vector<std::string> Expressions(const RepoBuilder& b,
                                            const Ref<ALogicalTableSource>& source) {
  std::vector<std::string> texts;
  const SourceDefinition& definition = source->PeekSourceDefinition();
  for (const ColumnMapping& mapping : definition.GetColumnMappings())
    texts.push_back(PrintExpr(mapping.second, b.Gateway()));
  texts.push_back(PrintExpr(definition.GetFilter(), b.Gateway()));
  return texts;
}

/// Runs the real wizard on the builder's repository: `act` sets the state
/// inside the modal run, which then ends with `result`.
inline void RunReplaceWizard(RepoBuilder& b, TestUiDriver& driver,
                             std::function<void(CReplaceWizard&)> act, int result = IDOK) {
  driver.OnModal([act = std::move(act), result](CDialog& dialog) {
    auto* wizard = dynamic_cast<CReplaceWizard*>(&dialog);
    ASSERT_NE(wizard, nullptr) << "the modal run is not the replace wizard's";
    act(*wizard);
    dialog.EndDialog(result);
  });
  CReplaceWizard::DoReplaceWizard(&b.Repo());
}

/// The texts of the message boxes shown, in order.
inline std::vector<std::string> MessageBoxTexts(const TestUiDriver& driver) {
  std::vector<std::string> texts;
  for (const UiRecord& r : driver.Records(UiRecord::Kind::MessageBox))
    texts.push_back(r.text.ToUtf8());
  return texts;
}

#endif

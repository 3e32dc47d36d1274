// The editing job's undo and redo: a run is put back, and done again, from
// what the job heard it change, object by object.

#include "app/EditingJob.h"
#include "app/WizardDrivers.h"
#include "host/expr/ExprText.h"
#include "resources/ResourceIds.h"
#include "support/GeneratedRepository.h"
#include "support/RepoBuilder.h"
#include "support/ScratchDirectory.h"

#include <gtest/gtest.h>

namespace {

using A = ScriptAction;

const char* const kSample = RPADMIN_SOURCE_DIR "/examples/sales.json";

// ORDERS by ORDERS_V2 in ORDERS_SHIPPED, AMOUNT paired with TOTAL_AMOUNT.
DriverFactory SampleTableReplacement() {
  return ScriptDriver({
      A::Combo(IDC_MODE_COMBO, 1),
      A::SelectTree(IDC_TABLE1_TREE, {u"Sales", u"dbo", u"ORDERS"}),
      A::SelectTree(IDC_TABLE2_TREE, {u"Sales", u"dbo", u"ORDERS_V2"}),
      A::Press(WizardButton::Next),
      A::Check(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"),
      A::Press(WizardButton::Next),
      A::SelectList(IDC_LEFT_LIST, u"AMOUNT"),
      A::SelectList(IDC_RIGHT_LIST, u"TOTAL_AMOUNT"),
      A::Click(IDC_ADD),
      A::Press(WizardButton::Next),
      A::Press(WizardButton::Next),
      A::Press(WizardButton::Finish),
  });
}

ReplaceRequest SampleColumnReplacement() {
  ReplaceRequest request;
  request.m_mode = ColumnMode;
  request.m_old = {"Sales.dbo.ORDERS.AMOUNT", {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}};
  request.m_new = {"Sales.dbo.ORDERS.DISCOUNT", {u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"}};
  return request;
}

struct HistoryCase {
  const char* name;
  bool generated; // gen_repo's repository, else the sample
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
  *os << c.name;
}

class EditingJobHistory : public testing::TestWithParam<HistoryCase> {};

// Two replacements, undone and redone in turn: each step gives the exact
// bytes the repository had before it.
TEST_P(EditingJobHistory, UndoAndRedoGiveTheExactBytesBeforeEachStep) {
  ScratchDirectory dir("job-history");
  std::string file = kSample;
  if (GetParam().generated) {
    file = (dir / "generated.json").string();
    WriteGeneratedRepository(file);
  }
  EditingJob::OpenOptions options;
  options.m_writable = false;
  options.m_keepText = true;
  options.m_keepLayout = false;
  OpenError error;
  auto job = EditingJob::Open(file, options, error);
  ASSERT_TRUE(job) << error.m_message;
  const std::string original = job->OriginalText();
  ASSERT_EQ(job->CurrentText(), original);

  // The driver reads its request as it goes: the requests live as long.
  const ReplaceRequest generatedFirst =
      GetParam().generated ? MappedColumnReplacement(job->Repository()) : ReplaceRequest();
  const DriverFactory first =
      GetParam().generated ? RequestDriver(generatedFirst) : SampleTableReplacement();
  ASSERT_EQ(job->RunWizard(first, {}).m_outcome, ReportOutcome::Applied)
      << ReportText(job->GetReport());
  const std::string afterFirst = job->CurrentText();
  const ReplaceRequest secondRequest = GetParam().generated
                                           ? MappedColumnReplacement(job->Repository(), 7)
                                           : SampleColumnReplacement();
  const DriverFactory second = RequestDriver(secondRequest);
  ASSERT_EQ(job->RunWizard(second, {}).m_outcome, ReportOutcome::Applied)
      << ReportText(job->GetReport());
  const std::string afterSecond = job->CurrentText();
  ASSERT_NE(afterFirst, original);
  ASSERT_NE(afterSecond, afterFirst);
  ASSERT_EQ(job->History().size(), 2u);
  // The first run changes a data type; the generated one makes column
  // definitions too, which an undo unbinds again.
  EXPECT_FALSE(job->History()[0].m_report.m_dataTypes.empty());
  EXPECT_EQ(job->History()[0].m_report.m_definitionsCreated.empty(), !GetParam().generated);

  ASSERT_TRUE(job->Undo().m_done);
  EXPECT_EQ(job->CurrentText(), afterFirst);
  ASSERT_TRUE(job->Undo().m_done);
  EXPECT_EQ(job->CurrentText(), original);
  EXPECT_FALSE(job->CanSave());
  EXPECT_FALSE(job->CanUndo());
  EXPECT_TRUE(job->ChangedObjects().empty());
  EXPECT_FALSE(job->Undo().m_done);

  ASSERT_TRUE(job->Redo().m_done);
  EXPECT_EQ(job->CurrentText(), afterFirst);
  EXPECT_TRUE(job->CanSave());
  ASSERT_TRUE(job->Redo().m_done);
  EXPECT_EQ(job->CurrentText(), afterSecond);
  EXPECT_FALSE(job->CanRedo());
  EXPECT_FALSE(job->ChangedObjects().empty());

  // A new run after an undo drops what was undone.
  ASSERT_TRUE(job->Undo().m_done);
  ASSERT_EQ(job->RunWizard(second, {}).m_outcome, ReportOutcome::Applied);
  EXPECT_EQ(job->CurrentText(), afterSecond);
  EXPECT_EQ(job->History().size(), 2u);
  EXPECT_FALSE(job->CanRedo());
}

INSTANTIATE_TEST_SUITE_P(, EditingJobHistory,
                         testing::Values(HistoryCase{"Sample", false},
                                         HistoryCase{"Generated", true}),
                         [](const auto& param) { return std::string(param.param.name); });

// An object the run changed and something else changed since is not
// overwritten: the undo is refused naming it, and changes nothing.
TEST(EditingJobHistoryRefusal, UndoOfAChangedSourceChangesNothing) {
  EditingJob::OpenOptions options;
  options.m_writable = false;
  OpenError error;
  auto job = EditingJob::Open(kSample, options, error);
  ASSERT_TRUE(job) << error.m_message;
  ASSERT_EQ(job->RunWizard(SampleTableReplacement(), {}).m_outcome, ReportOutcome::Applied);
  const CString parts[] = {u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED"};
  Ref<ALogicalTableSource> source(Ref<ARpObject>(job->Repository().FindByPath(parts)));
  const SourceDefinition left = source->PeekSourceDefinition();
  SourceDefinition edited = left;
  edited.SetFilter(Expr());
  source->SetSourceDefinition(edited);
  const std::string before = job->CurrentText();

  const RevertResult undo = job->Undo();
  EXPECT_FALSE(undo.m_done);
  ASSERT_EQ(undo.m_conflicts.size(), 1u);
  EXPECT_NE(undo.m_conflicts[0].find("ORDERS_SHIPPED"), std::string::npos) << undo.m_conflicts[0];
  EXPECT_EQ(job->CurrentText(), before);
  EXPECT_TRUE(job->CanUndo());

  source->SetSourceDefinition(left);
  EXPECT_TRUE(job->Undo().m_done);
}

// A definition bound to a column that had one takes it from the other
// definition; both are put back, and both bound again on redo.
TEST(RunChanges, PutsBackADefinitionTakenFromAnotherColumn) {
  RepoBuilder b;
  const Ref<AAttribute> a = b.LogicalColumn("M.L.A", "INTEGER");
  const Ref<AAttribute> c = b.LogicalColumn("M.L.C", "DOUBLE");
  const Ref<AAttributeDefn> ofA = AAttributeDefn::GetAttributeDefn(a);
  const Ref<AAttributeDefn> ofC = AAttributeDefn::GetAttributeDefn(c);
  RunChanges changes;
  {
    ScopedChangeListener listen(changes);
    ofA->SetAttribute(c);
    ofA->SetDataTypeExpr(ParseDataType("BIGINT"));
  }
  changes.Seal();
  ASSERT_EQ(AAttributeDefn::GetAttributeDefn(c), ofA);
  ASSERT_FALSE(AAttributeDefn::GetAttributeDefn(a));
  EXPECT_EQ(changes.ChangedObjects(), (std::set<VoidID>{a->GetID(), c->GetID()}));

  EXPECT_TRUE(changes.Conflicts(true).empty());
  changes.Restore(true);
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(a), ofA);
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(c), ofC);
  EXPECT_EQ(ofA->GetDataTypeExpr(), ParseDataType("INTEGER"));

  EXPECT_TRUE(changes.Conflicts(false).empty());
  changes.Restore(false);
  EXPECT_EQ(AAttributeDefn::GetAttributeDefn(c), ofA);
  EXPECT_FALSE(AAttributeDefn::GetAttributeDefn(a));
  EXPECT_FALSE(ofC->GetAttribute());
  EXPECT_EQ(ofA->GetDataTypeExpr(), ParseDataType("BIGINT"));

  // Bound elsewhere since, the definition is not taken back.
  ofC->SetAttribute(c);
  const std::vector<std::string> conflicts = changes.Conflicts(true);
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_NE(conflicts[0].find("\"M\".\"L\".\"C\""), std::string::npos) << conflicts[0];
}

} // namespace

/*
 * Shows how a fault armed by operation name strikes the model's calls: the chosen call throws,
 * calls before and after it pass, and Reset drops what is still armed. The fixture builds a small
 * repository whose objects the operation cases look up by path or by creation order, so its build
 * order is part of the tests. A parameterized test runs one small call per operation name to prove
 * that the operation really consults its name.
 */
#include "host/model/FaultInjection.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

class FaultInjectionTest : public testing::Test {
protected:
  FaultInjectionTest() {
    b.Table("DB.S.T", {"A INTEGER"});
    m_source = b.Source("M.L.S", {"T"}, {{"X", {"T.A"}}});
    b.Repo().AddAttribute(m_source->GetLogicalTable(), u"Y");
    b.LogicalColumn("M.L.Z", "INTEGER"); // its definition is the last object
  }
  // Clears a fault that a test armed but did not trigger; the armed state is reached through
  // static calls and would otherwise carry over into the next test.
  ~FaultInjectionTest() override { FaultInjection::Reset(); }

  RepoBuilder b;
  Ref<ALogicalTableSource> m_source;
};

struct Operation {
  const char* name;
  std::function<void(RepoBuilder&)> call;
};

// Prints a case by its name in test output.
void PrintTo(const Operation& c, std::ostream* os) {
  *os << c.name;
}

} // namespace

TEST_F(FaultInjectionTest, NthCallThrowsOnceThenCallsPass) {
  std::vector<VoidID> ids = {m_source->GetID()};
  ObjectVector out;
  // With a count of 2 the first call passes, the second throws and the third passes. The throwing
  // call appends nothing, so out ends with 2 entries.
  FaultInjection::Arm("GetObjects", 2, [] { throw std::runtime_error("disk gone"); });
  b.Gateway().GetObjects(ids, out);
  EXPECT_THROW(b.Gateway().GetObjects(ids, out), std::runtime_error);
  b.Gateway().GetObjects(ids, out);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(FaultInjectionTest, WithoutThrowerFailsWithMessageNamingOperation) {
  // A null thrower falls back to an ErrorMessage whose text carries the operation's name.
  FaultInjection::Arm("CreateObject", 1, nullptr);
  const size_t before = b.Repo().GetObjectCount();
  try {
    b.Repo().CreateObject(TypeCode::AttributeDefn);
    FAIL() << "not injected";
  } catch (const ErrorMessage& e) {
    EXPECT_EQ(e.GetText(), CString(u"Injected fault in CreateObject."));
  }
  EXPECT_EQ(b.Repo().GetObjectCount(), before) << "nothing was created";
}

TEST_F(FaultInjectionTest, ResetDisarmsAndOtherOperationsPass) {
  FaultInjection::Arm("SetSourceDefinition", 1, nullptr);
  SourceDefinition d;
  m_source->GetSourceDefinition(d);
  FaultInjection::Reset();
  m_source->SetSourceDefinition(d);
  // Calls are counted from 1, so 0 names no call and is refused at once.
  EXPECT_THROW(FaultInjection::Arm("GetObjects", 0, nullptr), std::invalid_argument);
}

class OperationFaultTest : public FaultInjectionTest,
                           public testing::WithParamInterface<Operation> {};

TEST_P(OperationFaultTest, OperationChecksItsName) {
  FaultInjection::Arm(GetParam().name, 1, [] { throw std::runtime_error("injected"); });
  EXPECT_THROW(GetParam().call(b), std::runtime_error);
  GetParam().call(b); // passes once fired
}

INSTANTIATE_TEST_SUITE_P(
    Model, OperationFaultTest,
    testing::Values(Operation{"GetSourceDefinition",
                              [](RepoBuilder& rb) {
                                SourceDefinition d;
                                Ref<ALogicalTableSource>(rb.Find("M.L.S"))->GetSourceDefinition(d);
                              }},
                    Operation{"SetSourceDefinition",
                              [](RepoBuilder& rb) {
                                Ref<ALogicalTableSource>(rb.Find("M.L.S"))->SetSourceDefinition({});
                              }},
                    Operation{
                        "CreateObject",
                        [](RepoBuilder& rb) { rb.Repo().CreateObject(TypeCode::AttributeDefn); }},
                    Operation{"GetObjects",
                              [](RepoBuilder& rb) {
                                ObjectVector out;
                                // Asking for no IDs still counts as a call, so the fault fires
                                // with nothing to fetch.
                                rb.Gateway().GetObjects({}, out);
                              }},
                    Operation{"SetDataTypeExpr",
                              [](RepoBuilder& rb) {
                                Ref<AAttributeDefn> d = rb.Repo().GetAllObjects().back();
                                d->SetDataTypeExpr(Expr::DataType("INTEGER"));
                              }},
                    Operation{"SetAttribute",
                              [](RepoBuilder& rb) {
                                // The last object is the definition made for M.L.Z; once the fault
                                // has fired, the second call moves it to M.L.Y.
                                Ref<AAttributeDefn> d = rb.Repo().GetAllObjects().back();
                                d->SetAttribute(Ref<ARpObject>(rb.Find("M.L.Y")));
                              }}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FaultInjectionTeardownTest, ClosingARepositoryIsNoInterceptableCall) {
  auto b = std::make_unique<RepoBuilder>();
  b->LogicalColumn("M.L.X", "INTEGER");
  FaultInjection::Arm("SetAttribute", 1, nullptr);
  // The repository goes down with a bound definition and a live fault on SetAttribute. An
  // exception leaving a destructor would end the program, so closing must not pass through that
  // check.
  EXPECT_NO_THROW(b.reset());
  FaultInjection::Reset();
}

/*
 * Checks that a scoped listener is told of edits made on its own thread, hears a source edit
 * before it lands, and learns nothing of a refused one. The test makes several edits under the
 * listener, then a failing edit and one on another thread, and compares the recorded sequence with
 * the four changes expected.
 */
#include "host/model/ChangeListener.h"

#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "host/model/FaultInjection.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Keeps what it heard, and what the object held when it heard it.
class Listener : public ChangeListener {
public:
  void OnChange(ARpObject& object, Change change) override {
    m_heard.push_back(change);
    if (change == Change::SourceDefinition)
      m_before = static_cast<ALogicalTableSource&>(object).PeekSourceDefinition();
  }
  std::vector<Change> m_heard;
  SourceDefinition m_before;
};

using Change = ChangeListener::Change;

TEST(ChangeListener, HearsEachEditBeforeItAndNothingOfARefusedOne) {
  RepoBuilder b;
  b.Table("DB.S.T", {"A INTEGER"});
  Ref<ALogicalTableSource> source = b.Source("M.L.S", {"T"}, {{"C", {"T.A"}}});
  Ref<AAttribute> column = b.LogicalColumn("M.L.D");
  const SourceDefinition original = source->PeekSourceDefinition();

  Listener listener;
  {
    ScopedChangeListener listen(listener);
    source->SetSourceDefinition(SourceDefinition());
    Ref<AAttributeDefn> definition(b.Repo().CreateObject(TypeCode::AttributeDefn));
    definition->SetAttribute(column);
    definition->SetDataTypeExpr(Expr());
    // The count of 1 fails the very next call. That call has no entry in the expected list, so the
    // listener must be told after the point where a fault can strike.
    FaultInjection::Arm("SetSourceDefinition", 1, [] { throw ErrorMessage(u"refused"); });
    EXPECT_THROW(source->SetSourceDefinition(original), ErrorMessage);
    FaultInjection::Reset();
    // Another thread's edits are not this listener's.
    std::thread([&] { source->SetSourceDefinition(original); }).join();
  }
  source->SetSourceDefinition(original); // no listener any more
  EXPECT_EQ(listener.m_heard, (std::vector<Change>{Change::SourceDefinition, Change::Created,
                                                   Change::Binding, Change::DataType}));
  // Still the original: the one source change heard replaced it with an empty definition.
  EXPECT_TRUE(listener.m_before == original);
}

} // namespace

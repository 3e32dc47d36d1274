/*
 * Tests the logic that decides whether tables are connected by joins and that builds join graphs
 * from table IDs. A shared fixture creates six tables and four joins; the connectivity cases pick
 * tables from it with short strings, and the graph tests compare nodes and edges with expected
 * values. Further tests cover reporting of unusable IDs, copying the graph of a logical table
 * source, and failures raised on purpose through FaultInjection.
 */
#include "host/logic/AdminApplLogic.h"
#include "host/model/ACRepository.h"
#include "host/model/FaultInjection.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// T1 - T2 joined; T3 joined to T2; T4 joined to T1 only; T5 without joins;
// T6 joined to itself.
class JoinFixture {
protected:
  JoinFixture() {
    for (const char* t : {"DB.S.T1", "DB.S.T2", "DB.S.T3", "DB.S.T4", "DB.S.T5", "DB.S.T6"})
      b.Table(t, {"A INTEGER", "B INTEGER"});
    b.Join("T1.A", "T2.A");
    b.Join("T3.A", "T2.B");
    b.Join("T4.B", "T1.B");
    b.Join("T6.A", "T6.B");
  }
  // Turns each character into one object: "24" gives T2 and T4, and "1C" gives T1 and the column
  // T1.A, which is not a table.
  ObjectVector Tables(std::string_view names) const {
    ObjectVector out;
    for (char c : names) {
      if (c == 'C')
        out.push_back(b.Col("T1.A"));
      else
        out.push_back(b.TableAt(std::string("T") + c));
    }
    return out;
  }
  RepoBuilder b;
};

struct ConnectCase {
  const char* name;
  const char* tables; // digits name tables, C the column T1.A
  bool connected;
};

// Prints a case by its name in test output.
void PrintTo(const ConnectCase& c, std::ostream* os) {
  *os << c.name;
}

// JoinFixture does not derive from testing::Test, so it can be combined with TestWithParam here
// and with plain Test in JoinGraphTest.
class ConnectivityTest : public JoinFixture, public testing::TestWithParam<ConnectCase> {};

} // namespace

// A join counts only if both of its tables are given. For "34", T3 is joined to T2 and T4 to T1;
// neither partner is in the list, so the answer is false. Adding T1 and T2, as in "4132", makes it
// true.
TEST_P(ConnectivityTest, UsesOnlyJoinsBetweenGivenTables) {
  EXPECT_EQ(AdminApplLogic::AreTablesConnectedInJoinsChain(Tables(GetParam().tables)),
            GetParam().connected);
}

// No table and a single table count as connected, and a repeated table counts once, so "55" is
// true. T6's join to itself does not link it to T1. The two long cases have 20 entries each; the
// second ends in T5, which has no joins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectivityTest,
    testing::Values(
        ConnectCase{"JoinedPair", "12", true}, ConnectCase{"NewTableJoinedToSecond", "123", true},
        ConnectCase{"NewTableJoinedToFirstOnly", "24", false},
        ConnectCase{"NewTableJoinedToFirstWithFirst", "124", true},
        ConnectCase{"ChainOnlyThroughMissingTables", "34", false},
        ConnectCase{"OrderDoesNotMatter", "4132", true}, ConnectCase{"SingleTable", "5", true},
        ConnectCase{"NoTables", "", true}, ConnectCase{"TablesWithoutJoins", "15", false},
        ConnectCase{"RepeatedTable", "55", true}, ConnectCase{"SelfJoinedWithOther", "16", false},
        ConnectCase{"NonTableObject", "1C", false},
        // More than a source's few: looked up in a map.
        ConnectCase{"ManyGivenJoined", "12341234123412341234", true},
        ConnectCase{"ManyGivenApart", "12341234123412341235", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

class JoinGraphTest : public JoinFixture, public testing::Test {
protected:
  // Faults are armed globally, so they are cleared here even when a test stops early; otherwise
  // they could hit the next test.
  ~JoinGraphTest() override { FaultInjection::Reset(); }
  VoidID Id(const char* table) const { return b.TableAt(table)->GetID(); }
  // Returns the ID number of the first join that starts at the given column, or 0 if there is
  // none.
  uint32_t Join(const char* from) const {
    for (const auto& j : b.Repo().GetJoins()) {
      if (j->GetFromColumn() == b.Col(from))
        return j->GetID().GetNumber();
    }
    return 0;
  }
};

TEST_F(JoinGraphTest, OneNodePerDistinctTableAndJoinsBetweenThemAsEdges) {
  JoinGraph graph;
  graph.AddNode(Id("T5")); // replaced, not appended to
  // Six IDs with T2 and T1 repeated. Nodes follow the first appearance: T2 is node 0, T1 is 1, T3
  // is 2 and T6 is 3.
  std::vector<VoidID> ids = {Id("T2"), Id("T1"), Id("T2"), Id("T3"), Id("T1"), Id("T6")};
  AdminApplLogic::GenerateJoinGraph(b.Gateway(), ids, graph, nullptr);

  ASSERT_EQ(graph.GetNodes().size(), 4u);
  EXPECT_EQ(graph.GetNodes()[0].GetNodeID(), Id("T2"));
  EXPECT_EQ(graph.GetNodes()[1].GetNodeID(), Id("T1"));
  EXPECT_EQ(graph.GetNodes()[2].GetNodeID(), Id("T3"));
  EXPECT_EQ(graph.GetNodes()[3].GetNodeID(), Id("T6"));
  // T4's join to T1 is left out: T4 is not in the graph.
  ASSERT_EQ(graph.GetEdges().size(), 3u);
  // Edges refer to nodes by index, not by table ID. The join from T1.A to T2.A therefore becomes 1
  // to 0, and T6's join to itself becomes 3 to 3.
  auto edge = [&](uint32_t from, uint32_t to, const char* column) {
    return GraphEdge{from, to, VoidID(TypeCode::PhysicalJoin, Join(column))};
  };
  EXPECT_EQ(graph.GetEdges()[0], edge(1, 0, "T1.A"));
  EXPECT_EQ(graph.GetEdges()[1], edge(2, 0, "T3.A"));
  EXPECT_EQ(graph.GetEdges()[2], edge(3, 3, "T6.A"));
}

TEST_F(JoinGraphTest, NonTableIDsAreReportedAndLeftOut) {
  // Two usable tables around a column and a table ID that no object has. Both bad IDs are reported
  // in input order, and the good ones still form a graph with their join.
  std::vector<VoidID> ids = {Id("T1"), b.Col("T2.A")->GetID(), VoidID(TypeCode::Table, 9999),
                             Id("T2")};
  JoinGraph graph;
  ErrorMessage collector;
  AdminApplLogic::GenerateJoinGraph(b.Gateway(), ids, graph, &collector);
  ASSERT_EQ(collector.GetMessages().size(), 2u);
  EXPECT_EQ(collector.GetMessages()[0],
            CString(u"\"DB\".\"S\".\"T2\".\"A\" (Physical Column) is not a physical table; it is "
                    u"left out of the join graph."));
  EXPECT_EQ(collector.GetMessages()[1],
            CString(u"No object has the ID 3001:9999; it is left out of the join graph."));
  ASSERT_EQ(graph.GetNodes().size(), 2u);
  EXPECT_EQ(graph.GetEdges().size(), 1u);

  JoinGraph quiet;
  // Without a collector the same IDs are dropped silently, and the resulting graph is the same.
  AdminApplLogic::GenerateJoinGraph(b.Gateway(), ids, quiet, nullptr);
  EXPECT_EQ(quiet, graph);
}

TEST_F(JoinGraphTest, GetJoinGraphCopiesTheSourcesGraph) {
  Ref<ALogicalTableSource> s = b.Source("M.L.S", {"T1", "T2"});
  JoinGraph graph;
  AdminApplLogic::GetJoinGraph(s, graph);
  EXPECT_EQ(graph, s->PeekSourceDefinition().GetJoinGraph());
  EXPECT_EQ(graph.GetNodes().size(), 2u);
  // Clearing the copy must leave the graph inside the source untouched.
  graph.Clear();
  EXPECT_EQ(s->PeekSourceDefinition().GetJoinGraph().GetNodes().size(), 2u);
  EXPECT_THROW(AdminApplLogic::GetJoinGraph(b.TableAt("T1"), graph), ErrorMessage);
  EXPECT_THROW(AdminApplLogic::GetJoinGraph(nullptr, graph), ErrorMessage);
}

TEST_F(JoinGraphTest, GraphOperationsCanBeMadeToFail) {
  Ref<ALogicalTableSource> s = b.Source("M.L.S", {"T1"});
  JoinGraph graph;
  // With a handler, the handler's own exception comes out of the armed operation. Armed with null,
  // as below, the operation throws an ErrorMessage.
  FaultInjection::Arm("GetJoinGraph", 1, [] { throw std::runtime_error("injected"); });
  EXPECT_THROW(AdminApplLogic::GetJoinGraph(s, graph), std::runtime_error);
  FaultInjection::Arm("GenerateJoinGraph", 1, nullptr);
  // A successful call with no IDs would replace this node with an empty graph, so finding it
  // afterwards shows that the failure came before any change.
  graph.AddNode(Id("T1"));
  EXPECT_THROW(AdminApplLogic::GenerateJoinGraph(b.Gateway(), {}, graph, nullptr), ErrorMessage);
  EXPECT_EQ(graph.GetNodes().size(), 1u) << "a failed call leaves the graph as it was";
}

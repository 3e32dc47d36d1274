/*
 * Tests how the gateway lists object IDs by type and turns IDs back into objects. The fixture
 * holds two tables, a view and two logical table sources, so type queries have something to leave
 * out. GetObjects appends its results in input order and throws on an unknown ID without changing
 * the output, while GetObject and Find answer such an ID with null. One test uses enough IDs for
 * the work to be split across threads.
 */
#include "host/model/ARpGateway.h"
#include "host/model/ErrorMessage.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

class GatewayTest : public testing::Test {
protected:
  GatewayTest() {
    b.Table("DB.S.T1", {"A INTEGER", "B INTEGER"});
    b.Table("DB.S.T2", {"A INTEGER"});
    b.Table("DB.S.V", {"A INTEGER"}, TypeCode::ViewTable);
    b.Source("M.L.S1", {"T1"}, {{"X", {"T1.A"}}});
    b.Source("M.L.S2", {"T2"}, {{"X", {"T2.A"}}});
  }
  const ARpGateway& Gateway() { return b.Gateway(); }
  RepoBuilder b;
};

TEST_F(GatewayTest, QueryIDsGivesOneTypeInIDOrder) {
  std::vector<VoidID> ids;
  Gateway().QueryIDs(InterfaceTypeCondition(TypeCode::Table), ids);
  // The view V has its own type code, so a query for tables does not return it.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], b.TableAt("T1")->GetID());
  EXPECT_EQ(ids[1], b.TableAt("T2")->GetID());

  // The entry already present must survive, which puts the first source at index 1.
  std::vector<VoidID> sources = {VoidID(1, 1)};
  Gateway().QueryIDs(InterfaceTypeCondition(TypeCode::LogicalTableSource), sources);
  ASSERT_EQ(sources.size(), 3u) << "appends";
  EXPECT_EQ(sources[1], b.Find("M.L.S1")->GetID());
  EXPECT_EQ(sources[2], b.Find("M.L.S2")->GetID());

  std::vector<VoidID> none;
  Gateway().QueryIDs(InterfaceTypeCondition(TypeCode::SelectTable), none);
  EXPECT_TRUE(none.empty());
}

TEST_F(GatewayTest, GetObjectsKeepsOrderAndRepeats) {
  VoidID t2 = b.TableAt("T2")->GetID();
  VoidID a = b.Col("T1.A")->GetID();
  std::vector<VoidID> ids = {t2, a, t2};
  ObjectVector out;
  Gateway().GetObjects(ids, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], b.TableAt("T2"));
  EXPECT_EQ(out[1], b.Col("T1.A"));
  EXPECT_EQ(out[2], b.TableAt("T2"));
}

TEST_F(GatewayTest, UnknownIDThrowsAndAddsNothing) {
  VoidID t1 = b.TableAt("T1")->GetID();
  // Right number with the wrong type code is no object either.
  VoidID wrongType(TypeCode::ViewTable, t1.GetNumber());
  // Three kinds of bad ID: a number no table has, an existing number under another type code, and
  // a default-constructed ID.
  for (VoidID bad : {VoidID(TypeCode::Table, 9999), wrongType, VoidID()}) {
    SCOPED_TRACE(bad.GetNumber());
    ObjectVector out = {b.TableAt("T2")};
    // The valid ID comes first, so an unchanged output shows that objects resolved before the
    // failure are not added either.
    std::vector<VoidID> ids = {t1, bad};
    EXPECT_THROW(Gateway().GetObjects(ids, out), ErrorMessage);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(Gateway().GetObject(bad).IsNull());
    EXPECT_EQ(Gateway().Find(bad), nullptr);
  }
  EXPECT_EQ(Gateway().GetObject(t1), b.TableAt("T1"));
}

TEST_F(GatewayTest, ManyIdsKeepOrderAndReportTheFirstUnknown) {
  // Enough IDs to be resolved on several threads, in runs.
  const std::vector<Ref<ARpObject>> objects = {b.TableAt("T1"), b.Col("T1.B"), b.TableAt("T2"),
                                               b.Col("T2.A")};
  constexpr size_t kIds = 200'000;
  std::vector<VoidID> ids;
  // With four objects, i * 7 picks indexes 0, 3, 2, 1 and then repeats. Neighbours always differ,
  // so a run written to the wrong place by one to three positions shows up.
  for (size_t i = 0; i < kIds; ++i)
    ids.push_back(objects[(i * 7) % objects.size()]->GetID());
  // One entry is already there, so the result for ids[i] is expected at out[i + 1].
  ObjectVector out = {b.TableAt("T2")};
  Gateway().GetObjects(ids, out);
  ASSERT_EQ(out.size(), kIds + 1);
  for (size_t i = 0; i < kIds; ++i)
    ASSERT_EQ(out[i + 1], objects[(i * 7) % objects.size()]) << "at " << i;

  // Two unknown IDs in different runs: the earlier one is named, nothing is
  // added.
  const VoidID first(TypeCode::Table, 9001), second(TypeCode::Table, 9002);
  ids[150'000] = second;
  // The lower position must win, whichever thread meets its unknown ID first.
  ids[120'000] = first;
  ObjectVector failed = {b.TableAt("T1")};
  try {
    Gateway().GetObjects(ids, failed);
    FAIL() << "resolved an unknown ID";
  } catch (const ErrorMessage& e) {
    // The colon and the full stop are part of the search, so the number must match as a whole.
    EXPECT_NE(e.GetText().ToUtf8().find(":9001."), std::string::npos) << e.GetText().ToUtf8();
  }
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], b.TableAt("T1"));
}

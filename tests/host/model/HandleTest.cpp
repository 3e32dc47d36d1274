/*
 * Covers the rules that object handles and IDs rest on: how they sort, when two handles are equal,
 * which conversions between handle types are accepted, and how long a held object lives. The
 * fixture creates a table, its column and a second table in that order, so that creation numbers
 * and type codes disagree about sorting.
 */
#include "host/model/ACRepository.h"
#include "host/model/ErrorMessage.h"
#include "support/RepoBuilder.h"

#include <gtest/gtest.h>

#include <set>

// The type code decides first, so (3001, 9) sorts below (3003, 1) despite its larger number; the
// null ID sorts below even (0, 1).
TEST(VoidIDTest, OrdersByTypeCodeThenNumber) {
  EXPECT_LT(VoidID(3001, 9), VoidID(3003, 1));
  EXPECT_LT(VoidID(3001, 1), VoidID(3001, 2));
  EXPECT_EQ(VoidID(3001, 2), VoidID(3001, 2));
  EXPECT_NE(VoidID(3001, 2), VoidID(3003, 2));
  EXPECT_TRUE(VoidID().IsNull());
  EXPECT_LT(VoidID(), VoidID(0, 1));
}

class HandleTest : public testing::Test {
protected:
  HandleTest() {
    // The column is created before the second table, so its number is
    // lower while its type code is higher.
    m_table = b.Table("DB.S.T1", {"A INTEGER"});
    m_column = b.Col("T1.A");
    m_second = b.Table("DB.S.T2", {});
  }
  RepoBuilder b;
  Ref<ATable> m_table;
  Ref<AColumn> m_column;
  Ref<ATable> m_second;
};

TEST_F(HandleTest, OrderFollowsVoidIDsNotAddresses) {
  ASSERT_LT(m_column->GetID().GetNumber(), m_second->GetID().GetNumber());
  // The null handle sorts first, then both tables by number, then the column, whose higher type
  // code outweighs its lower number.
  std::set<Ref<ARpObject>> set = {m_column, m_second, m_table, nullptr};
  std::vector<Ref<ARpObject>> order(set.begin(), set.end());
  ASSERT_EQ(order.size(), 4u);
  EXPECT_TRUE(order[0].IsNull());
  EXPECT_EQ(order[1], m_table);
  EXPECT_EQ(order[2], m_second);
  EXPECT_EQ(order[3], m_column);
}

TEST_F(HandleTest, EqualityIsIdentityAcrossHandleTypes) {
  Ref<ARpObject> asObject = m_table;
  EXPECT_TRUE(asObject == m_table);
  EXPECT_FALSE(asObject != m_table);
  EXPECT_TRUE(asObject != m_second);
  EXPECT_FALSE(asObject == nullptr);
  EXPECT_TRUE(Ref<ATable>() == nullptr);
  EXPECT_EQ(Ref<ARpObject>(b.Find("DB.S.T1")), m_table);
}

TEST_F(HandleTest, CheckedConversionKeepsNullAndRightClass) {
  // There is no object whose class could be wrong, so null converts without throwing.
  Ref<ATable> none = Ref<ARpObject>();
  EXPECT_TRUE(none.IsNull());
  Ref<ARpObject> column = m_column;
  Ref<AColumn> back = column;
  EXPECT_EQ(back.Get(), m_column.Get());
}

TEST_F(HandleTest, ConversionToAnotherClassThrowsNamingObjectAndClass) {
  Ref<ARpObject> column = m_column;
  try {
    Ref<ATable> table = column;
    FAIL() << "conversion succeeded";
  } catch (const ErrorMessage& e) {
    EXPECT_EQ(e.GetText(), CString(u"The object \"DB\".\"S\".\"T1\".\"A\" (Physical Column, type "
                                   u"3003) is not a Physical Table."));
  }
  EXPECT_THROW(Ref<ALogicalTableSource>(Ref<ARpObject>(m_table)), ErrorMessage);
  EXPECT_THROW(Ref<AAttributeDefn>(Ref<ARpObject>(m_table)), ErrorMessage);
}

TEST_F(HandleTest, CountsKeepObjectsAliveWhileHeld) {
  Ref<AColumn> kept = m_column;
  m_column = nullptr;
  EXPECT_EQ(kept->GetName(), CString(u"A"));
  EXPECT_EQ(kept->GetTable(), m_table);
}

TEST(HandleBeyondRepositoryTest, KeepsItsObjectAlive) {
  // Enough objects to fill several of the repository's memory chunks; a
  // handle keeps its own object, not its parent.
  auto repository = std::make_unique<ACRepository>();
  auto schema = repository->AddSchema(repository->AddDatabase(u"DB"), u"S");
  Ref<AColumn> first, last;
  for (int t = 0; t < 4000; ++t) {
    auto table = repository->AddTable(schema, CString::FromUtf8("T" + std::to_string(t)));
    for (int c = 0; c < 10; ++c) {
      last = repository->AddColumn(table, CString::FromUtf8("C" + std::to_string(c)), u"INTEGER");
      if (!first)
        first = last;
    }
  }
  // Lets go of the last parent handle, so after the reset just the first and last columns are
  // held; their tables and schema are not.
  schema = nullptr;
  repository.reset();
  EXPECT_EQ(first->GetName(), CString(u"C0"));
  // Releasing one column must not take down memory that the other still uses.
  first = nullptr;
  EXPECT_EQ(last->GetName(), CString(u"C9"));
  EXPECT_EQ(last->GetDataType(), CString(u"INTEGER"));
}

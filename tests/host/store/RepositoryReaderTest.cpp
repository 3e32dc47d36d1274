#include "host/store/RepositoryReader.h"

#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/StoreFixture.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The two repositories hold the same objects under the same IDs, with the
// same names, parents and children, and save to the same text.
void ExpectSame(const ACRepository& a, const ACRepository& b) {
  ASSERT_EQ(a.GetObjectCount(), b.GetObjectCount());
  for (size_t i = 0; i < a.GetObjectCount(); ++i) {
    const ARpObject& x = *a.GetAllObjects()[i];
    const ARpObject& y = *b.GetAllObjects()[i];
    SCOPED_TRACE("object " + std::to_string(i + 1) + " " + x.GetName().ToUtf8());
    ASSERT_EQ(x.GetID(), y.GetID());
    ASSERT_EQ(x.GetName(), y.GetName());
    ASSERT_EQ(x.GetParent() ? x.GetParent()->GetID() : VoidID(),
              y.GetParent() ? y.GetParent()->GetID() : VoidID());
  }
  for (uint32_t type : {TypeCode::Column, TypeCode::AttributeDefn, TypeCode::LogicalTableSource}) {
    std::vector<VoidID> idsA, idsB;
    a.AppendIDsOfType(type, idsA);
    b.AppendIDsOfType(type, idsB);
    EXPECT_EQ(idsA, idsB) << type;
  }
  EXPECT_EQ(RepositoryFile::Serialize(a), RepositoryFile::Serialize(b));
}

class RepositoryReadInParallel : public testing::TestWithParam<const char*> {};

TEST_P(RepositoryReadInParallel, BuildsWhatOneThreadBuilds) {
  const std::string name = GetParam();
  const std::string text = name == "large" ? LargeCanonicalText()
                           : name == "sample"
                               ? ReadAll(std::string(RPADMIN_SOURCE_DIR) + "/examples/sales.json")
                               : std::string(kCanonicalRepository);
  ASSERT_FALSE(text.empty());
  auto parallel = ReadRepositoryInParallel(text, "file.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  auto alone = ReadRepositoryOnOneThread(text, "file.json");
  ExpectSame(*parallel, *alone);
  EXPECT_EQ(RepositoryFile::Serialize(*parallel), text);
}

INSTANTIATE_TEST_SUITE_P(, RepositoryReadInParallel, testing::Values("fixture", "sample", "large"),
                         [](const testing::TestParamInfo<const char*>& c) {
                           std::string n = c.param;
                           n[0] = static_cast<char>(std::toupper(n[0]));
                           return n;
                         });

// Threads the system refuses to start leave the reading and the saving to
// those that did start, with the same objects and the same text.
class RepositoryWithThreadsRefused : public testing::TestWithParam<ThreadRefusal> {
protected:
  ~RepositoryWithThreadsRefused() override { FaultInjection::Reset(); }
};

TEST_P(RepositoryWithThreadsRefused, ReadsAndSavesWhatAllThreadsDo) {
  const std::string text = LargeCanonicalText();
  auto expected = ReadRepositoryOnOneThread(text, "file.json");
  std::atomic<int> refused = 0;
  RefuseThreadStarts(GetParam().first, GetParam().count, refused);
  auto parallel = ReadRepositoryInParallel(text, "file.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  auto alone = ReadRepositoryOnOneThread(text, "file.json");
  EXPECT_EQ(RepositoryFile::Serialize(*parallel), text);
  EXPECT_GT(refused.load(), 0);
  FaultInjection::Reset();
  ExpectSame(*parallel, *expected);
  ExpectSame(*alone, *expected);
}

INSTANTIATE_TEST_SUITE_P(, RepositoryWithThreadsRefused, testing::ValuesIn(kThreadRefusals),
                         [](const testing::TestParamInfo<ThreadRefusal>& c) {
                           return std::string(c.param.name);
                         });

TEST(RepositoryReadRoom, MoreObjectsThanBracesMakeRoomAsTheyGo) {
  // Logical columns with a type make two objects in one pair of braces: with
  // no sources, the objects outnumber the braces the room was made from.
  std::string text = "{\n  \"format\": \"rpadmin-repository\",\n  \"version\": 1,\n"
                     "  \"models\": [\n    {\n      \"model\": \"M\",\n      \"tables\": [";
  for (int t = 0; t < 400; ++t) {
    text += std::string(t ? "," : "") + "\n        {\n          \"table\": \"L" +
            std::to_string(t) + "\",\n          \"columns\": [";
    for (int c = 0; c < 20; ++c)
      text += std::string(c ? "," : "") + "\n            {\"column\": \"C" + std::to_string(c) +
              "\", \"type\": \"INTEGER\"}";
    text += "\n          ],\n          \"sources\": []\n        }";
  }
  text += "\n      ]\n    }\n  ]\n}\n";
  auto parallel = ReadRepositoryInParallel(text, "typed.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  EXPECT_EQ(parallel->GetObjectCount(), 1u + 400u * (1u + 2u * 20u));
  ExpectSame(*parallel, *ReadRepositoryOnOneThread(text, "typed.json"));
}

TEST(RepositoryReadInParallelFaults, NamesTakenTwiceAcrossRunsAreLeftToOneThread) {
  // The first and the last table of a schema, or model, read by different
  // jobs, under one name.
  std::string text = LargeCanonicalText();
  for (const char* from : {"\"table\": \"T1499\"", "\"model\": \"M1\""}) {
    std::string t = text;
    const std::string to = std::string(from).find("model") != std::string::npos
                               ? "\"model\": \"M0\""
                               : "\"table\": \"T0\"";
    t.replace(t.find(from), std::strlen(from), to);
    SCOPED_TRACE(from);
    EXPECT_FALSE(ReadRepositoryInParallel(t, "twice.json"));
    EXPECT_THROW(ReadRepository(t, "twice.json"), RepositoryFileError);
  }
}

TEST(RepositoryReadOrder, OtherOrdersAreLeftToOneThread) {
  // Valid files the parallel reader does not take: models before the
  // physical layer, joins before it, and fields in another order.
  const std::string text(kCanonicalRepository);
  const size_t physical = text.find("  \"physical\"");
  const size_t joins = text.find("  \"joins\"");
  const size_t models = text.find("  \"models\"");
  const size_t end = text.rfind('}');
  auto field = [&](size_t from, size_t to) {
    std::string f = text.substr(from, to - from);
    while (!f.empty() && (f.back() == '\n' || f.back() == ','))
      f.pop_back();
    return f;
  };
  const std::string head = text.substr(0, physical);
  const std::string reordered[] = {
      head + field(models, end) + ",\n" + field(physical, joins) + ",\n" + field(joins, models) +
          "\n}\n",
      head + field(joins, models) + ",\n" + field(physical, joins) + ",\n" + field(models, end) +
          "\n}\n",
  };
  for (const std::string& t : reordered) {
    EXPECT_FALSE(ReadRepositoryInParallel(t, "order.json")) << t;
    auto r = ReadRepository(t, "order.json");
    EXPECT_EQ(RepositoryFile::Serialize(*r), text);
  }
}

} // namespace

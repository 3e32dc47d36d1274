/*
 * Checks that reading a repository text on many threads builds the same objects as reading it on
 * one, by reading each text both ways, comparing the object lists and serialising the results. The
 * parallel reader returns null for a text it leaves to the one-thread reader, so tests either
 * assert a result before using it or expect null and go on to ReadRepository, which then loads the
 * text or throws. The second half tests the layout kept with a parallel read: the spans of tables,
 * joins and logical tables, and whether each still reads as the writer would write it. Part sizes
 * and refused thread starts are set outside the test objects, so fixtures restore them in their
 * destructors.
 */
#include "host/store/RepositoryReader.h"

#include "host/model/ACRepository.h"
#include "host/store/ParallelPlan.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"
#include "host/store/SavedLayout.h"
#include "host/store/StoreFixture.h"
#include "support/RepoBuilder.h"
#include "support/ScratchDirectory.h"
#include "support/ThreadStarts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// The two repositories hold the same objects under the same IDs, with the
// same names, parents and children, and save to the same text.
void ExpectSame(const ACRepository& a, const ACRepository& b) {
  // The loop indexes both lists by the count of `a`, so unequal counts have to stop here. An
  // ASSERT returns only from this helper; the calling test carries on.
  ASSERT_EQ(a.GetObjectCount(), b.GetObjectCount());
  for (size_t i = 0; i < a.GetObjectCount(); ++i) {
    const ARpObject& x = *a.GetAllObjects()[i];
    const ARpObject& y = *b.GetAllObjects()[i];
    SCOPED_TRACE("object " + std::to_string(i + 1) + " " + x.GetName().ToUtf8());
    ASSERT_EQ(x.GetID(), y.GetID());
    ASSERT_EQ(x.GetName(), y.GetName());
    // An object with no parent compares as a default VoidID, so a root on one side and a child on
    // the other show up as a difference instead of a null dereference.
    ASSERT_EQ(x.GetParent() ? x.GetParent()->GetID() : VoidID(),
              y.GetParent() ? y.GetParent()->GetID() : VoidID());
  }
  // The vectors are compared in order, so the same IDs listed in another sequence fail too.
  for (uint32_t type : {TypeCode::Column, TypeCode::AttributeDefn, TypeCode::LogicalTableSource}) {
    std::vector<VoidID> idsA, idsB;
    a.AppendIDsOfType(type, idsA);
    b.AppendIDsOfType(type, idsB);
    EXPECT_EQ(idsA, idsB) << type;
  }
  // The text also covers what the loop above does not look at, such as column types, mappings and
  // expressions.
  EXPECT_EQ(RepositoryFile::Serialize(a), RepositoryFile::Serialize(b));
}

// A file of `gen_repo --seed 7 --size 6`: several megabytes, which the
// reader takes in many parts.
std::string GeneratedText() {
  const ScratchDirectory dir("rpadmin-generated");
  const std::string path = (dir / "generated.json").string();
  // The single quotes keep paths with spaces whole in the shell. Only standard output is dropped,
  // so an error message of the generator still reaches the test log.
  const std::string command =
      std::string("'") + RPADMIN_GEN_REPO + "' --seed 7 --size 6 -q -o '" + path + "' > /dev/null";
  // A failed run gives an empty text, which the calling test turns into a failure with its check
  // for emptiness.
  if (std::system(command.c_str()) != 0)
    return {};
  return ReadAll(path);
}

// A canonical text by name: the fixture, the sample, the large text or a
// generated file.
std::string CanonicalText(const std::string& name) {
  // A name that matches none of the cases, "fixture" among them, gives the built-in canonical
  // text.
  if (name == "large")
    return LargeCanonicalText();
  if (name == "generated")
    return GeneratedText();
  if (name == "sample")
    return ReadAll(std::string(RPADMIN_SOURCE_DIR) + "/examples/sales.json");
  return std::string(kCanonicalRepository);
}

// Makes the test name from the parameter by raising its first letter, as in "sample" to "Sample".
// The parameter must not be empty.
std::string Capitalised(const testing::TestParamInfo<const char*>& c) {
  std::string n = c.param;
  n[0] = static_cast<char>(std::toupper(n[0]));
  return n;
}

class RepositoryReadInParallel : public testing::TestWithParam<const char*> {};

TEST_P(RepositoryReadInParallel, BuildsWhatOneThreadBuilds) {
  const std::string text = CanonicalText(GetParam());
  ASSERT_FALSE(text.empty());
  auto parallel = ReadRepositoryInParallel(text, "file.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  auto alone = ReadRepositoryOnOneThread(text, "file.json");
  ExpectSame(*parallel, *alone);
  // Comparing with the input catches a loss that both readers share, which ExpectSame would pass.
  // It holds because the inputs are already in the form the writer gives.
  EXPECT_EQ(RepositoryFile::Serialize(*parallel), text);
}

INSTANTIATE_TEST_SUITE_P(, RepositoryReadInParallel,
                         testing::Values("fixture", "sample", "large", "generated"), Capitalised);

// The same through the structural index, in parts small enough that their
// edges fall inside strings, escapes and every kind of item.
struct IndexedRead {
  // A name for CanonicalText to look up, not the repository text itself.
  const char* m_text;
  size_t m_partBytes;
};

class RepositoryReadThroughTheIndex : public testing::TestWithParam<IndexedRead> {
protected:
  // The shape outlives the test that sets it. Restoring it in the destructor also covers a test
  // that an ASSERT ends early, so later tests do not read in tiny parts.
  ~RepositoryReadThroughTheIndex() override { ParallelPlan::SetShape({}); }
};

TEST_P(RepositoryReadThroughTheIndex, BuildsWhatOneThreadBuilds) {
  const std::string text = CanonicalText(GetParam().m_text);
  ASSERT_FALSE(text.empty());
  // The shape must be in place before the read, which is what it applies to.
  ParallelPlan::SetShape({4, GetParam().m_partBytes});
  // The last argument asks the reader to keep the layout of the text, which the plain parallel
  // test above leaves off.
  auto parallel = ReadRepositoryInParallel(text, "file.json", {}, {}, nullptr, true);
  ASSERT_TRUE(parallel) << "left to one thread";
  ExpectSame(*parallel, *ReadRepositoryOnOneThread(text, "file.json"));
  EXPECT_EQ(RepositoryFile::Serialize(*parallel), text);
}

// The same text is read with different part sizes. At 61 bytes a single table with its columns is
// spread over several parts.
const IndexedRead kIndexedReads[] = {{"fixture", 61},  {"fixture", 1000}, {"sample", 61},
                                     {"sample", 4096}, {"large", 997},    {"large", 65536}};

INSTANTIATE_TEST_SUITE_P(, RepositoryReadThroughTheIndex, testing::ValuesIn(kIndexedReads),
                         [](const testing::TestParamInfo<IndexedRead>& c) {
                           std::string n = c.param.m_text;
                           n[0] = static_cast<char>(std::toupper(n[0]));
                           // The part size belongs in the name because each text occurs twice and
                           // GoogleTest needs unique names: {"fixture", 61} becomes
                           // "FixtureInParts61".
                           return n + "InParts" + std::to_string(c.param.m_partBytes);
                         });

// Threads the system refuses to start leave the reading and the saving to
// those that did start, with the same objects and the same text.
class RepositoryWithThreadsRefused : public testing::TestWithParam<ThreadRefusal> {
protected:
  // Runs even when an ASSERT leaves the test before its own Reset, so that refusals do not carry
  // over into later tests.
  ~RepositoryWithThreadsRefused() override { FaultInjection::Reset(); }
};

TEST_P(RepositoryWithThreadsRefused, ReadsAndSavesWhatAllThreadsDo) {
  const std::string text = LargeCanonicalText();
  // Read before any thread start is refused, so the reference result owes nothing to the fault.
  auto expected = ReadRepositoryOnOneThread(text, "file.json");
  std::atomic<int> refused = 0;
  RefuseThreadStarts(GetParam().first, GetParam().count, refused);
  auto parallel = ReadRepositoryInParallel(text, "file.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  auto alone = ReadRepositoryOnOneThread(text, "file.json");
  // Serialised while refusals are still armed, so this line tests the saving as well as the
  // reading.
  EXPECT_EQ(RepositoryFile::Serialize(*parallel), text);
  // Without at least one refusal the test would pass without having tested anything.
  EXPECT_GT(refused.load(), 0);
  // Comes before the comparisons because ExpectSame serialises both repositories again, and that
  // is meant to run undisturbed.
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
    // The comma goes before each table but the first, which keeps the array valid JSON without a
    // trailing comma.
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
  // One model, and for each of 400 tables the table itself and two objects for each of its 20
  // columns: 1 + 400 * 41 = 16401. The text has only 2 + 400 * 21 = 8402 pairs of braces, so room
  // for one object per pair runs out about halfway.
  EXPECT_EQ(parallel->GetObjectCount(), 1u + 400u * (1u + 2u * 20u));
  ExpectSame(*parallel, *ReadRepositoryOnOneThread(text, "typed.json"));
}

TEST(RepositoryReadInParallelFaults, NamesTakenTwiceAcrossRunsAreLeftToOneThread) {
  // The first and the last table of a schema, or model, read by different
  // jobs, under one name.
  std::string text = LargeCanonicalText();
  for (const char* from : {"\"table\": \"T1499\"", "\"model\": \"M1\""}) {
    // Each case starts from a fresh copy, so the text holds one duplicate at a time.
    std::string t = text;
    const std::string to = std::string(from).find("model") != std::string::npos
                               ? "\"model\": \"M0\""
                               : "\"table\": \"T0\"";
    // Replaces the first occurrence only. If the name were not in the text, find would give npos
    // and replace would throw std::out_of_range, failing the test.
    t.replace(t.find(from), std::strlen(from), to);
    SCOPED_TRACE(from);
    // The parallel reader reports the duplicate by returning null, not by throwing. The error
    // itself comes from ReadRepository on the next line.
    EXPECT_FALSE(ReadRepositoryInParallel(t, "twice.json"));
    EXPECT_THROW(ReadRepository(t, "twice.json"), RepositoryFileError);
  }
}

// Parents with many children, which index their lists: a table of 40
// columns with a join to its 36th, a logical table of 40 logical columns
// and 20 sources, each mapping one of the last logical columns.
std::string ManyChildrenText() {
  RepoBuilder b;
  ACRepository& repo = b.Repo();
  // The table starts with no columns; the loop then adds C0 to C39, so the number in a name is
  // also the column's index in the saved list.
  Ref<ATable> wide = b.Table("DB.S.WIDE", {});
  for (int c = 0; c < 40; ++c)
    repo.AddColumn(wide, CString::FromUtf8("C" + std::to_string(c)), u"INTEGER");
  b.Table("DB.S.NARROW", {"C1 INTEGER"});
  b.Join("WIDE.C35", "NARROW.C1");
  for (int c = 0; c < 40; ++c)
    b.LogicalColumn("M.L.K" + std::to_string(c), "INTEGER");
  // Source number s maps logical column K(20 + s) to WIDE.C(20 + s): S0 maps K20 and S19 maps K39,
  // the last one.
  for (int s = 0; s < 20; ++s) {
    const std::string column = "WIDE.C" + std::to_string(20 + s);
    b.Source("M.L.S" + std::to_string(s), {"WIDE"},
             {{"K" + std::to_string(20 + s), ExprDesc{column}}});
  }
  // Returned as text so that the tests can feed it to both readers and plant a duplicate name by
  // plain replacement.
  return RepositoryFile::Serialize(repo);
}

TEST(RepositoryReadManyChildren, BuildsWhatOneThreadBuildsAndFindsEveryChild) {
  const std::string text = ManyChildrenText();
  auto parallel = ReadRepositoryInParallel(text, "many.json");
  ASSERT_TRUE(parallel) << "left to one thread";
  ExpectSame(*parallel, *ReadRepositoryOnOneThread(text, "many.json"));
  const CString wide[] = {u"DB", u"S", u"WIDE"};
  const ARpObject* table = parallel->FindByPath(wide);
  // The table is the parent for the lookups below, so the test stops here if it was not found.
  ASSERT_NE(table, nullptr);
  // Looks up each child by name, which ExpectSame does not do: it walks the object list and would
  // miss a faulty name index.
  for (int c = 0; c < 40; ++c)
    EXPECT_NE(parallel->FindChild(table, CString::FromUtf8("C" + std::to_string(c))), nullptr) << c;
  const CString logical[] = {u"M", u"L", u"S19"};
  ASSERT_NE(parallel->FindByPath(logical), nullptr);
  // Logical columns and sources are both children of L, so the type confirms that the name led to
  // a source.
  EXPECT_EQ(parallel->FindByPath(logical)->GetID().GetTypeID(), TypeCode::LogicalTableSource);
}

struct ManyChildrenDuplicate {
  const char* name;
  // Must first occur at the item meant, since the test replaces the first match. The closing quote
  // keeps a short name from matching the start of a longer one.
  const char* from;
  const char* to;
  // Where the second use of the name stands, with indexes from zero: C37 renamed to C2 is reported
  // at columns[37], not at columns[2].
  const char* path;
};

class RepositoryReadManyChildrenRefuses : public testing::TestWithParam<ManyChildrenDuplicate> {};

// A name taken twice far down a long list is refused on every core as on one,
// with the one-thread reader's message naming the place.
TEST_P(RepositoryReadManyChildrenRefuses, NameTakenTwice) {
  std::string text = ManyChildrenText();
  const size_t at = text.find(GetParam().from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::strlen(GetParam().from), GetParam().to);
  EXPECT_FALSE(ReadRepositoryInParallel(text, "twice.json"));
  try {
    ReadRepository(text, "twice.json");
    // Reached only if nothing was thrown. An exception of another type is not caught below and
    // fails the test as well.
    FAIL() << "loaded";
  } catch (const RepositoryFileError& e) {
    EXPECT_EQ(e.GetPath(), GetParam().path);
    // Makes sure the refusal is about the duplicate. Renaming K33 also leaves S13 mapping a column
    // that no longer exists, and an error about that would not count.
    EXPECT_NE(std::string(e.what()).find("already has"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    , RepositoryReadManyChildrenRefuses,
    testing::Values(ManyChildrenDuplicate{"Column", "\"column\": \"C37\"", "\"column\": \"C2\"",
                                          "physical[0].schemas[0].tables[0].columns[37].column"},
                    ManyChildrenDuplicate{"LogicalColumn", "\"column\": \"K33\"",
                                          "\"column\": \"K20\"",
                                          "models[0].tables[0].columns[33].column"},
                    ManyChildrenDuplicate{"Source", "\"source\": \"S19\"", "\"source\": \"S17\"",
                                          "models[0].tables[0].sources[19].source"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RepositoryReadOrder, OtherOrdersAreLeftToOneThread) {
  // Valid files the parallel reader does not take: models before the
  // physical layer, joins before it, and fields in another order.
  const std::string text(kCanonicalRepository);
  // The two leading spaces tie the search to the top-level key. The canonical order is physical,
  // joins, models, so each offset also ends the section before it.
  const size_t physical = text.find("  \"physical\"");
  const size_t joins = text.find("  \"joins\"");
  const size_t models = text.find("  \"models\"");
  const size_t end = text.rfind('}');
  // Cuts out one section and strips its trailing commas and newlines, so that it can stand
  // anywhere. The caller puts ",\n" between sections; without the stripping, a moved section would
  // bring a second comma or leave one before the closing brace.
  auto field = [&](size_t from, size_t to) {
    std::string f = text.substr(from, to - from);
    while (!f.empty() && (f.back() == '\n' || f.back() == ','))
      f.pop_back();
    return f;
  };
  const std::string head = text.substr(0, physical);
  // The first text has the order models, physical, joins; the second has joins, physical, models.
  const std::string reordered[] = {
      head + field(models, end) + ",\n" + field(physical, joins) + ",\n" + field(joins, models) +
          "\n}\n",
      head + field(joins, models) + ",\n" + field(physical, joins) + ",\n" + field(models, end) +
          "\n}\n",
  };
  for (const std::string& t : reordered) {
    EXPECT_FALSE(ReadRepositoryInParallel(t, "order.json")) << t;
    auto r = ReadRepository(t, "order.json");
    // The writer puts the sections back in canonical order, so a correct read gives the original
    // text again, not the reordered one.
    EXPECT_EQ(RepositoryFile::Serialize(*r), text);
  }
}

// The layout the reader keeps of `text`, or null when it read none.
struct KeptRead {
  std::unique_ptr<ACRepository> m_repository;
  // Points into the origin held by m_repository, so it is valid only while that repository lives
  // and keeps its origin.
  const SavedLayout* m_layout = nullptr;
};
// The layout is null both when the parallel reader declines the text and when the repository has
// no SavedLayout as its origin; dynamic_cast passes a null origin through as null.
KeptRead ReadKeepingLayout(std::string_view text) {
  KeptRead read;
  read.m_repository = ReadRepositoryInParallel(text, "file.json", {}, {}, nullptr, true);
  if (read.m_repository)
    read.m_layout = dynamic_cast<const SavedLayout*>(read.m_repository->GetOrigin());
  return read;
}

// A span includes m_begin and excludes m_end: 10 to 14 gives the four bytes 10 to 13. The result
// is a view, so `text` must outlive it.
std::string_view SpanText(std::string_view text, const SavedLayout::Span& span) {
  return text.substr(span.m_begin, span.m_end - span.m_begin);
}

size_t CountOf(const ACRepository& repository, uint32_t type) {
  std::vector<VoidID> ids;
  repository.AppendIDsOfType(type, ids);
  return ids.size();
}

// The layout keeps tables of all four kinds in one list, while the repository counts them by type,
// so the counts are added up to compare.
size_t CountTables(const ACRepository& repository) {
  size_t n = 0;
  for (uint32_t type :
       {TypeCode::Table, TypeCode::AliasTable, TypeCode::ViewTable, TypeCode::SelectTable})
    n += CountOf(repository, type);
  return n;
}

// The items the text of `kept` marks canonical (and the text before those it
// marks joined) stand there exactly as in the render of the same repository:
// what a save copies is what it would have written.
void ExpectCanonicalMeansRendered(std::string_view text, const SavedLayout& kept) {
  // Renders the repository read from `text`, then reads that render back to learn where each item
  // stands in it. Item i of one layout can then be compared byte for byte with item i of the
  // other, even though their offsets differ.
  SCOPED_TRACE("canonical spans against the render");
  auto original = ReadRepositoryInParallel(text, "file.json");
  ASSERT_TRUE(original);
  const std::string rendered = RepositoryFile::Serialize(*original);
  KeptRead render = ReadKeepingLayout(rendered);
  ASSERT_TRUE(render.m_layout);
  const std::pair<const std::vector<SavedLayout::Span>*, const std::vector<SavedLayout::Span>*>
      lists[] = {{&kept.m_tables, &render.m_layout->m_tables},
                 {&kept.m_joins, &render.m_layout->m_joins},
                 {&kept.m_logicalTables, &render.m_layout->m_logicalTables}};
  for (const auto& [spans, renderSpans] : lists) {
    // Items are paired by index, so the lists must be equally long before the second one is
    // indexed.
    ASSERT_EQ(spans->size(), renderSpans->size());
    for (size_t i = 0; i < spans->size(); ++i) {
      const SavedLayout::Span& a = (*spans)[i];
      const SavedLayout::Span& b = (*renderSpans)[i];
      // Nothing is asked of an item not marked canonical. The mark has to be right when set;
      // leaving it off only means that the item gets rendered.
      if (a.m_canonical) {
        EXPECT_EQ(SpanText(text, a), SpanText(rendered, b)) << "item " << i;
      }
      // The first item has no earlier span to measure the separator from, so its joined mark is
      // not checked here.
      if (a.m_joined && i > 0) {
        const SavedLayout::Span& before = (*spans)[i - 1];
        const SavedLayout::Span& renderBefore = (*renderSpans)[i - 1];
        // The gap runs from just past one item's closing brace to the next one's opening brace,
        // for instance a comma, a newline and the indent.
        EXPECT_EQ(text.substr(before.m_end, a.m_begin - before.m_end),
                  rendered.substr(renderBefore.m_end, b.m_begin - renderBefore.m_end))
            << "before item " << i;
      }
    }
  }
}

class SavedLayoutOfASavedFile : public testing::TestWithParam<const char*> {};

TEST_P(SavedLayoutOfASavedFile, MarksEveryItemCanonicalAndJoined) {
  const std::string text = CanonicalText(GetParam());
  KeptRead read = ReadKeepingLayout(text);
  ASSERT_TRUE(read.m_layout);
  const ACRepository& r = *read.m_repository;
  EXPECT_EQ(read.m_layout->m_tables.size(), CountTables(r));
  EXPECT_EQ(read.m_layout->m_joins.size(), r.GetJoins().size());
  EXPECT_EQ(read.m_layout->m_logicalTables.size(), CountOf(r, TypeCode::LogicalTable));
  // The layout records the edit count at the time of reading; equal counts mean that nothing has
  // been edited since.
  EXPECT_EQ(read.m_layout->m_editCount, r.GetEditCount());
  for (const auto* spans :
       {&read.m_layout->m_tables, &read.m_layout->m_joins, &read.m_layout->m_logicalTables})
    for (size_t i = 0; i < spans->size(); ++i) {
      const SavedLayout::Span& span = (*spans)[i];
      SCOPED_TRACE(std::string(SpanText(text, span).substr(0, 80)));
      EXPECT_TRUE(span.m_canonical) << i;
      EXPECT_TRUE(span.m_joined) << i;
      EXPECT_EQ(text[span.m_begin], '{');
      EXPECT_EQ(text[span.m_end - 1], '}');
    }
  // The read itself is no edit.
  for (const auto& model : r.GetAllObjects())
    if (model && model->GetID().GetTypeID() == TypeCode::LogicalTable) {
      // The type test above is what makes this static_cast valid, as the loop passes over objects
      // of all types.
      EXPECT_FALSE(static_cast<const ALogicalTable&>(*model).IsEdited());
    }
}

INSTANTIATE_TEST_SUITE_P(, SavedLayoutOfASavedFile, testing::Values("fixture", "sample", "large"),
                         Capitalised);

// Without the last argument neither reader sets an origin. With it, ReadRepository takes the
// parallel path for this text and keeps the layout.
TEST(SavedLayout, IsKeptOnlyWhenAskedAndOnlyInParallel) {
  const std::string text(kCanonicalRepository);
  EXPECT_EQ(ReadRepositoryInParallel(text, "file.json")->GetOrigin(), nullptr);
  EXPECT_EQ(ReadRepositoryOnOneThread(text, "file.json")->GetOrigin(), nullptr);
  EXPECT_NE(ReadRepository(text, "file.json", {}, {}, nullptr, true)->GetOrigin(), nullptr);
}

// One change to the canonical fixture that the file still loads with, and
// the item whose text it makes other than the writer's.
struct LayoutChange {
  const char* name;
  // The test replaces the first match, so this text must first occur in the item that `index`
  // names.
  const char* from;
  const char* to;
  char list;               // 't' tables, 'j' joins, 'l' logical tables
  size_t index;            // the item no longer canonical
  bool joinedOnly = false; // the separator before the item changed, not the item
};

const LayoutChange kLayoutChanges[] = {
    {"SpaceAfterAColon", R"("column": "CUST_ID", "type": "INTEGER"},)",
     R"("column":  "CUST_ID", "type": "INTEGER"},)", 't', 0},
    {"EscapeNotNeeded", R"("table": "ORDERS",)", R"("table": "ORD\u0045RS",)", 't', 0},
    {"DefaultColumnKindWritten", R"({"column": "ID", "type": "INTEGER"})",
     R"({"column": "ID", "kind": "column", "type": "INTEGER"})", 't', 2},
    {"TableKindLeftOut", R"("table": "EMPTY", "kind": "select",)", R"("table": "EMPTY",)", 't', 4},
    {"MembersOnOneLine",
     "\"table\": \"CUSTOMERS\", \"kind\": \"table\",\n              \"columns\"",
     "\"table\": \"CUSTOMERS\", \"kind\": \"table\", \"columns\"", 't', 1},
    {"TablesSeparatedByABlankLine", "},\n            {\n              \"table\": \"Café\"",
     "},\n\n            {\n              \"table\": \"Café\"", 't', 2, true},
    {"JoinWithASpaceInside", R"({"from": ["Sales")", R"({ "from": ["Sales")", 'j', 0},
    {"JoinAfterATab", "[\n    {\"from\"", "[\n\t{\"from\"", 'j', 0, true},
    {"ExpressionSpacing", R"(\"AMOUNT\" * 1.0)", R"(\"AMOUNT\"*1.0)", 'l', 0},
    {"ExpressionKeywordInLowerCase", R"( = 'OPEN')", R"( = 'OPEN' and 1 = 1)", 'l', 0},
    {"LogicalTypeNotCanonical", R"({"column": "Amount", "type": "DOUBLE"})",
     R"({"column": "Amount", "type": "double"})", 'l', 0},
};

// GoogleTest finds this overload through the type's namespace and prints the name in messages
// instead of the bytes of the struct.
void PrintTo(const LayoutChange& change, std::ostream* os) {
  *os << change.name;
}

class SavedLayoutOfAnEditedFile : public testing::TestWithParam<LayoutChange> {};

TEST_P(SavedLayoutOfAnEditedFile, LeavesTheChangedItemToBeRendered) {
  const LayoutChange& change = GetParam();
  std::string text(kCanonicalRepository);
  const size_t at = text.find(change.from);
  ASSERT_NE(at, std::string::npos) << change.from;
  text.replace(at, std::strlen(change.from), change.to);
  KeptRead read = ReadKeepingLayout(text);
  ASSERT_TRUE(read.m_layout) << "left to one thread";
  const SavedLayout& layout = *read.m_layout;
  // All three arms are lvalues of one type, so `spans` refers to the layout's own vector and not
  // to a copy. The address comparison in the loop below depends on that.
  const auto& spans = change.list == 't'   ? layout.m_tables
                      : change.list == 'j' ? layout.m_joins
                                           : layout.m_logicalTables;
  ASSERT_LT(change.index, spans.size());
  // The two marks are opposites here: a space after a colon gives canonical false and joined true,
  // a blank line before the item gives canonical true and joined false.
  EXPECT_EQ(spans[change.index].m_canonical, change.joinedOnly);
  EXPECT_EQ(spans[change.index].m_joined, !change.joinedOnly);
  // Every other item is still the writer's.
  for (const auto* list : {&layout.m_tables, &layout.m_joins, &layout.m_logicalTables})
    for (size_t i = 0; i < list->size(); ++i)
      if (list != &spans || i != change.index) {
        EXPECT_TRUE((*list)[i].m_canonical && (*list)[i].m_joined) << i;
      }
  ExpectCanonicalMeansRendered(text, layout);
}

INSTANTIATE_TEST_SUITE_P(, SavedLayoutOfAnEditedFile, testing::ValuesIn(kLayoutChanges),
                         [](const testing::TestParamInfo<LayoutChange>& c) {
                           return std::string(c.param.name);
                         });

TEST(SavedLayoutOfAMangledFile, CanonicalItemsAreWhatARenderWrites) {
  // A byte or an escape put into the fixture at a random place: whatever
  // still loads, an item the layout calls canonical is the render's text.
  const std::string base(kCanonicalRepository);
  // The fixed seed gives the same sequence on each run, so a round named in a failure can be run
  // again.
  std::mt19937 random(7);
  const std::string_view inserts[] = {" ", "\n", "\\u0041", ",", "x", "\\\\", "\t", "1"};
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = base;
    // The position is below text.size(), so the insert lands before some existing byte and nothing
    // is added after the last one.
    text.insert(random() % text.size(), inserts[random() % std::size(inserts)]);
    KeptRead read = ReadKeepingLayout(text);
    // Many inserts break the JSON or make the parallel reader decline the text. Those rounds have
    // no layout to check.
    if (!read.m_layout)
      continue;
    ++loaded;
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectCanonicalMeansRendered(text, *read.m_layout);
  }
  // Guards against a run in which nearly all texts were skipped and the check above hardly ran.
  EXPECT_GT(loaded, 50);
}

} // namespace

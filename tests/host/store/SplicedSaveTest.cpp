#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/model/Business.h"
#include "host/model/FaultInjection.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFormat.h"
#include "host/store/RepositoryWriter.h"
#include "host/store/SavedLayout.h"
#include "host/store/StoreFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads the wall clock, which file times are given in, so that Attach can judge a file's age by
// it. The seconds are widened first, since the product would overflow 32 bits.
int64_t NowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes `text` to `path` and dates it a minute back, as a file saved a
// while ago.
void WriteOldFile(const fs::path& path, std::string_view text) {
  // The temporary stream is closed at the end of this statement, before the file is dated. A flush
  // after that would set the modification time to now again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  const struct timespec times[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Compares texts too large for a printed difference: names the first byte
// that differs.
void ExpectSameText(std::string_view actual, std::string_view expected) {
  // The four-iterator form stops at the end of the shorter text, so at is never beyond either size
  // and both substr calls are valid. For abc against abcd it is 3, with nothing left on one side
  // and d on the other.
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const size_t at = static_cast<size_t>(diff.first - actual.begin());
  EXPECT_TRUE(actual == expected) << "sizes " << actual.size() << " and " << expected.size()
                                  << ", first difference at byte " << at << ": \""
                                  << actual.substr(at, 60) << "\" instead of \""
                                  << expected.substr(at, 60) << "\"";
}

std::vector<Ref<ALogicalTable>> LogicalTables(const ACRepository& repository) {
  ObjectVector models;
  repository.GetTopLevelObjects(ACRepository::BusinessLayer, models, false);
  std::vector<Ref<ALogicalTable>> tables;
  for (const Ref<ARpObject>& m : models) {
    Ref<ABusinessModel> model = m;
    for (const Ref<ALogicalTable>& table : model->GetLogicalTables())
      tables.push_back(table);
  }
  return tables;
}

// A large repository saved to a file of its own and loaded back from it with
// its layout: the one the writer recorded as it wrote the file, taken as the
// repository's origin as a load keeping the layout does.
class SplicedSave : public testing::Test {
protected:
  // GoogleTest's ASSERT macros cannot be used in a constructor, so this only parses, and the steps
  // checked by assertions are left to SetUp.
  SplicedSave()
      : m_dir("rpadmin-splice"), m_input(m_dir / "in.json"), m_output(m_dir / "out.json") {
    m_repository = RepositoryFile::Parse(LargeCanonicalText(), "large");
    m_tables = LogicalTables(*m_repository);
  }
  ~SplicedSave() override { FaultInjection::Reset(); }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(WriteInputWithLayout()); }

  void WriteInputWithLayout() {
    auto layout = std::make_shared<SavedLayout>();
    m_text.clear();
    // The sink gathers the pieces in order while the writer notes each item's offsets. With no
    // copy callback the whole text passes through the sink, so the offsets fit m_text and the file
    // written from it.
    WriteRepository(
        *m_repository, "in", [&](std::string& piece) { m_text += piece; }, {}, layout.get());
    ASSERT_TRUE(m_text == RepositoryFile::Serialize(*m_repository));
    ASSERT_NO_FATAL_FAILURE(WriteOldFile(m_input, m_text));
    const int fd = ::open(m_input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // Ties the recorded offsets to this very file and its status. The descriptor stays the
    // caller's to close, and saves made after that can still copy.
    ASSERT_TRUE(layout->Attach(fd, st, NowNs()));
    ::close(fd);
    // The file now holds the repository as it stands, so no table may still count as edited; a
    // leftover mark would have that table rendered for nothing.
    m_repository->ForgetLogicalTableEdits();
    ASSERT_EQ(layout->m_editCount, m_repository->GetEditCount());
    m_layout = layout.get();
    m_repository->SetOrigin(std::move(layout));
  }

  // Saves to `path` and checks the file holds what a full render gives.
  SaveOutcome SaveAndCompare(const fs::path& path) {
    SCOPED_TRACE(path.string());
    const SaveOutcome outcome = RepositoryFile::Save(*m_repository, path.string());
    ExpectSameText(ReadAll(path.string()), RepositoryFile::Serialize(*m_repository));
    return outcome;
  }

  // Changes what one random logical table's text says: a source's mapping
  // or filter, a logical column's type or binding.
  void EditOneLogicalTable(std::mt19937& random) {
    // Picks with replacement, so several calls can hit one table, and the number of edited tables
    // may be smaller than the number of calls.
    const Ref<ALogicalTable>& table = m_tables[random() % m_tables.size()];
    const Ref<AAttribute> column = *table->GetAttributes().begin();
    const Ref<ALogicalTableSource> source = *table->GetSources().begin();
    const std::string other = "\"D0\".\"s1\".\"T" + std::to_string(random() % 1500) + "\"";
    SourceDefinition def;
    switch (random() % 4) {
    case 0:
      source->GetSourceDefinition(def);
      def.GetColumnMappings().at(0).second =
          ParseExpr(other + ".\"A\" * " + std::to_string(random() % 100), *m_repository);
      source->SetSourceDefinition(std::move(def));
      break;
    case 1:
      source->GetSourceDefinition(def);
      def.SetFilter(random() % 2 ? Expr() : ParseExpr(other + ".\"A\" > 3", *m_repository));
      source->SetSourceDefinition(std::move(def));
      break;
    case 2:
      if (Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(column))
        defn->SetDataTypeExpr(Expr());
      break;
    default:
      if (Ref<AAttributeDefn> defn = AAttributeDefn::GetAttributeDefn(column))
        defn->SetAttribute(Ref<AAttribute>());
      break;
    }
  }

  // Declared first because both paths are built from it. It is also destroyed last, after the
  // repository and the layout that holds.
  ScratchDirectory m_dir;
  fs::path m_input, m_output;
  std::unique_ptr<ACRepository> m_repository;
  std::vector<Ref<ALogicalTable>> m_tables;
  std::string m_text; // the input file's
  SavedLayout* m_layout = nullptr;
};

// The writer's record of where items went, checked against the text itself:
// each span is one item, preceded by what the writer puts before an item.
TEST_F(SplicedSave, WriterRecordsWhereEachItemStands) {
  auto expectSpans = [&](const std::vector<SavedLayout::Span>& spans, int depth) {
    ASSERT_FALSE(spans.empty());
    const std::string indent = "\n" + std::string(2 * static_cast<size_t>(depth), ' ');
    uint64_t previous = 0;
    for (const SavedLayout::Span& span : spans) {
      ASSERT_TRUE(span.m_canonical && span.m_joined);
      // previous is the end of the item before, so this rejects spans that overlap or run out of
      // order. Starting from 0, it also rejects an item at the very start of the text.
      ASSERT_LT(previous, span.m_begin);
      ASSERT_LE(span.m_end, m_text.size());
      EXPECT_EQ(m_text[span.m_begin], '{');
      EXPECT_EQ(m_text[span.m_end - 1], '}');
      // Takes the indent and the one character in front of it: a comma after another item, or the
      // opening bracket before the first. With an indent of four spaces that makes six characters.
      const std::string before = m_text.substr(span.m_begin - indent.size() - 1, indent.size() + 1);
      EXPECT_TRUE(before == "," + indent || before == "[" + indent) << before;
      previous = span.m_end;
    }
  };
  expectSpans(m_layout->m_tables, RepositoryFormat::kTableDepth);
  expectSpans(m_layout->m_joins, RepositoryFormat::kJoinDepth);
  expectSpans(m_layout->m_logicalTables, RepositoryFormat::kLogicalTableDepth);
  EXPECT_EQ(m_layout->m_tables.size(), 6000u);
  EXPECT_EQ(m_layout->m_joins.size(), 20000u);
  EXPECT_EQ(m_layout->m_logicalTables.size(), 2000u);

  // Spliced, the writer records the same layout.
  std::mt19937 random(3);
  for (int i = 0; i < 50; ++i)
    EditOneLogicalTable(random);
  SavedLayout full, spliced;
  std::string fullText, splicedText;
  uint64_t copied = 0;
  WriteRepository(
      *m_repository, "f", [&](std::string& piece) { fullText += piece; }, {}, &full);
  // Rendered pieces go to the first callback, stretches of the input to the second, given as
  // offset and length in m_text. Both append to one string, so the writer has to make its calls in
  // output order.
  WriteRepository(
      *m_repository, "f", [&](std::string& piece) { splicedText += piece; },
      [&](uint64_t offset, uint64_t length) {
        splicedText.append(m_text, offset, length);
        copied += length;
      },
      &spliced);
  ExpectSameText(splicedText, fullText);
  // Shows that the second run did splice: a writer that never called the copy callback would also
  // give the right text.
  EXPECT_GT(copied, fullText.size() / 2);
  auto same = [](const std::vector<SavedLayout::Span>& a, const std::vector<SavedLayout::Span>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.m_begin == y.m_begin && x.m_end == y.m_end && x.m_canonical == y.m_canonical &&
             x.m_joined == y.m_joined;
    });
  };
  EXPECT_TRUE(same(full.m_tables, spliced.m_tables));
  EXPECT_TRUE(same(full.m_joins, spliced.m_joins));
  EXPECT_TRUE(same(full.m_logicalTables, spliced.m_logicalTables));
}

TEST_F(SplicedSave, RandomEditsSaveAsAFullRenderCopyingTheRest) {
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds 0 to 3 make one to four edits, later ones anything from none to 299. The edits add
    // up, since the same repository is used throughout.
    const int edits = round < 4 ? 1 + round : static_cast<int>(random() % 300);
    for (int i = 0; i < edits; ++i)
      EditOneLogicalTable(random);
    const SaveOutcome outcome = SaveAndCompare(m_output);
    const uint64_t size = fs::file_size(m_output);
    EXPECT_GT(outcome.m_copiedBytes, 0u);
    // A few tables changed: all but their text (under 1 kB each here) and
    // the skeleton between the arrays is copied.
    const auto edited = static_cast<uint64_t>(std::count_if(
        m_tables.begin(), m_tables.end(), [](const auto& table) { return table->IsEdited(); }));
    // Allows 1024 bytes for each edited table and 1024 more for the skeleton: with one edited
    // table, all but 2048 bytes must be copied.
    if (round < 4) {
      EXPECT_GT(outcome.m_copiedBytes, size - 1024 * (edited + 1));
    }
    EXPECT_LT(outcome.m_copiedBytes, size);
  }
}

TEST_F(SplicedSave, SavingOverTheFileReadCopiesFromItOnce) {
  std::mt19937 random(5);
  EditOneLogicalTable(random);
  EXPECT_GT(SaveAndCompare(m_input).m_copiedBytes, 0u);
  // The file read was replaced: nothing is copied from its old inode, now
  // gone from the directory, and the text is still the whole repository.
  EditOneLogicalTable(random);
  // The first save does not give the repository a layout of the file it has just written, so a
  // second save to the same path has nothing to copy from.
  EXPECT_EQ(SaveAndCompare(m_input).m_copiedBytes, 0u);
}

// Edits no logical table's mark tells: the save renders everything.
struct UnplacedEdit {
  const char* m_name;
  std::function<void(ACRepository&)> m_edit;
};

class SplicedSaveFallsBack : public SplicedSave,
                             public testing::WithParamInterface<UnplacedEdit> {};

TEST_P(SplicedSaveFallsBack, ToAFullRender) {
  // The edit comes after SetUp has attached the layout, so zero copied bytes are due to the edit
  // and not to a missing layout.
  GetParam().m_edit(*m_repository);
  EXPECT_EQ(SaveAndCompare(m_output).m_copiedBytes, 0u);
}

ARpObject* Find(ACRepository& repository, std::initializer_list<const char*> path) {
  std::vector<CString> parts;
  for (const char* p : path)
    parts.push_back(CString::FromUtf8(p));
  ARpObject* object = repository.FindByPath(parts);
  EXPECT_NE(object, nullptr);
  return object;
}

const UnplacedEdit kUnplacedEdits[] = {
    {"RenamedPhysicalColumn",
     [](ACRepository& r) {
       r.Rename(Ref<ARpObject>(Find(r, {"D1", "s0", "T7", "A"})), CString::FromUtf8("A2"));
     }},
    {"RenamedLogicalTable",
     [](ACRepository& r) {
       r.Rename(Ref<ARpObject>(Find(r, {"M1", "L3"})), CString::FromUtf8("L3b"));
     }},
    {"AddedTable",
     [](ACRepository& r) {
       Ref<ASchema> schema(static_cast<ASchema*>(Find(r, {"D0", "s1"})));
       r.AddTable(schema, CString::FromUtf8("NEW"));
     }},
    {"ColumnTypeSet",
     [](ACRepository& r) {
       static_cast<AColumn*>(Find(r, {"D0", "s0", "T2", "A"}))
           ->SetDataType(CString::FromUtf8("BIGINT"));
     }},
};

INSTANTIATE_TEST_SUITE_P(, SplicedSaveFallsBack, testing::ValuesIn(kUnplacedEdits),
                         [](const auto& row) { return std::string(row.param.m_name); });

class SplicedSaveFault : public SplicedSave, public testing::WithParamInterface<const char*> {};

// A save that failed leaves the layout as it was: the next save still
// copies, and exactly.
TEST_P(SplicedSaveFault, LeavesTheLayoutForTheNextSave) {
  std::mt19937 random(7);
  EditOneLogicalTable(random);
  FaultInjection::Arm(GetParam(), 1, nullptr);
  EXPECT_THROW(RepositoryFile::Save(*m_repository, m_output.string()), RepositoryFileError);
  EXPECT_FALSE(fs::exists(m_output));
  FaultInjection::Reset();
  // This may well hit another table. The next save must then render both, so the mark of the first
  // edit has to survive the failed save.
  EditOneLogicalTable(random);
  EXPECT_GT(SaveAndCompare(m_output).m_copiedBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(, SplicedSaveFault,
                         testing::Values("SaveWrite", "SaveSync", "SaveRename"));

TEST_F(SplicedSave, FileChangedInPlaceSinceTheReadIsNotCopied) {
  // The same size, other bytes, a new modification time.
  std::string changed = m_text;
  std::replace(changed.begin(), changed.end(), 'T', 'X');
  {
    // Opening for reading and writing does not truncate, so the file keeps its inode and its size.
    // The block closes the stream before the save looks at the file.
    std::fstream out(m_input, std::ios::binary | std::ios::in | std::ios::out);
    out << changed;
  }
  ASSERT_EQ(fs::file_size(m_input), m_text.size());
  std::mt19937 random(9);
  EditOneLogicalTable(random);
  EXPECT_EQ(SaveAndCompare(m_output).m_copiedBytes, 0u);
}

TEST_F(SplicedSave, FileChangedInPlaceWhileCopyingIsRenderedAgain) {
  std::mt19937 random(9);
  EditOneLogicalTable(random);
  // Changes the file read after the first copy from it: the copies made go,
  // and the whole text is rendered.
  bool changed = false;
  FaultInjection::Arm("CopyFileRange", 2, [&] {
    // The temporary stream is closed at once, so both bytes are in the file before the copying
    // goes on.
    std::fstream(m_input, std::ios::binary | std::ios::in | std::ios::out) << "{ ";
    changed = true;
    // An exception from this point does not fail the save. It makes it copy by read and write,
    // here from a file that has already changed.
    throw std::runtime_error("copy by read and write");
  });
  EXPECT_EQ(SaveAndCompare(m_output).m_copiedBytes, 0u);
  // Zero copied bytes would also come out if no copy had been tried, so the handler must be seen
  // to have run.
  EXPECT_TRUE(changed);
}

TEST_F(SplicedSave, FileShrunkWhileCopyingIsRenderedAgain) {
  std::mt19937 random(9);
  EditOneLogicalTable(random);
  // The handler returns normally, so the copying goes on against a file cut to 100 bytes, far
  // short of what the layout describes.
  FaultInjection::Arm("CopyFileRange", 2, [&] { fs::resize_file(m_input, 100); });
  EXPECT_EQ(SaveAndCompare(m_output).m_copiedBytes, 0u);
}

TEST_F(SplicedSave, FileReplacedByRenameSinceTheReadIsNotCopied) {
  const fs::path other = m_dir / "other.json";
  // The replacement has the same size and is dated back like the input, so neither its length nor
  // a fresh date gives it away.
  WriteOldFile(other, std::string(m_text.size(), ' '));
  fs::rename(other, m_input);
  std::mt19937 random(9);
  EditOneLogicalTable(random);
  EXPECT_EQ(SaveAndCompare(m_output).m_copiedBytes, 0u);
}

TEST_F(SplicedSave, CopiesByReadAndWriteWhereTheKernelCannot) {
  FaultInjection::Arm("CopyFileRange", 1, [] { throw std::runtime_error("not here"); });
  std::mt19937 random(13);
  for (int i = 0; i < 20; ++i)
    EditOneLogicalTable(random);
  EXPECT_GT(SaveAndCompare(m_output).m_copiedBytes, m_text.size() / 2);
}

TEST_F(SplicedSave, FileJustModifiedIsNotTaken) {
  SavedLayout layout;
  std::ofstream(m_output) << "{}";
  const int fd = ::open(m_output.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Two writes close together can leave a file with the same timestamp, so a later change to a
  // file this fresh could go unseen by its modification time. Attach refuses it and leaves m_fd at
  // -1.
  EXPECT_FALSE(layout.Attach(fd, st, NowNs()));
  EXPECT_EQ(layout.m_fd, -1);
  ::close(fd);
}

// A save begun early, while the repository is still being changed (as a
// command line's run does), and finished by Save once the edit is done.
struct EarlyCase {
  const char* m_name;
  bool m_waited; // the early copy is done before the save
  bool m_longer; // the edit makes the text longer, else shorter
};

void PrintTo(const EarlyCase& c, std::ostream* out) {
  *out << c.m_name;
}

class EarlySaved : public SplicedSave, public testing::WithParamInterface<EarlyCase> {
protected:
  std::unique_ptr<EarlySave> Begin(const fs::path& target) {
    std::unique_ptr<EarlySave> early = RepositoryFile::BeginSave(*m_repository, target.string());
    if (early && GetParam().m_waited)
      early->WaitForCopy();
    return early;
  }

  // Changes one logical table about two thirds into the file, so that the
  // text before it stays as it is.
  void Edit() {
    const Ref<ALogicalTable>& table = m_tables[m_tables.size() * 2 / 3];
    const Ref<ALogicalTableSource> source = *table->GetSources().begin();
    SourceDefinition def;
    source->GetSourceDefinition(def);
    def.GetColumnMappings().at(0).second =
        GetParam().m_longer
            ? ParseExpr("\"D0\".\"s1\".\"T7\".\"A\" * 1234567 + 7654321", *m_repository)
            : ParseExpr("1", *m_repository);
    source->SetSourceDefinition(std::move(def));
  }

  SaveOutcome SaveWith(EarlySave* early) {
    SaveSettings settings;
    settings.m_early = early;
    const SaveOutcome outcome = RepositoryFile::Save(*m_repository, m_output.string(), settings);
    ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*m_repository));
    return outcome;
  }
};

TEST_P(EarlySaved, KeepsWhatItCopiedAndWritesTheRest) {
  // The file replaced keeps its mode in the new one.
  WriteOldFile(m_output, "{}");
  fs::permissions(m_output, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::unique_ptr<EarlySave> early = Begin(m_output);
  ASSERT_TRUE(early);
  Edit();
  const std::string text = RepositoryFile::Serialize(*m_repository);
  ASSERT_EQ(text.size() > m_text.size(), GetParam().m_longer);
  const SaveOutcome outcome = SaveWith(early.get());
  EXPECT_GT(outcome.m_copiedBytes, text.size() / 2);
  if (GetParam().m_waited) {
    EXPECT_GT(outcome.m_earlyBytes, text.size() / 2);
  }
  EXPECT_LE(outcome.m_earlyBytes, outcome.m_copiedBytes + 4096);
  EXPECT_EQ(fs::status(m_output).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing is left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_P(EarlySaved, FileChangedInPlaceSinceIsRenderedWhole) {
  std::unique_ptr<EarlySave> early = Begin(m_output);
  ASSERT_TRUE(early);
  std::string changed = m_text;
  std::replace(changed.begin(), changed.end(), 'T', 'X');
  std::fstream(m_input, std::ios::binary | std::ios::in | std::ios::out) << changed;
  Edit();
  const SaveOutcome outcome = SaveWith(early.get());
  EXPECT_EQ(outcome.m_copiedBytes, 0u);
  EXPECT_EQ(outcome.m_earlyBytes, 0u);
}

TEST_P(EarlySaved, EarlySaveOfAnotherFileIsNotUsed) {
  std::unique_ptr<EarlySave> early = Begin(m_dir / "other.json");
  ASSERT_TRUE(early);
  Edit();
  const SaveOutcome outcome = SaveWith(early.get());
  EXPECT_GT(outcome.m_copiedBytes, 0u);
  EXPECT_EQ(outcome.m_earlyBytes, 0u);
  EXPECT_FALSE(fs::exists(m_dir / "other.json"));
}

INSTANTIATE_TEST_SUITE_P(, EarlySaved,
                         testing::Values(EarlyCase{"CopiedLonger", true, true},
                                         EarlyCase{"CopiedShorter", true, false},
                                         EarlyCase{"UnderWayLonger", false, true},
                                         EarlyCase{"UnderWayShorter", false, false}),
                         [](const testing::TestParamInfo<EarlyCase>& param) {
                           return std::string(param.param.m_name);
                         });

// With no thread to copy on, no early save is begun: copied on the caller,
// it would hold the run back until the disk had the whole beginning.
TEST_F(SplicedSave, NoEarlySaveWithoutAThreadToCopyOn) {
  FaultInjection::Arm("StartThread", 1, [] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_EQ(RepositoryFile::BeginSave(*m_repository, m_output.string()), nullptr);
  FaultInjection::Reset();
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

} // namespace

namespace {

// A file loaded keeping its layout, as the editing commands load it.
class SplicedSaveAfterLoad : public testing::Test {
protected:
  SplicedSaveAfterLoad()
      : m_dir("rpadmin-splice-load"), m_input(m_dir / "in.json"), m_output(m_dir / "out.json") {}

  // Dates the file back before loading it; without that no layout would be kept, though the last
  // argument asks for one.
  std::unique_ptr<ACRepository> Load(std::string_view text) {
    WriteOldFile(m_input, text);
    return RepositoryFile::Load(m_input.string(), {}, nullptr, true);
  }

  ScratchDirectory m_dir;
  fs::path m_input, m_output;
};

TEST_F(SplicedSaveAfterLoad, ReaderKeepsTheLayoutTheWriterRecorded) {
  const std::string text = LargeCanonicalText();
  std::unique_ptr<ACRepository> repository = Load(text);
  const auto* read = dynamic_cast<const SavedLayout*>(repository->GetOrigin());
  ASSERT_NE(read, nullptr);
  EXPECT_GE(read->m_fd, 0);
  EXPECT_TRUE(read->IsAsRead());
  SavedLayout written;
  // The text is thrown away, as just the offsets recorded on the way are wanted. They match the
  // reader's because the file is canonical.
  WriteRepository(
      *repository, "f", [](std::string&) {}, {}, &written);
  auto same = [](const std::vector<SavedLayout::Span>& a, const std::vector<SavedLayout::Span>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.m_begin == y.m_begin && x.m_end == y.m_end && x.m_canonical == y.m_canonical &&
             x.m_joined == y.m_joined;
    });
  };
  EXPECT_TRUE(same(read->m_tables, written.m_tables));
  EXPECT_TRUE(same(read->m_joins, written.m_joins));
  EXPECT_TRUE(same(read->m_logicalTables, written.m_logicalTables));
  EXPECT_EQ(read->m_editCount, repository->GetEditCount());

  Ref<ALogicalTable> table = LogicalTables(*repository)[17];
  SourceDefinition def;
  (*table->GetSources().begin())->GetSourceDefinition(def);
  def.SetFilter(Expr());
  (*table->GetSources().begin())->SetSourceDefinition(std::move(def));
  const SaveOutcome outcome = RepositoryFile::Save(*repository, m_output.string());
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*repository));
  EXPECT_GT(outcome.m_copiedBytes, text.size() - 4096);
}

TEST_F(SplicedSaveAfterLoad, GeneratedFileReadOnEveryCoreSavesAsAFullRender) {
  // A file of several megabytes, which the reader takes in many parts.
  const fs::path generated = m_dir / "generated.json";
  const std::string command = std::string("'") + RPADMIN_GEN_REPO + "' --seed 7 --size 6 -q -o '" +
                              generated.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = ReadAll(generated.string());
  std::unique_ptr<ACRepository> repository = Load(text);
  ASSERT_TRUE(dynamic_cast<const SavedLayout*>(repository->GetOrigin()));
  EXPECT_EQ(RepositoryFile::Serialize(*repository), text);
  // Edits spread over the file: every hundredth logical table's first
  // source loses its filter or gets one.
  const std::vector<Ref<ALogicalTable>> tables = LogicalTables(*repository);
  ASSERT_GT(tables.size(), 200u);
  for (size_t i = 0; i < tables.size(); i += 100) {
    const Ref<ALogicalTableSource> source = *tables[i]->GetSources().begin();
    SourceDefinition def;
    source->GetSourceDefinition(def);
    def.SetFilter(def.GetFilter().IsEmpty() ? ParseExpr("1 = 1", *repository) : Expr());
    source->SetSourceDefinition(std::move(def));
  }
  const SaveOutcome outcome = RepositoryFile::Save(*repository, m_output.string());
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*repository));
  EXPECT_GT(outcome.m_copiedBytes, text.size() / 2);
}

// Files read as they are written but for one item, in another field order
// or spacing: that item is rendered, the rest copied. A file read on one
// thread keeps no layout: everything is rendered.
struct OddFile {
  const char* m_name;
  std::string_view m_from, m_to;
};

class SplicedSaveOfAnOddFile : public SplicedSaveAfterLoad,
                               public testing::WithParamInterface<OddFile> {};

TEST_P(SplicedSaveOfAnOddFile, SavesAsAFullRender) {
  std::string text = LargeCanonicalText();
  const size_t at = text.find(GetParam().m_from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, GetParam().m_from.size(), GetParam().m_to);
  std::unique_ptr<ACRepository> repository = Load(text);
  // Saved without an edit, so what gets rendered is due to the odd spelling alone. The output is
  // the canonical text, not the file's.
  const SaveOutcome outcome = RepositoryFile::Save(*repository, m_output.string());
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*repository));
  EXPECT_GT(outcome.m_copiedBytes, text.size() - 4096);
}

// The closing quote after T5 and L9 keeps a row from matching longer names such as T50. The
// leading comma in JoinIndentedOtherwise rules out the first join, so the changed indent stands
// between two joins.
const OddFile kOddFiles[] = {
    {"FieldsOfATableInAnotherOrder", R"("table": "T5", "kind": "table")",
     R"("kind": "table", "table": "T5")"},
    {"ColumnOnTheLineOfAnother", "{\"column\": \"A\", \"type\": \"INTEGER\"},\n",
     "{\"column\": \"A\", \"type\": \"INTEGER\"}, "},
    {"JoinIndentedOtherwise", ",\n    {\"from\"", ",\n      {\"from\""},
    {"LogicalTableAfterABlankLine", "},\n        {\n          \"table\": \"L9\"",
     "},\n\n        {\n          \"table\": \"L9\""},
};

INSTANTIATE_TEST_SUITE_P(, SplicedSaveOfAnOddFile, testing::ValuesIn(kOddFiles),
                         [](const auto& row) { return std::string(row.param.m_name); });

TEST_F(SplicedSaveAfterLoad, FileInAnotherOrderOfItsArraysIsRendered) {
  // The joins after the models: read on one thread, with no layout.
  std::string text = LargeCanonicalText();
  const size_t joins = text.find("\n  \"joins\": [");
  const size_t models = text.find("\n  \"models\": [");
  ASSERT_LT(joins, models);
  // Runs from the newline before joins up to the newline before models, so it ends with the comma
  // between the two.
  const std::string moved = text.substr(joins, models - joins);
  text.erase(joins, models - joins);
  // The text ends in a newline, a closing brace and a newline. The comma goes in front of these
  // three characters, right after the models array. The joins then go in front of the last two,
  // without their own comma, since they are now the last field.
  text.insert(text.size() - 3, ",");
  text.insert(text.size() - 2, moved.substr(0, moved.size() - 1));
  std::unique_ptr<ACRepository> repository = Load(text);
  EXPECT_EQ(repository->GetOrigin(), nullptr);
  const SaveOutcome outcome = RepositoryFile::Save(*repository, m_output.string());
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*repository));
  EXPECT_EQ(outcome.m_copiedBytes, 0u);
}

// A backup's link changes the file's change time: made before the save it
// stops the copies (the file is no longer as read); made where a backup is
// made, just before the rename, it comes after the copies and their checks.
TEST_F(SplicedSaveAfterLoad, LinkMadeBeforeTheRenameKeepsTheCopiesOneBeforeTheSaveStopsThem) {
  std::unique_ptr<ACRepository> repository = Load(kCanonicalRepository);
  auto* layout = dynamic_cast<SavedLayout*>(repository->GetOrigin());
  ASSERT_NE(layout, nullptr);
  const fs::path link = m_dir / "in.json.bak";
  SaveSettings settings;
  settings.m_beforeReplace = [&] { ASSERT_EQ(::link(m_input.c_str(), link.c_str()), 0); };
  const SaveOutcome late = RepositoryFile::Save(*repository, m_output.string(), settings);
  EXPECT_GT(late.m_copiedBytes, 0u);
  EXPECT_TRUE(fs::exists(link));
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*repository));

  std::unique_ptr<ACRepository> again = Load(kCanonicalRepository);
  ASSERT_NE(again->GetOrigin(), nullptr);
  fs::remove(link);
  ASSERT_EQ(::link(m_input.c_str(), link.c_str()), 0);
  const SaveOutcome early = RepositoryFile::Save(*again, m_output.string());
  EXPECT_EQ(early.m_copiedBytes, 0u);
  ExpectSameText(ReadAll(m_output.string()), RepositoryFile::Serialize(*again));
}

TEST_F(SplicedSaveAfterLoad, FileJustModifiedKeepsNoLayout) {
  // Nothing could be copied from it, so nothing is kept for it.
  std::ofstream(m_input, std::ios::binary) << kCanonicalRepository;
  std::unique_ptr<ACRepository> fresh = RepositoryFile::Load(m_input.string(), {}, nullptr, true);
  EXPECT_EQ(fresh->GetOrigin(), nullptr);
  EXPECT_EQ(RepositoryFile::Save(*fresh, m_output.string()).m_copiedBytes, 0u);
  // The same text, once dated back, does get a layout, so the file's age alone made the
  // difference.
  EXPECT_NE(Load(kCanonicalRepository)->GetOrigin(), nullptr);
}

} // namespace

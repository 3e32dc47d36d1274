#include "wizard/CReplaceWizard.h"

#include "host/frame/AppSingleton.h"
#include "host/frame/CCheckoutWizPage.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/logic/AdminApplLogic.h"
#include "host/logic/ApplicationUtil.h"
#include "host/logic/BaseStringUtil.h"
#include "host/model/ACRepository.h"
#include "host/model/Parallel.h"
#include "pages/CReplaceColumnsWizPage.h"
#include "pages/CReplaceObjectWizPage.h"
#include "pages/CReplaceSourceWizPage.h"
#include "platform/CWaitCursor.h"
#include "platform/Exceptions.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "wizard/CReplaceFinishWizPage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <span>

namespace {

// The five pages in the order they run: the frame's page number and the
// page ID.
struct PageEntry {
  unsigned number;
  unsigned pageId;
};
constexpr PageEntry kPages[] = {
    {61572, IDD_REPLACE_OBJECT_PAGE}, {61573, IDD_REPLACE_SOURCE_PAGE},
    {1619, IDD_REPLACE_COLUMNS_PAGE}, {1620, IDD_CHECKOUT_PAGE},
    {1621, IDD_FINISH_PAGE},
};

// Which pages reload their data after which (indexes into kPages).
constexpr std::pair<int, int> kDependencies[] = {{0, 3}, {0, 1}, {0, 2}, {1, 2},
                                                 {1, 3}, {0, 4}, {1, 4}, {2, 4}};

constexpr int kDefaultWidth = 688;
constexpr int kDefaultHeight = 416;
constexpr unsigned kErrorTextSize = 255;

void ShowOutOfMemory() {
  DisplayMessageUtil::DisplayMessage(LoadMsgStringOnly(MSG_OUT_OF_MEMORY), false);
}

// Appends the IDs a fresh VoidIDCollector collects from `expr`, the columns
// alone with `columnsOnly`, read in place rather than copied out.
void AppendIdsReferencedBy(const Expr& expr, bool columnsOnly, std::vector<VoidID>& out) {
  VoidIDCollector collector;
  expr.Accept(collector);
  for (VoidID id : collector.GetVoidIDs())
    if (!columnsOnly || id.GetTypeID() == TypeCode::Column ||
        id.GetTypeID() == TypeCode::AliasColumn)
      out.push_back(id);
}

// Marks by object number, for a lookup of the objects `used` names.
std::vector<bool> MarksOf(const std::vector<VoidID>& used, size_t numbers) {
  std::vector<bool> marks(numbers + 1, false);
  for (VoidID id : used)
    if (id.GetNumber() <= numbers)
      marks[id.GetNumber()] = true;
  return marks;
}

// IDs with repeats, the type codes among them (sorted) and whether every
// number lies in [1, numbers].
struct IdList {
  std::vector<VoidID> m_ids;
  std::vector<uint32_t> m_types;
  bool m_inRange = true;

  void Survey(size_t numbers) {
    for (VoidID id : m_ids) {
      m_inRange = m_inRange && id.GetNumber() != 0 && id.GetNumber() <= numbers;
      if (m_types.empty() || m_types.back() != id.GetTypeID())
        if (std::find(m_types.begin(), m_types.end(), id.GetTypeID()) == m_types.end())
          m_types.push_back(id.GetTypeID());
    }
    std::sort(m_types.begin(), m_types.end());
  }
};

// The tables and columns a run of sources uses.
struct UsedIds {
  IdList m_tables;
  IdList m_columns;
};

void CollectUsedIds(std::span<const Ref<ARpObject>> sources, size_t numbers, UsedIds& out) {
  // One graph and one definition for all the sources: each copy reuses the
  // memory of the one before.
  JoinGraph graph;
  SourceDefinition definition;
  for (const Ref<ARpObject>& source : sources) {
    AdminApplLogic::GetJoinGraph(source, graph);
    for (const GraphNode& node : graph.GetNodes())
      out.m_tables.m_ids.push_back(node.GetNodeID());

    Ref<ALogicalTableSource>(source)->GetSourceDefinition(definition);
    for (const ColumnMapping& mapping : definition.GetColumnMappings())
      AppendIdsReferencedBy(mapping.second, true, out.m_columns.m_ids);
    AppendIdsReferencedBy(definition.GetFilter(), false, out.m_columns.m_ids);
  }
  out.m_tables.Survey(numbers);
  out.m_columns.Survey(numbers);
}

// The IDs of `parts` sorted (by type, then number) and without repeats: the
// order of an ordered set of IDs. Numbers lie in [1, numbers] for a sound
// repository: then each ID sets a bit of its type's bitmap and the bits are
// read in order, in time linear in the IDs and the numbers, both over every
// core for many IDs. Otherwise the IDs are sorted.
std::vector<VoidID> SortedUnique(const std::vector<const IdList*>& parts, size_t numbers) {
  std::vector<uint32_t> types;
  size_t count = 0;
  bool inRange = true;
  for (const IdList* part : parts) {
    count += part->m_ids.size();
    inRange = inRange && part->m_inRange;
    std::vector<uint32_t> merged;
    std::set_union(types.begin(), types.end(), part->m_types.begin(), part->m_types.end(),
                   std::back_inserter(merged));
    types = std::move(merged);
  }
  std::vector<VoidID> ids;
  if (!inRange) {
    ids.reserve(count);
    for (const IdList* part : parts)
      ids.insert(ids.end(), part->m_ids.begin(), part->m_ids.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }
  const size_t words = numbers / 64 + 1;
  std::vector<std::atomic<uint64_t>> bits(types.size() * words);
  constexpr size_t kIdsPerThread = 1 << 16;
  const size_t threads = std::clamp<size_t>(count / kIdsPerThread, 1, Parallel::Cores());
  Parallel::ForEach(parts.size(), threads, [&](size_t p) {
    for (VoidID id : parts[p]->m_ids) {
      const size_t type =
          std::lower_bound(types.begin(), types.end(), id.GetTypeID()) - types.begin();
      const uint32_t n = id.GetNumber();
      bits[type * words + n / 64].fetch_or(uint64_t{1} << (n % 64), std::memory_order_relaxed);
    }
  });

  // Read back in ranges of words (all types' bitmaps one after the other):
  // each range's IDs counted, then written at their place.
  constexpr size_t kWordsPerRange = 4096;
  const size_t allWords = bits.size();
  const size_t ranges = std::max<size_t>(1, (allWords + kWordsPerRange - 1) / kWordsPerRange);
  std::vector<size_t> at(ranges + 1, 0);
  Parallel::ForEach(ranges, threads, [&](size_t r) {
    const size_t end = std::min(allWords, (r + 1) * kWordsPerRange);
    for (size_t w = r * kWordsPerRange; w < end; ++w)
      at[r + 1] += static_cast<size_t>(std::popcount(bits[w].load(std::memory_order_relaxed)));
  });
  for (size_t r = 0; r < ranges; ++r)
    at[r + 1] += at[r];
  ids.resize(at[ranges]);
  Parallel::ForEach(ranges, threads, [&](size_t r) {
    const size_t end = std::min(allWords, (r + 1) * kWordsPerRange);
    size_t next = at[r];
    for (size_t w = r * kWordsPerRange; w < end; ++w)
      for (uint64_t word = bits[w].load(std::memory_order_relaxed); word; word &= word - 1)
        ids[next++] = VoidID(types[w / words],
                             static_cast<uint32_t>((w % words) * 64 + std::countr_zero(word)));
  });
  return ids;
}

// The tables and columns every source uses, each list sorted and without
// repeats. The sources are read over every core for a large repository
// (they are only read), in runs taken by whichever thread is free; the
// first failure in source order is rethrown.
struct UsedLists {
  std::vector<VoidID> m_tables;
  std::vector<VoidID> m_columns;
};

UsedLists CollectUsedIds(const ObjectVector& sources, size_t numbers) {
  constexpr size_t kSourcesPerRun = 1024;
  const size_t runs = std::max<size_t>(1, (sources.size() + kSourcesPerRun - 1) / kSourcesPerRun);
  std::vector<UsedIds> parts(runs);
  Parallel::ForEach(runs, Parallel::Cores(), [&](size_t r) {
    const size_t begin = sources.size() * r / runs, end = sources.size() * (r + 1) / runs;
    CollectUsedIds(std::span(sources).subspan(begin, end - begin), numbers, parts[r]);
  });
  std::vector<const IdList*> tables, columns;
  for (const UsedIds& part : parts) {
    tables.push_back(&part.m_tables);
    columns.push_back(&part.m_columns);
  }
  return {SortedUnique(tables, numbers), SortedUnique(columns, numbers)};
}

} // namespace

CReplaceWizard::CReplaceWizard() : CReplaceWizard(nullptr) {}

CReplaceWizard::CReplaceWizard(CWnd* parent) : CWizDialog(IDD_REPLACE_WIZARD, parent) {
  if (ACEditorApp* app = AppSingleton::m_appPtr)
    m_hideUnusableLTSs = app->GetFlagContainer()->IsFlagOn(AppFlag::HideUnusableSources);
  ScanRepository();
}

CReplaceWizard::~CReplaceWizard() = default;

void CReplaceWizard::ScanRepository() {
  ACRepository* repository = ACRepository::GetCurrentRepository();
  if (!repository)
    throw ErrorMessage(u"The replace wizard needs an open repository.");
  const ARpGateway& gateway = *repository->GetGateway();

  std::vector<VoidID> sourceIds;
  gateway.QueryIDs(InterfaceTypeCondition(TypeCode::LogicalTableSource), sourceIds);
  gateway.GetObjects(sourceIds, m_allSources);

  const size_t numbers = repository->GetObjectCount();
  const UsedLists used = CollectUsedIds(m_allSources, numbers);
  gateway.GetObjects(used.m_tables, m_usedTables);
  gateway.GetObjects(used.m_columns, m_usedColumns);

  // Every ID resolved (GetObjects throws otherwise), so the lists' numbers
  // are the objects'.
  m_usedGateway = &gateway;
  m_usedTableMarks = MarksOf(used.m_tables, numbers);
  m_usedColumnMarks = MarksOf(used.m_columns, numbers);
}

void CReplaceWizard::InitDialogInternal() {
  SetTitle(IDS_REPLACE_WIZARD_TITLE);
  CWizPageHelper* pages[std::size(kPages)];
  for (size_t i = 0; i < std::size(kPages); ++i)
    pages[i] = AddPage(kPages[i].number, kPages[i].pageId, 0, 0, 0);
  for (auto [page, dependent] : kDependencies)
    AddDependency(pages[page], pages[dependent]);
  NeedsStatusBar(true);
  CWizDialog::InitDialogInternal();
}

CWizPage* CReplaceWizard::CreatePage(unsigned pageId) {
  try {
    switch (pageId) {
    case IDD_REPLACE_OBJECT_PAGE:
      return new CReplaceObjectWizPage(this);
    case IDD_REPLACE_SOURCE_PAGE:
      return new CReplaceSourceWizPage(this);
    case IDD_REPLACE_COLUMNS_PAGE:
      return new CReplaceColumnsWizPage(this);
    case IDD_CHECKOUT_PAGE:
      return new CCheckoutWizPage(this);
    case IDD_FINISH_PAGE:
      return new CReplaceFinishWizPage(this);
    default:
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CReplaceWizard::GetCheckoutObjects(UniqueObjectVector& objects) {
  objects.clear();
  for (const Ref<ARpObject>& source : m_sourcesToBeUsed)
    objects.push_back(source);
}

void CReplaceWizard::DoReplaceWizard(ACRepository* repository) {
  // Construction (with its scan) and resizing lie outside the guarded
  // region: their failures are the host's to report.
  auto wizard = std::make_unique<CReplaceWizard>(nullptr);
  wizard->EnableResizing(true, S_REPLACE_WIZARD, kDefaultWidth, kDefaultHeight);

  // Only the wait cursor begun here is ended by the handlers, so that a
  // failure never lowers a cursor the host holds.
  bool waiting = false;
  auto endWaitCursor = [&] {
    if (waiting)
      ::EndWaitCursor();
    waiting = false;
  };
  try {
    if (wizard->DoModal() == IDOK) {
      ::BeginWaitCursor();
      waiting = true;
      wizard->ApplyReplacement(repository);
      endWaitCursor();
    }
  } catch (CMemoryException* e) {
    endWaitCursor();
    ShowOutOfMemory();
    e->Delete();
  } catch (CException* e) {
    endWaitCursor();
    char16_t text[kErrorTextSize] = {};
    e->GetErrorMessage(text, kErrorTextSize, nullptr);
    DisplayMessageUtil::DisplayMessage(CString(text), false);
    e->Delete();
  } catch (ErrorMessage& message) {
    endWaitCursor();
    ApplicationUtil::HandleErrorMessage(message);
  } catch (std::bad_alloc&) {
    endWaitCursor();
    ShowOutOfMemory();
  } catch (std::exception& e) {
    endWaitCursor();
    DisplayMessageUtil::DisplayMessage(
        BaseStringUtil::StringFrom(e.what(), SystemUtility::GetMultiByteCodePage()), false);
  } catch (...) {
    endWaitCursor();
    DisplayMessageUtil::DisplayMessage(false);
  }
}

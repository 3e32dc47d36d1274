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

// The tables and columns a run of sources uses, with repeats, and the type
// codes among them.
struct UsedIds {
  std::vector<VoidID> m_tables;
  std::vector<VoidID> m_columns;
};

void CollectUsedIds(std::span<const Ref<ARpObject>> sources, UsedIds& out) {
  // One graph and one definition for all the sources: each copy reuses the
  // memory of the one before.
  JoinGraph graph;
  SourceDefinition definition;
  for (const Ref<ARpObject>& source : sources) {
    AdminApplLogic::GetJoinGraph(source, graph);
    for (const GraphNode& node : graph.GetNodes())
      out.m_tables.push_back(node.GetNodeID());

    Ref<ALogicalTableSource>(source)->GetSourceDefinition(definition);
    for (const ColumnMapping& mapping : definition.GetColumnMappings())
      AppendIdsReferencedBy(mapping.second, true, out.m_columns);
    AppendIdsReferencedBy(definition.GetFilter(), false, out.m_columns);
  }
}

// The IDs of `parts` sorted (by type, then number) and without repeats: the
// order of an ordered set of IDs. Numbers lie in [1, numbers] for a sound
// repository: then each ID sets a bit of its type's bitmap (from every
// core, for many IDs) and the bits are read in order, in time linear in
// the IDs and the numbers. Otherwise the IDs are sorted.
std::vector<VoidID> SortedUnique(std::vector<std::vector<VoidID>*> parts, size_t numbers) {
  std::vector<uint32_t> types;
  size_t count = 0;
  bool inRange = true;
  for (const std::vector<VoidID>* part : parts) {
    count += part->size();
    for (VoidID id : *part) {
      inRange = inRange && id.GetNumber() != 0 && id.GetNumber() <= numbers;
      if (types.empty() || types.back() != id.GetTypeID())
        if (std::find(types.begin(), types.end(), id.GetTypeID()) == types.end())
          types.push_back(id.GetTypeID());
    }
  }
  std::vector<VoidID> ids;
  if (!inRange) {
    ids.reserve(count);
    for (const std::vector<VoidID>* part : parts)
      ids.insert(ids.end(), part->begin(), part->end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  }
  std::sort(types.begin(), types.end());
  const size_t words = numbers / 64 + 1;
  std::vector<std::atomic<uint64_t>> bits(types.size() * words);
  constexpr size_t kIdsPerThread = 1 << 16;
  const size_t threads = std::clamp<size_t>(count / kIdsPerThread, 1, Parallel::Cores());
  Parallel::ForEach(parts.size(), threads, [&](size_t p) {
    for (VoidID id : *parts[p]) {
      const size_t type =
          std::lower_bound(types.begin(), types.end(), id.GetTypeID()) - types.begin();
      const uint32_t n = id.GetNumber();
      bits[type * words + n / 64].fetch_or(uint64_t{1} << (n % 64), std::memory_order_relaxed);
    }
  });
  for (size_t type = 0; type < types.size(); ++type)
    for (size_t w = 0; w < words; ++w)
      for (uint64_t word = bits[type * words + w].load(std::memory_order_relaxed); word;
           word &= word - 1)
        ids.emplace_back(types[type], static_cast<uint32_t>(w * 64 + std::countr_zero(word)));
  return ids;
}

// The tables and columns every source uses, each list sorted and without
// repeats. The sources are read over every core for a large repository
// (they are only read), in runs taken by whichever thread is free; the
// first failure in source order is rethrown.
UsedIds CollectUsedIds(const ObjectVector& sources, size_t numbers) {
  constexpr size_t kSourcesPerRun = 1024;
  const size_t runs = std::max<size_t>(1, (sources.size() + kSourcesPerRun - 1) / kSourcesPerRun);
  std::vector<UsedIds> parts(runs);
  Parallel::ForEach(runs, Parallel::Cores(), [&](size_t r) {
    const size_t begin = sources.size() * r / runs, end = sources.size() * (r + 1) / runs;
    CollectUsedIds(std::span(sources).subspan(begin, end - begin), parts[r]);
  });
  std::vector<std::vector<VoidID>*> tables, columns;
  for (UsedIds& part : parts) {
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
  const UsedIds used = CollectUsedIds(m_allSources, numbers);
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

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

// Sorts `ids` (by type, then number) and drops repeats. Numbers are unique
// across types, so when every number lies in [1, numbers] and comes with
// one type, marking them and reading the marks in order gives the same in
// time linear in both; otherwise the IDs are sorted.
void SortUnique(std::vector<VoidID>& ids, size_t numbers) {
  std::vector<uint32_t> typeOf(numbers + 1, 0);
  std::vector<uint32_t> types;
  bool marked = true;
  for (VoidID id : ids) {
    const uint32_t n = id.GetNumber();
    if (n == 0 || n > numbers || id.GetTypeID() == 0 ||
        (typeOf[n] != 0 && typeOf[n] != id.GetTypeID())) {
      marked = false;
      break;
    }
    if (typeOf[n] == 0 && std::find(types.begin(), types.end(), id.GetTypeID()) == types.end())
      types.push_back(id.GetTypeID());
    typeOf[n] = id.GetTypeID();
  }
  if (!marked) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return;
  }
  std::sort(types.begin(), types.end());
  ids.clear();
  for (uint32_t type : types)
    for (size_t n = 1; n <= numbers; ++n)
      if (typeOf[n] == type)
        ids.emplace_back(type, static_cast<uint32_t>(n));
}

// Marks by object number, for a lookup of the objects of `used`.
std::vector<bool> MarksOf(const ObjectVector& used, size_t numbers) {
  std::vector<bool> marks(numbers + 1, false);
  for (const Ref<ARpObject>& object : used)
    if (object->GetID().GetNumber() <= numbers)
      marks[object->GetID().GetNumber()] = true;
  return marks;
}

// The tables and columns a run of sources uses, with repeats.
struct UsedIds {
  std::vector<VoidID> m_tables;
  std::vector<VoidID> m_columns;
};

void CollectUsedIds(std::span<const Ref<ARpObject>> sources, UsedIds& out) {
  // One graph and one definition for all the sources: each copy reuses the
  // memory of the one before, instead of a heap block per expression.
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

// The same for every source, over every core for a large repository (the
// sources are only read); the first failure in source order is rethrown.
UsedIds CollectUsedIds(const ObjectVector& sources) {
  constexpr size_t kSourcesPerThread = 4096;
  const size_t threads =
      std::clamp<size_t>(sources.size() / kSourcesPerThread, 1, Parallel::Cores());
  std::vector<UsedIds> parts(threads);
  Parallel::ForEach(threads, threads, [&](size_t t) {
    const size_t begin = sources.size() * t / threads, end = sources.size() * (t + 1) / threads;
    CollectUsedIds(std::span(sources).subspan(begin, end - begin), parts[t]);
  });
  UsedIds all = std::move(parts[0]);
  for (size_t t = 1; t < threads; ++t) {
    all.m_tables.insert(all.m_tables.end(), parts[t].m_tables.begin(), parts[t].m_tables.end());
    all.m_columns.insert(all.m_columns.end(), parts[t].m_columns.begin(), parts[t].m_columns.end());
  }
  return all;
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

  // Collected with repeats, then sorted and made unique: the same ID order
  // as an ordered set, for much less work on large repositories.
  UsedIds used = CollectUsedIds(m_allSources);
  std::vector<VoidID>& tableIds = used.m_tables;
  std::vector<VoidID>& columnIds = used.m_columns;
  const size_t numbers = repository->GetObjectCount();
  SortUnique(tableIds, numbers);
  SortUnique(columnIds, numbers);

  gateway.GetObjects(tableIds, m_usedTables);
  gateway.GetObjects(columnIds, m_usedColumns);

  m_usedGateway = &gateway;
  m_usedTableMarks = MarksOf(m_usedTables, numbers);
  m_usedColumnMarks = MarksOf(m_usedColumns, numbers);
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

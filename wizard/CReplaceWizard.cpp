#include "wizard/CReplaceWizard.h"

#include "host/frame/AppSingleton.h"
#include "host/frame/CCheckoutWizPage.h"
#include "host/frame/DisplayMessageUtil.h"
#include "host/logic/AdminApplLogic.h"
#include "host/logic/ApplicationUtil.h"
#include "host/logic/BaseStringUtil.h"
#include "pages/CReplaceColumnsWizPage.h"
#include "pages/CReplaceObjectWizPage.h"
#include "pages/CReplaceSourceWizPage.h"
#include "platform/CWaitCursor.h"
#include "platform/Exceptions.h"
#include "resources/ResourceIds.h"
#include "resources/SettingsKeys.h"
#include "wizard/CReplaceFinishWizPage.h"

#include <algorithm>
#include <memory>
#include <new>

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

std::vector<VoidID> IdsReferencedBy(const Expr& expr) {
  VoidIDCollector collector;
  expr.Accept(collector);
  return collector.GetVoidIDs();
}

void SortUnique(std::vector<VoidID>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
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
  std::vector<VoidID> tableIds;
  std::vector<VoidID> columnIds;
  for (const Ref<ARpObject>& source : m_allSources) {
    JoinGraph graph;
    AdminApplLogic::GetJoinGraph(source, graph);
    for (const GraphNode& node : graph.GetNodes())
      tableIds.push_back(node.GetNodeID());

    SourceDefinition definition;
    Ref<ALogicalTableSource>(source)->GetSourceDefinition(definition);
    for (const ColumnMapping& mapping : definition.GetColumnMappings()) {
      for (VoidID id : IdsReferencedBy(mapping.second)) {
        if (id.GetTypeID() == TypeCode::Column || id.GetTypeID() == TypeCode::AliasColumn)
          columnIds.push_back(id);
      }
    }
    const std::vector<VoidID> filterIds = IdsReferencedBy(definition.GetFilter());
    columnIds.insert(columnIds.end(), filterIds.begin(), filterIds.end());
  }
  SortUnique(tableIds);
  SortUnique(columnIds);

  gateway.GetObjects(tableIds, m_usedTables);
  gateway.GetObjects(columnIds, m_usedColumns);

  m_usedTableIndex.reserve(m_usedTables.size());
  for (const Ref<ARpObject>& table : m_usedTables)
    m_usedTableIndex.insert(table.Get());
  m_usedColumnIndex.reserve(m_usedColumns.size());
  for (const Ref<ARpObject>& column : m_usedColumns)
    m_usedColumnIndex.insert(column.Get());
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

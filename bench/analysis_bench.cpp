// The replace wizard's analysis on generated repositories: the source
// calculation over thousands of sources, and filling the object page's
// filtered trees on a repository of a million physical columns.

#include "host/frame/CAdminTree.h"
#include "host/logic/AdminApplLogic.h"
#include "host/model/ACRepository.h"
#include "wizard/CReplaceWizard.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CString Name(const char* prefix, size_t i) {
  return CString::FromUtf8(prefix + std::to_string(i));
}

Expr Reference(const Ref<AColumn>& column) {
  Expr e;
  e.AppendObject(column->GetID());
  return e;
}

Expr Sum(const Ref<AColumn>& a, const Ref<AColumn>& b) {
  Expr e;
  e.AppendObject(a->GetID());
  e.AppendSymbol(ExprSymbol::Plus);
  e.AppendObject(b->GetID());
  return e;
}

Expr Equals(const Ref<AColumn>& column, const char* number) {
  Expr e;
  e.AppendObject(column->GetID());
  e.AppendSymbol(ExprSymbol::Eq);
  e.AppendText(TokenKind::Number, number);
  return e;
}

// The logical table `name` of `model`, added when missing.
Ref<ALogicalTable> LogicalTable(ACRepository& repo, const Ref<ABusinessModel>& model,
                                const CString& name) {
  if (ARpObject* existing = repo.FindChild(model.Get(), name))
    return Ref<ARpObject>(existing);
  return repo.AddLogicalTable(model, name);
}

// A generated repository: `tables` tables of `columns` columns in schemas of
// 1000 tables, chained by joins (table i to i + 1) and joined to a hub
// table; `sources` sources, source i reading tables i and i + 1 (modulo the
// table count) and the hub, mapping four columns and filtering on a fifth.
// Every source maps the hub's first column.
struct Generated {
  std::unique_ptr<ACRepository> repository = std::make_unique<ACRepository>();
  std::vector<Ref<ATable>> tables;
  Ref<ATable> hub;
  Ref<ATable> spare; // joined to nothing

  Generated(size_t tableCount, size_t columnCount, size_t sourceCount) {
    ACRepository& repo = *repository;
    Ref<ADatabase> db = repo.AddDatabase(u"DB");
    Ref<ASchema> schema;
    auto addTable = [&](Ref<ASchema> s, CString name) {
      Ref<ATable> t = repo.AddTable(s, std::move(name));
      for (size_t c = 0; c < columnCount; ++c)
        repo.AddColumn(t, Name("C", c), u"INTEGER");
      return t;
    };
    Ref<ASchema> central = repo.AddSchema(db, u"CENTRAL");
    hub = addTable(central, u"HUB");
    spare = addTable(central, u"SPARE");
    for (size_t i = 0; i < tableCount; ++i) {
      if (i % 1000 == 0)
        schema = repo.AddSchema(db, Name("S", i / 1000));
      tables.push_back(addTable(schema, Name("T", i)));
    }
    auto column = [](const Ref<ATable>& t, size_t c) { return t->GetColumns().begin()[c]; };
    for (size_t i = 0; i + 1 < tableCount; ++i)
      repo.AddJoin(column(tables[i], 0), column(tables[i + 1], 0));
    for (size_t i = 0; i < tableCount; i += 10)
      repo.AddJoin(column(hub, 1), column(tables[i], 1));

    Ref<ABusinessModel> model = repo.AddBusinessModel(u"M");
    const ARpGateway& gateway = *repo.GetGateway();
    for (size_t i = 0; i < sourceCount; ++i) {
      Ref<ALogicalTable> logical = LogicalTable(repo, model, Name("L", i / 4));
      if (logical->GetAttributes().Size() == 0) {
        for (const char* name : {"A", "B", "C", "D"})
          repo.AddAttribute(logical, CString::FromUtf8(name));
      }
      const Ref<ATable>& a = tables[i % tableCount];
      const Ref<ATable>& b = tables[(i + 1) % tableCount];
      SourceDefinition definition;
      const Expr values[] = {Reference(column(hub, 2)), Reference(column(a, 2)),
                             Sum(column(a, 3), column(b, 3)), Reference(column(b, 4))};
      size_t k = 0;
      for (const Ref<AAttribute>& attribute : logical->GetAttributes()) {
        Expr target;
        target.AppendObject(attribute->GetID());
        definition.GetColumnMappings().emplace_back(std::move(target), values[k++]);
      }
      definition.SetFilter(Equals(column(a, 5), "1"));
      AdminApplLogic::GenerateJoinGraph(gateway, {hub->GetID(), a->GetID(), b->GetID()},
                                        definition.GetJoinGraph(), nullptr);
      repo.AddSource(logical, Name("LTS", i))->SetSourceDefinition(definition);
    }
  }
};

// Makes `g`'s repository the current one for the wizard's scan.
class CurrentRepository {
public:
  explicit CurrentRepository(ACRepository& repository)
      : m_previous(ACRepository::GetCurrentRepository()) {
    ACRepository::SetCurrentRepository(&repository);
  }
  ~CurrentRepository() { ACRepository::SetCurrentRepository(m_previous); }

private:
  ACRepository* m_previous;
};

// Source calculation: range(0) sources over as many tables; range(1) the
// mode. In column mode the hub's mapped column is replaced (every source
// contains it); in table mode table 0 (two sources contain it).
void BM_CalculateAvailableSources(benchmark::State& state) {
  const size_t sources = static_cast<size_t>(state.range(0));
  Generated g(sources, 8, sources);
  CurrentRepository current(*g.repository);
  CReplaceWizard wizard;
  const auto mode = static_cast<ReplaceWizardDataMode>(state.range(1));
  wizard.SetMode(mode);
  if (mode == ColumnMode) {
    wizard.SetReplaceObject(g.hub->GetColumns().begin()[2]);
    wizard.SetReplaceWithObject(g.spare->GetColumns().begin()[2]);
  } else {
    wizard.SetReplaceObject(g.tables[0]);
    wizard.SetReplaceWithObject(g.spare);
  }
  for (auto _ : state) {
    wizard.GetSourcesToBeUsed() = wizard.GetAvailableSources();
    wizard.CalculateAvailableSources();
    benchmark::DoNotOptimize(wizard.GetAvailableSources().data());
  }
  state.counters["containing"] =
      static_cast<double>(wizard.GetSourcesContainingToBeReplacedObjects().size());
  state.counters["sources/s"] =
      benchmark::Counter(static_cast<double>(sources) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalculateAvailableSources)
    ->ArgsProduct({{1000, 4000, 16000}, {TableMode, ColumnMode}})
    ->Unit(benchmark::kMillisecond);

// The repository of a million columns: 10,000 tables of 100 columns, with
// 4,000 sources using some 4,000 tables and 16,000 columns.
Generated& MillionColumns() {
  static Generated g(10000, 100, 4000);
  return g;
}

bool ReplaceTreeFilter(void* context, const Ref<ARpObject>& object) {
  return static_cast<const CReplaceWizard*>(context)->CanBeShownInReplaceTree(object);
}

// Fills a filtered tree from the database down, expanding every item, as the
// object page's tree of objects to be replaced does when the user opens
// every branch. range(0): the mode (the table tree stops at tables).
void BM_FillReplaceTree(benchmark::State& state) {
  Generated& g = MillionColumns();
  CurrentRepository current(*g.repository);
  CReplaceWizard wizard;
  const auto mode = static_cast<ReplaceWizardDataMode>(state.range(0));
  wizard.SetMode(mode);
  ObjectVector roots;
  g.repository->GetTopLevelObjects(ACRepository::PhysicalLayer, roots, true);
  size_t items = 0;
  for (auto _ : state) {
    CAdminTree tree;
    tree.Create(WS_VISIBLE, CRect{0, 0, 100, 100}, nullptr, 1);
    tree.SetRepository(g.repository.get());
    tree.SetLevel(mode == TableMode ? 4 : 0);
    tree.m_filterFunction = &ReplaceTreeFilter;
    tree.m_filterContext = &wizard;
    std::vector<HTREEITEM> pending;
    for (const Ref<ARpObject>& root : roots)
      pending.push_back(tree.FillItem(root, TVI_ROOT, TVI_LAST));
    while (!pending.empty()) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      if (!item)
        continue;
      tree.Expand(item, TVE_EXPAND);
      for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child))
        pending.push_back(child);
    }
    items = tree.GetCount();
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_FillReplaceTree)->Arg(TableMode)->Arg(ColumnMode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

/*
 * Drives the replace wizard from its first page to its end on the sample repository, with a script
 * acting as the user, and checks what the repository holds afterwards. The fixture loads a new
 * repository for each test, makes it the current one and listens for the finish text. Tests build
 * a list of actions, pass it to RunScript, and read the changed sources back through the helpers
 * once the modal run is over.
 */
#include "PageTestSupport.h"
#include "host/expr/ExprText.h"
#include "host/model/ACRepository.h"
#include "host/store/RepositoryFile.h"
#include "platform/ScriptUiDriver.h"

#include <memory>

namespace {

using A = ScriptAction;

/// Keeps the last text the finish page showed.
class FinishTextObserver : public WindowObserver {
public:
  // Events of other controls and other kinds of change are filtered out, and the window pointer is
  // tested before use. The text kept here can still be read after the wizard has closed.
  void OnWindowEvent(const WindowEvent& event) override {
    if (event.change == WindowChange::Text && event.window &&
        event.window->GetDlgCtrlID() == IDC_FINISH_TEXT)
      m_text = event.window->GetWindowText();
  }
  const CString& Text() const { return m_text; }

private:
  CString m_text;
};

/// The sample repository, the script driver and what a run showed.
class EndToEndTest : public testing::Test {
protected:
  // The snapshot is taken after loading and before a script runs, so Unchanged compares with the
  // state the wizard started from. The previous current repository is remembered for the
  // destructor.
  EndToEndTest()
      : m_repository(RepositoryFile::Load(RPADMIN_SOURCE_DIR "/examples/sales.json")),
        m_previous(ACRepository::GetCurrentRepository()) {
    ACRepository::SetCurrentRepository(m_repository.get());
    m_before = RepositoryFile::Serialize(*m_repository);
    CWnd::AddObserver(&m_finish);
  }
  // This body runs before the members are destroyed: the observer is unregistered while m_finish
  // still exists, and m_repository stops being the current repository before its unique_ptr
  // deletes it.
  ~EndToEndTest() override {
    CWnd::RemoveObserver(&m_finish);
    ACRepository::SetCurrentRepository(m_previous);
  }

  // The driver is installed only for the length of this call. The wizard has ended when it
  // returns, so tests inspect the repository and the driver's records afterwards.
  void RunScript(std::vector<ScriptAction> actions) {
    m_driver.SetScript(std::move(actions));
    ScopedUiDriver use(m_driver);
    CReplaceWizard::DoReplaceWizard(m_repository.get());
  }

  Ref<ALogicalTableSource> Source(const char16_t* model, const char16_t* table,
                                  const char16_t* source) {
    std::vector<CString> path = {model, table, source};
    ARpObject* object = m_repository->FindByPath(path);
    if (!object)
      throw std::logic_error("no source " + CString(source).ToUtf8());
    return Ref<ALogicalTableSource>(Ref<ARpObject>(object));
  }
  SourceDefinition Definition(const Ref<ALogicalTableSource>& source) {
    SourceDefinition definition;
    source->GetSourceDefinition(definition);
    return definition;
  }
  // The texts keep the order of the source's column mappings, and tests pick them by position:
  // mappings[3] is the fourth. Reordering them in the sample repository would shift these indexes.
  std::vector<std::string> Mappings(const Ref<ALogicalTableSource>& source) {
    std::vector<std::string> texts;
    const SourceDefinition definition = Definition(source);
    for (const ColumnMapping& mapping : definition.GetColumnMappings())
      texts.push_back(PrintExpr(mapping.second, *m_repository->GetGateway()));
    return texts;
  }
  std::string Filter(const Ref<ALogicalTableSource>& source) {
    return PrintExpr(Definition(source).GetFilter(), *m_repository->GetGateway());
  }
  std::vector<std::string> GraphTables(const Ref<ALogicalTableSource>& source) {
    ObjectVector tables;
    SourceDefinition definition = Definition(source);
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      tables.push_back(m_repository->GetGateway()->GetObject(node.GetNodeID()));
    return Names(tables);
  }
  // A missing column and a column without a definition give different marker texts, so a failed
  // comparison tells them apart.
  std::string DataType(const Ref<ALogicalTableSource>& source, const char16_t* column) {
    Ref<ALogicalTable> table = source->GetLogicalTable();
    for (const Ref<AAttribute>& attribute : table->GetAttributes()) {
      if (attribute->GetName() != CString(column))
        continue;
      Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(attribute);
      return definition ? PrintExpr(definition->GetDataTypeExpr(), *m_repository->GetGateway())
                        : "<none>";
    }
    return "<no column>";
  }
  std::string Qualified(std::initializer_list<const char16_t*> parts) {
    std::vector<CString> path(parts.begin(), parts.end());
    ARpObject* object = m_repository->FindByPath(path);
    return object ? Name(Ref<ARpObject>(object)) : "<missing>";
  }
  bool Unchanged() const { return RepositoryFile::Serialize(*m_repository) == m_before; }

  /// Table mode, ORDERS to be replaced by `newTable`, then Next.
  static std::vector<ScriptAction> ReplaceOrdersBy(const char16_t* newTable) {
    return {
        A::Combo(IDC_MODE_COMBO, 1), A::SelectTree(IDC_TABLE1_TREE, {u"Sales", u"dbo", u"ORDERS"}),
        A::SelectTree(IDC_TABLE2_TREE, {u"Sales", u"dbo", newTable}), A::Press(WizardButton::Next)};
  }
  static std::vector<ScriptAction> Then(std::vector<ScriptAction> first,
                                        const std::vector<ScriptAction>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  }

  std::unique_ptr<ACRepository> m_repository;
  ACRepository* m_previous;
  std::string m_before;
  FinishTextObserver m_finish;
  ScriptUiDriver m_driver;
};

// The wizard opens in column mode, so the script sets no mode. Three Next presses lead over the
// source and checkout pages to the finish page; the page that pairs columns is passed by in this
// mode.
TEST_F(EndToEndTest, ColumnIsReplacedInTheTwoChosenSources) {
  RunScript({A::SelectTree(IDC_COLUMN1_TREE, {u"Sales", u"dbo", u"ORDERS", u"AMOUNT"}),
             A::SelectTree(IDC_COLUMN2_TREE, {u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"}),
             A::Press(WizardButton::Next), A::Check(IDC_SOURCE_LIST, u"ORDERS"),
             A::Check(IDC_SOURCE_LIST, u"ORDERS_COMPLETED"), A::Press(WizardButton::Next),
             A::Press(WizardButton::Next), A::Press(WizardButton::Finish)});
  ASSERT_TRUE(m_driver.Succeeded());

  const std::string discount = Qualified({u"Sales", u"dbo", u"ORDERS", u"DISCOUNT"});
  const std::string amount = Qualified({u"Sales", u"dbo", u"ORDERS", u"AMOUNT"});
  auto orders = Source(u"Sales Analysis", u"Orders", u"ORDERS");
  std::vector<std::string> mappings = Mappings(orders);
  ASSERT_EQ(mappings.size(), 6u);
  // Index 3 is a bare column and index 4 an expression. The latter has to read DISCOUNT -
  // DISCOUNT, so the replacement must also reach operands inside an expression.
  EXPECT_EQ(mappings[3], discount);
  EXPECT_EQ(mappings[4], discount + " - " + discount);
  EXPECT_EQ(GraphTables(orders), std::vector<std::string>{"\"Sales\".\"dbo\".\"ORDERS\""});

  auto completed = Source(u"Sales Analysis", u"Orders", u"ORDERS_COMPLETED");
  EXPECT_EQ(Mappings(completed)[2], discount);
  EXPECT_EQ(Filter(completed),
            Qualified({u"Sales", u"dbo", u"ORDERS", u"STATUS"}) + " = 'COMPLETE'");
  // A source that was not chosen keeps the old column.
  EXPECT_EQ(Mappings(Source(u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED"))[1], amount);
  EXPECT_EQ(DataType(orders, u"Amount"), "DECIMAL(12,2)");

  const CString& finish = m_finish.Text();
  EXPECT_TRUE(Contains(finish, CString::FromUtf8(amount))) << finish;
  EXPECT_TRUE(Contains(finish, CString::FromUtf8(discount))) << finish;
  EXPECT_TRUE(Contains(finish, u"ORDERS_COMPLETED")) << finish;
}

// Only AMOUNT is paired by hand, with TOTAL_AMOUNT; ORDER_ID finds its counterpart by name, as the
// expected mappings show. There are four Next presses, one more than in column mode, because the
// columns page takes part.
TEST_F(EndToEndTest, TableIsReplacedWithPairsByNameAndByHand) {
  RunScript(
      Then(ReplaceOrdersBy(u"ORDERS_V2"),
           {// ORDER_LINES would lose its join to ORDERS: refused.
            A::Check(IDC_SOURCE_LIST, u"ORDER_LINES"), A::Check(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"),
            A::Press(WizardButton::Next), A::SelectList(IDC_LEFT_LIST, u"AMOUNT"),
            A::SelectList(IDC_RIGHT_LIST, u"TOTAL_AMOUNT"), A::Click(IDC_ADD),
            A::Press(WizardButton::Next), A::Press(WizardButton::Next),
            A::Press(WizardButton::Finish)}));
  ASSERT_TRUE(m_driver.Succeeded());

  // One beep and one nested dialog belong to the refused check of ORDER_LINES. Depth 2 picks out
  // the message opened above the wizard and leaves the wizard's own run aside.
  EXPECT_EQ(m_driver.Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  std::vector<UiRecord> nested;
  for (const UiRecord& record : m_driver.Records(UiRecord::Kind::Modal))
    if (record.depth == 2)
      nested.push_back(record);
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_TRUE(Contains(nested[0].text, u"\"Sales Analysis\".\"Order Lines\".\"ORDER_LINES\"\n"))
      << nested[0].text;

  auto shipped = Source(u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED");
  const std::string v2 = Qualified({u"Sales", u"dbo", u"ORDERS_V2"});
  EXPECT_EQ(Mappings(shipped),
            (std::vector<std::string>{v2 + ".\"ORDER_ID\"", v2 + ".\"TOTAL_AMOUNT\""}));
  EXPECT_EQ(Filter(shipped), Qualified({u"Sales", u"dbo", u"SHIP_DATES", u"YEAR"}) + " >= 2020");
  std::vector<std::string> tables = GraphTables(shipped);
  // The order of the graph nodes is not part of the expectation, so it is fixed by sorting:
  // ORDERS_V2 comes before SHIP_DATES.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{v2, Qualified({u"Sales", u"dbo", u"SHIP_DATES"})}));

  auto lines = Source(u"Sales Analysis", u"Order Lines", u"ORDER_LINES");
  EXPECT_EQ(Mappings(lines)[5], Qualified({u"Sales", u"dbo", u"ORDERS", u"STATUS"}));

  const CString& finish = m_finish.Text();
  EXPECT_TRUE(Contains(finish, CString::FromUtf8(v2))) << finish;
  EXPECT_TRUE(Contains(finish, u"TOTAL_AMOUNT")) << finish;
}

// The first Next is pressed with V_OPEN_ORDERS as the new table, then Back leads to a second
// choice. Mode and old table are not chosen again, so they must survive the step back, while
// V_OPEN_ORDERS may not remain in the mappings or the join graph.
TEST_F(EndToEndTest, GoingBackToChangeTheNewTableStartsThePairingAfresh) {
  RunScript(Then(ReplaceOrdersBy(u"V_OPEN_ORDERS"),
                 {A::Press(WizardButton::Back),
                  A::SelectTree(IDC_TABLE2_TREE, {u"Sales", u"dbo", u"ORDERS_V2"}),
                  A::Press(WizardButton::Next), A::Check(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"),
                  A::Press(WizardButton::Next), A::SelectList(IDC_LEFT_LIST, u"AMOUNT"),
                  A::SelectList(IDC_RIGHT_LIST, u"TOTAL_AMOUNT"), A::Click(IDC_ADD),
                  A::Press(WizardButton::Next), A::Press(WizardButton::Next),
                  A::Press(WizardButton::Finish)}));
  ASSERT_TRUE(m_driver.Succeeded());

  auto shipped = Source(u"Sales Analysis", u"Orders", u"ORDERS_SHIPPED");
  const std::string v2 = Qualified({u"Sales", u"dbo", u"ORDERS_V2"});
  EXPECT_EQ(Mappings(shipped),
            (std::vector<std::string>{v2 + ".\"ORDER_ID\"", v2 + ".\"TOTAL_AMOUNT\""}));
  for (const std::string& table : GraphTables(shipped))
    EXPECT_EQ(table.find("V_OPEN_ORDERS"), std::string::npos);
  EXPECT_TRUE(Contains(m_finish.Text(), CString::FromUtf8(v2))) << m_finish.Text();
}

// A run cancelled on one page changes nothing.
struct CancelCase {
  const char* name;
  std::size_t steps; // script steps before Cancel
};

// GoogleTest picks up this overload and prints the case name in messages instead of the struct's
// bytes.
void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndCancelTest : public EndToEndTest, public testing::WithParamInterface<CancelCase> {};

// The script is the whole path to the finish page, cut to the case's length and ended with Cancel.
// Its 11 actions reach the source page after 4, the columns page after 6, the checkout page after
// 10 and the finish page after 11; with 0 the object page is cancelled at once.
TEST_P(EndToEndCancelTest, CancelChangesNothing) {
  std::vector<ScriptAction> full =
      Then(ReplaceOrdersBy(u"ORDERS_V2"),
           {A::Check(IDC_SOURCE_LIST, u"ORDERS_SHIPPED"), A::Press(WizardButton::Next),
            A::SelectList(IDC_LEFT_LIST, u"AMOUNT"), A::SelectList(IDC_RIGHT_LIST, u"TOTAL_AMOUNT"),
            A::Click(IDC_ADD), A::Press(WizardButton::Next), A::Press(WizardButton::Next)});
  // A case may ask for 11 steps at most; beyond that, resize would pad the script with default
  // actions.
  full.resize(GetParam().steps);
  full.push_back(A::Press(WizardButton::Cancel));
  RunScript(full);
  EXPECT_TRUE(m_driver.Succeeded());
  // Cancel is counted too, so the case with 4 steps performs 5 actions.
  EXPECT_EQ(m_driver.PerformedCount(), full.size());
  std::vector<UiRecord> runs = m_driver.Records(UiRecord::Kind::Modal);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().result, IDCANCEL);
  EXPECT_TRUE(Unchanged());
}

INSTANTIATE_TEST_SUITE_P(Pages, EndToEndCancelTest,
                         testing::Values(CancelCase{"ObjectPage", 0}, CancelCase{"SourcePage", 4},
                                         CancelCase{"ColumnsPage", 6},
                                         CancelCase{"CheckoutPage", 10},
                                         CancelCase{"FinishPage", 11}),
                         [](const testing::TestParamInfo<CancelCase>& p) {
                           return std::string(p.param.name);
                         });

} // namespace

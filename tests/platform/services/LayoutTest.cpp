/*
 * Checks the layout engine that places a page's controls by constraints between their edges. The
 * placement functions describe three wizard pages; the table tests apply them to windowless
 * layouts built from dialog templates and compare rectangles at several page sizes. Smaller tests
 * then pin down single rules, such as refused or circular constraints, and the last fixture
 * repeats the work with real windows that follow their page. Constraints are declared first and
 * take effect at a recalculation. SetEdge fixes one edge and lets the control stretch, while
 * MoveEdge shifts the control and keeps its size.
 */
#include "platform/Layout.h"

#include "platform/CWnd.h"
#include "platform/ResourceModule.h"
#include "resources/HostResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

// Prints rectangles in failure messages.
std::ostream& operator<<(std::ostream& os, const CRect& r) {
  return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

using E = LayoutEdge;
using X = LayoutExtent;

// The placements of the object page: combo across the top, two tree places
// side by side below it with a gap of 5, captions over the trees.
void PlaceObjectPage(SECLNRelative& page) {
  auto& combo = page.Node(1496);
  // The bottom edge has no constraint, so the combo keeps its template height of 24 while its
  // width follows the page.
  combo.SetEdge(E::Left, page.Left()).SetEdge(E::Right, page.Right()).SetEdge(E::Top, page.Top());
  auto& left = page.Node(1497);
  // Half the combo's width less the gap: at 873 the half is 436, so the tree ends at 431 and the
  // right one starts 5 further on, at 436. The top is left free and stays at 52.
  left.SetEdge(E::Left, combo.Left())
      .SetSize(X::Width, combo.Width(0.5, -5))
      .SetEdge(E::Bottom, page.Bottom());
  auto& right = page.Node(1500);
  right.SetEdge(E::Right, combo.Right())
      .SetEdge(E::Left, left.Right(5))
      .SetEdge(E::Bottom, left.Bottom());
  // The captions follow their trees sideways only; their vertical place comes from the template.
  page.Node(1498).SetEdge(E::Left, left.Left()).SetEdge(E::Right, left.Right());
  page.Node(1499).SetEdge(E::Left, right.Left()).SetEdge(E::Right, right.Right());
  // These two get the same rectangles as the trees at 1497 and 1500, so each pair shares one place
  // on the page.
  page.Node(1501)
      .SetEdge(E::Left, left.Left())
      .SetEdge(E::Right, left.Right())
      .SetEdge(E::Bottom, left.Bottom());
  page.Node(1502)
      .SetEdge(E::Left, right.Left())
      .SetEdge(E::Right, right.Right())
      .SetEdge(E::Bottom, right.Bottom());
}

// The source page: All, None, Info along the bottom; the check box above
// them; the list takes the height the page gains.
void PlaceSourcePage(SECLNRelative& page) {
  auto& all = page.Node(1503);
  // Two moves, one per axis, carry the button to the bottom left corner at its template size, 80
  // by 24. The row and the check box above it hang on this control.
  all.MoveEdge(E::Left, page.Left()).MoveEdge(E::Bottom, page.Bottom());
  auto& none = page.Node(1504);
  // Each button starts 22 after the one before: 80 + 22 = 102, and 182 + 22 = 204.
  none.MoveEdge(E::Bottom, all.Bottom()).MoveEdge(E::Left, all.Right(22));
  page.Node(1001).MoveEdge(E::Bottom, all.Bottom()).MoveEdge(E::Left, none.Right(22));
  auto& check = page.Node(1167);
  // Stretched sideways but moved vertically, so its height of 18 stays. With the page 445 high,
  // the button's top is 421, the check box ends at 415 and starts at 397.
  check.SetEdge(E::Right, page.Right())
      .SetEdge(E::Left, all.Left())
      .MoveEdge(E::Bottom, all.Top(-6));
  // Just the bottom is tied vertically and the top stays at 48, so the list absorbs the change in
  // page height: for a page of 445 it ends at 397 - 6 = 391.
  page.Node(1000)
      .SetEdge(E::Right, page.Right())
      .SetEdge(E::Left, all.Left())
      .SetEdge(E::Bottom, check.Top(-6));
  page.Node(1502).SetEdge(E::Right, page.Right()).SetEdge(E::Left, all.Left());
}

// The columns page: the pair list in the lower half, the two column lists
// with Add and Remove between them above it.
void PlaceColumnsPage(SECLNRelative& page) {
  auto& map = page.Node(1000);
  // Height and bottom together give the top. For a page height of 445 the height is 222 - 20 =
  // 202, so the top lies at 243, where the upper lists end.
  map.SetEdge(E::Left, page.Left())
      .SetEdge(E::Right, page.Right())
      .SetSize(X::Height, page.Height(0.5, -20))
      .MoveEdge(E::Bottom, page.Bottom());
  auto& left = page.Node(1505);
  // The width is set by SetSize, so MoveEdge merely pins the left side. For a width of 873 this
  // gives 436 - 50 = 386.
  left.SetEdge(E::Bottom, map.Top())
      .SetSize(X::Width, page.Width(0.5, -50))
      .MoveEdge(E::Left, map.Left());
  auto& add = page.Node(1507);
  // Add moves sideways alone and keeps its template top of 80, while Remove goes down with the
  // bottom of the lists.
  add.MoveEdge(E::Left, left.Right(8));
  auto& remove = page.Node(1508);
  remove.MoveEdge(E::Left, add.Left()).MoveEdge(E::Bottom, left.Bottom());
  auto& right = page.Node(1506);
  // Takes what is left over: it starts 8 after Remove, at 486 for a width of 873, and runs to the
  // page's right edge.
  right.SetEdge(E::Right, page.Right())
      .SetEdge(E::Left, remove.Right(8))
      .SetEdge(E::Bottom, left.Bottom());
  page.Node(1498).SetEdge(E::Left, left.Left()).SetEdge(E::Right, left.Right());
  page.Node(1499).SetEdge(E::Left, right.Left()).SetEdge(E::Right, right.Right());
}

// A windowless layout of a dialog template of the host's resource module.
std::unique_ptr<SECLNRelative> LayoutOfTemplate(unsigned dialogId) {
  // The templates can be found only once the host's module is installed, so this comes before the
  // lookup.
  InstallHostResources();
  const DialogTemplate* dialog = ResourceModule::FindDialog(dialogId);
  if (!dialog)
    throw std::runtime_error("no dialog template " + std::to_string(dialogId));
  // The template's own rectangle and those of its controls are the starting places from which each
  // constraint is worked out. The nodes know an ID and a rectangle, and no window is involved.
  auto layout = std::make_unique<SECLNRelative>(dialog->rect);
  for (const ControlTemplate& control : dialog->controls)
    layout->AddNode(std::make_unique<SECLayoutNodeWnd>(control.id, control.rect));
  return layout;
}

struct PlacementCase {
  const char* name;
  unsigned dialog;
  std::function<void(SECLNRelative&)> place;
  CSize pageSize;
  // Maps control IDs to rectangles in page coordinates; controls not listed are not checked.
  std::map<int, CRect> expected;
};

void PrintTo(const PlacementCase& row, std::ostream* os) {
  *os << row.name;
}

class PagePlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PagePlacementTest, GivesTheExpectedRectangles) {
  const PlacementCase& c = GetParam();
  auto layout = LayoutOfTemplate(c.dialog);
  c.place(*layout);
  // A first pass at another size shows that each pass starts from the
  // template, not from the previous result.
  layout->RecalcLayout(CRect{0, 0, 1000, 700});
  layout->RecalcLayout(CRect{0, 0, c.pageSize.cx, c.pageSize.cy});
  for (const auto& [id, rect] : c.expected) {
    // Adds the control's ID to a failure message, as the loop checks many controls with the same
    // lines.
    SCOPED_TRACE(id);
    ASSERT_NE(layout->FindNode(id), nullptr);
    EXPECT_EQ(layout->FindNode(id)->GetRect(), rect);
  }
}

// The page area of the wizard at its default size is 672 by 344, the size of
// the templates: there every control keeps its template place.
const std::map<int, CRect> kObjectPageTemplate = {
    {1496, {0, 0, 672, 24}},    {1498, {0, 32, 331, 48}},    {1499, {336, 32, 672, 48}},
    {1497, {0, 52, 331, 344}},  {1500, {336, 52, 672, 344}}, {1501, {0, 52, 331, 344}},
    {1502, {336, 52, 672, 344}}};
const std::map<int, CRect> kSourcePageTemplate = {
    {1502, {0, 0, 672, 40}},   {1000, {0, 48, 672, 290}},    {1167, {0, 296, 672, 314}},
    {1503, {0, 320, 80, 344}}, {1504, {102, 320, 182, 344}}, {1001, {204, 320, 284, 344}}};
// The template already satisfies the constraints: 344 / 2 - 20 = 152 puts the top of the pair list
// at 192, and 672 / 2 - 50 = 286 is the width of the left list.
const std::map<int, CRect> kColumnsPageTemplate = {
    {1498, {0, 4, 286, 20}},      {1505, {0, 24, 286, 192}}, {1507, {294, 80, 378, 104}},
    {1508, {294, 168, 378, 192}}, {1499, {386, 4, 672, 20}}, {1506, {386, 24, 672, 192}},
    {1000, {0, 192, 672, 344}}};

// Sizes above and below the template show growth and shrinkage. For the columns page at 500 by 300
// the pair list is 150 - 20 = 130 high and starts at 170; the left list is 250 - 50 = 200 wide,
// the buttons take 208 to 292 and the right list begins at 300.
INSTANTIATE_TEST_SUITE_P(
    Pages, PagePlacementTest,
    testing::Values(
        PlacementCase{
            "ObjectPageAtTemplateSize", 475, PlaceObjectPage, {672, 344}, kObjectPageTemplate},
        // Odd sizes: half of 873 is rounded down.
        PlacementCase{"ObjectPageLarger",
                      475,
                      PlaceObjectPage,
                      {873, 445},
                      {{1496, {0, 0, 873, 24}},
                       {1497, {0, 52, 431, 445}},
                       {1500, {436, 52, 873, 445}},
                       {1498, {0, 32, 431, 48}},
                       {1499, {436, 32, 873, 48}},
                       {1501, {0, 52, 431, 445}},
                       {1502, {436, 52, 873, 445}}}},
        PlacementCase{
            "SourcePageAtTemplateSize", 476, PlaceSourcePage, {672, 344}, kSourcePageTemplate},
        PlacementCase{"SourcePageLarger",
                      476,
                      PlaceSourcePage,
                      {873, 445},
                      {{1503, {0, 421, 80, 445}},
                       {1504, {102, 421, 182, 445}},
                       {1001, {204, 421, 284, 445}},
                       {1167, {0, 397, 873, 415}},
                       {1000, {0, 48, 873, 391}},
                       {1502, {0, 0, 873, 40}}}},
        PlacementCase{"SourcePageSmaller",
                      476,
                      PlaceSourcePage,
                      {400, 200},
                      {{1503, {0, 176, 80, 200}},
                       {1504, {102, 176, 182, 200}},
                       {1001, {204, 176, 284, 200}},
                       {1167, {0, 152, 400, 170}},
                       {1000, {0, 48, 400, 146}},
                       {1502, {0, 0, 400, 40}}}},
        PlacementCase{
            "ColumnsPageAtTemplateSize", 477, PlaceColumnsPage, {672, 344}, kColumnsPageTemplate},
        PlacementCase{"ColumnsPageLarger",
                      477,
                      PlaceColumnsPage,
                      {873, 445},
                      {{1000, {0, 243, 873, 445}},
                       {1505, {0, 24, 386, 243}},
                       {1507, {394, 80, 478, 104}},
                       {1508, {394, 219, 478, 243}},
                       {1506, {486, 24, 873, 243}},
                       {1498, {0, 4, 386, 20}},
                       {1499, {486, 4, 873, 20}}}},
        PlacementCase{"ColumnsPageSmaller",
                      477,
                      PlaceColumnsPage,
                      {500, 300},
                      {{1000, {0, 170, 500, 300}},
                       {1505, {0, 24, 200, 170}},
                       {1507, {208, 80, 292, 104}},
                       {1508, {208, 146, 292, 170}},
                       {1506, {300, 24, 500, 170}},
                       {1498, {0, 4, 200, 20}},
                       {1499, {300, 4, 500, 20}}}}),
    [](const auto& row) { return std::string(row.param.name); });

class LayoutRulesTest : public testing::Test {
protected:
  LayoutRulesTest() : m_layout(CRect{0, 0, 100, 100}) {}

  // The layout owns the node; the reference returned lets a test add constraints and read the
  // result later.
  SECLayoutNodeWnd& Add(int id, CRect rect) {
    return m_layout.AddNode(std::make_unique<SECLayoutNodeWnd>(id, rect));
  }

  SECLNRelative m_layout;
};

TEST_F(LayoutRulesTest, UnconstrainedControlsKeepTheirTemplatePlace) {
  auto& a = Add(1, {10, 10, 30, 20});
  auto& b = Add(2, {10, 30, 30, 40});
  // A negative offset lies inside the page: 200 - 10 = 190. The left edge stays at 10, so the
  // control gets wider. Neither control reacts to the page being just 50 high.
  b.SetEdge(E::Right, m_layout.Right(-10));
  m_layout.RecalcLayout(CRect{0, 0, 200, 50});
  EXPECT_EQ(a.GetRect(), (CRect{10, 10, 30, 20}));
  EXPECT_EQ(b.GetRect(), (CRect{10, 30, 190, 40}));
}

TEST_F(LayoutRulesTest, ControlsSqueezedBeyondNothingGetNoSize) {
  auto& a = Add(1, {50, 10, 60, 20});
  // The right edge would land at 100 - 80 = 20, left of the fixed left edge at 50. It is held at
  // 50, which gives width 0 instead of a reversed rectangle.
  a.SetEdge(E::Right, m_layout.Right(-80));
  auto& b = Add(2, {0, 10, 10, 20});
  // The same limit for a computed size: 50 - 60 is negative and becomes 0.
  b.SetSize(X::Width, m_layout.Width(0.5, -60));
  m_layout.RecalcLayout(CRect{0, 0, 100, 100});
  EXPECT_EQ(a.GetRect(), (CRect{50, 10, 50, 20}));
  EXPECT_EQ(b.GetRect(), (CRect{0, 10, 0, 20}));
}

TEST_F(LayoutRulesTest, SizeWithEndEdgeGrowsTowardsTheStart) {
  auto& a = Add(1, {0, 0, 10, 10});
  // With height and bottom given, the top is the result: 200 / 4 = 50 high, ending at 200 - 4 =
  // 196, so it starts at 146.
  a.SetSize(X::Height, m_layout.Height(0.25)).SetEdge(E::Bottom, m_layout.Bottom(-4));
  m_layout.RecalcLayout(CRect{0, 0, 100, 200});
  EXPECT_EQ(a.GetRect(), (CRect{0, 146, 10, 196}));
}

TEST_F(LayoutRulesTest, ImpossibleConstraintsAreRefused) {
  auto& a = Add(1, {0, 0, 10, 10});
  auto& b = Add(2, {0, 0, 10, 10});
  // A horizontal edge position cannot come from a vertical one, and a default-made reference names
  // no edge at all. Both are refused when declared, before any recalculation.
  EXPECT_THROW(a.SetEdge(E::Left, b.Top()), std::invalid_argument);
  EXPECT_THROW(a.SetEdge(E::Bottom, SECLayoutEdgeRef{}), std::invalid_argument);
  // Left and right together already settle the horizontal axis. A width or a move on top of them
  // would contradict it, so each is refused.
  a.SetEdge(E::Left, b.Left()).SetEdge(E::Right, b.Right());
  EXPECT_THROW(a.SetSize(X::Width, b.Width()), std::invalid_argument);
  EXPECT_THROW(a.MoveEdge(E::Right, b.Right()), std::invalid_argument);
  // A refused constraint changes nothing: replacing an edge still works.
  a.SetEdge(E::Right, b.Right(3));
  // Yields 10 + 3 = 13 for the right edge, which shows that setting the same edge twice replaces
  // the earlier constraint instead of counting as one too many.
  m_layout.RecalcLayout(CRect{0, 0, 100, 100});
  EXPECT_EQ(a.GetRect(), (CRect{0, 0, 13, 10}));
  EXPECT_THROW(m_layout.Node(99), std::invalid_argument);
}

TEST_F(LayoutRulesTest, CircularConstraintsFailWithoutMovingAnything) {
  auto& a = Add(1, {0, 0, 10, 10});
  auto& b = Add(2, {20, 0, 30, 10});
  auto& c = Add(3, {40, 0, 50, 10});
  // Gives all nodes and the layout a known result first, to compare with after the failure.
  m_layout.RecalcLayout(CRect{0, 0, 100, 100});
  // This constraint is solvable by itself and would stretch the control to 300. It still ends at
  // 50 afterwards, so results are taken over only when the whole set could be solved.
  c.SetEdge(E::Right, m_layout.Right());
  // Each of the two now waits for the other's right edge, so neither can be computed first. The
  // loop is found at the recalculation, not when the second constraint is declared.
  a.MoveEdge(E::Left, b.Right(5));
  b.MoveEdge(E::Left, a.Right(5));
  EXPECT_THROW(m_layout.RecalcLayout(CRect{0, 0, 300, 100}), std::logic_error);
  EXPECT_EQ(c.GetRect(), (CRect{40, 0, 50, 10}));
  EXPECT_EQ(m_layout.GetRect(), (CRect{0, 0, 100, 100}));
}

TEST_F(LayoutRulesTest, NodesOfAnotherLayoutCannotBeReferred) {
  SECLNRelative other(CRect{0, 0, 10, 10});
  auto& foreign = other.AddNode(std::make_unique<SECLayoutNodeWnd>(7, CRect{0, 0, 5, 5}));
  // Declaring the constraint succeeds, since the reference looks like any other. The foreign node
  // is noticed when the layout resolves it.
  Add(1, {0, 0, 10, 10}).SetEdge(E::Left, foreign.Right());
  EXPECT_THROW(m_layout.RecalcLayout(), std::logic_error);
}

// A page window with the source page's controls, created from its template.
class PageWindowTest : public testing::Test {
protected:
  PageWindowTest() {
    InstallHostResources();
    const DialogTemplate* dialog = ResourceModule::FindDialog(476);
    m_page.CreateEx(nullptr, 0, u"", dialog->rect, WS_VISIBLE);
    for (const ControlTemplate& control : dialog->controls) {
      // Held by pointer because the vector moves its elements as it grows, while the window
      // objects must stay where they are.
      m_controls.push_back(std::make_unique<CWnd>());
      m_controls.back()->CreateEx(&m_page, control.id, control.caption.data(), control.rect,
                                  WS_CHILD | WS_VISIBLE);
    }
  }

  // Gives the place within the page, not on the screen: with the page moved to 8,8 the first
  // button still starts at 0.
  CRect RectOf(int id) const { return m_page.GetDlgItem(id)->GetWindowRect(); }

  CWnd m_page;
  std::vector<std::unique_ptr<CWnd>> m_controls;
};

TEST_F(PageWindowTest, ResizingThePageMovesTheControls) {
  auto layout = SECLayoutFactory().CreateLayout(&m_page);
  // The factory makes one node for each child window, so constraints can be declared right away.
  EXPECT_EQ(layout->GetNodes().size(), m_controls.size());
  PlaceSourcePage(*layout);
  layout->RecalcLayout();
  EXPECT_EQ(RectOf(1000), (CRect{0, 48, 672, 290}));

  // The new size is 881 - 8 = 873 by 453 - 8 = 445. No RecalcLayout call follows: the layout
  // reacts to the page's resizing by itself and moves the real windows.
  m_page.MoveWindow(CRect{8, 8, 881, 453});
  EXPECT_EQ(RectOf(1503), (CRect{0, 421, 80, 445}));
  EXPECT_EQ(RectOf(1001), (CRect{204, 421, 284, 445}));
  EXPECT_EQ(RectOf(1167), (CRect{0, 397, 873, 415}));
  EXPECT_EQ(RectOf(1000), (CRect{0, 48, 873, 391}));

  // Moving without resizing changes nothing inside.
  m_page.MoveWindow(CRect{0, 0, 873, 445});
  EXPECT_EQ(RectOf(1000), (CRect{0, 48, 873, 391}));
  // Back at the template size the controls return to their exact first places, so rounding does
  // not pile up over several resizes.
  m_page.MoveWindow(CRect{0, 0, 672, 344});
  EXPECT_EQ(RectOf(1000), (CRect{0, 48, 672, 290}));
  EXPECT_EQ(RectOf(1503), (CRect{0, 320, 80, 344}));
}

TEST_F(PageWindowTest, NodesAreMadeOnDemandAndFollowRebinding) {
  // Built directly on the page, the layout starts without nodes. Asking for an ID creates the node
  // from the child window once; asking again returns the same object. An ID with no child window
  // is refused.
  SECLNRelative layout(&m_page);
  layout.Node(1503).MoveEdge(E::Bottom, layout.Bottom(-4));
  EXPECT_EQ(layout.GetNodes().size(), 1u);
  EXPECT_EQ(&layout.Node(1503), &layout.Node(1503));
  EXPECT_THROW(layout.Node(4242), std::invalid_argument);

  // The control is replaced by another window with the same ID, as binding a
  // member object does: the layout places the new one.
  CWnd* old = m_page.GetDlgItem(1503);
  // Read before the window is destroyed, so the replacement can start at the same place.
  CRect templateRect = old->GetWindowRect();
  old->DestroyWindow();
  CWnd bound;
  bound.CreateEx(&m_page, 1503, u"All", templateRect, WS_CHILD | WS_VISIBLE);
  // The constraint was declared while the old window existed, yet it moves the new one: the bottom
  // becomes 400 - 4 = 396 and the height of 24 puts the top at 372.
  m_page.MoveWindow(CRect{0, 0, 672, 400});
  EXPECT_EQ(bound.GetWindowRect(), (CRect{0, 372, 80, 396}));
}

TEST_F(PageWindowTest, LayoutOutlivesItsPage) {
  auto layout = SECLayoutFactory().CreateLayout(&m_page);
  PlaceSourcePage(*layout);
  // Destroys the controls while their nodes still exist, then the page itself. The layout must let
  // go of both, or the recalculation below would use dead windows.
  m_controls.clear();
  m_page.DestroyWindow();
  EXPECT_EQ(layout->GetPage(), nullptr);
  // The nodes keep their template rectangles and constraints, so the result equals that of a live
  // page of this size.
  layout->RecalcLayout(CRect{0, 0, 873, 445});
  EXPECT_EQ(layout->FindNode(1000)->GetRect(), (CRect{0, 48, 873, 391}));
  EXPECT_EQ(layout->FindNode(1000)->GetWindow(), nullptr);
}

} // namespace

/*
 * Checks that the controls of three replace wizard pages sit where they should, first at the
 * default page size and then after the wizard frame has grown. A rectangle function for a page
 * computes the expected places from nothing but the client width and height. The parameterised
 * test opens the wizard on a small repository, walks to the page under test, compares, resizes the
 * frame and compares again with the same function. The walk must leave the wanted page current,
 * because the comparison looks its controls up there.
 */
#include "PageTestSupport.h"
#include "support/RepoBuilder.h"

#include <map>

namespace {

using Rects = std::map<int, CRect>;

// Where every placed control of a page belongs when the page's client area
// is `width` by `height`.
Rects ObjectPageRects(int width, int height) {
  // Half the width less 5, so the two columns are 5 apart. A width of 672 gives 331 with the right
  // column from 336; a width of 873 gives 436 - 5 = 431 and 436.
  int split = width / 2 - 5;
  return {{IDC_MODE_COMBO, {0, 0, width, 24}},
          {IDC_LEFT_CAPTION, {0, 32, split, 48}},
          {IDC_RIGHT_CAPTION, {split + 5, 32, width, 48}},
          {IDC_COLUMN1_TREE, {0, 52, split, height}},
          {IDC_COLUMN2_TREE, {split + 5, 52, width, height}},
          {IDC_TABLE1_TREE, {0, 52, split, height}},
          {IDC_TABLE2_TREE, {split + 5, 52, width, height}}};
}

Rects SourcePageRects(int width, int height) {
  // The list takes up the extra height, while the rows below it keep their distance from the
  // bottom edge. At height 344 the list ends at 290, the check box spans 296 to 314 and the
  // buttons 320 to 344.
  return {{IDC_SOURCE_HINT, {0, 0, width, 40}},
          {IDC_SOURCE_LIST, {0, 48, width, height - 54}},
          {IDC_QUALIFIED_NAMES, {0, height - 48, width, height - 30}},
          {IDC_ALL, {0, height - 24, 80, height}},
          {IDC_NONE, {102, height - 24, 182, height}},
          {IDC_INFO, {204, height - 24, 284, height}}};
}

Rects ColumnsPageRects(int width, int height) {
  // The subtraction from the height makes an odd height round up: 495 gives 495 - (247 - 20) =
  // 268, where 495 / 2 + 20 would give 267. At 344 it is 192.
  int mapTop = height - (height / 2 - 20);
  // Leaves a strip of 100 between the lists for the two buttons. At width 672 the left list ends
  // at 286, the buttons span 294 to 378 and the right list starts at 386.
  int leftRight = width / 2 - 50;
  return {{IDC_MAP_LIST, {0, mapTop, width, height}},
          {IDC_LEFT_LIST, {0, 24, leftRight, mapTop}},
          {IDC_LEFT_CAPTION, {0, 4, leftRight, 20}},
          {IDC_ADD, {leftRight + 8, 80, leftRight + 92, 104}},
          {IDC_REMOVE, {leftRight + 8, mapTop - 24, leftRight + 92, mapTop}},
          {IDC_RIGHT_LIST, {leftRight + 100, 24, width, mapTop}},
          {IDC_RIGHT_CAPTION, {leftRight + 100, 4, width, 20}}};
}

// Reads the client size afresh at each call, so one expected function serves before and after a
// resize. Window rectangles are in parent coordinates, which lets them be compared directly with
// rectangles laid out from the page's corner.
void ExpectPlacement(CWizPage& page, Rects (*expected)(int, int)) {
  CRect client = page.GetClientRect();
  SCOPED_TRACE("page " + std::to_string(page.GetTemplateId()) + " at " +
               std::to_string(client.Width()) + " by " + std::to_string(client.Height()));
  for (const auto& [id, rect] : expected(client.Width(), client.Height())) {
    SCOPED_TRACE("control " + std::to_string(id));
    CRect actual = DlgItem<CWnd>(page, id).GetWindowRect();
    EXPECT_EQ(actual.left, rect.left);
    EXPECT_EQ(actual.top, rect.top);
    EXPECT_EQ(actual.right, rect.right);
    EXPECT_EQ(actual.bottom, rect.bottom);
  }
}

// A page of the default size, then of a larger wizard.
struct PlacementCase {
  const char* name;
  unsigned pageId;
  Rects (*expected)(int, int);
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class PlacementTest : public testing::TestWithParam<PlacementCase>, public WizardRun {
protected:
  PlacementTest() {
    b.Table("DB.S.T1", {"A INTEGER", "K INTEGER"});
    b.Table("DB.S.T2", {"K INTEGER"});
    b.Table("DB.S.T3", {"A INTEGER", "K INTEGER"});
    b.Join("T1.K", "T2.K");
    b.Source("M.L.U1", {"T1"}, {{"X", {"T1.A"}}});
    b.Source("M.L.B1", {"T1", "T2"}, {{"X", {"T1.A"}}, {"Y", {"T2.K"}}});
  }

  /// Goes to page `pageId`: the object page as it opens, the source page
  /// and the columns page of replacing table T1 by T3 (B1 is broken).
  void GoTo(CReplaceWizard& wizard, unsigned pageId) {
    if (pageId == IDD_REPLACE_OBJECT_PAGE)
      return;
    // The mode must be chosen first: the picks that follow are made in the table trees, not in the
    // column trees the page opens with.
    PageControl<CComboBox>(wizard, IDC_MODE_COMBO).UserSelectEntry(1);
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_TABLE1_TREE), b.TableAt("T1"));
    SelectInTree(PageControl<CAdminTree>(wizard, IDC_TABLE2_TREE), b.TableAt("T3"));
    PressWizardButton(wizard, WizardButton::Next);
    // A failed ASSERT leaves only this helper, not the test, so the test checks the current page
    // again after the call.
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_SOURCE_PAGE);
    if (pageId == IDD_REPLACE_SOURCE_PAGE)
      return;
    PressWizardButton(wizard, WizardButton::Next);
    ASSERT_EQ(CurrentPageId(wizard), IDD_REPLACE_COLUMNS_PAGE);
  }

  RepoBuilder b;
};

TEST_P(PlacementTest, ControlsFollowThePageSize) {
  const PlacementCase& c = GetParam();
  RunWizard([&](CReplaceWizard& wizard) {
    GoTo(wizard, c.pageId);
    ASSERT_EQ(CurrentPageId(wizard), c.pageId);
    CWizPage& page = CurrentPage(wizard);
    // The default size is the template's: every control where the
    // template puts it.
    ASSERT_EQ(page.GetClientRect().Width(), 672);
    ASSERT_EQ(page.GetClientRect().Height(), 344);
    ExpectPlacement(page, c.expected);

    CRect frame = wizard.GetWindowRect();
    // Odd increments make both sides odd, 873 by 495, so the rounding of the halves is tested too.
    wizard.Resize(frame.Width() + 201, frame.Height() + 151);
    ASSERT_EQ(page.GetClientRect().Width(), 672 + 201);
    ASSERT_EQ(page.GetClientRect().Height(), 344 + 151);
    ExpectPlacement(page, c.expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PlacementTest,
    testing::Values(PlacementCase{"ObjectPage", IDD_REPLACE_OBJECT_PAGE, &ObjectPageRects},
                    PlacementCase{"SourcePage", IDD_REPLACE_SOURCE_PAGE, &SourcePageRects},
                    PlacementCase{"ColumnsPage", IDD_REPLACE_COLUMNS_PAGE, &ColumnsPageRects}),
    [](const testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });

} // namespace

/*
 * Checks that the host's strings, messages and dialogs are found by number and have the shape
 * expected of them: the right inserts, unique numbers, the expected kinds of control and matching
 * sizes. Lookups go through ResourceModule, which holds one installed set of tables for the
 * process. HostResourcesTest therefore installs the host's tables before each of its tests, and
 * ResourceInstallTest, which swaps in small tables of its own, installs them again afterwards. The
 * parameterised suites run the same checks over rows of expected strings and dialogs.
 */
#include "platform/ResourceModule.h"

#include "platform/CString.h"
#include "resources/HostResources.h"
#include "resources/ResourceIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The insert numbers a text uses (%1 to %99; %% and %n are no inserts).
std::set<int> InsertsOf(std::u16string_view text) {
  // A set, because a text may use an insert more than once. For example "%1 of %12%%%n" gives 1
  // and 12.
  std::set<int> used;
  // Stops one short of the end, so a lone % as the last character is passed over and text[i + 1]
  // stays in range.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%')
      continue;
    char16_t next = text[i + 1];
    if (next == u'%' || next == u'n') {
      // Steps over the second character as well; otherwise the second % of "%%1" would be taken as
      // the start of insert 1.
      ++i;
      continue;
    }
    // A number cannot start with 0, so "%0" counts as no insert.
    if (next < u'1' || next > u'9')
      continue;
    int number = next - u'0';
    // At most two digits are taken: "%12" is insert 12, and "%123" is insert 12 followed by a
    // plain 3.
    if (i + 2 < text.size() && text[i + 2] >= u'0' && text[i + 2] <= u'9') {
      number = number * 10 + (text[i + 2] - u'0');
      ++i;
    }
    used.insert(number);
    ++i;
  }
  return used;
}

// Gives the numbers 1 to count, or an empty set for 0. Comparing it with InsertsOf() demands
// numbering without gaps: a text that uses %1 and %3 does not match Range(2).
std::set<int> Range(int count) {
  std::set<int> all;
  for (int i = 1; i <= count; ++i)
    all.insert(i);
  return all;
}

class HostResourcesTest : public testing::Test {
protected:
  HostResourcesTest() { InstallHostResources(); }
};

// The inserts field is both the number of inserts and the highest one, since they must run from 1
// without gaps.
struct StringCase {
  const char* name;
  unsigned id;
  int inserts;
};

void PrintTo(const StringCase& row, std::ostream* os) {
  *os << row.name;
}

class HostStringTest : public HostResourcesTest, public testing::WithParamInterface<StringCase> {};

TEST_P(HostStringTest, TakesExactlyItsInserts) {
  auto text = ResourceModule::FindString(GetParam().id);
  // Must be an assertion that ends the test, because the lines below dereference the result.
  ASSERT_TRUE(text) << "string " << GetParam().id << " is missing";
  EXPECT_FALSE(text->empty());
  // Comparing sets catches both a missing insert and one too many.
  EXPECT_EQ(InsertsOf(*text), Range(GetParam().inserts));
}

// The ids are written as plain numbers, so changing a constant in the resource headers does not
// silently change what is tested.
INSTANTIATE_TEST_SUITE_P(
    Strings, HostStringTest,
    testing::Values(StringCase{"ColumnMode", 273, 0}, StringCase{"TableMode", 274, 0},
                    StringCase{"BrokenChain", 430, 5}, StringCase{"WizardTitle", 925, 0},
                    StringCase{"OldColumnHeading", 926, 0}, StringCase{"NewColumnHeading", 927, 0},
                    StringCase{"ColumnSummary", 928, 3}, StringCase{"TableSummary", 929, 4},
                    StringCase{"PairLine", 930, 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HostResourcesTest, PairLineEndsWithLineBreak) {
  auto text = ResourceModule::FindString(IDS_PAIR_LINE);
  ASSERT_TRUE(text);
  // The line break is stored as the two characters % and n, to be expanded when the text is
  // formatted, and not as a newline.
  EXPECT_TRUE(text->ends_with(u"%n"));
}

TEST_F(HostResourcesTest, CatalogueHoldsHostMessages) {
  for (unsigned id : {MSG_OUT_OF_MEMORY, MSG_GENERIC_ERROR, MSG_UNSUPPORTED_INTERFACE}) {
    SCOPED_TRACE(id);
    auto text = ResourceModule::FindMessage(id);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->empty());
  }
  // Dereferencing without a check is allowed here because the loop above has already asserted that
  // this message exists.
  EXPECT_EQ(InsertsOf(*ResourceModule::FindMessage(MSG_UNSUPPORTED_INTERFACE)), Range(2));
  // Strings and messages are separate tables.
  EXPECT_FALSE(ResourceModule::FindString(MSG_OUT_OF_MEMORY));
  // Together with the line above this tries each table with a number from the other, so a lookup
  // that searched both would fail.
  EXPECT_FALSE(ResourceModule::FindMessage(IDS_BROKEN_CHAIN));
}

TEST_F(HostResourcesTest, UnknownNumbersAreNotFound) {
  EXPECT_FALSE(ResourceModule::FindString(1));
  EXPECT_FALSE(ResourceModule::FindMessage(1));
  // Dialogs are returned as a pointer, so not found is null here.
  EXPECT_EQ(ResourceModule::FindDialog(1), nullptr);
  // Starts with text in it to show that a failed load empties the string and does not leave the
  // old contents.
  CString text(u"left over");
  EXPECT_FALSE(text.LoadString(1));
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(HostResourcesTest, LoadStringReadsTheModule) {
  CString title;
  ASSERT_TRUE(title.LoadString(IDS_REPLACE_WIZARD_TITLE));
  EXPECT_EQ(title.View(), *ResourceModule::FindString(IDS_REPLACE_WIZARD_TITLE));
}

TEST_F(HostResourcesTest, NumbersAreUniqueInEveryTable) {
  // Reads the tables directly because a lookup returns the first entry with a number and would
  // hide a second one.
  const ResourceTables& tables = HostResourceTables();
  // Takes the numbers by value, since it sorts them. Sorting brings duplicates together: 5, 9, 5
  // becomes 5, 5, 9, and adjacent_find then stops at the first 5 and not at the end.
  auto expectUnique = [](std::vector<unsigned> ids, const char* table) {
    SCOPED_TRACE(table);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  };
  std::vector<unsigned> ids;
  for (const auto& s : tables.strings)
    ids.push_back(s.id);
  expectUnique(ids, "strings");
  ids.clear();
  for (const auto& m : tables.messages)
    ids.push_back(m.id);
  expectUnique(ids, "messages");
  ids.clear();
  for (const auto& d : tables.dialogs) {
    ids.push_back(d.id);
    // A new list for each dialog, because control numbers need to be unique only within their own
    // dialog; 1000, for one, is used on both the source page and the columns page.
    std::vector<unsigned> controls;
    for (const auto& c : d.controls)
      controls.push_back(static_cast<unsigned>(c.id));
    expectUnique(controls, "controls");
  }
  expectUnique(ids, "dialogs");
}

// The controls are the ones that must be present with the given kind. A dialog may hold others
// without failing the test.
struct DialogCase {
  const char* name;
  unsigned id;
  std::vector<std::pair<int, ControlKind>> controls;
};

void PrintTo(const DialogCase& row, std::ostream* os) {
  *os << row.name;
}

class HostDialogTest : public HostResourcesTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(HostDialogTest, HoldsItsControls) {
  const DialogTemplate* dialog = ResourceModule::FindDialog(GetParam().id);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->id, GetParam().id);
  for (auto [id, kind] : GetParam().controls) {
    SCOPED_TRACE(id);
    auto it = std::find_if(dialog->controls.begin(), dialog->controls.end(),
                           [&](const ControlTemplate& c) { return c.id == id; });
    // Ends the test when the control is absent, as the next line would otherwise dereference the
    // end iterator.
    ASSERT_NE(it, dialog->controls.end());
    EXPECT_EQ(it->kind, kind);
  }
}

TEST_P(HostDialogTest, ControlsLieInsideTheDialog) {
  const DialogTemplate* dialog = ResourceModule::FindDialog(GetParam().id);
  ASSERT_NE(dialog, nullptr);
  // Control positions are relative to the dialog's corner, so they are held against its width and
  // height and not its right and bottom. A dialog from 10 to 110 is 100 wide, and a control may
  // reach 100 at most.
  const CRect& r = dialog->rect;
  for (const ControlTemplate& c : dialog->controls) {
    SCOPED_TRACE(c.id);
    EXPECT_GT(c.rect.Width(), 0);
    EXPECT_GT(c.rect.Height(), 0);
    EXPECT_GE(c.rect.left, 0);
    EXPECT_GE(c.rect.top, 0);
    EXPECT_LE(c.rect.right, r.Width());
    EXPECT_LE(c.rect.bottom, r.Height());
  }
}

using K = ControlKind;

// The same control number can mean different things: 1502 is a tree on page 475 and a static text
// on page 476, so a kind is tied to its dialog and not to the number alone.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, HostDialogTest,
    testing::Values(DialogCase{"Wizard",
                               IDD_REPLACE_WIZARD,
                               {{IDC_WIZ_PAGE_AREA, K::Frame},
                                {IDC_WIZ_BACK, K::Button},
                                {IDC_WIZ_NEXT, K::Button},
                                {IDC_WIZ_FINISH, K::Button},
                                {IDC_WIZ_CANCEL, K::Button},
                                {IDC_WIZ_STATUS, K::Static}}},
                    DialogCase{"ObjectPage",
                               475,
                               {{1496, K::ComboBox},
                                {1497, K::TreeView},
                                {1500, K::TreeView},
                                {1501, K::TreeView},
                                {1502, K::TreeView},
                                {1498, K::Static},
                                {1499, K::Static}}},
                    DialogCase{"SourcePage",
                               476,
                               {{1000, K::ListView},
                                {1167, K::CheckBox},
                                {1503, K::Button},
                                {1504, K::Button},
                                {1001, K::Button},
                                {1502, K::Static}}},
                    DialogCase{"ColumnsPage",
                               477,
                               {{1505, K::ListView},
                                {1506, K::ListView},
                                {1000, K::ListView},
                                {1507, K::Button},
                                {1508, K::Button},
                                {1498, K::Static},
                                {1499, K::Static}}},
                    DialogCase{"CheckoutPage", 1613, {{IDC_CHECKOUT_LIST, K::ListView}}},
                    DialogCase{"FinishPage", 1603, {{IDC_FINISH_TEXT, K::Edit}}},
                    DialogCase{"MessageDialog",
                               IDD_MESSAGE,
                               {{IDC_MESSAGE_TEXT, K::Edit},
                                {IDC_MESSAGE_ICON, K::Frame},
                                {IDC_MESSAGE_OK, K::Button}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HostResourcesTest, PagesFillTheWizardPageArea) {
  const DialogTemplate* wizard = ResourceModule::FindDialog(IDD_REPLACE_WIZARD);
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->rect.Width(), 688);
  EXPECT_EQ(wizard->rect.Height(), 416);
  auto area = std::find_if(wizard->controls.begin(), wizard->controls.end(),
                           [](const ControlTemplate& c) { return c.id == IDC_WIZ_PAGE_AREA; });
  ASSERT_NE(area, wizard->controls.end());
  // Each page must have exactly the size of the wizard's page area; a larger one would be cut off
  // or overlap, a smaller one would leave a gap.
  for (unsigned page : {475u, 476u, 477u, 1613u, 1603u}) {
    SCOPED_TRACE(page);
    const DialogTemplate* dialog = ResourceModule::FindDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->rect.Width(), area->rect.Width());
    EXPECT_EQ(dialog->rect.Height(), area->rect.Height());
  }
}

TEST_F(HostResourcesTest, EditsThatShowTextAreReadOnly) {
  for (auto [dialog, control] :
       {std::pair{IDD_FINISH_PAGE, IDC_FINISH_TEXT}, std::pair{IDD_MESSAGE, IDC_MESSAGE_TEXT}}) {
    SCOPED_TRACE(dialog);
    const DialogTemplate* d = ResourceModule::FindDialog(dialog);
    ASSERT_NE(d, nullptr);
    auto it = std::find_if(d->controls.begin(), d->controls.end(),
                           [&](const ControlTemplate& c) { return c.id == control; });
    ASSERT_NE(it, d->controls.end());
    EXPECT_TRUE(it->readOnly);
  }
}

class ResourceInstallTest : public testing::Test {
protected:
  // Runs even when a test body ends early, so the small tables never stay installed for later
  // tests.
  ~ResourceInstallTest() override { InstallHostResources(); }
};

TEST_F(ResourceInstallTest, InstallReplacesTheModuleAndFirstEntryWins) {
  // Static storage keeps the tables alive after the body returns, until the destructor has
  // replaced them. Number 7 appears twice on purpose, to show which entry a lookup picks.
  static constexpr ResourceString strings[] = {{7, u"first"}, {7, u"second"}, {8, u"other"}};
  static constexpr ControlTemplate controls[] = {
      {5, ControlKind::Button, {0, 0, 4, 4}, u"b", false}};
  static constexpr DialogTemplate dialogs[] = {{9, {0, 0, 10, 10}, u"d", controls}};
  // The empty middle table means that no messages are installed, which the FindMessage check below
  // relies on.
  ResourceModule::Install({strings, {}, dialogs});

  EXPECT_EQ(ResourceModule::FindString(7), u"first");
  EXPECT_EQ(ResourceModule::FindString(8), u"other");
  // Compares addresses: the lookup returns the very entry that was installed, not a copy, so the
  // tables must outlive their installation.
  EXPECT_EQ(ResourceModule::FindDialog(9), &dialogs[0]);
  EXPECT_FALSE(ResourceModule::FindString(IDS_REPLACE_WIZARD_TITLE));
  EXPECT_FALSE(ResourceModule::FindMessage(MSG_OUT_OF_MEMORY));

  InstallHostResources();
  // The second call shows that installing again does no harm.
  InstallHostResources();
  // Number 7 must be gone, which shows that installing replaces the tables and does not merge
  // them.
  EXPECT_FALSE(ResourceModule::FindString(7));
  EXPECT_TRUE(ResourceModule::FindString(IDS_REPLACE_WIZARD_TITLE));
}

} // namespace

/*
 * Describes the wizard's dialogs, strings and messages as compile-time tables and hands them to
 * ResourceModule. Small constexpr helpers build the control rows, each dialog template names its
 * array of rows, and the templates are bundled with the string and message tables. A
 * namespace-scope object installs the bundle during static initialisation, through the same
 * function that callers can use later.
 */
#include "resources/HostResources.h"

#include "resources/ResourceIds.h"

namespace {

using K = ControlKind;

// Every page fills the wizard's page area, 672 by 344 pixels; the layout of
// each page adapts its controls when the wizard is resized.
constexpr CRect kPageRect = {0, 0, 672, 344};

// The braces fill ControlTemplate by position, so the values must keep its member order. The last
// one is false here and true in ReadOnlyEdit.
constexpr ControlTemplate Control(int id, ControlKind kind, CRect rect,
                                  std::u16string_view caption = {}) {
  return {id, kind, rect, caption, false};
}

constexpr ControlTemplate ReadOnlyEdit(int id, CRect rect) {
  return {id, ControlKind::Edit, rect, {}, true};
}

// Rectangles are left, top, right, bottom. The page area {8, 8, 680, 352} is thus 672 by 344, the
// size of kPageRect; change the two together.
constexpr ControlTemplate kWizardControls[] = {
    Control(IDC_WIZ_PAGE_AREA, K::Frame, {8, 8, 680, 352}),
    Control(IDC_WIZ_BACK, K::Button, {344, 360, 424, 384}, u"< Back"),
    Control(IDC_WIZ_NEXT, K::Button, {428, 360, 508, 384}, u"Next >"),
    Control(IDC_WIZ_FINISH, K::Button, {516, 360, 596, 384}, u"Finish"),
    Control(IDC_WIZ_CANCEL, K::Button, {600, 360, 680, 384}, u"Cancel"),
    Control(IDC_WIZ_STATUS, K::Static, {0, 392, 688, 416}),
};

// The column trees and the table trees share the same two rectangles, so only one pair can be
// shown at a time without overlap.
constexpr ControlTemplate kObjectPageControls[] = {
    Control(IDC_MODE_COMBO, K::ComboBox, {0, 0, 672, 24}),
    Control(IDC_LEFT_CAPTION, K::Static, {0, 32, 331, 48}, u"Replace:"),
    Control(IDC_RIGHT_CAPTION, K::Static, {336, 32, 672, 48}, u"By:"),
    Control(IDC_COLUMN1_TREE, K::TreeView, {0, 52, 331, 344}),
    Control(IDC_COLUMN2_TREE, K::TreeView, {336, 52, 672, 344}),
    Control(IDC_TABLE1_TREE, K::TreeView, {0, 52, 331, 344}),
    Control(IDC_TABLE2_TREE, K::TreeView, {336, 52, 672, 344}),
};

// Control IDs are unique only within a page: IDC_SOURCE_HINT is 1502 like IDC_TABLE2_TREE on the
// object page, and IDC_SOURCE_LIST is 1000 like IDC_MAP_LIST on the columns page. Look them up
// within the right page.
constexpr ControlTemplate kSourcePageControls[] = {
    Control(IDC_SOURCE_HINT, K::Static, {0, 0, 672, 40},
            u"Check the logical table sources to which the replacement applies."),
    Control(IDC_SOURCE_LIST, K::ListView, {0, 48, 672, 290}),
    Control(IDC_QUALIFIED_NAMES, K::CheckBox, {0, 296, 672, 314}, u"Show qualified names"),
    Control(IDC_ALL, K::Button, {0, 320, 80, 344}, u"All"),
    Control(IDC_NONE, K::Button, {102, 320, 182, 344}, u"None"),
    Control(IDC_INFO, K::Button, {204, 320, 284, 344}, u"Info..."),
};

// The two buttons stand in the gap between the upper lists, x 286 to 386, with 8 pixels free on
// each side. The pair list begins at y 192, exactly where the upper lists end.
constexpr ControlTemplate kColumnsPageControls[] = {
    Control(IDC_LEFT_CAPTION, K::Static, {0, 4, 286, 20}, u"Columns in use without a partner:"),
    Control(IDC_LEFT_LIST, K::ListView, {0, 24, 286, 192}),
    Control(IDC_ADD, K::Button, {294, 80, 378, 104}, u"Add >"),
    Control(IDC_REMOVE, K::Button, {294, 168, 378, 192}, u"< Remove"),
    Control(IDC_RIGHT_CAPTION, K::Static, {386, 4, 672, 20}, u"Columns of the new table:"),
    Control(IDC_RIGHT_LIST, K::ListView, {386, 24, 672, 192}),
    Control(IDC_MAP_LIST, K::ListView, {0, 192, 672, 344}),
};

constexpr ControlTemplate kCheckoutPageControls[] = {
    Control(IDC_CHECKOUT_CAPTION, K::Static, {0, 0, 672, 20},
            u"These objects will be checked out for editing:"),
    Control(IDC_CHECKOUT_LIST, K::ListView, {0, 24, 672, 344}),
};

constexpr ControlTemplate kFinishPageControls[] = {
    ReadOnlyEdit(IDC_FINISH_TEXT, {0, 0, 672, 344}),
};

// The text and the OK button share the right edge 468, which leaves a 12 pixel margin in the 480
// pixel wide dialog.
constexpr ControlTemplate kMessageControls[] = {
    Control(IDC_MESSAGE_ICON, K::Frame, {12, 12, 44, 44}),
    ReadOnlyEdit(IDC_MESSAGE_TEXT, {56, 12, 468, 212}),
    Control(IDC_MESSAGE_OK, K::Button, {388, 224, 468, 248}, u"OK"),
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_REPLACE_WIZARD, {0, 0, 688, 416}, u"Replace Wizard", kWizardControls},
    {IDD_REPLACE_OBJECT_PAGE, kPageRect, u"Objects", kObjectPageControls},
    {IDD_REPLACE_SOURCE_PAGE, kPageRect, u"Logical Table Sources", kSourcePageControls},
    {IDD_REPLACE_COLUMNS_PAGE, kPageRect, u"Columns", kColumnsPageControls},
    {IDD_CHECKOUT_PAGE, kPageRect, u"Check Out", kCheckoutPageControls},
    {IDD_FINISH_PAGE, kPageRect, u"Summary", kFinishPageControls},
    {IDD_MESSAGE, {0, 0, 480, 260}, u"Message", kMessageControls},
};

// IDS_PAIR_LINE ends with its own %n, so in IDS_TABLE_SUMMARY the pairs in %3 are followed
// directly by "in these". Dropping that final %n would run the last pair into the sentence, and
// adding one after %3 would leave a blank line.
constexpr ResourceString kStrings[] = {
    {IDS_MODE_COLUMN, u"Replace a physical column by another physical column"},
    {IDS_MODE_TABLE, u"Replace a physical table by another physical table"},
    {IDS_BROKEN_CHAIN,
     u"The %1 %2 cannot be replaced by the %3 %4 in these logical table sources, because "
     u"their chain of joins would break:%n%n%5"},
    {IDS_REPLACE_WIZARD_TITLE, u"Replace Wizard"},
    {IDS_PAIR_OLD_HEADING, u"Old column"},
    {IDS_PAIR_NEW_HEADING, u"New column"},
    {IDS_COLUMN_SUMMARY, u"Finish replaces the column%n    %1%nby the column%n    %2%n"
                         u"in these logical table sources:%n%3"},
    {IDS_TABLE_SUMMARY, u"Finish replaces the table%n    %1%nby the table%n    %2%n"
                        u"pairing the columns%n%3in these logical table sources:%n%4"},
    {IDS_PAIR_LINE, u"    %1 -> %2%n"},
};

constexpr ResourceString kMessages[] = {
    {MSG_GENERIC_ERROR, u"The operation failed for a reason that could not be determined."},
    {MSG_OUT_OF_MEMORY, u"There is not enough memory to complete the operation."},
    {MSG_UNSUPPORTED_INTERFACE, u"The object \"%1\" is not a %2."},
};

constexpr ResourceTables kTables = {kStrings, kMessages, kDialogs};

// The host library installs its resources as it loads.
const struct AutoInstall {
  // The tables are constexpr and so already complete when this constructor runs, whatever order
  // the source files are initialised in.
  AutoInstall() { InstallHostResources(); }
} kAutoInstall;

} // namespace

// Only hands out the tables, without installing them; the reference stays valid for the whole
// program because kTables has static storage.
const ResourceTables& HostResourceTables() {
  return kTables;
}

void InstallHostResources() {
  ResourceModule::Install(kTables);
}

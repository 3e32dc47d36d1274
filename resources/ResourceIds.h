#ifndef RESOURCES_RESOURCEIDS_H
#define RESOURCES_RESOURCEIDS_H

// Numbers of the host's resource module: dialog templates, their control
// IDs, strings and catalogue messages. The numbers the wizard module relies
// on are fixed; the others (wizard frame, check-out, finish and message
// dialogs) are the host's own and may be used by number or by name.

// Dialog templates.
inline constexpr unsigned IDD_REPLACE_WIZARD = 36931;     ///< the wizard frame
inline constexpr unsigned IDD_REPLACE_OBJECT_PAGE = 475;  ///< mode and the two objects
inline constexpr unsigned IDD_REPLACE_SOURCE_PAGE = 476;  ///< logical table sources
inline constexpr unsigned IDD_REPLACE_COLUMNS_PAGE = 477; ///< column pairs
inline constexpr unsigned IDD_CHECKOUT_PAGE = 1613;       ///< objects to check out
inline constexpr unsigned IDD_FINISH_PAGE = 1603;         ///< summary text
inline constexpr unsigned IDD_MESSAGE = 1650;             ///< message dialog (CDlgMessage)

// Wizard frame 36931 (688 by 416): the page area holds the current page;
// Back, Next, Finish and Cancel below it; the status bar at the bottom.
inline constexpr int IDC_WIZ_PAGE_AREA = 1100;
inline constexpr int IDC_WIZ_BACK = 1101;
inline constexpr int IDC_WIZ_NEXT = 1102;
inline constexpr int IDC_WIZ_FINISH = 1103;
inline constexpr int IDC_WIZ_CANCEL = 1104;
inline constexpr int IDC_WIZ_STATUS = 1105;

// Object page 475.
inline constexpr int IDC_MODE_COMBO = 1496;
inline constexpr int IDC_COLUMN1_TREE = 1497;  ///< column to replace
inline constexpr int IDC_COLUMN2_TREE = 1500;  ///< replacement column
inline constexpr int IDC_TABLE1_TREE = 1501;   ///< table to replace
inline constexpr int IDC_TABLE2_TREE = 1502;   ///< replacement table
inline constexpr int IDC_LEFT_CAPTION = 1498;  ///< above the left trees or list (pages 475, 477)
inline constexpr int IDC_RIGHT_CAPTION = 1499; ///< above the right trees or list (pages 475, 477)

// Source page 476.
inline constexpr int IDC_SOURCE_LIST = 1000;
inline constexpr int IDC_QUALIFIED_NAMES = 1167; ///< check box
inline constexpr int IDC_ALL = 1503;
inline constexpr int IDC_NONE = 1504;
inline constexpr int IDC_INFO = 1001;
inline constexpr int IDC_SOURCE_HINT = 1502; ///< explanatory text above the list

// Columns page 477.
inline constexpr int IDC_LEFT_LIST = 1505;  ///< old columns without a partner
inline constexpr int IDC_RIGHT_LIST = 1506; ///< columns of the new table
inline constexpr int IDC_MAP_LIST = 1000;   ///< the pairs
inline constexpr int IDC_ADD = 1507;
inline constexpr int IDC_REMOVE = 1508;

// Check-out page 1613.
inline constexpr int IDC_CHECKOUT_CAPTION = 1110;
inline constexpr int IDC_CHECKOUT_LIST = 1111;

// Finish page 1603: a read-only, multi-line text.
inline constexpr int IDC_FINISH_TEXT = 1120;

// Message dialog 1650.
inline constexpr int IDC_MESSAGE_ICON = 1130; ///< area of the icon
inline constexpr int IDC_MESSAGE_TEXT = 1131; ///< read-only, multi-line text
inline constexpr int IDC_MESSAGE_OK = 1;      ///< the OK command (IDOK)

// Strings.
inline constexpr unsigned IDS_MODE_COLUMN = 273; ///< mode combo, entry 0
inline constexpr unsigned IDS_MODE_TABLE = 274;  ///< mode combo, entry 1
/// %1 type name and %2 qualified name of the object to replace, %3 type name
/// and %4 qualified name of the replacement, %5 the sources, one a line.
inline constexpr unsigned IDS_BROKEN_CHAIN = 430;
inline constexpr unsigned IDS_REPLACE_WIZARD_TITLE = 925;
inline constexpr unsigned IDS_PAIR_OLD_HEADING = 926;
inline constexpr unsigned IDS_PAIR_NEW_HEADING = 927;
/// %1 column to replace, %2 its replacement, %3 the sources.
inline constexpr unsigned IDS_COLUMN_SUMMARY = 928;
/// %1 table to replace, %2 its replacement, %3 the pairs, %4 the sources.
inline constexpr unsigned IDS_TABLE_SUMMARY = 929;
/// One pair: %1 old column, %2 new column; ends with a line break.
inline constexpr unsigned IDS_PAIR_LINE = 930;

// Catalogue messages.
inline constexpr unsigned MSG_GENERIC_ERROR = 35000; ///< a failure with nothing more to say
inline constexpr unsigned MSG_OUT_OF_MEMORY = 35019;
/// %1 the object's name, %2 the kind of object that was wanted.
inline constexpr unsigned MSG_UNSUPPORTED_INTERFACE = 35020;

#endif

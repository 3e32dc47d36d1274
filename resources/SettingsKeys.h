#ifndef RESOURCES_SETTINGSKEYS_H
#define RESOURCES_SETTINGSKEYS_H

// Names of the host's persisted settings (profile sections and entries).
// They are compile-time constants, so every library that includes this
// header shares them without an exported symbol.

/// Section of the replace wizard's settings; also the key of its size.
inline constexpr const char16_t* S_REPLACE_WIZARD = u"ReplaceWizard";
/// Entry: whether the source list shows qualified names (1 or 0).
inline constexpr const char16_t* S_USE_QUAL_NAMES = u"UseQualifiedNames";
/// Entry: the column the pair list is sorted by.
inline constexpr const char16_t* S_SORT_COLUMN = u"SortColumn";
/// Entry: the pair list's sort order.
inline constexpr const char16_t* S_SORT_ORDER = u"SortOrder";

#endif

#ifndef PLATFORM_RESOURCEMODULE_H
#define PLATFORM_RESOURCEMODULE_H

#include "platform/DialogTemplate.h"

#include <optional>
#include <span>
#include <string_view>

/// A string table or message catalogue entry.
struct ResourceString {
  unsigned id = 0;
  std::u16string_view text;
};

/// The tables of one resource module.
struct ResourceTables {
  std::span<const ResourceString> strings;
  std::span<const ResourceString> messages;
  std::span<const DialogTemplate> dialogs;
};

/// The resource module: the application's texts, message catalogue and
/// dialog templates, looked up by number. The owner of the data installs
/// them once at start-up (the host installs its resources when it loads).
class ResourceModule {
public:
  /// Makes `tables` the module; a later call replaces them. The tables must
  /// outlive their use (static data). Of two entries with one number the
  /// first counts.
  static void Install(const ResourceTables& tables);
  /// String `id` of the string table, or nothing.
  static std::optional<std::u16string_view> FindString(unsigned id);
  /// Message `id` of the message catalogue, or nothing.
  static std::optional<std::u16string_view> FindMessage(unsigned id);
  /// Dialog template `id`, or null.
  static const DialogTemplate* FindDialog(unsigned id);
};

#endif

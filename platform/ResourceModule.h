#ifndef PLATFORM_RESOURCEMODULE_H
#define PLATFORM_RESOURCEMODULE_H

#include <optional>
#include <string_view>

/// The resource module: the application's texts, message catalogue and
/// dialog templates, looked up by number. The data are installed once at
/// start-up by whoever owns them (the host installs its resources).
class ResourceModule {
public:
  /// String `id` of the string table, or nothing.
  static std::optional<std::u16string_view> FindString(unsigned id);
};

#endif

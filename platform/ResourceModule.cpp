#include "platform/ResourceModule.h"

#include <unordered_map>

namespace {

// The installed module, indexed by number. The tables themselves stay where
// their owner keeps them (static data); only views are held here.
struct InstalledModule {
  std::unordered_map<unsigned, std::u16string_view> strings;
  std::unordered_map<unsigned, std::u16string_view> messages;
  std::unordered_map<unsigned, const DialogTemplate*> dialogs;
};

InstalledModule& Module() {
  static InstalledModule module;
  return module;
}

void Index(std::unordered_map<unsigned, std::u16string_view>& index,
           std::span<const ResourceString> entries) {
  index.clear();
  index.reserve(entries.size());
  // The first entry of a number wins, so a table reads like its source.
  for (const ResourceString& entry : entries)
    index.try_emplace(entry.id, entry.text);
}

} // namespace

void ResourceModule::Install(const ResourceTables& tables) {
  InstalledModule& module = Module();
  Index(module.strings, tables.strings);
  Index(module.messages, tables.messages);
  module.dialogs.clear();
  module.dialogs.reserve(tables.dialogs.size());
  for (const DialogTemplate& dialog : tables.dialogs)
    module.dialogs.try_emplace(dialog.id, &dialog);
}

std::optional<std::u16string_view> ResourceModule::FindString(unsigned id) {
  const auto& strings = Module().strings;
  auto it = strings.find(id);
  if (it == strings.end())
    return std::nullopt;
  return it->second;
}

std::optional<std::u16string_view> ResourceModule::FindMessage(unsigned id) {
  const auto& messages = Module().messages;
  auto it = messages.find(id);
  if (it == messages.end())
    return std::nullopt;
  return it->second;
}

const DialogTemplate* ResourceModule::FindDialog(unsigned id) {
  const auto& dialogs = Module().dialogs;
  auto it = dialogs.find(id);
  return it == dialogs.end() ? nullptr : it->second;
}

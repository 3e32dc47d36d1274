#include "app/ShownName.h"

std::string ShownName(std::string_view text) {
  constexpr size_t kWhole = 120, kKept = 60;
  if (text.size() <= kWhole)
    return std::string(text);
  size_t cut = kKept;
  // Not inside a UTF-8 sequence: back to the byte that starts a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

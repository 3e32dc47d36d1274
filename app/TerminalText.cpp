/*
 * Escapes control characters in text bound for a terminal and decides whether output is coloured,
 * the latter from one style object shared by the whole process.
 */
#include "app/TerminalText.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

OutputStyle& CurrentOutputStyle() {
  static OutputStyle style;
  return style;
}

bool ColourWanted(int fd) {
  // Always and Never return at once, so the environment and the descriptor matter only for Auto.
  switch (CurrentOutputStyle().m_colour) {
  case ColourChoice::Always:
    return true;
  case ColourChoice::Never:
    return false;
  case ColourChoice::Auto:
    break;
  }
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  // An empty NO_COLOR counts as unset.
  return ::isatty(fd) && !(noColour && *noColour) && !(term && std::string_view(term) == "dumb");
}

std::string TerminalText(std::string_view utf8, bool keepNewlines) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // No byte reaches 0x100, so it can mark "not a control character".
    unsigned code = 0x100; // none
    if (c < 0x20 || c == 0x7F)
      code = c;
    else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
      code = static_cast<unsigned char>(utf8[++i]); // U+0080 to U+009F
    if (code == 0x100 || (keepNewlines && code == '\n')) {
      out.push_back(static_cast<char>(code == 0x100 ? c : code));
      continue;
    }
    switch (code) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default: {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
      out += buffer;
    }
    }
  }
  return out;
}

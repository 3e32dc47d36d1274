#include "app/QualifiedName.h"

#include "app/Command.h"
#include "app/ShownName.h"

std::vector<CString> ParseQualifiedName(std::string_view text, std::string_view option) {
  std::vector<CString> parts;
  auto bad = [&](const std::string& why) {
    return UsageError((option.empty() ? "" : std::string(option) + ": ") + "bad qualified name '" +
                      ShownName(text) + "': " + why);
  };
  size_t i = 0;
  for (;;) {
    std::string part;
    if (i < text.size() && text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= text.size())
          throw bad("unterminated quote");
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != '.') {
        char c = text[i];
        if (c == '"' || c == ' ' || c == '\t')
          throw bad("quote a part that holds a quote or a space");
        part += c;
        ++i;
      }
    }
    if (part.empty())
      throw bad("empty part");
    parts.push_back(CString::FromUtf8(part));
    if (i == text.size())
      return parts;
    if (text[i] != '.')
      throw bad("expected '.' after a quoted part");
    ++i;
  }
}

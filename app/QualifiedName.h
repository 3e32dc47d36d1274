#ifndef APP_QUALIFIEDNAME_H
#define APP_QUALIFIEDNAME_H

#include "platform/CString.h"

#include <string_view>
#include <vector>

/// Splits a qualified name given on the command line into its parts. Parts
/// are joined by dots; each is either double-quoted ("" inside stands for a
/// quote), plain (no quote, dot or space), or quoted with escapes,
/// U&"...", as rpadmin names writes a part that holds a control character:
/// there `\XXXX` (four hex digits) and `\+XXXXXX` (six) stand for a code
/// point and `\\` for a backslash. `"Sales"."dbo"."ORDERS"` and
/// `Sales.dbo.ORDERS` give the same parts. Bad text throws UsageError, whose
/// message starts with `option` (the option that gave the name) when given.
std::vector<CString> ParseQualifiedName(std::string_view text, std::string_view option = {});

/// At the backslash text[i] of a U&"..." part: reads `\XXXX` or `\+XXXXXX`
/// into `code` and moves `i` past it; false for anything else (or a code
/// point that is no character).
bool ReadUnicodeEscape(std::string_view text, size_t& i, char32_t& code);
/// Appends the code point `c` to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

#endif

#ifndef APP_QUALIFIEDNAME_H
#define APP_QUALIFIEDNAME_H

#include "platform/CString.h"

#include <string_view>
#include <vector>

/// Splits a qualified name given on the command line into its parts. Parts
/// are joined by dots; each is either double-quoted ("" inside stands for a
/// quote) or plain (no quote, dot or space). `"Sales"."dbo"."ORDERS"` and
/// `Sales.dbo.ORDERS` give the same parts. Bad text throws UsageError, whose
/// message starts with `option` (the option that gave the name) when given.
std::vector<CString> ParseQualifiedName(std::string_view text, std::string_view option = {});

#endif

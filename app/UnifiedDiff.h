#ifndef APP_UNIFIEDDIFF_H
#define APP_UNIFIEDDIFF_H

#include <string>
#include <string_view>

struct DiffOptions {
  /// Unchanged lines shown around each change.
  int m_context = 3;
  /// Colours the headers, hunk lines, removals and additions with ANSI escapes.
  bool m_colour = false;
};

/// The unified diff that turns `before` into `after`, line by line, as
/// `diff -u` writes it: `--- beforeName` and `+++ afterName`, then hunks
/// `@@ -l,s +l,s @@` (",1" left out) of context, `-` and `+` lines; a last
/// line without a newline is followed by `\ No newline at end of file`.
/// Empty when the texts are equal. The texts are compared in one pass where
/// they agree; each place where they differ is diffed (shortest edit script)
/// in a window that grows until the texts agree again, so a large text with
/// a few changes costs little more than reading it.
std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeName, std::string_view afterName,
                        const DiffOptions& options = {});

#endif

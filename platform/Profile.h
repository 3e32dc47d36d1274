#ifndef PLATFORM_PROFILE_H
#define PLATFORM_PROFILE_H

#include "platform/CString.h"

#include <filesystem>

/// The application profile: named settings grouped in sections, kept in the
/// settings file $XDG_CONFIG_HOME/rpadmin/settings (~/.config/rpadmin/settings
/// when XDG_CONFIG_HOME is unset or empty) and read again by the next run.
/// Section and entry names compare exactly (case matters).
///
/// The file is UTF-8 text, one item a line:
///
///   # a comment (also blank lines)
///   [ReplaceWizard]
///   UseQualifiedNames=1
///   Width=688
///
/// An entry belongs to the section above it; its value is everything after
/// the first '=' (an integer is written in decimal). In names and values a
/// backslash escapes: \\ backslash, \n line feed, \r carriage return, and in
/// names \=, \[, \] and \# for those characters.
///
/// Every write replaces the file atomically (a temporary file beside it,
/// synced, then renamed over it). A file that cannot be read or parsed is
/// reported on the standard error stream, naming the file and line, and
/// treated as empty; before the first write replaces it, it is kept as
/// `settings.corrupt` beside it. The file is read on first use and again
/// whenever its path changes (XDG_CONFIG_HOME set anew).
class Profile {
public:
  /// The settings file the profile uses now.
  static std::filesystem::path GetPath();
  /// Forgets the values read, so that the next access reads the file again
  /// (what a new run of the program sees).
  static void Reload();
  /// Why the file last read was refused ("<file>, line 3: ..."), or empty.
  static CString GetLoadError();

  static int GetInt(const CString& section, const CString& entry, int defaultValue);
  static bool WriteInt(const CString& section, const CString& entry, int value);
  static CString GetString(const CString& section, const CString& entry,
                           const CString& defaultValue);
  static bool WriteString(const CString& section, const CString& entry, const CString& value);
};

/// The integer `section`/`entry`, or `defaultValue` when it is missing or
/// not an integer.
int GetProfileInt(const CString& section, const CString& entry, int defaultValue);
/// Stores an integer setting and saves the file. Returns false when the file
/// could not be written (the value still holds for this run).
bool WriteProfileInt(const CString& section, const CString& entry, int value);
/// The string `section`/`entry`, or `defaultValue` when it is missing.
CString GetProfileString(const CString& section, const CString& entry,
                         const CString& defaultValue = CString());
/// Stores a string setting and saves the file, as WriteProfileInt does.
bool WriteProfileString(const CString& section, const CString& entry, const CString& value);

#endif

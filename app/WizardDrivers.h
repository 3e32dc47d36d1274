#ifndef APP_WIZARDDRIVERS_H
#define APP_WIZARDDRIVERS_H

// The command line's drivers of an editing job's wizard run: one that
// drives the pages from a request (`rpadmin replace`), one that performs a
// script of user actions (`rpadmin wizard`). Both act only through the
// controls, as a user would, and ask the job to explain when a page does not
// let them go on.

#include "app/EditingJob.h"
#include "app/NamePattern.h"
#include "platform/CString.h"
#include "platform/ScriptUiDriver.h"
#include "wizard/CReplaceWizard.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

/// A qualified name as given on the command line, with its parts.
struct GivenName {
  std::string m_text;
  std::vector<CString> m_parts;
};

/// Sources named on the command line: one qualified name, or a pattern
/// (NamePattern) that chooses among the sources that contain the object.
struct SourceSelector {
  GivenName m_name;                     ///< the text, and the parts of a plain name
  std::optional<NamePattern> m_pattern; ///< set when the text holds wildcards
  /// where it was given, for messages: "--source", or "FILE:LINE" of a
  /// --sources-from list
  std::string m_place = "--source";
};

/// What `rpadmin replace` asks the wizard to do.
struct ReplaceRequest {
  ReplaceWizardDataMode m_mode = ColumnMode;
  GivenName m_old;
  GivenName m_new;
  /// The sources to rewrite; empty: every source that can take it.
  std::vector<SourceSelector> m_sources;
  /// Old column name to new column name (table mode), replacing the
  /// proposed partner of that old column.
  std::vector<std::pair<CString, CString>> m_pairs;
};

/// Drives the pages as `request` says: the objects in the object page's
/// trees, the sources on the source page, the pairs on the columns page,
/// then through the check-out and finish pages. Every action it performs is
/// appended to `record` when given, so that a script can replay the run.
/// The factory keeps a copy of `request`.
DriverFactory RequestDriver(const ReplaceRequest& request,
                            std::vector<ScriptAction>* record = nullptr);

/// Performs `script` in order on the wizard's pages.
DriverFactory ScriptDriver(std::vector<ScriptAction> script);

#endif

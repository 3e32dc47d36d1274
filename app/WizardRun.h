#ifndef APP_WIZARDRUN_H
#define APP_WIZARDRUN_H

#include "app/Report.h"
#include "platform/CString.h"
#include "platform/ScriptUiDriver.h"
#include "wizard/CReplaceWizard.h"

#include <string>
#include <utility>
#include <vector>

class ACRepository;

/// A qualified name as given on the command line, with its parts.
struct GivenName {
  std::string m_text;
  std::vector<CString> m_parts;
};

/// What `rpadmin replace` asks the wizard to do.
struct ReplaceRequest {
  ReplaceWizardDataMode m_mode = ColumnMode;
  GivenName m_old;
  GivenName m_new;
  /// The sources to rewrite; empty: every source that can take it.
  std::vector<GivenName> m_sources;
  /// Old column name to new column name (table mode), replacing the
  /// proposed partner of that old column.
  std::vector<std::pair<CString, CString>> m_pairs;
};

/// Runs the real wizard (DoReplaceWizard) on `repository`, made the current
/// repository for the run, driving its pages as `request` says: the objects
/// in the object page's trees, the sources on the source page, the pairs on
/// the columns page, then through the check-out and finish pages. A page
/// that refuses ends the run; `report` then names the page and why.
/// Fills every field of `report` but the file, command, dry run and save.
void RunReplaceWizard(ACRepository& repository, const ReplaceRequest& request, Report& report);

/// The same with a script of user actions, performed in order.
void RunScriptedWizard(ACRepository& repository, std::vector<ScriptAction> script, Report& report);

#endif

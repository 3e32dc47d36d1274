#ifndef APP_REMAINING_H
#define APP_REMAINING_H

// What still uses the replaced object once a replacement is applied: every
// logical table source whose mappings or filter still reference it (in
// table mode: any of its columns) or whose join graph still holds it (table
// mode), each with the reason in plain words.

#include "app/Report.h"
#include "host/model/ARpGateway.h"
#include "host/model/Business.h"

class ACRepository;

/// What the wizard decided, as the report of the run needs it.
struct ReplacementChoice {
  bool m_tableMode = false;
  Ref<ARpObject> m_old;
  Ref<ARpObject> m_new;
  ObjectVector m_containing; ///< the sources the mode's test found
  ObjectVector m_available;  ///< those that could take the replacement
  ObjectVector m_broken;     ///< those whose joins would break
  ObjectVector m_chosen;     ///< those chosen (and rewritten)
};

/// What still uses the old object.
struct RemainingUses {
  size_t m_usedBefore = 0; ///< sources that used it before the run
  size_t m_repointed = 0;  ///< chosen sources that no longer use it
  std::vector<ReportRemaining> m_remaining;
};

/// Whether `source` uses `object` (a physical column, or a physical table:
/// any of its columns, or its join graph's node).
bool SourceUses(const ARpGateway& gateway, const ALogicalTableSource& source,
                const ARpObject& object);

/// Looks at every source of `repository` as it is now, after the apply step
/// rewrote the chosen ones, and says which still use the old object and why.
RemainingUses FindRemaining(const ACRepository& repository, const ReplacementChoice& choice);

/// Fills the report's what-still-uses part from `uses`.
void SetRemaining(Report& report, RemainingUses uses);

/// The closing line of a report: `4 of 11 sources re-pointed; 7 still use
/// "DB"."S"."T"` (or "...; none still uses ...").
std::string RemainingLine(const Report& report);

#endif

#ifndef APP_PLANMAKER_H
#define APP_PLANMAKER_H

// Making a plan from maps of old to new names (`rpadmin plan`): patterns
// expanded over the repository's physical tables and columns, one step for
// each old object that has a partner, column maps of a mapped table made
// its pairs, and the steps ordered so that each map moves the sources that
// use its old object in the file as it is now.

#include "app/PlanFile.h"
#include "app/Report.h"

#include <string>
#include <vector>

class ACRepository;

/// One OLD=NEW as given: qualified names in which `*` stands for any run of
/// characters within one part, bound to the same text on both sides.
struct NameMap {
  std::string m_text;   ///< as given, for messages
  std::string m_origin; ///< where it was given: "--map", "PAIRS.tsv:3"
  std::vector<CString> m_old, m_new;
};

/// Parses `OLD=NEW` (the `=` outside quotes); bad text throws UsageError
/// naming `origin`.
NameMap ParseNameMap(std::string_view text, std::string origin);

/// Reads a file of maps, one a line: OLD and NEW separated by a tab (or by
/// `=`), blank lines and lines starting with `#` skipped; a bad line throws
/// InputError `FILE:LINE: ...`.
std::vector<NameMap> ReadNameMaps(const std::string& path);

/// What a map matched that gives no step, and why.
struct Unmatched {
  ReportName m_old;
  std::string m_new; ///< the partner's name, as it would be
  std::string m_reason;
  std::string m_map; ///< the map that matched it
};

/// The old columns of a table step that the sources use and that neither a
/// column map nor the wizard's pairing by name gives a partner: apply would
/// refuse the step.
struct UnpairedColumns {
  std::string m_step;                 ///< "OLD -> NEW", qualified names
  std::vector<std::string> m_columns; ///< the old columns' names
  /// A `--map OLD.COL=NEW.COL` for each, with a guessed partner or NEW.?
  std::vector<std::string> m_suggestions;
};

struct MadePlan {
  Plan m_plan;
  std::vector<Unmatched> m_unmatched;
  std::vector<UnpairedColumns> m_unpaired;
};

/// Makes the plan. A map whose OLD names or matches nothing, a cycle among
/// the maps that no --via breaks, and a --via whose spare is used throw
/// PlanMakingError with the objects named.
MadePlan MakePlan(const ACRepository& repository, const std::vector<NameMap>& maps,
                  const std::vector<NameMap>& via);

/// Why no plan could be made from the maps (exit status 1).
class PlanMakingError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

#endif

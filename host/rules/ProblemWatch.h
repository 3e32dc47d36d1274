#ifndef HOST_RULES_PROBLEMWATCH_H
#define HOST_RULES_PROBLEMWATCH_H

#include "host/model/ChangeListener.h"
#include "host/rules/RepositoryRules.h"

#include <map>
#include <set>

/// Follows a series of edits and tells which problems they added and fixed:
/// before an edit first touches a logical table (a source's definition, a
/// column's definition), it keeps the table's problems as they are, and
/// Compare runs the rules over the touched tables again. Install it as the
/// thread's ChangeListener around the edits, or hand it each edit (OnChange)
/// from a listener of one's own.
class ProblemWatch : public ChangeListener {
public:
  explicit ProblemWatch(const ACRepository& repository) : m_repository(repository) {}

  /// Keeps the problems of the logical table of `object` (see
  /// LogicalTableOf), if it is not yet kept.
  void Touch(const ARpObject& object);
  void OnChange(ARpObject& object, Change change) override;

  /// The logical tables touched so far.
  const std::set<VoidID>& Tables() const { return m_tables; }
  /// The problems of the touched tables before the first edit.
  Problems Before() const;
  /// The touched tables' problems now against before.
  ProblemChange Compare() const;

private:
  const ACRepository& m_repository;
  std::set<VoidID> m_tables;
  std::map<VoidID, Problems> m_before;
};

#endif

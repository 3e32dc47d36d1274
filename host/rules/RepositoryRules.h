#ifndef HOST_RULES_REPOSITORYRULES_H
#define HOST_RULES_REPOSITORYRULES_H

// The repository rules over the model (docs/rules.md): a whole run, or a run
// over the logical tables a change touched. Every rule looks at one logical
// table, its sources and its logical columns, and at the physical objects
// they read; so the problems of a table change only when the table, one of
// its sources or one of its columns' definitions does, and a change's new
// and fixed problems are those of the tables it touched, before and after.

#include "host/model/ARpObject.h"
#include "host/rules/RuleCatalog.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class ACRepository;

/// One broken rule.
struct Problem {
  const RuleInfo* m_rule = nullptr;
  /// The object it is about: a logical table source, logical column or
  /// logical table.
  VoidID m_object;
  /// What tells two problems of one rule on one object apart (the logical
  /// column of a mapping, the physical table read); null when nothing needs to.
  VoidID m_detail;
  /// The logical table the object belongs to (or is).
  VoidID m_table;
  /// Its place among the problems of its table, as the table's rules find
  /// them: what WordProblems finds it by.
  uint32_t m_place = 0;
  /// What is wrong, naming the objects (qualified names, UTF-8); empty until
  /// worded when the run leaves the wording for later.
  std::string m_message;

  RuleSeverity Severity() const { return m_rule->m_severity; }
  /// Same rule, object and detail: the same problem, whatever the message
  /// says now.
  bool SameAs(const Problem& other) const {
    return m_rule == other.m_rule && m_object == other.m_object && m_detail == other.m_detail;
  }
  friend bool operator==(const Problem&, const Problem&) = default;
};

/// Problems in a fixed order: by logical table (in the repository's order),
/// then as the table's rules find them.
using Problems = std::vector<Problem>;

/// Whether a run words each problem's message as it finds the problem, or
/// leaves the messages empty for WordProblems to word those that are shown.
enum class Wording { Now, Later };

/// Every rule over the whole repository, on up to `threads` threads (0: every
/// core). The result does not depend on the number of threads.
Problems RunRules(const ACRepository& repository, size_t threads = 0,
                  Wording wording = Wording::Now);

/// A whole run's problems as a listing of the first of each rule shows them:
/// how many each rule found, and its first `perRule` problems.
struct ProblemListing {
  /// The first problems of each rule, in the order found, not yet worded
  /// (WordProblems words them).
  Problems m_problems;
  /// How many problems each rule found, in the order of AllRules().
  std::vector<size_t> m_found;
};

/// Every rule over the whole repository, as RunRules with Wording::Later,
/// keeping no more than the first `perRule` problems of each rule.
ProblemListing RunRulesListing(const ACRepository& repository, size_t perRule, size_t threads = 0);

/// Words the messages of `problems`, found by a run with Wording::Later over
/// `repository` as it still is: the rules of each table they belong to run
/// again with their wording, on every core. The messages are those a run with
/// Wording::Now gives. Throws std::logic_error when a problem is not found
/// again (the repository changed in between).
void WordProblems(const ACRepository& repository, Problems& problems);

/// The rules over the logical tables `tables` alone (IDs that name no
/// logical table are skipped), in the order of the set.
Problems RunRulesFor(const ACRepository& repository, const std::set<VoidID>& tables);

/// What a change did to the problems: those it added, those it fixed and
/// those it left (with their message as it is after).
struct ProblemChange {
  Problems m_added;
  Problems m_fixed;
  Problems m_kept;

  /// How many added problems have `severity`.
  size_t AddedOf(RuleSeverity severity) const;
};

/// Compares the problems before a change with those after it, problem by
/// problem (Problem::SameAs).
ProblemChange CompareProblems(const Problems& before, const Problems& after);

/// The logical table `object` belongs to, for a source, logical column,
/// column definition (through its column) or logical table; null otherwise.
VoidID LogicalTableOf(const ARpObject& object);

#endif

#include "host/rules/ProblemWatch.h"

void ProblemWatch::Touch(const ARpObject& object) {
  const VoidID table = LogicalTableOf(object);
  if (table.IsNull() || !m_tables.insert(table).second)
    return;
  m_before.emplace(table, RunRulesFor(m_repository, {table}));
}

void ProblemWatch::OnChange(ARpObject& object, Change change) {
  // A definition just made is bound to nothing yet; its binding is heard next.
  if (change != Change::Created)
    Touch(object);
}

Problems ProblemWatch::Before() const {
  Problems all;
  for (const auto& [table, problems] : m_before)
    all.insert(all.end(), problems.begin(), problems.end());
  return all;
}

ProblemChange ProblemWatch::Compare() const {
  return CompareProblems(Before(), RunRulesFor(m_repository, m_tables));
}

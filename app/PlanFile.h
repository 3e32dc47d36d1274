#ifndef APP_PLANFILE_H
#define APP_PLANFILE_H

// A plan: an ordered list of replacements to run on one repository, each
// with the choices `rpadmin replace` takes, read from and written to a
// versioned JSON file (docs/plan.md). A plan says what to replace, not which
// controls to click: each step is run by the request driver, as `replace`.

#include "app/WizardDrivers.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ACRepository;

/// One step of a plan: a replacement request and its own options.
struct PlanStep {
  ReplaceRequest m_request;
  bool m_hideUnusable = false;
  /// The step fails when it leaves a source on the old object.
  bool m_requireComplete = false;
  /// Where the step stands in its file (lines from 1; 0 for a plan made in
  /// memory), so that an error can name it.
  size_t m_line = 0;
  size_t m_oldLine = 0, m_newLine = 0;
  std::vector<size_t> m_sourceLines; ///< one for each selector
  std::vector<size_t> m_pairLines;   ///< one for each pair
};

struct Plan {
  /// The layout of the plan file this rpadmin reads and writes.
  static constexpr int kVersion = 1;
  std::vector<PlanStep> m_steps;
};

/// Reads the plan file `text`; `fileName` names it in messages. Anything
/// that is not such a plan (bad JSON, another format or version, an unknown
/// member, a step that names nothing, a bad name) throws InputError whose
/// message is `FILE:LINE:COLUMN: step N: what is wrong` (without the step
/// when the fault is outside the steps).
Plan ParsePlan(std::string_view text, std::string_view fileName);

/// Reads the plan file at `path` (a regular file, or `-` for standard
/// input; ParsePlan).
Plan ReadPlanFile(const std::string& path);

/// Checks that every name of `plan` names an object of its kind in
/// `repository` (the old and new objects, plain source names, the pairs'
/// columns) and that every source pattern matches at least one source, so
/// that a plan made for another file stops before any step runs. A fault
/// throws InputError `FILE:LINE: step N: ...` with the nearest names.
void CheckPlanNames(const Plan& plan, const ACRepository& repository, std::string_view fileName);

/// The plan as a plan file (two-space indented JSON ending with a line feed),
/// names written plain where no part needs quoting.
std::string WritePlan(const Plan& plan);

/// A qualified name written as `rpadmin` reads it: parts joined by dots,
/// each plain unless it holds a dot, quote, space or wildcard.
std::string PlainQualifiedName(const std::vector<CString>& parts);

/// `step N/TOTAL: "OLD" -> "NEW"` for the step at `index` (N is index + 1),
/// for progress and messages.
std::string DescribeStep(const PlanStep& step, size_t index, size_t total);

#endif

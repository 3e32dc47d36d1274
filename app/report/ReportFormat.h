#ifndef APP_REPORT_REPORTFORMAT_H
#define APP_REPORT_REPORTFORMAT_H

// The formats a report is rendered in at the command line's edge, and the
// renderings for people: Markdown (a pull request's description) and one
// self-contained HTML page (a browser, the window's report panel).

#include "app/PlanRun.h"
#include "app/Report.h"
#include "app/report/DiffReport.h"

#include <optional>
#include <string>
#include <string_view>

enum class ReportFormat { Text, Json, Markdown, Html };

/// Reads the value of a report format option (`option`): text when not
/// given; anything but text, json, markdown or html throws UsageError.
ReportFormat ReadReportFormat(const std::optional<std::string_view>& value,
                              std::string_view option = "--report");

/// The replacement's report in `format`.
std::string RenderReport(const Report& report, ReportFormat format);
/// The diff's report in `format`.
std::string RenderDiffReport(const DiffReport& report, ReportFormat format);
/// The plan's report in `format`.
std::string RenderPlanReport(const PlanReport& report, ReportFormat format);

/// The replacement's report as Markdown: the outcome, the objects, and
/// tables of each rewritten source's mappings, filter and tables before and
/// after, and of the data types that changed.
std::string ReportMarkdown(const Report& report);
/// The plan's report as Markdown: the outcome, a table of its steps, then
/// the whole plan's change as one (each source before its first step and
/// after its last), its problems and what still uses each old object.
std::string PlanReportMarkdown(const PlanReport& report);
/// The diff's report as Markdown: the summary counts as a table, the
/// objects added and removed, and tables of before and after.
std::string DiffReportMarkdown(const DiffReport& report);

/// The replacement's report as one HTML page with nothing outside it (no
/// scripts, style sheets, images or links to fetch); every text from the
/// files is escaped. The window's report panel shows the same page.
std::string ReportHtml(const Report& report);
/// The diff's report as one such page.
std::string DiffReportHtml(const DiffReport& report);
/// The plan's report as one such page.
std::string PlanReportHtml(const PlanReport& report);
/// How far the plan went, for the Markdown and HTML renderings to put after
/// its outcome: ", N of M steps" when it was applied, " at step N of M"
/// when it stopped at a step, otherwise empty.
std::string PlanStepsReached(const PlanReport& report);

#endif

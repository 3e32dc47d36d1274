/*
 * Turns a report format option into a ReportFormat and passes a replacement, diff or plan report
 * to the function that writes that format. The three Render functions have the same shape, so a
 * new format needs a case in each of them and a word in ReadReportFormat.
 */
#include "app/report/ReportFormat.h"

#include "app/Command.h"

ReportFormat ReadReportFormat(const std::optional<std::string_view>& value,
                              std::string_view option) {
  // A missing option means text. The comparison is exact, so "JSON" or an empty value reaches the
  // throw.
  if (!value || *value == "text")
    return ReportFormat::Text;
  if (*value == "json")
    return ReportFormat::Json;
  if (*value == "markdown")
    return ReportFormat::Markdown;
  if (*value == "html")
    return ReportFormat::Html;
  throw UsageError(std::string(option) + " takes text, json, markdown or html, not '" +
                   std::string(*value) + "'");
}

std::string RenderReport(const Report& report, ReportFormat format) {
  switch (format) {
  case ReportFormat::Json:
    return ReportJson(report);
  case ReportFormat::Markdown:
    return ReportMarkdown(report);
  case ReportFormat::Html:
    return ReportHtml(report);
  // Text leaves the switch for the return below it, so every path returns a string.
  case ReportFormat::Text:
    break;
  }
  return ReportText(report);
}

std::string RenderDiffReport(const DiffReport& report, ReportFormat format) {
  switch (format) {
  case ReportFormat::Json:
    return DiffReportJson(report);
  case ReportFormat::Markdown:
    return DiffReportMarkdown(report);
  case ReportFormat::Html:
    return DiffReportHtml(report);
  case ReportFormat::Text:
    break;
  }
  return DiffReportText(report);
}

std::string RenderPlanReport(const PlanReport& report, ReportFormat format) {
  switch (format) {
  case ReportFormat::Json:
    return PlanReportJson(report);
  case ReportFormat::Markdown:
    return PlanReportMarkdown(report);
  case ReportFormat::Html:
    return PlanReportHtml(report);
  case ReportFormat::Text:
    break;
  }
  return PlanReportText(report);
}

std::string PlanStepsReached(const PlanReport& r) {
  if (r.m_outcome == ReportOutcome::Applied)
    return ", " + std::to_string(r.m_steps.size()) + " of " + std::to_string(r.m_stepCount) +
           " steps";
  // Steps count from 1, and 0 means that the plan did not stop at a step.
  if (r.m_stoppedAt > 0)
    return " at step " + std::to_string(r.m_stoppedAt) + " of " + std::to_string(r.m_stepCount);
  return "";
}

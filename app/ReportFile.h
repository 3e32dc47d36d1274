#ifndef APP_REPORTFILE_H
#define APP_REPORTFILE_H

#include "app/PlanRun.h"
#include "app/Report.h"

#include <stdexcept>
#include <string_view>

/// A JSON report that cannot be read back: the message names the file, the
/// place and what is wrong.
class ReportFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

/// Reads back what a JSON report (reportVersion 2, docs/report.md) says a
/// run changed: its outcome, file, rewritten sources, data types and created
/// definitions, names by their parts. Other members are checked as JSON and
/// left out. `fileName` names the file in messages.
Report ReadReportJson(std::string_view text, std::string_view fileName);

/// Reads back a plan's JSON report (rpadmin apply --report json): its
/// command, file, outcome and dry run, and each step's report as
/// ReadReportJson reads one.
PlanReport ReadPlanReportJson(std::string_view text, std::string_view fileName);

#endif

#ifndef DESKTOP_REPORTHTML_H
#define DESKTOP_REPORTHTML_H

#include "app/Report.h"

#include <QString>

/// A replacement's report for the window's report panel: the command
/// line's HTML page (app/report/ReportFormat.h), the one rendering of both.
QString ReportPanelHtml(const Report& report);

#endif

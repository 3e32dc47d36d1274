#ifndef DESKTOP_REPORTHTML_H
#define DESKTOP_REPORTHTML_H

#include "app/Report.h"

#include <QString>

/// A replacement's report as rich text for the window's report panel: the
/// outcome, the objects, every rewritten source before and after, the data
/// types that changed and every message shown.
QString ReportHtml(const Report& report);

#endif

#include "desktop/ReportHtml.h"

#include "app/report/ReportFormat.h"

QString ReportPanelHtml(const Report& report) {
  return QString::fromStdString(ReportHtml(report));
}

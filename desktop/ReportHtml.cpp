/*
 * Edits the finished HTML text of a report for the window: two fixed colours give way to palette
 * colours, then the first heading is rewritten when the replacement was undone or redone.
 */
#include "desktop/ReportHtml.h"

#include "app/report/ReportFormat.h"

#include <QRegularExpression>

QColor ChangedRowColour(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor mark = palette.color(QPalette::Highlight);
  const double share = 0.28;
  // The cast drops the fraction: a base channel of 255 under a highlight channel of 0 gives 183.6,
  // so 183.
  auto mix = [&](int a, int b) { return static_cast<int>(a * (1 - share) + b * share); };
  return QColor(mix(base.red(), mark.red()), mix(base.green(), mark.green()),
                mix(base.blue(), mark.blue()));
}

QString ReportPanelHtml(const Report& report, ReplacementState state, const QPalette& palette) {
  QString html = QString::fromStdString(ReportHtml(report));
  // The page's fixed light colours give way to the palette's.
  html.replace("#fff3d6", ChangedRowColour(palette).name());
  html.replace("#999", palette.color(QPalette::Mid).name());
  if (state == ReplacementState::Done)
    return html;
  static const QRegularExpression heading("<h3>(.*?)</h3>");
  const QRegularExpressionMatch first = heading.match(html);
  if (!first.hasMatch())
    return html;
  const QString text =
      state == ReplacementState::Undone
          ? QObject::tr("Undone: this replacement was undone; the sources and data types below "
                        "are as they were before it.")
          : QObject::tr("Redone: %1").arg(first.captured(1));
  // The match offsets still hold because `html` has not changed since the match. The captured
  // heading is already HTML, so it goes back in without escaping.
  return html.replace(first.capturedStart(), first.capturedLength(), "<h3>" + text + "</h3>");
}

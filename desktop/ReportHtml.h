#ifndef DESKTOP_REPORTHTML_H
#define DESKTOP_REPORTHTML_H

#include "app/Report.h"

#include <QPalette>
#include <QString>

/// Where the replacement a report tells of stands now.
enum class ReplacementState { Done, Undone, Redone };

/// A replacement's report for the window's report panel: the command
/// line's HTML page (app/report/ReportFormat.h), the one rendering of both,
/// its heading saying when the replacement was undone or done again, and
/// its colours taken from `palette` so that it reads on a dark one too.
QString ReportPanelHtml(const Report& report, ReplacementState state = ReplacementState::Done,
                        const QPalette& palette = {});

/// The background of a changed row on `palette`: the highlight, faint over
/// the base, so that the text's own colour reads on it.
QColor ChangedRowColour(const QPalette& palette);

#endif

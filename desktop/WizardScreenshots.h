#ifndef DESKTOP_WIZARDSCREENSHOTS_H
#define DESKTOP_WIZARDSCREENSHOTS_H

#include <QString>
#include <QStringList>

class ACRepository;

/// Runs the replace wizard on `repository` in the Qt driver, replacing the
/// table Sales.dbo.ORDERS by Sales.dbo.ORDERS_V2 as the sample offers it,
/// and saves a PNG of every page it shows, and of the explanation of a
/// broken source, into `dir` (wizard-1-objects.png, ...). The run is
/// cancelled at the end: the repository is left as it was. Needs a
/// QApplication; returns the files written. Throws std::runtime_error when
/// the repository lacks the sample's objects or a file cannot be written.
QStringList SaveWizardScreenshots(ACRepository& repository, const QString& dir);

#endif

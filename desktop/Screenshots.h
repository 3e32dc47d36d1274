#ifndef DESKTOP_SCREENSHOTS_H
#define DESKTOP_SCREENSHOTS_H

#include "platform/ScriptUiDriver.h"

#include <QString>
#include <vector>

/// Writes the pictures of the user guide into `dir` for the repository file
/// `file` (the sample): the main window browsing it, every page of the
/// wizard (SaveWizardScreenshots), and the main window after a table
/// replacement with its report. Returns false with `error`
/// set when the file cannot be opened or a picture cannot be written.
bool WriteScreenshots(const QString& dir, const QString& file, QString& error);

/// The table replacement the pictures show, as user actions on the
/// wizard's pages: ORDERS by ORDERS_V2 in the sample's source
/// ORDERS_SHIPPED, AMOUNT paired with TOTAL_AMOUNT by hand (the example of
/// docs/script.md).
std::vector<ScriptAction> SampleTableScript();

#endif

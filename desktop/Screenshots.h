#ifndef DESKTOP_SCREENSHOTS_H
#define DESKTOP_SCREENSHOTS_H

#include "platform/ScriptUiDriver.h"

#include <QPalette>
#include <QString>
#include <string>
#include <vector>

/// The fonts the pictures are drawn with, and nothing else: DejaVu Sans and
/// DejaVu Sans Mono from the Debian package fonts-dejavu-core (run.sh
/// installs it), so that the pictures are the same pixels on any machine.
inline constexpr const char* kScreenshotFontDir = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kScreenshotFontFiles[] = {
    "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
inline constexpr const char* kScreenshotFont = "DejaVu Sans";
inline constexpr int kScreenshotFontPoints = 9;

/// Before the application starts: makes fontconfig see only the fonts of
/// kScreenshotFontFiles (linked into `dir`, with a configuration of its own
/// there that fixes antialiasing and hinting), whatever fonts and settings
/// the machine has, and clears what would scale or restyle the window.
/// False with `error` naming the missing font and its package.
bool PrepareScreenshotFonts(const std::string& dir, std::string& error);

/// Lets the window settle before a picture is taken: pending events run,
/// then no widget keeps the focus. Whether a window has been given the
/// focus yet (and so draws a focus frame or a caret) depends on timing; the
/// pictures must not.
void SettleForPicture();

/// Once the application runs: its font (kScreenshotFont), the Fusion style
/// and that style's own palette.
void UseScreenshotLook();

/// A dark palette of the window's roles, for the picture that shows the
/// window reads on one.
QPalette DarkPalette();

/// Writes the pictures of the user guide into `dir` for the repository file
/// `file` (the sample): the main window browsing it, every page of the
/// wizard (SaveWizardScreenshots), the main window after a table
/// replacement with its report, its Uses panel, its find boxes, and the
/// report under a dark palette. Returns false with `error`
/// set when the file cannot be opened or a picture cannot be written.
bool WriteScreenshots(const QString& dir, const QString& file, QString& error);

/// The table replacement the pictures show, as user actions on the
/// wizard's pages: ORDERS by ORDERS_V2 in the sample's source
/// ORDERS_SHIPPED, AMOUNT paired with TOTAL_AMOUNT by hand (the example of
/// docs/script.md).
std::vector<ScriptAction> SampleTableScript();

#endif

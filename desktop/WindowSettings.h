#ifndef DESKTOP_WINDOWSETTINGS_H
#define DESKTOP_WINDOWSETTINGS_H

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QStringList>

class QWidget;

/// The main window's own settings, kept between runs in
/// `$XDG_CONFIG_HOME/rpadmin/desktop.ini` (else `~/.config/...`), beside
/// the wizard's profile: the files opened last, the window's geometry and
/// the state of its splitters and panels.
namespace WindowSettings {

/// How many files File > Open Recent keeps.
inline constexpr int kRecentFiles = 8;

QString Path();
/// The files opened last, the last first.
QStringList RecentFiles();
/// Puts `path` (made absolute) first among the recent files.
void AddRecentFile(const QString& path);
void ClearRecentFiles();

QByteArray Value(const QString& key);
void SetValue(const QString& key, const QByteArray& value);

} // namespace WindowSettings

/// `wanted` made to fit in `available` (a screen's available area, in the
/// same device-independent pixels), keeping a margin around it.
QSize FitWithin(QSize wanted, const QRect& available);
/// Resizes `window` to `wanted`, or less so that it fits the available
/// area of the screen it will open on, and centres it there.
void PlaceWithinScreen(QWidget& window, QSize wanted);

#endif

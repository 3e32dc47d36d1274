/*
 * Reads and writes the ini file through a short-lived QSettings per access, and works out window
 * sizes that fit a screen. Nothing is cached between calls, so a read sees what the last write
 * stored. PlaceWithinScreen takes its size from FitWithin and then centres the window.
 */
#include "desktop/WindowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

// The temporary's destructor writes pending changes, so a setter needs no sync call.
QSettings Open() {
  return QSettings(WindowSettings::Path(), QSettings::IniFormat);
}

} // namespace

QString WindowSettings::Path() {
  // A variable that is set but empty counts as unset.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const QString base = config && *config ? QString::fromLocal8Bit(config)
                                         : QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/rpadmin/desktop.ini");
}

QStringList WindowSettings::RecentFiles() {
  return Open().value("recentFiles").toStringList();
}

void WindowSettings::AddRecentFile(const QString& path) {
  // Made absolute so that one file opened from two folders gets one entry; symbolic links are not
  // resolved.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList files = RecentFiles();
  // Removing first moves a known file to the front instead of listing it twice.
  files.removeAll(absolute);
  files.prepend(absolute);
  while (files.size() > kRecentFiles)
    files.removeLast();
  Open().setValue("recentFiles", files);
}

void WindowSettings::ClearRecentFiles() {
  Open().remove("recentFiles");
}

QByteArray WindowSettings::Value(const QString& key) {
  return Open().value(key).toByteArray();
}

void WindowSettings::SetValue(const QString& key, const QByteArray& value) {
  Open().setValue(key, value);
}

QSize FitWithin(QSize wanted, const QRect& available) {
  // A little of the desktop stays in view around the window, and room for
  // the frame the window manager adds.
  const int margin = std::min(48, std::min(available.width(), available.height()) / 20);
  // For 1920x1080 the margin is min(48, 54) = 48 and the room 1824x984; for 800x600 it is 30 and
  // 740x540. The lower bound of 1 keeps the size positive for an empty area.
  const QSize room(std::max(1, available.width() - 2 * margin),
                   std::max(1, available.height() - 2 * margin));
  // Width and height are cut separately, so the proportions may change, and a smaller window is
  // never enlarged.
  return wanted.boundedTo(room);
}

void PlaceWithinScreen(QWidget& window, QSize wanted) {
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window.resize(wanted);
    return;
  }
  const QRect available = screen->availableGeometry();
  const QSize size = FitWithin(wanted, available);
  window.resize(size);
  window.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

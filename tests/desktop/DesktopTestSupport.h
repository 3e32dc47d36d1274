#ifndef TESTS_DESKTOP_DESKTOPTESTSUPPORT_H
#define TESTS_DESKTOP_DESKTOPTESTSUPPORT_H

// The application, and a user's hands on rendered widgets: clicks on
// buttons, rows, check boxes and tree items, found by their texts.

#include "desktop/ControlViews.h"
#include "desktop/DialogView.h"
#include "desktop/QtUiDriver.h"

#include <QApplication>
#include <string>
#include <vector>

/// The process's QApplication (offscreen unless a platform was chosen).
QApplication& DesktopApp();

/// The widget of the first visible window `id` of `view`'s dialog as a T;
/// fails the test (throws) when there is none.
template <class T> T* Widget(const DialogView& view, int id) {
  T* widget = dynamic_cast<T*>(view.WidgetOf(id));
  if (!widget)
    throw std::logic_error("no widget of the expected class for control " + std::to_string(id));
  return widget;
}

/// Clicks the button of control `id`.
void ClickButton(const DialogView& view, int id);
/// Clicks row `row` of a rendered list, at its text.
void ClickRow(ListControlView& list, int row, Qt::KeyboardModifiers modifiers = {});
/// Clicks the drawn check box of row `row`.
void ClickCheckBox(ListControlView& list, int row);
/// The row of `list` whose first column reads `text`, or -1.
int RowOf(const ListControlView& list, const QString& text);
/// Expands the tree along `path` (texts from the top) by clicks on the
/// expansion buttons, then clicks the last item.
void ClickTreePath(TreeControlView& tree, const std::vector<QString>& path);

#endif

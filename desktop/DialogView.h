#ifndef DESKTOP_DIALOGVIEW_H
#define DESKTOP_DIALOGVIEW_H

// The rendering of one modal run: a QDialog built from a CDialog's window
// tree, one widget per window at the window's rectangle. The view follows
// every change of the models (a WindowObserver) and hands every user input
// to the controls' User* entry points, so a page receives exactly what a
// script or a test would send it. Windows created during the run (a page
// the wizard makes on Next) get their widgets as they appear.

#include "platform/CWnd.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <unordered_map>

class CDialog;
class QtUiDriver;

class DialogView : public WindowObserver {
public:
  /// Builds the widgets of `dialog` under `parent` (the window of the run
  /// around this one, or the main window); `scale` is screen pixels per
  /// template unit.
  DialogView(CDialog& dialog, double scale, QWidget* parent, QtUiDriver& driver);
  ~DialogView() override;
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  CDialog& Dialog() const { return m_dialog; }
  QDialog* Widget() const { return m_widget.data(); }
  double Scale() const { return m_scale; }

  /// The widget of `window`, or null.
  QWidget* WidgetOf(const CWnd* window) const;
  /// The widget of the first visible window `id` of the dialog, or null.
  QWidget* WidgetOf(int id) const;
  /// A rectangle in template units as a widget rectangle, and back.
  QRect ToScreen(const CRect& rect) const;
  CSize ToUnits(QSize size) const;

  /// Shows the dialog (modal to its parent).
  void Show();
  /// What the window's close box and Escape do: the dialog's Cancel.
  void CloseRequested();

  void OnWindowEvent(const WindowEvent& event) override;
  /// Tells the views what their trees gained since the last change (the
  /// driver calls it after every user action).
  void FlushModels();

  /// Runs a user action on the models; an exception goes to the driver,
  /// which ends the run with it.
  void Act(const std::function<void()>& action);

private:
  void Build(CWnd& window, QWidget* parent);
  QWidget* Create(CWnd& window, QWidget* parent);
  void Forget(CWnd& window);
  void ApplyState(CWnd& window, QWidget* widget);
  void ApplyText(CWnd& window, QWidget* widget);

  CDialog& m_dialog;
  double m_scale;
  QtUiDriver& m_driver;
  QPointer<QDialog> m_widget;
  std::unordered_map<const CWnd*, QWidget*> m_widgets;
  bool m_resizing = false; ///< the model is resizing the dialog
  friend class ModelDialog;
};

#endif

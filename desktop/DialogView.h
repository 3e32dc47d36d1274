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
  /// The dialog's widgets' focus chain in the order of its windows, a
  /// child dialog (a page) in the place of the frame it is shown in.
  void OrderTabs();
  /// Makes Next (Finish when Next cannot be pressed) or the dialog's OK the
  /// button Enter presses.
  void UpdateDefaultButton();
  /// Puts the focus on the first control of the page on screen when it is
  /// on none that can take it.
  void FocusFirstControl(bool always);
  /// The status bar shows what the page on screen last told it.
  void ShowPageStatus();
  /// Where `window`'s widget goes: its rectangle, and in a message dialog
  /// (which has no layout of its own) the text and the OK button following
  /// the window's edges.
  QRect GeometryOf(const CWnd& window) const;
  /// The size a message dialog wants for its text: as wide as its longest
  /// line, up to most of the screen.
  QSize MessageSize() const;
  /// Follows the window's size in a message dialog's controls.
  void StretchMessage(QSize size);
  /// The child dialog (wizard page) visible in the dialog, or null.
  CWnd* PageOnScreen() const;
  /// Before `widget` is disabled with the focus in it: the focus goes back
  /// to the control that had it before, unless that is a push button (it
  /// may undo what was just done) or cannot take it now; else to the
  /// page's first control. Left to Qt, it would go to the next control in
  /// the chain, which on the columns page is the Remove that undoes Add.
  void MoveFocusFromDisabled(QWidget* widget);

  CDialog& m_dialog;
  double m_scale;
  QtUiDriver& m_driver;
  QPointer<QDialog> m_widget;
  std::unordered_map<const CWnd*, QWidget*> m_widgets;
  bool m_resizing = false;  ///< the model is resizing the dialog
  bool m_message = false;   ///< a message dialog: the view lays it out
  QSize m_baseSize;         ///< a message dialog's size its template is made for
  QSize m_extra;            ///< what its window has beyond that size
  bool m_tabsDirty = false; ///< windows came or went since OrderTabs
  bool m_refocus = false;   ///< the focus was on a page that went off screen
  /// The control of the dialog that had the focus before the one that has it.
  QPointer<QWidget> m_previousFocus;
  /// The status text each page set while it was on screen.
  std::unordered_map<const CWnd*, QString> m_pageStatus;
  friend class ModelDialog;
};

#endif

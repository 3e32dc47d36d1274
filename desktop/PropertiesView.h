#ifndef DESKTOP_PROPERTIESVIEW_H
#define DESKTOP_PROPERTIESVIEW_H

// The code generator for Qt's signals cannot read the standard library's
// newer headers; it needs none of the project's.
#ifndef Q_MOC_RUN
#include "host/model/ARpObject.h"
#endif

#include <QDialog>
#include <QTextBrowser>

class ACRepository;

/// The properties of one repository object: its kind, qualified name, data
/// type, expressions (a source's column mappings and filter) and the join
/// graph of a source, as read-only rich text.
class PropertiesView : public QTextBrowser {
  Q_OBJECT
public:
  explicit PropertiesView(QWidget* parent = nullptr);
  /// Shows `object` of `repository`; nothing for a null object.
  void ShowObject(const ACRepository* repository, const ARpObject* object);
  /// The text as a copy of all of it gives it: without the marks that let
  /// names break between their parts.
  QString Text() const;

protected:
  QMimeData* createMimeDataFromSelection() const override;
};

/// The properties of an object in a window of their own: the editor the
/// host opens for an object (a double-click in the wizard's lists and trees).
class PropertiesDialog : public QDialog {
  Q_OBJECT
public:
  PropertiesDialog(const ACRepository& repository, const ARpObject& object, QWidget* parent);
  PropertiesView* View() const { return m_view; }

private:
  PropertiesView* m_view;
};

/// A qualified name as HTML whose lines break only after the dot between
/// two parts, never inside a part.
QString WrappableName(const QString& name);

/// The HTML the properties show for `object`.
QString PropertiesHtml(const ACRepository& repository, const ARpObject& object);

#endif

#ifndef DESKTOP_USESPANEL_H
#define DESKTOP_USESPANEL_H

// The code generator for Qt's signals cannot read the standard library's
// newer headers; it needs none of the project's.
#ifndef Q_MOC_RUN
#include "host/model/ARpObject.h"
#endif

#include <QWidget>

class ACRepository;
class ALogicalTableSource;
class QLabel;
class QTreeWidget;

/// What uses a physical table or column: the logical table sources whose
/// mappings, filter or join graph use it, one row each with how (the
/// command line's `rpadmin show --uses`). Activating a row (Enter,
/// double-click) asks to go to its source.
class UsesPanel : public QWidget {
  Q_OBJECT
public:
  explicit UsesPanel(QWidget* parent = nullptr);

  /// Lists what uses `object` in `repository`; null: nothing.
  void ShowUses(const ACRepository* repository, const ARpObject* object);
  QTreeWidget* List() const { return m_list; }
  /// The source of row `row`.
  const ALogicalTableSource* SourceAt(int row) const;

signals:
  void SourceActivated(const ALogicalTableSource* source);

private:
  QLabel* m_title;
  QTreeWidget* m_list;
  std::vector<const ALogicalTableSource*> m_sources;
};

#endif

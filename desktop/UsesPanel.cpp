/*
 * Turns the result of FindUses into list rows and an activated row back into its source. ShowUses
 * refills the list and m_sources in one pass, so a row number is also an index into m_sources, and
 * SourceAt relies on that. The pointers are borrowed: the panel never deletes them and holds them
 * until the next ShowUses call.
 */
#include "desktop/UsesPanel.h"

#include "app/ObjectUses.h"
#include "desktop/ObjectText.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

UsesPanel::UsesPanel(QWidget* parent)
    : QWidget(parent), m_title(new QLabel(this)), m_list(new QTreeWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  m_title->setWordWrap(true);
  m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_title);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({tr("Source"), tr("Uses")});
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->header()->setStretchLastSection(true);
  m_list->header()->resizeSection(0, 360);
  layout->addWidget(m_list);
  m_title->setBuddy(m_list);
  // An item that is not top-level has index -1, for which SourceAt returns null, so no signal goes
  // out.
  connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const int row = m_list->indexOfTopLevelItem(item);
    if (const ALogicalTableSource* source = SourceAt(row))
      emit SourceActivated(source);
  });
}

void UsesPanel::ShowUses(const ACRepository* repository, const ARpObject* object) {
  // Both are emptied before the null check, so no pointer of the previous repository stays behind.
  m_list->clear();
  m_sources.clear();
  if (!repository || !object) {
    m_title->clear();
    return;
  }
  const std::vector<SourceUse> uses = FindUses(*repository, *object);
  // The inner arg fills %1 with the count and leaves %2 for the name: 3 uses give "3 sources use
  // %2:" first. The name goes in last, so a percent sign in it is not taken for a marker.
  m_title->setText(uses.empty() ? tr("No logical table source uses %1.").arg(QualifiedName(*object))
                                : (uses.size() == 1 ? tr("1 source uses %2:")
                                                    : tr("%1 sources use %2:").arg(uses.size()))
                                      .arg(QualifiedName(*object)));
  for (const SourceUse& use : uses) {
    QStringList how;
    for (const std::string& text : use.m_uses)
      how << QString::fromStdString(text);
    auto* item = new QTreeWidgetItem(m_list, {QualifiedName(*use.m_source), how.join(", ")});
    item->setToolTip(0, QualifiedName(*use.m_source));
    m_sources.push_back(use.m_source);
  }
  if (m_list->topLevelItemCount() > 0)
    m_list->setCurrentItem(m_list->topLevelItem(0));
}

// With 3 sources, rows 0 to 2 give a source; -1 and 3 give null.
const ALogicalTableSource* UsesPanel::SourceAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < m_sources.size()
             ? m_sources[static_cast<size_t>(row)]
             : nullptr;
}

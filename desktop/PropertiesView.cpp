/*
 * Builds the properties of an object as one HTML string and shows it in a text browser, either on
 * its own or inside a dialog. PropertiesHtml picks the rows by type code and adds mappings, filter
 * and join graph for a logical table source; text taken from the repository is escaped on its way
 * into the markup. WrappableName puts zero-width spaces into names as break marks, and the view
 * takes them out again from Text and from a copied selection. The page is a snapshot: after a
 * change to the object, ShowObject has to be called again.
 */
#include "desktop/PropertiesView.h"

#include "desktop/ObjectText.h"
#include "desktop/WindowSettings.h"
#include "host/model/ACRepository.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

QString Escaped(const QString& text) {
  return text.toHtmlEscaped();
}

} // namespace

QString WrappableName(const QString& name) {
  // Each part unbroken (a part may hold spaces), with a break allowed
  // after the dot between two parts, which lies outside the quotes.
  QString html;
  QString part;
  bool quoted = false;
  for (const QChar c : name) {
    // Each quote flips the state, so a doubled quote inside a part flips it twice and changes
    // nothing. A dot within quotes therefore stays in its part.
    if (c == u'"')
      quoted = !quoted;
    if (c == u'.' && !quoted) {
      // The dot ends the part it follows: "Sales"."dbo" gives one unbroken run with "Sales" and
      // its dot, a break mark, then "dbo". Escaping waits until the part is complete, because it
      // replaces the quote characters the loop looks for.
      html += "<nobr>" + Escaped(part + c) + "</nobr>&#8203;";
      part.clear();
      continue;
    }
    part += c;
  }
  // The last part has no dot after it, so it is added here without a break mark.
  return html + "<nobr>" + Escaped(part) + "</nobr>";
}

namespace {

QString Row(const QString& label, const QString& value) {
  return "<tr><td><b>" + Escaped(label) + "</b></td><td>" + Escaped(value) + "</td></tr>";
}

/// A row whose value is a name: its lines break only between its parts.
QString NameRow(const QString& label, const QString& name) {
  // The name goes in as it comes from WrappableName, already escaped; escaping it again would show
  // its tags as text.
  return "<tr><td><b>" + Escaped(label) + "</b></td><td>" + WrappableName(name) + "</td></tr>";
}

// Returns HTML, not plain text, so callers insert it without escaping.
QString NameOf(const ACRepository& repository, VoidID id) {
  const ARpObject* object = repository.GetGateway()->Find(id);
  return object ? WrappableName(QualifiedName(*object)) : QString("(unknown object)");
}

QString SourceHtml(const ACRepository& repository, const ALogicalTableSource& source) {
  const SourceDefinition& definition = source.PeekSourceDefinition();
  QString html = "<h3>Column mappings</h3>";
  if (definition.GetColumnMappings().empty())
    html += "<p>(none)</p>";
  else {
    html += "<table cellspacing=4><tr><th align=left>Logical column</th>"
            "<th align=left>Expression</th></tr>";
    for (const ColumnMapping& mapping : definition.GetColumnMappings()) {
      // The printed expression is the fallback. Only a key that is a single object token, with an
      // id that is found, is replaced by the object's shorter display name.
      QString column = ExprToText(repository, mapping.first);
      const auto tokens = mapping.first.GetTokens();
      if (tokens.size() == 1 && tokens[0].GetKind() == TokenKind::Object)
        if (const ARpObject* object = repository.GetGateway()->Find(tokens[0].GetObjectID()))
          column = DisplayName(*object);
      html += "<tr><td>" + Escaped(column) + "</td><td><code>" +
              Escaped(ExprToText(repository, mapping.second)) + "</code></td></tr>";
    }
    html += "</table>";
  }
  html += "<h3>Filter</h3>";
  html +=
      definition.GetFilter().IsEmpty()
          ? QString("<p>(none)</p>")
          : "<p><code>" + Escaped(ExprToText(repository, definition.GetFilter())) + "</code></p>";
  const JoinGraph& graph = definition.GetJoinGraph();
  html += "<h3>Join graph</h3><p>Tables:</p><ol>";
  // The list numbers its items from 1, and the joins below refer to those numbers. An unknown
  // table still gets its item, which keeps the later numbers in step with the node indexes.
  for (const GraphNode& node : graph.GetNodes())
    html += "<li>" + NameOf(repository, node.GetNodeID()) + "</li>";
  html += "</ol>";
  if (!graph.GetEdges().empty()) {
    html += "<p>Joins:</p><ul>";
    // Edges hold node indexes counted from 0, so one is added to match the list: an edge from 0 to
    // 2 reads as 1 – 3.
    for (const GraphEdge& edge : graph.GetEdges())
      html += "<li>" + QString::number(edge.m_from + 1) + " &ndash; " +
              QString::number(edge.m_to + 1) + ": " + NameOf(repository, edge.m_join) + "</li>";
    html += "</ul>";
  }
  return html;
}

} // namespace

QString PropertiesHtml(const ACRepository& repository, const ARpObject& object) {
  const uint32_t type = object.GetID().GetTypeID();
  QString html = "<h2>" + Escaped(DisplayName(object)) + "</h2><table cellspacing=4>";
  html += Row("Kind", KindName(object));
  html += NameRow("Qualified name", QualifiedName(object));
  // Reads the column's type directly, since DetailText would add the kind word, as in "INT
  // (alias)".
  if (TypeCode::IsColumn(type))
    html += Row("Data type", ToQString(static_cast<const AColumn&>(object).GetDataType()));
  if (type == TypeCode::Attribute) {
    const QString dataType = DetailText(repository, object);
    html += Row("Data type", dataType.isEmpty() ? QString("(none)") : dataType);
  }
  if (TypeCode::IsTable(type)) {
    const auto& table = static_cast<const ATable&>(object);
    html += Row("Columns", QString::number(table.GetColumns().Size()));
    html += Row("Joins", QString::number(table.GetJoins().size()));
  }
  if (type == TypeCode::LogicalTable) {
    const auto& table = static_cast<const ALogicalTable&>(object);
    html += Row("Logical columns", QString::number(table.GetAttributes().Size()));
    html += Row("Sources", QString::number(table.GetSources().Size()));
  }
  if (type == TypeCode::PhysicalJoin) {
    const auto& join = static_cast<const APhysicalJoin&>(object);
    html += NameRow("From", QualifiedName(*join.GetFromColumn()));
    html += NameRow("To", QualifiedName(*join.GetToColumn()));
  }
  html += "</table>";
  // Comes after the closing tag of the property table, because a source brings headings and tables
  // of its own.
  if (type == TypeCode::LogicalTableSource)
    html += SourceHtml(repository, static_cast<const ALogicalTableSource&>(object));
  return html;
}

PropertiesView::PropertiesView(QWidget* parent) : QTextBrowser(parent) {
  // Keeps a clicked link from replacing the page with the link's target.
  setOpenLinks(false);
  // Lines break between words only, never inside one: a name breaks
  // after the dots between its parts (WrappableName).
  setWordWrapMode(QTextOption::WordWrap);
  setPlaceholderText(tr("Select an object to see its properties."));
}

void PropertiesView::ShowObject(const ACRepository* repository, const ARpObject* object) {
  if (!repository || !object) {
    // An empty document brings back the placeholder text set in the constructor.
    clear();
    return;
  }
  setHtml(PropertiesHtml(*repository, *object));
}

namespace {

/// The zero-width space after the dots of a name (WrappableName).
constexpr QChar kBreak(0x200B);

} // namespace

QString PropertiesView::Text() const {
  // kBreak is 0x200B, 8203 in decimal, the character WrappableName writes; the two have to change
  // together.
  return toPlainText().remove(kBreak);
}

QMimeData* PropertiesView::createMimeDataFromSelection() const {
  // A copied name is the name, without the marks of its line breaks.
  auto* copy = new QMimeData;
  // Only plain text is offered, so a paste carries no fonts or table layout. The caller takes
  // ownership of the returned data.
  copy->setText(textCursor().selection().toPlainText().remove(kBreak));
  return copy;
}

// The repository and the object are read only during construction and not kept. The view, the
// layout and the buttons belong to the dialog and are deleted with it.
PropertiesDialog::PropertiesDialog(const ACRepository& repository, const ARpObject& object,
                                   QWidget* parent)
    : QDialog(parent), m_view(new PropertiesView(this)) {
  setWindowTitle(tr("Properties of %1").arg(DisplayName(object)));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so the box reports it as rejected; without this
  // connection a click would leave the dialog open.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  m_view->ShowObject(&repository, &object);
  // The size is fitted to the parent's screen, or to the primary one without a parent. When no
  // screen is found, 520 by 480 is used as it is.
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  resize(screen ? FitWithin(QSize(520, 480), screen->availableGeometry()) : QSize(520, 480));
}

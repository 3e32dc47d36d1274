/*
 * Builds the report as one HTML string, appending fragments in a fixed order: outcome, choices,
 * rewritten sources, data types, created definitions, messages. Text taken from the report passes
 * through E, which escapes it, before it is joined with markup. Code and List build on E and put
 * "(none)" where there is nothing to show. A section with nothing in it is left out, but the row
 * of chosen sources is always there.
 */
#include "desktop/ReportHtml.h"

#include <QStringList>

namespace {

QString E(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped();
}
QString E(const ReportName& name) {
  return E(name.m_text);
}

// Empty text gets its own wording, so a mapping or filter that is absent on one side does not look
// like a blank cell.
QString Code(const std::string& text) {
  return text.empty() ? QString("<i>(none)</i>") : "<code>" + E(text) + "</code>";
}

QString List(const std::vector<ReportName>& items) {
  QStringList out;
  for (const ReportName& item : items)
    out << E(item);
  return out.isEmpty() ? QString("<i>(none)</i>") : out.join(", ");
}

// One rewritten source gives "Applied: 1 source rewritten.", while 0 or 2 give "sources". The last
// return takes whatever outcome the three tests above it did not match.
QString OutcomeText(const Report& report) {
  if (report.m_outcome == ReportOutcome::Applied)
    return QString("Applied: %1 %2 rewritten.")
        .arg(report.m_rewritten.size())
        .arg(report.m_rewritten.size() == 1 ? "source" : "sources");
  if (report.m_outcome == ReportOutcome::Failed)
    return "Failed: " + E(report.m_reason.empty() ? "a failure was reported" : report.m_reason) +
           ".";
  if (report.m_outcome == ReportOutcome::Refused)
    return "Refused by the " + E(report.m_refusedBy) + ": " + E(report.m_reason);
  return "Cancelled: nothing was changed.";
}

} // namespace

QString ReportHtml(const Report& report) {
  QString html = "<h3>" + OutcomeText(report) + "</h3><table cellspacing=3>";
  // The mode stays empty when no wizard choices were recorded, and the two rows about the
  // replacement would then have no content.
  if (!report.m_mode.empty())
    html += "<tr><td><b>Replace " + E(report.m_mode) + "</b></td><td>" + E(report.m_replace) +
            "</td></tr><tr><td><b>with</b></td><td>" + E(report.m_replaceWith) + "</td></tr>";
  html += "<tr><td><b>Sources chosen</b></td><td>" + List(report.m_chosen) + "</td></tr>";
  if (!report.m_pairs.empty()) {
    QStringList pairs;
    // The arrow and the line breaks are added after the names are escaped; escaping the joined
    // text would show them as literal characters.
    for (const ReportPair& pair : report.m_pairs)
      pairs << E(pair.m_old) + " &rarr; " + E(pair.m_new);
    html += "<tr><td><b>Column pairs</b></td><td>" + pairs.join("<br>") + "</td></tr>";
  }
  html += "</table>";

  for (const ReportSource& source : report.m_rewritten) {
    html += "<h4>" + E(source.m_source) + "</h4>";
    html += "<table border=1 cellspacing=0 cellpadding=3><tr><th>Logical column</th>"
            "<th>Before</th><th>After</th></tr>";
    for (const ReportMapping& mapping : source.m_mappings) {
      // The unescaped texts are compared. A mapping found on one side only has empty text on the
      // other, so its row is tinted as changed too.
      const bool same = mapping.m_before == mapping.m_after;
      html += QString("<tr%1><td>").arg(same ? "" : " bgcolor=#fff3d6") + E(mapping.m_column) +
              "</td><td>" + Code(mapping.m_before) + "</td><td>" + Code(mapping.m_after) +
              "</td></tr>";
    }
    html += "<tr><td><i>filter</i></td><td>" + Code(source.m_filterBefore) + "</td><td>" +
            Code(source.m_filterAfter) + "</td></tr>";
    html += "<tr><td><i>tables</i></td><td>" + List(source.m_tablesBefore) + "</td><td>" +
            List(source.m_tablesAfter) + "</td></tr></table>";
  }
  if (!report.m_dataTypes.empty()) {
    html += "<h4>Data types</h4><table border=1 cellspacing=0 cellpadding=3>"
            "<tr><th>Logical column</th><th>Before</th><th>After</th></tr>";
    for (const ReportDataType& type : report.m_dataTypes)
      html += "<tr><td>" + E(type.m_column) + "</td><td>" + Code(type.m_before) + "</td><td>" +
              Code(type.m_after) + "</td></tr>";
    html += "</table>";
  }
  if (!report.m_definitionsCreated.empty())
    html += "<p><b>Definitions created for</b> " + List(report.m_definitionsCreated) + "</p>";
  if (!report.m_messages.empty()) {
    html += "<h4>Messages</h4><ul>";
    // Newlines become breaks only after E has run, since E would otherwise turn the tags into
    // visible text.
    for (const ReportMessage& message : report.m_messages)
      html += "<li>" + E(message.m_phase) + ", " + E(message.m_kind) +
              (message.m_icon.empty() ? QString() : " (" + E(message.m_icon) + ")") + ": " +
              E(message.m_text).replace("\n", "<br>") + "</li>";
    html += "</ul>";
  }
  return html;
}

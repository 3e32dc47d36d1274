/*
 * Builds the HTML pages for the replacement, diff and plan reports by joining strings. Small
 * helpers make cells, rows and tables, each report function puts its sections together, and Page
 * wraps the result with the style. Texts are escaped by E, or by Code, Lines and List, which call
 * it, at the point where they enter the markup; Row and Page's body take finished HTML and do not
 * escape again. The diff converts its sources and data types to the replacement report's types,
 * and the plan merges its steps into one Report, so all three share the same tables.
 */
#include "app/report/ReportFormat.h"

namespace {

// Every text from a file or a run goes through here: the five characters
// HTML gives a meaning to are written as references.
std::string E(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, appending to a second string, so the & of a reference just written is
  // not escaped again: "a<b" becomes "a&lt;b".
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string E(const ReportName& name) {
  return E(name.m_text);
}

// Escaping comes first, as doing it afterwards would turn the inserted tags into visible text.
// Each step moves on by 4, the length of "<br>": in "a\nb" the break at 1 is replaced and the
// search goes on at 5, which is the b.
std::string Lines(std::string_view text) {
  std::string out = E(text);
  for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; at += 4)
    out.replace(at, 1, "<br>");
  return out;
}

std::string Code(const std::string& text, const char* none = "<i>(none)</i>") {
  return text.empty() ? none : "<code>" + E(text) + "</code>";
}

std::string List(const std::vector<ReportName>& items) {
  std::string out;
  for (const ReportName& item : items)
    out += (out.empty() ? "" : ", ") + E(item);
  return out.empty() ? "<i>(none)</i>" : out;
}

// The page around `body`: its style is in the page itself, and there is
// nothing to fetch.
std::string Page(const std::string& title, const std::string& body) {
  // The title is escaped here, so callers pass it raw. The body is put in unchanged and must
  // already be finished HTML.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         E(title) +
         "</title>\n<style>\n"
         "body { font-family: sans-serif; margin: 1em; }\n"
         "table { border-collapse: collapse; margin: 0.5em 0; }\n"
         "td, th { border: 1px solid #999; padding: 3px 6px; text-align: left; "
         "vertical-align: top; }\n"
         "tr.changed { background: #fff3d6; }\n"
         "table.plain td { border: none; }\n"
         "</style>\n</head>\n<body>\n" +
         body + "</body>\n</html>\n";
}

// Border and padding are given as attributes besides the page's style, as is the colour in Row, so
// they also hold where the style is not applied.
const char* kTable = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";

// The three cells are put in as they are, so the caller escapes them. This lets a cell hold
// markup, such as the italic "filter" label.
std::string Row(bool changed, const std::string& a, const std::string& b, const std::string& c) {
  return std::string(changed ? "<tr class=\"changed\" bgcolor=\"#fff3d6\">" : "<tr>") + "<td>" + a +
         "</td><td>" + b + "</td><td>" + c + "</td></tr>\n";
}

// Leaves the table open: the caller adds the rows and the closing tag.
std::string BeforeAfterHead(const char* first) {
  return std::string(kTable) + "\n<tr><th>" + first + "</th><th>Before</th><th>After</th></tr>\n";
}

// A side of a mapping: an empty expression is not a mapping the side lacks.
std::string MappingText(bool has, const std::string& text) {
  return has ? Code(text, "<i>(empty)</i>") : "<i>(none)</i>";
}

// Shows the whole source and not only its changes: rows that are equal on both sides stay in, and
// the highlight marks those that differ. The filter and the tables follow as two more rows.
std::string SourceTable(const ReportSource& source) {
  std::string html = BeforeAfterHead("Logical column");
  // The flags are compared as well as the texts. A mapping missing before and present but empty
  // after has "" on both sides, so the texts alone would leave its row unmarked.
  for (const ReportMapping& m : source.m_mappings)
    html += Row(m.m_before != m.m_after || m.m_hadMapping != m.m_hasMapping, E(m.m_column),
                MappingText(m.m_hadMapping, m.m_before), MappingText(m.m_hasMapping, m.m_after));
  html += Row(source.m_filterBefore != source.m_filterAfter, "<i>filter</i>",
              Code(source.m_filterBefore), Code(source.m_filterAfter));
  html += Row(source.m_tablesBefore != source.m_tablesAfter, "<i>tables</i>",
              List(source.m_tablesBefore), List(source.m_tablesAfter));
  return html + "</table>\n";
}

std::string TypeText(bool has, const std::string& type) {
  return has ? Code(type, "<i>(empty)</i>") : "<i>(none)</i>";
}

std::string DataTypeTable(const std::vector<ReportDataType>& types) {
  // No types give an empty string, so the callers can add the result without a check and no
  // heading stands over an empty table.
  if (types.empty())
    return {};
  std::string html = "<h4>Data types</h4>\n" + BeforeAfterHead("Logical column");
  // The rows are not highlighted, since the list is of data types that changed and the mark would
  // tell nothing apart.
  for (const ReportDataType& type : types)
    html += Row(false, E(type.m_column), TypeText(type.m_hadType, type.m_before),
                TypeText(type.m_hasType, type.m_after));
  return html + "</table>\n";
}

// The result goes into a heading as it is, so the reason and the refusing party are escaped here.
// An outcome that none of the tests matches reads as cancelled.
std::string OutcomeText(const Report& report) {
  if (report.m_outcome == ReportOutcome::Applied)
    return "Applied: " + std::to_string(report.m_rewritten.size()) +
           (report.m_rewritten.size() == 1 ? " source" : " sources") + " rewritten.";
  if (report.m_outcome == ReportOutcome::Failed)
    return "Failed: " + E(report.m_reason.empty() ? "a failure was reported" : report.m_reason) +
           ".";
  if (report.m_outcome == ReportOutcome::Refused)
    return "Refused by the " + E(report.m_refusedBy) + ": " + E(report.m_reason);
  if (report.m_outcome == ReportOutcome::None)
    return "The wizard did not run.";
  return "Cancelled: nothing was changed.";
}

// What a run changed and left: the rewritten sources, the data types, the
// definitions created, the problems and the sources still on the old object.
std::string ChangeSections(const Report& report) {
  std::string html;
  for (const ReportSource& source : report.m_rewritten)
    html += "<h4>" + E(source.m_source) + "</h4>\n" + SourceTable(source);
  html += DataTypeTable(report.m_dataTypes);
  if (!report.m_definitionsCreated.empty())
    html += "<p><b>Definitions created for</b> " + List(report.m_definitionsCreated) + "</p>\n";
  // The table needs both a check that was made and at least one problem in the three lists.
  // Without the check nothing is said about problems, not even that there are none.
  if (report.m_problemsChecked &&
      !(report.m_newProblems.empty() && report.m_fixedProblems.empty() &&
        report.m_keptProblems.empty())) {
    html += "<h4>Problems</h4>\n" + std::string(kTable) +
            "\n<tr><th></th><th>Rule</th><th>Severity</th><th>Object</th><th>Message</th></tr>\n";
    // Adds one list to the table opened above. The first letter of the label picks the highlight,
    // so "new" is marked while "fixed" and "still there" are not; another label beginning with n
    // would be marked too.
    auto problems = [&](const char* what, const std::vector<ReportProblem>& list) {
      for (const ReportProblem& p : list)
        html +=
            std::string(what[0] == 'n' ? "<tr class=\"changed\" bgcolor=\"#fff3d6\">" : "<tr>") +
            "<td>" + what + "</td><td>" + Code(p.m_rule) + "</td><td>" + E(p.m_severity) +
            "</td><td>" + E(p.m_object) + "</td><td>" + Lines(p.m_message) + "</td></tr>\n";
    };
    problems("new", report.m_newProblems);
    problems("fixed", report.m_fixedProblems);
    problems("still there", report.m_keptProblems);
    html += "</table>\n";
  }
  if (!report.m_heldBack.empty())
    html += "<p><b>Held back:</b> " + Lines(report.m_heldBack) + "</p>\n";
  if (report.m_remainingChecked) {
    // The plural follows the number used before, not the number re-pointed: "1 of 2 sources
    // re-pointed.", or "1 of 1 source re-pointed; none left." when the list of remaining sources
    // is empty.
    html += "<h4>Still using the old object</h4>\n<p>" + std::to_string(report.m_repointed) +
            " of " + std::to_string(report.m_usedBefore) +
            (report.m_usedBefore == 1 ? " source" : " sources") + " re-pointed" +
            (report.m_remaining.empty() ? "; none left.</p>\n" : ".</p>\n");
    if (!report.m_remaining.empty()) {
      html += std::string(kTable) + "\n<tr><th>Source</th><th>Reason</th><th>Detail</th></tr>\n";
      for (const ReportRemaining& x : report.m_remaining)
        html += "<tr><td>" + E(x.m_source) + "</td><td>" + E(x.m_reason) + "</td><td>" +
                Lines(x.m_detail) + (x.m_tables.empty() ? "" : " (" + List(x.m_tables) + ")") +
                "</td></tr>\n";
      html += "</table>\n";
    }
  }
  return html;
}

} // namespace

std::string ReportHtml(const Report& report) {
  std::string html =
      "<h3>" + OutcomeText(report) + "</h3>\n<table class=\"plain\" cellspacing=\"3\">";
  // Without a mode the rows for the old and the new object are left out, and the table starts with
  // the chosen sources.
  if (!report.m_mode.empty())
    html += "<tr><td><b>Replace " + E(report.m_mode) + "</b></td><td>" + E(report.m_replace) +
            "</td></tr><tr><td><b>with</b></td><td>" + E(report.m_replaceWith) + "</td></tr>";
  html += "<tr><td><b>Sources chosen</b></td><td>" + List(report.m_chosen) + "</td></tr>";
  if (!report.m_pairs.empty()) {
    // The pairs share one cell, one to a line. The names are escaped singly, as the break and the
    // arrow between them have to stay markup.
    std::string pairs;
    for (const ReportPair& pair : report.m_pairs)
      pairs += (pairs.empty() ? "" : "<br>") + E(pair.m_old) + " &rarr; " + E(pair.m_new);
    html += "<tr><td><b>Column pairs</b></td><td>" + pairs + "</td></tr>";
  }
  html += "</table>\n";
  html += ChangeSections(report);
  if (!report.m_messages.empty()) {
    html += "<h4>Messages</h4>\n<ul>\n";
    for (const ReportMessage& message : report.m_messages)
      html += "<li>" + E(message.m_phase) + ", " + E(message.m_kind) +
              (message.m_icon.empty() ? std::string() : " (" + E(message.m_icon) + ")") + ": " +
              Lines(message.m_text) + "</li>\n";
    html += "</ul>\n";
  }
  return Page("Replacement report: " + report.m_file, html);
}

std::string DiffReportHtml(const DiffReport& r) {
  std::string html = "<h3>Model diff of " + E(r.m_before) + " and " + E(r.m_after) + "</h3>\n";
  // Equal models get a full page with one sentence, so the code below can count on at least one
  // difference.
  if (!r.Differ())
    return Page("Model diff", html + "<p>No difference between the models.</p>\n");
  html += std::string(kTable) +
          "\n<tr><th>Kind</th><th>Added</th><th>Removed</th><th>Changed</th></tr>\n";
  const auto counts = r.CountsByKind();
  // The index is the value of the kind, as in CountsByKind. Kinds with no difference get no row.
  for (size_t k = 0; k < kDiffKindCount; ++k) {
    const DiffCount& c = counts[k];
    if (c.Total() > 0)
      html += "<tr><td>" + std::string(DiffKindName(static_cast<DiffKind>(k), true)) + "</td><td>" +
              std::to_string(c.m_added) + "</td><td>" + std::to_string(c.m_removed) + "</td><td>" +
              std::to_string(c.m_changed) + "</td></tr>\n";
  }
  html += "</table>\n";
  // Writes one list under its heading, or nothing at all when it is empty. It appends to the page
  // being built, so the order of the calls is the order on the page.
  auto objects = [&](const char* title, const std::vector<DiffObject>& list) {
    if (list.empty())
      return;
    html += "<h4>" + std::string(title) + "</h4>\n<ul>\n";
    for (const DiffObject& o : list)
      html += "<li>" + std::string(DiffKindName(o.m_kind)) + " " + E(ReportNameOf(o.m_name)) +
              (o.m_kind == DiffKind::Join ? " &rarr; " + E(ReportNameOf(o.m_to)) : "") +
              (o.m_detail.empty() ? "" : " (" + E(o.m_detail) + ")") + "</li>\n";
    html += "</ul>\n";
  };
  objects("Added", r.m_diff.m_added);
  objects("Removed", r.m_diff.m_removed);
  if (!r.m_diff.m_changed.empty()) {
    html += "<h4>Changed physical objects</h4>\n" + std::string(kTable) +
            "\n<tr><th>Object</th><th>Field</th><th>Before</th><th>After</th></tr>\n";
    // Each changed field has a row of its own and the object's name is repeated in it: an object
    // with 3 changed fields takes 3 rows, and one with none does not appear.
    for (const DiffChange& c : r.m_diff.m_changed)
      for (const DiffField& f : c.m_fields)
        html += "<tr><td>" + std::string(DiffKindName(c.m_kind)) + " " + E(ReportNameOf(c.m_name)) +
                "</td><td>" + E(f.m_field) + "</td><td>" + Code(f.m_before) + "</td><td>" +
                Code(f.m_after) + "</td></tr>\n";
    html += "</table>\n";
  }
  // Converting to ReportSource lets the replacement report's table serve here, with the same
  // highlights and the same "(none)" and "(empty)".
  for (const DiffSource& s : r.m_diff.m_sources)
    html += "<h4>Changed source " + E(ReportNameOf(s.m_source)) + "</h4>\n" +
            SourceTable(AsReportSource(s));
  // The types are converted into one list first, because DataTypeTable writes its heading once for
  // the whole list.
  std::vector<ReportDataType> types;
  for (const DiffDataType& d : r.m_diff.m_dataTypes)
    types.push_back(AsReportDataType(d));
  html += DataTypeTable(types);
  return Page("Model diff", html);
}

std::string PlanReportHtml(const PlanReport& r) {
  std::string html = "<h3>Plan " + E(r.m_plan) + " on " + E(r.m_file) + ": " +
                     OutcomeName(r.m_outcome) + PlanStepsReached(r) + "</h3>\n";
  if (!r.m_reason.empty())
    html += "<p>" + Lines(r.m_reason) + "</p>\n";
  html += std::string(kTable) +
          "\n<tr><th>Step</th><th>Replace</th><th>By</th><th>Outcome</th><th>Sources "
          "rewritten</th></tr>\n";
  for (size_t i = 0; i < r.m_steps.size(); ++i) {
    const Report& step = r.m_steps[i];
    // A step whose object has no resolved name shows the name as it was given, and the same goes
    // for the replacement, so the cell still says what the step was about.
    html += "<tr><td>" + std::to_string(i + 1) + "</td><td>" +
            E(step.m_replace.IsEmpty() ? step.m_replaceGiven : step.m_replace.m_text) +
            "</td><td>" +
            E(step.m_replaceWith.IsEmpty() ? step.m_replaceWithGiven : step.m_replaceWith.m_text) +
            "</td><td>" + OutcomeName(step.m_outcome) + "</td><td>" +
            std::to_string(step.m_rewritten.size()) + "</td></tr>\n";
  }
  html += "</table>\n";
  // A save that succeeded comes first, then an error from saving. Only when there is neither does
  // the dry run decide the wording.
  if (r.m_save.m_saved)
    html += "<p>Saved to " + E(r.m_save.m_savedTo) + "</p>\n";
  else if (!r.m_save.m_saveError.empty())
    html += "<p>Not saved: " + Lines(r.m_save.m_saveError) + "</p>\n";
  else
    html +=
        std::string("<p>") + (r.m_dryRun ? "Dry run: nothing saved" : "Nothing saved") + "</p>\n";
  // The merged change and the remaining uses are shown for an applied plan alone. Any other
  // outcome ends with the table of steps and the line about saving.
  if (r.m_outcome == ReportOutcome::Applied) {
    Report whole = PlanAsOneReport(r);
    // Has to be cleared before ChangeSections runs: that function would otherwise write its own
    // section on a single old object, while the loop below writes one for each old object of the
    // plan.
    whole.m_remainingChecked = false;
    html += "<h3>The plan's change</h3>\n" + ChangeSections(whole);
    for (const PlanRemaining& left : r.m_remaining) {
      html += "<h4>Still using " + E(left.m_object) + "</h4>\n";
      // An old object that nothing uses any more still gets its heading, with "None." in place of
      // an empty table.
      if (left.m_sources.empty()) {
        html += "<p>None.</p>\n";
        continue;
      }
      html += std::string(kTable) + "\n<tr><th>Source</th><th>Reason</th><th>Detail</th></tr>\n";
      for (const ReportRemaining& x : left.m_sources)
        html += "<tr><td>" + E(x.m_source) + "</td><td>" + E(x.m_reason) + "</td><td>" +
                Lines(x.m_detail) + (x.m_tables.empty() ? "" : " (" + List(x.m_tables) + ")") +
                "</td></tr>\n";
      html += "</table>\n";
    }
  }
  return Page("Plan report: " + r.m_plan, html);
}

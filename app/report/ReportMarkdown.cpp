/*
 * Turns the results of a replace run, a model diff and a plan of several replaces into Markdown
 * strings. Three public functions each build one string from top to bottom; the helpers either
 * return the text of a cell or append whole rows and sections to the string they are given. Names
 * and expressions become code spans through Code, prose is escaped through Plain. The replace and
 * plan reports share ChangeSections, and the diff converts its data so that it can reuse
 * SourceTable and DataTypeTable. Rows must directly follow their table's head, because a blank
 * line ends a Markdown table.
 */
#include "app/report/ReportFormat.h"

#include <algorithm>

namespace {

// Text outside code: the marks Markdown reads as emphasis, code, links,
// tables or HTML are escaped with a backslash, so that names and messages
// stay text; line breaks become <br>, so that a cell or item stays one.
std::string Plain(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The tag is appended directly, past the escaping below, so it works as HTML while a "<" in
    // the text itself does not.
    if (c == '\n') {
      out += "<br>";
      continue;
    }
    // Dropping the carriage return makes "\r\n" a single <br>.
    if (c == '\r')
      continue;
    if (std::string_view("\\`*_[]<>#|~&!").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// A code span of `text`, fenced by more backticks than any run in it; a
// table cell's pipes are escaped as tables require. Empty: "(none)".
std::string Code(std::string_view text, const char* none = "*(none)*") {
  // `none` is returned as it stands, so it may hold Markdown of its own. Past this point the body
  // has at least one character, which front() and back() below rely on.
  if (text.empty())
    return none;
  size_t longest = 0, run = 0;
  for (char c : text) {
    // Counts backticks in a row and starts again at any other character: "a``b`c" gives a longest
    // run of 2 and so a fence of 3.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string body;
  for (char c : text) {
    if (c == '|')
      body += "\\|";
    else if (c == '\n' || c == '\r')
      body += ' ';
    else
      body += c;
  }
  const std::string fence(longest + 1, '`');
  // A backtick at either end would merge with the fence, so a space parts them. Markdown strips
  // one space from both ends when a span starts and ends with one; padding a body with a leading
  // space lets the added spaces be stripped instead of its own.
  const bool pad = body.front() == '`' || body.back() == '`' || body.front() == ' ';
  return fence + (pad ? " " : "") + body + (pad ? " " : "") + fence;
}

std::string Name(const ReportName& name) {
  return Code(name.m_text);
}

std::string Names(const std::vector<ReportName>& names) {
  std::string out;
  // Name gives "*(none)*" even for an empty name, never an empty string, so `out` is empty only
  // before the first name and the commas fall right.
  for (const ReportName& n : names)
    out += (out.empty() ? "" : ", ") + Name(n);
  return out.empty() ? "*(none)*" : out;
}

// The cells must already be Markdown, since nothing is escaped here. Three cells match the head
// that BeforeAfterHead writes.
void Row(std::string& out, const std::string& a, const std::string& b, const std::string& c) {
  out += "| " + a + " | " + b + " | " + c + " |\n";
}

void BeforeAfterHead(std::string& out, const char* first) {
  // The leading newline leaves a blank line after the text before, which keeps the table from
  // being read as part of that paragraph.
  out += "\n| " + std::string(first) + " | Before | After |\n|---|---|---|\n";
}

// A side of a mapping: an empty expression is not a mapping the side lacks.
std::string MappingText(bool has, const std::string& text) {
  return has ? Code(text, "*(empty)*") : "*(none)*";
}

void SourceTable(std::string& out, const ReportSource& s) {
  BeforeAfterHead(out, "Logical column");
  for (const ReportMapping& m : s.m_mappings) {
    // The flags count as well as the texts: a mapping that was missing and is now present but
    // empty has "" on both sides, yet it went from none to empty and is marked as changed.
    const bool changed = m.m_before != m.m_after || m.m_hadMapping != m.m_hasMapping;
    Row(out, Name(m.m_column) + (changed ? " **(changed)**" : ""),
        MappingText(m.m_hadMapping, m.m_before), MappingText(m.m_hasMapping, m.m_after));
  }
  // Filter and tables share the mapping table's columns; italics set their labels apart from
  // column names, which are code spans.
  Row(out, "*filter*", Code(s.m_filterBefore), Code(s.m_filterAfter));
  Row(out, "*tables*", Names(s.m_tablesBefore), Names(s.m_tablesAfter));
}

std::string TypeText(bool has, const std::string& type) {
  return has ? Code(type, "*(empty)*") : "*(none)*";
}

void DataTypeTable(std::string& out, const std::vector<ReportDataType>& types) {
  // No types means no heading either, so callers need not test the list first.
  if (types.empty())
    return;
  out += "\n### Data types\n";
  BeforeAfterHead(out, "Logical column");
  for (const ReportDataType& d : types)
    Row(out, Name(d.m_column), TypeText(d.m_hadType, d.m_before), TypeText(d.m_hasType, d.m_after));
}

std::string Count(size_t n) {
  // Zero leaves the cell blank, so that the counts that matter stand out.
  return n == 0 ? "" : std::to_string(n);
}

// What a run changed and left: the rewritten sources, the data types, the
// definitions created, the problems and the sources still on the old object.
void ChangeSections(std::string& out, const Report& r, const char* sourceHeading) {
  for (const ReportSource& s : r.m_rewritten) {
    out += "\n### " + std::string(sourceHeading) + Name(s.m_source) + "\n";
    SourceTable(out, s);
  }
  DataTypeTable(out, r.m_dataTypes);
  if (!r.m_definitionsCreated.empty())
    out += "\nColumn definitions created for " + Names(r.m_definitionsCreated) + "\n";
  // The section appears only when problems were checked and at least one of the three lists has an
  // entry.
  if (r.m_problemsChecked &&
      !(r.m_newProblems.empty() && r.m_fixedProblems.empty() && r.m_keptProblems.empty())) {
    out += "\n### Problems\n\n| | Rule | Severity | Object | Message |\n|---|---|---|---|---|\n";
    auto problems = [&](const char* what, const std::vector<ReportProblem>& list) {
      for (const ReportProblem& p : list)
        out += "| " + std::string(what) + " | " + Code(p.m_rule) + " | " + Plain(p.m_severity) +
               " | " + Name(p.m_object) + " | " + Plain(p.m_message) + " |\n";
    };
    problems("new", r.m_newProblems);
    problems("fixed", r.m_fixedProblems);
    problems("still there", r.m_keptProblems);
  }
  if (!r.m_heldBack.empty())
    out += "\n**Held back:** " + Plain(r.m_heldBack) + "\n";
  if (r.m_remainingChecked) {
    // The sentence is left open here and finished by either branch below, as in "2 of 2 sources
    // re-pointed; none left." The noun follows the total, so a single source reads "1 of 1
    // source".
    out += "\n### Still using the old object\n\n" + std::to_string(r.m_repointed) + " of " +
           std::to_string(r.m_usedBefore) + (r.m_usedBefore == 1 ? " source" : " sources") +
           " re-pointed";
    if (r.m_remaining.empty()) {
      out += "; none left.\n";
    } else {
      out += ".\n\n| Source | Reason | Detail |\n|---|---|---|\n";
      for (const ReportRemaining& x : r.m_remaining)
        out += "| " + Name(x.m_source) + " | " + Plain(x.m_reason) + " | " + Plain(x.m_detail) +
               (x.m_tables.empty() ? "" : " (" + Names(x.m_tables) + ")") + " |\n";
    }
  }
}

} // namespace

// Where an object is empty, the heading falls back to the text given for it. Any mode other than
// "table" is worded as a column replace.
std::string ReportMarkdown(const Report& r) {
  std::string out =
      std::string("## Replace ") + (r.m_mode == "table" ? "table " : "column ") +
      (r.m_replace.IsEmpty() ? Code(r.m_replaceGiven) : Name(r.m_replace)) + " by " +
      (r.m_replaceWith.IsEmpty() ? Code(r.m_replaceWithGiven) : Name(r.m_replaceWith)) + "\n\n";
  out += std::string("**Outcome:** ") + OutcomeName(r.m_outcome);
  // Nothing saved: a dry run tells what would apply.
  if (r.m_dryRun && r.m_outcome == ReportOutcome::Applied)
    out += " (dry run, nothing saved)";
  if (!r.m_refusedBy.empty())
    out += " by the " + Plain(r.m_refusedBy);
  out += "\n";
  // Plain turns line breaks into <br>, so one ">" quotes the whole reason.
  if (!r.m_reason.empty())
    out += "\n> " + Plain(r.m_reason) + "\n";
  // Markdown tables need a header row, so this list of labels and values gets an empty one.
  out += "\n| | |\n|---|---|\n";
  out += "| File | " + Code(r.m_file) + " |\n";
  out += "| Sources containing it | " + Names(r.m_containing) + " |\n";
  if (!r.m_brokenChain.empty())
    out += "| Sources whose join chain would break | " + Names(r.m_brokenChain) + " |\n";
  out += "| Sources chosen | " + Names(r.m_chosen) + " |\n";
  // A completed save wins over an error text, and an error text over the dry run wording.
  std::string saved;
  if (r.m_saved)
    saved = "saved to " + Code(r.m_savedTo) +
            (r.m_backup.empty() ? "" : ", previous file kept as " + Code(r.m_backup));
  else if (!r.m_saveError.empty())
    saved = "not saved: " + Plain(r.m_saveError);
  else
    saved = r.m_dryRun ? "dry run: nothing saved" : "nothing saved";
  out += "| Saved | " + saved + " |\n";
  if (!r.m_pairs.empty()) {
    out += "\n### Column pairs\n\n| Old column | New column |\n|---|---|\n";
    for (const ReportPair& p : r.m_pairs)
      out += "| " + Name(p.m_old) + " | " + Name(p.m_new) + " |\n";
  }
  ChangeSections(out, r, "Rewritten source ");
  if (!r.m_messages.empty()) {
    out += "\n### Messages\n\n";
    for (const ReportMessage& m : r.m_messages)
      out += "- " + Plain(m.m_phase) + ", " + Plain(m.m_kind) +
             (m.m_icon.empty() ? "" : " (" + Plain(m.m_icon) + ")") + ": " + Plain(m.m_text) + "\n";
  }
  return out;
}

std::string DiffReportMarkdown(const DiffReport& r) {
  std::string out = "## Model diff of " + Code(r.m_before) + " and " + Code(r.m_after) + "\n\n";
  if (!r.Differ())
    return out + "No difference between the models.\n";
  const DiffCount all = r.Counts();
  out += "| Kind | Added | Removed | Changed |\n|---|---:|---:|---:|\n";
  const auto counts = r.CountsByKind();
  // The index is cast to DiffKind, so the kinds must number from 0 to kDiffKindCount - 1 in the
  // order of `counts`. Kinds without differences get no row.
  for (size_t k = 0; k < kDiffKindCount; ++k) {
    const DiffCount& c = counts[k];
    if (c.Total() > 0)
      out += "| " + std::string(DiffKindName(static_cast<DiffKind>(k), true)) + " | " +
             Count(c.m_added) + " | " + Count(c.m_removed) + " | " + Count(c.m_changed) + " |\n";
  }
  // The totals bypass Count, so a zero is printed here.
  out += "| **all** | **" + std::to_string(all.m_added) + "** | **" +
         std::to_string(all.m_removed) + "** | **" + std::to_string(all.m_changed) + "** |\n";
  auto objects = [&](const char* title, const std::vector<DiffObject>& list) {
    if (list.empty())
      return;
    out += "\n### " + std::string(title) + "\n\n| Kind | Name | |\n|---|---|---|\n";
    // A join is shown with both its ends. The arrow entity is added outside Name, since inside a
    // code span it would appear as literal text. An object without detail gets a blank cell
    // instead of "(none)".
    for (const DiffObject& o : list)
      out += "| " + std::string(DiffKindName(o.m_kind)) + " | " + Name(ReportNameOf(o.m_name)) +
             (o.m_kind == DiffKind::Join ? " &rarr; " + Name(ReportNameOf(o.m_to)) : "") + " | " +
             Code(o.m_detail, "") + " |\n";
  };
  objects("Added", r.m_diff.m_added);
  objects("Removed", r.m_diff.m_removed);
  if (!r.m_diff.m_changed.empty()) {
    out += "\n### Changed physical objects\n\n| Kind | Name | Field | Before | After |\n"
           "|---|---|---|---|---|\n";
    for (const DiffChange& c : r.m_diff.m_changed)
      for (const DiffField& f : c.m_fields)
        out += "| " + std::string(DiffKindName(c.m_kind)) + " | " + Name(ReportNameOf(c.m_name)) +
               " | " + f.m_field + " | " + Code(f.m_before) + " | " + Code(f.m_after) + " |\n";
  }
  for (const DiffSource& s : r.m_diff.m_sources) {
    out += "\n### Changed source " + Name(ReportNameOf(s.m_source)) + "\n";
    SourceTable(out, AsReportSource(s));
  }
  // All types are gathered first because DataTypeTable writes its heading once per call.
  std::vector<ReportDataType> types;
  for (const DiffDataType& d : r.m_diff.m_dataTypes)
    types.push_back(AsReportDataType(d));
  DataTypeTable(out, types);
  return out;
}

// Lists the steps and the save result for every outcome; the combined change follows only for a
// plan that was applied, dry runs with that outcome included.
std::string PlanReportMarkdown(const PlanReport& r) {
  std::string out = "## Plan " + Code(r.m_plan) + " on " + Code(r.m_file) + "\n\n";
  out += std::string("**Outcome:** ") + OutcomeName(r.m_outcome) + PlanStepsReached(r) + "\n";
  if (!r.m_reason.empty())
    out += "\n> " + Plain(r.m_reason) + "\n";
  out += "\n| Step | Replace | By | Outcome | Sources rewritten |\n|---:|---|---|---|---:|\n";
  for (size_t i = 0; i < r.m_steps.size(); ++i) {
    const Report& step = r.m_steps[i];
    out +=
        "| " + std::to_string(i + 1) + " | " +
        (step.m_replace.IsEmpty() ? Code(step.m_replaceGiven) : Name(step.m_replace)) + " | " +
        (step.m_replaceWith.IsEmpty() ? Code(step.m_replaceWithGiven) : Name(step.m_replaceWith)) +
        " | " + OutcomeName(step.m_outcome) + " | " + std::to_string(step.m_rewritten.size()) +
        " |\n";
  }
  std::string saved;
  if (r.m_save.m_saved)
    saved = "Saved to " + Code(r.m_save.m_savedTo);
  else if (!r.m_save.m_saveError.empty())
    saved = "Not saved: " + Plain(r.m_save.m_saveError);
  else
    saved = r.m_dryRun ? "Dry run: nothing saved" : "Nothing saved";
  out += "\n" + saved + "\n";
  if (r.m_outcome != ReportOutcome::Applied)
    return out;
  // The whole plan as one change: each source before its first step and
  // after its last.
  Report whole = PlanAsOneReport(r);
  // Turns off the single "old object" section of ChangeSections, because a plan can replace
  // several objects and the loop below reports what is left for each of them.
  whole.m_remainingChecked = false;
  out += "\n## The plan's change\n";
  ChangeSections(out, whole, "Rewritten source ");
  for (const PlanRemaining& left : r.m_remaining) {
    out += "\n### Still using " + Name(left.m_object) + "\n\n";
    if (left.m_sources.empty()) {
      out += "None.\n";
      continue;
    }
    out += "| Source | Reason | Detail |\n|---|---|---|\n";
    for (const ReportRemaining& x : left.m_sources)
      out += "| " + Name(x.m_source) + " | " + Plain(x.m_reason) + " | " + Plain(x.m_detail) +
             (x.m_tables.empty() ? "" : " (" + Names(x.m_tables) + ")") + " |\n";
  }
  return out;
}

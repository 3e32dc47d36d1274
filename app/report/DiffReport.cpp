/*
 * Renders the comparison of two models as terminal text or as one JSON document, and turns its
 * parts into the replacement report's types, which the HTML page uses. Both renderings read the
 * ModelDiff held by a DiffReport and take their totals from Counts, which adds up CountsByKind, so
 * the totals and the figures by kind agree. The text puts names and values through TerminalText
 * and leaves out what did not change. The JSON hands strings to the writer as they are and keeps
 * unchanged mappings, zero counts and empty lists.
 */
#include "app/report/DiffReport.h"

#include "app/TerminalText.h"
#include "host/store/JsonWriter.h"

namespace {

std::string Or(const std::string& text, const char* none) {
  return text.empty() ? none : text;
}

// Keeps two cases apart: a text that is present but has nothing to show gives "(empty)", and one
// that is absent gives "(none)". The flag decides, not the length of the text.
std::string Value(const DiffText& text) {
  return text.m_present ? Or(TerminalText(text.m_text), "(empty)") : "(none)";
}

// Joins the names with ", ", the separator going before each name but the first. Two names A and B
// give "A, B", and an empty list gives "(none)".
std::string Names(const std::vector<DiffName>& names) {
  std::string text;
  for (const DiffName& n : names)
    text += (text.empty() ? "" : ", ") + TerminalText(ReportNameOf(n).m_text);
  return text.empty() ? std::string("(none)") : text;
}

// "table "Sales"."dbo"."X" (view)", "join A -> B".
std::string Describe(const DiffObject& o) {
  std::string text =
      std::string(DiffKindName(o.m_kind)) + " " + TerminalText(ReportNameOf(o.m_name).m_text);
  // The second name is written for joins alone, while the detail in brackets goes with whichever
  // kind has one.
  if (o.m_kind == DiffKind::Join)
    text += " -> " + TerminalText(ReportNameOf(o.m_to).m_text);
  if (!o.m_detail.empty())
    text += " (" + TerminalText(o.m_detail) + ")";
  return text;
}

// An empty name is written as a default ReportName and does not go through FromParts. Objects
// relies on this for "to", which it writes for every object, whether or not it is a join.
void NameMember(JsonBlock& o, std::string_view key, const DiffName& name) {
  NameMembers(o, key, name.empty() ? ReportName() : ReportNameOf(name));
}

void NameList(JsonBlock& o, std::string_view key, const std::vector<DiffName>& names) {
  std::vector<ReportName> list;
  for (const DiffName& n : names)
    list.push_back(ReportNameOf(n));
  NameListMembers(o, key, list);
}

// An absent text becomes null and a present empty one becomes "", the same distinction Value makes
// for the terminal. Exactly one value must follow Key, so both branches write one.
void Text(JsonBlock& o, std::string_view key, const DiffText& text) {
  JsonWriter& w = o.Key(key);
  if (text.m_present)
    w.String(text.m_text);
  else
    w.Null();
}

// A key of the JSON summary: "logicalColumns" for "logical columns".
std::string CamelCase(std::string_view words) {
  std::string out;
  bool upper = false;
  for (char c : words) {
    // A space is dropped and only marks the next letter: in "logical columns" the c after the
    // space comes out as C.
    if (c == ' ') {
      upper = true;
      continue;
    }
    // The shift from 'a' to 'A' holds for lowercase ASCII letters only, so each word after a space
    // in a kind's name has to begin with one.
    out += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Writes into a block the caller has opened and still has to end. The summary uses it for the
// totals and again for each kind, so the three keys are the same in both places.
void Counts(JsonBlock& o, const DiffCount& c) {
  o.Key("added").Integer(static_cast<int64_t>(c.m_added));
  o.Key("removed").Integer(static_cast<int64_t>(c.m_removed));
  o.Key("changed").Integer(static_cast<int64_t>(c.m_changed));
}

void Objects(JsonBlock& top, std::string_view key, const std::vector<DiffObject>& objects) {
  // A nested block takes its place from the parent's Key or Item and its depth from the parent's
  // ChildDepth. Each is ended before its parent, as they all write to the same text.
  JsonBlock list = JsonBlock::Array(top.Key(key), top.ChildDepth());
  for (const DiffObject& x : objects) {
    JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
    o.Key("kind").String(DiffKindName(x.m_kind));
    NameMember(o, "name", x.m_name);
    NameMember(o, "to", x.m_to);
    o.Key("detail").String(x.m_detail);
    o.End();
  }
  list.End();
}

} // namespace

// The text, JSON and HTML of the diff get their names here, so a change to this conversion shows
// in all of them.
ReportName ReportNameOf(const DiffName& parts) {
  return ReportName::FromParts(parts);
}

// Nothing is stored, so every call walks the lists again. The array is indexed by the value of
// DiffKind without a check, so each kind must lie below kDiffKindCount.
std::array<DiffCount, kDiffKindCount> DiffReport::CountsByKind() const {
  std::array<DiffCount, kDiffKindCount> counts{};
  for (const DiffObject& o : m_diff.m_added)
    ++counts[static_cast<size_t>(o.m_kind)].m_added;
  for (const DiffObject& o : m_diff.m_removed)
    ++counts[static_cast<size_t>(o.m_kind)].m_removed;
  for (const DiffChange& c : m_diff.m_changed)
    ++counts[static_cast<size_t>(c.m_kind)].m_changed;
  // Changed sources and data types have lists of their own and are not in m_changed, so they are
  // added here. A source counts once however many of its mappings differ: 3 sources and 2 data
  // types add 3 to Source and 2 to LogicalColumn.
  counts[static_cast<size_t>(DiffKind::Source)].m_changed += m_diff.m_sources.size();
  counts[static_cast<size_t>(DiffKind::LogicalColumn)].m_changed += m_diff.m_dataTypes.size();
  return counts;
}

// Adding up the kinds, and not the lists, brings in the changed sources and data types: 1 changed
// object, 2 sources and 1 data type make 4 changed.
DiffCount DiffReport::Counts() const {
  DiffCount all;
  for (const DiffCount& c : CountsByKind()) {
    all.m_added += c.m_added;
    all.m_removed += c.m_removed;
    all.m_changed += c.m_changed;
  }
  return all;
}

ReportSource AsReportSource(const DiffSource& s) {
  ReportSource out;
  out.m_source = ReportNameOf(s.m_source);
  // The values are given by position: column, both texts, then both flags. Swapping the two texts
  // or the two flags would still compile and would turn before and after round.
  for (const DiffMapping& m : s.m_mappings)
    out.m_mappings.push_back({ReportNameOf(m.m_column), m.m_before.m_text, m.m_after.m_text,
                              m.m_before.m_present, m.m_after.m_present});
  out.m_filterBefore = s.m_filterBefore;
  out.m_filterAfter = s.m_filterAfter;
  for (const DiffName& t : s.m_tablesBefore)
    out.m_tablesBefore.push_back(ReportNameOf(t));
  for (const DiffName& t : s.m_tablesAfter)
    out.m_tablesAfter.push_back(ReportNameOf(t));
  return out;
}

ReportDataType AsReportDataType(const DiffDataType& t) {
  ReportDataType out;
  out.m_column = ReportNameOf(t.m_column);
  // The flags travel with the texts because the HTML needs them to tell an empty type from a
  // missing one.
  out.m_hadType = t.m_before.m_present;
  out.m_before = t.m_before.m_text;
  out.m_hasType = t.m_after.m_present;
  out.m_after = t.m_after.m_text;
  return out;
}

std::string DiffReportText(const DiffReport& r) {
  std::string out = "--- " + TerminalText(r.m_before) + "\n+++ " + TerminalText(r.m_after) + "\n";
  // Equal models end the report after the two file names, with no summary. The JSON has no such
  // shortcut and writes its empty lists.
  if (!r.Differ())
    return out + "No difference between the models\n";
  const DiffCount all = r.Counts();
  out += "Summary: " + std::to_string(all.m_added) + " added, " + std::to_string(all.m_removed) +
         " removed, " + std::to_string(all.m_changed) + " changed\n";
  const auto counts = r.CountsByKind();
  for (size_t k = 0; k < kDiffKindCount; ++k) {
    const DiffCount& c = counts[k];
    if (c.Total() == 0)
      continue;
    std::string line;
    // Adds one figure to the line and skips zeros. With 2 added, 0 removed and 1 changed, the line
    // becomes "2 added, 1 changed". Kinds with a total of 0 were passed over above, so the line is
    // not empty.
    auto part = [&](size_t n, const char* what) {
      if (n > 0)
        line += (line.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(c.m_added, "added");
    part(c.m_removed, "removed");
    part(c.m_changed, "changed");
    out += "  " + std::string(DiffKindName(static_cast<DiffKind>(k), true)) + ": " + line + "\n";
  }
  for (const DiffObject& o : r.m_diff.m_added)
    out += "Added " + Describe(o) + "\n";
  for (const DiffObject& o : r.m_diff.m_removed)
    out += "Removed " + Describe(o) + "\n";
  for (const DiffChange& c : r.m_diff.m_changed) {
    out += "Changed " + std::string(DiffKindName(c.m_kind)) + " " +
           TerminalText(ReportNameOf(c.m_name).m_text) + "\n";
    // A field is a plain string with no flag for presence, so an empty side reads "(none)" here,
    // not "(empty)" as for a mapping.
    for (const DiffField& f : c.m_fields)
      out += "  " + f.m_field + ": " + Or(TerminalText(f.m_before), "(none)") + " -> " +
             Or(TerminalText(f.m_after), "(none)") + "\n";
  }
  for (const DiffSource& s : r.m_diff.m_sources) {
    out += "Changed source " + TerminalText(ReportNameOf(s.m_source).m_text) + "\n";
    for (const DiffMapping& m : s.m_mappings) {
      // A source's list can hold mappings that are equal on both sides. They are left out here,
      // but the JSON and the HTML table show them.
      if (m.m_before == m.m_after)
        continue;
      out += "  " + TerminalText(ReportNameOf(m.m_column).m_text) +
             ":\n    before: " + Value(m.m_before) + "\n    after:  " + Value(m.m_after) + "\n";
    }
    if (s.m_filterBefore != s.m_filterAfter)
      out += "  filter:\n    before: " + Or(TerminalText(s.m_filterBefore), "(none)") +
             "\n    after:  " + Or(TerminalText(s.m_filterAfter), "(none)") + "\n";
    if (s.m_tablesBefore != s.m_tablesAfter)
      out += "  tables:\n    before: " + Names(s.m_tablesBefore) +
             "\n    after:  " + Names(s.m_tablesAfter) + "\n";
  }
  for (const DiffDataType& d : r.m_diff.m_dataTypes)
    out += "Data type of " + TerminalText(ReportNameOf(d.m_column).m_text) + ": " +
           Value(d.m_before) + " -> " + Value(d.m_after) + "\n";
  return out;
}

std::string DiffReportJson(const DiffReport& r) {
  // The writer puts its output into this string, so the string is declared first and is complete
  // only once the top block has ended.
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("reportVersion").Integer(DiffReport::kVersion);
  top.Key("command").String("diff");
  top.Key("before").String(r.m_before);
  top.Key("after").String(r.m_after);
  top.Key("differ").Bool(r.Differ());
  {
    JsonBlock summary = JsonBlock::Object(top.Key("summary"), top.ChildDepth());
    Counts(summary, r.Counts());
    JsonBlock kinds = JsonBlock::Object(summary.Key("byKind"), summary.ChildDepth());
    const auto counts = r.CountsByKind();
    // Every kind gets its member even when its counts are all 0, unlike in the text, so a reader
    // finds the same keys in each report.
    for (size_t k = 0; k < kDiffKindCount; ++k) {
      JsonBlock c =
          JsonBlock::Object(kinds.Key(CamelCase(DiffKindName(static_cast<DiffKind>(k), true))),
                            kinds.ChildDepth(), JsonBlock::Layout::Inline);
      Counts(c, counts[k]);
      c.End();
    }
    kinds.End();
    summary.End();
  }
  Objects(top, "added", r.m_diff.m_added);
  Objects(top, "removed", r.m_diff.m_removed);
  {
    // The braces around each section let the names list, o and x be used again for the next one.
    JsonBlock list = JsonBlock::Array(top.Key("changed"), top.ChildDepth());
    for (const DiffChange& c : r.m_diff.m_changed) {
      JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
      o.Key("kind").String(DiffKindName(c.m_kind));
      NameMember(o, "name", c.m_name);
      JsonBlock fields = JsonBlock::Array(o.Key("fields"), o.ChildDepth());
      for (const DiffField& f : c.m_fields) {
        JsonBlock x =
            JsonBlock::Object(fields.Item(), fields.ChildDepth(), JsonBlock::Layout::Inline);
        x.Key("field").String(f.m_field);
        x.Key("before").String(f.m_before);
        x.Key("after").String(f.m_after);
        x.End();
      }
      fields.End();
      o.End();
    }
    list.End();
  }
  {
    JsonBlock list = JsonBlock::Array(top.Key("sources"), top.ChildDepth());
    for (const DiffSource& s : r.m_diff.m_sources) {
      JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
      NameMember(o, "source", s.m_source);
      JsonBlock mappings = JsonBlock::Array(o.Key("mappings"), o.ChildDepth());
      for (const DiffMapping& m : s.m_mappings) {
        JsonBlock x = JsonBlock::Object(mappings.Item(), mappings.ChildDepth());
        NameMember(x, "column", m.m_column);
        Text(x, "before", m.m_before);
        Text(x, "after", m.m_after);
        x.End();
      }
      mappings.End();
      // Filter and tables are written for every listed source, equal or not, so a reader has to
      // compare before with after to see whether they changed.
      JsonBlock filter = JsonBlock::Object(o.Key("filter"), o.ChildDepth());
      filter.Key("before").String(s.m_filterBefore);
      filter.Key("after").String(s.m_filterAfter);
      filter.End();
      JsonBlock tables = JsonBlock::Object(o.Key("tables"), o.ChildDepth());
      NameList(tables, "before", s.m_tablesBefore);
      NameList(tables, "after", s.m_tablesAfter);
      tables.End();
      o.End();
    }
    list.End();
  }
  {
    JsonBlock list = JsonBlock::Array(top.Key("dataTypes"), top.ChildDepth());
    for (const DiffDataType& d : r.m_diff.m_dataTypes) {
      JsonBlock o = JsonBlock::Object(list.Item(), list.ChildDepth());
      NameMember(o, "column", d.m_column);
      Text(o, "before", d.m_before);
      Text(o, "after", d.m_after);
      o.End();
    }
    list.End();
  }
  top.Key("exitStatus").Integer(r.m_exitStatus);
  top.End();
  // The final newline goes straight into the string, after the last block has ended, so it stands
  // outside the JSON document.
  out += '\n';
  return out;
}

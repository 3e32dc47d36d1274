/*
 * Renders a finished Report as JSON, as full text or as a short summary, without changing it.
 * ReportJson opens the top object and lets ReportMembers fill it; the small helpers write names,
 * lists and nullable strings in one uniform shape. RunText builds the text body shared by
 * ReportText and ReportRunText, and ReportText alone adds what became of the save. JSON carries
 * texts as held, while the text forms pass names through TerminalText. An absent value is mostly
 * null in JSON and "(none)" in text, so a change to a field usually needs a matching change in
 * both.
 */
#include "app/Report.h"

#include "app/ProblemReport.h"
#include "app/RefusalExplainer.h"
#include "app/Remaining.h"
#include "app/TerminalText.h"
#include "host/expr/ExprText.h"
#include "host/model/ARpObject.h"
#include "host/store/JsonWriter.h"

#include <algorithm>

namespace {

// A string member of `o` that is null when empty.
void OptionalString(JsonBlock& o, std::string_view key, std::string_view value) {
  // The key is written before the value is looked at, so the member is present even when empty.
  // One value must follow each key.
  JsonWriter& w = o.Key(key);
  if (value.empty())
    w.Null();
  else
    w.String(value);
}

// The parts of a name on one line.
void Parts(JsonWriter& w, const ReportName& name) {
  // Writes one array as a value, so the caller must already have written a key or opened an array
  // item.
  JsonBlock parts = JsonBlock::Array(w, 0, JsonBlock::Layout::Inline);
  for (const std::string& part : name.m_parts)
    parts.Item().String(part);
  parts.End();
}

// A data type member of `o`: its text, or null for no definition.
void DataType(JsonBlock& o, std::string_view key, bool has, const std::string& type) {
  // The flag, not the text, decides on null: a definition whose type text is empty is written as
  // an empty string.
  JsonWriter& w = o.Key(key);
  if (has)
    w.String(type);
  else
    w.Null();
}

// Writes `"key": [...]` of objects into `o`, each written by write(item, value).
template <class T, class Fn>
void Objects(JsonBlock& o, std::string_view key, const std::vector<T>& values, Fn&& write) {
  // Each item sits one level below the list, and the list one level below o, hence the two
  // ChildDepth calls. Blocks are ended innermost first; the write callback only adds members and
  // leaves ending the item to this function.
  JsonBlock list = JsonBlock::Array(o.Key(key), o.ChildDepth());
  for (const T& value : values) {
    JsonBlock item = JsonBlock::Object(list.Item(), list.ChildDepth());
    write(item, value);
    item.End();
  }
  list.End();
}

// Puts the prefix before each line and ends each with a line feed: "a\nb" with a prefix of two
// spaces gives "  a\n  b\n". A final line feed in the text adds no extra line, and an empty text
// adds nothing.
void Indent(std::string& out, const std::string& text, const std::string& prefix) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out += prefix + text.substr(start, end == std::string::npos ? end : end - start) + "\n";
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
}

// An empty list is said outright on the label's own line, so the reader can tell it from a list
// that was not printed.
void List(std::string& out, const char* label, const std::vector<ReportName>& names) {
  out += std::string(label) + ":";
  if (names.empty()) {
    out += " none\n";
    return;
  }
  out += "\n";
  for (const ReportName& name : names)
    out += "  " + TerminalText(name.m_text) + "\n";
}

std::string Or(const std::string& text, const char* none) {
  return text.empty() ? none : text;
}

// Prints nothing for an empty list; ProblemsText relies on this and writes its own line when all
// three lists are empty.
void ProblemLines(std::string& out, const char* label, const std::vector<ReportProblem>& list) {
  if (list.empty())
    return;
  out += std::string(label) + " (" + CountText(CountProblems(list)) + "):\n";
  for (const ReportProblem& p : list)
    out += "  " + p.m_severity + " " + p.m_rule + ": " + TerminalText(p.m_message) + "\n";
}

// The problems of what the run changed: new, fixed and already there.
void ProblemsText(std::string& out, const Report& r) {
  // When no check was made nothing is printed, because "none in what changed" would claim a result
  // that does not exist.
  if (!r.m_problemsChecked)
    return;
  ProblemLines(out, "New problems", r.m_newProblems);
  ProblemLines(out, "Fixed problems", r.m_fixedProblems);
  ProblemLines(out, "Problems already there", r.m_keptProblems);
  if (r.m_newProblems.empty() && r.m_fixedProblems.empty() && r.m_keptProblems.empty())
    out += "Problems: none in what changed\n";
}

// The sources that still use the old object, one row each: the source and
// why, in columns.
void RemainingTable(std::string& out, const Report& r) {
  out += "Still using " + TerminalText(r.m_replace.m_text) + ":\n";
  // Starts at the width of the heading, so the column is never narrower than "source" even when
  // all the names are shorter.
  size_t width = std::string_view("source").size();
  std::vector<std::string> names;
  for (const ReportRemaining& x : r.m_remaining) {
    // Names are escaped before they are measured, since the escaped form is what gets printed and
    // may differ in length.
    names.push_back(TerminalText(x.m_source.m_text));
    width = std::max(width, names.back().size());
  }
  auto row = [&](const std::string& left, const std::string& right) {
    // The width is at least the size of each left cell, so the unsigned subtraction cannot wrap.
    // With a width of 10, a 6-byte name is followed by 10 - 6 + 2 = 6 spaces. Sizes are in bytes,
    // and row may only be called once the loop above has settled the width.
    out += "  " + left + std::string(width - left.size() + 2, ' ') + right + "\n";
  };
  row("source", "why");
  for (size_t i = 0; i < names.size(); ++i)
    row(names[i], TerminalText(r.m_remaining[i].m_detail));
}

} // namespace

// Walks from the object up through its parents, so the parts are collected innermost first and
// then reversed: C under B under A becomes A, B, C. A null object gives an empty name, which the
// JSON shows as null.
ReportName ReportName::Of(const ARpObject* object) {
  ReportName name;
  if (!object)
    return name;
  for (const ARpObject* o = object; o; o = o->GetParent())
    name.m_parts.push_back(o->GetName().ToUtf8());
  std::reverse(name.m_parts.begin(), name.m_parts.end());
  AppendQualifiedName(*object, name.m_text);
  return name;
}

// Builds the text from the parts with a dot between quoted parts, for names that have no object at
// hand. The parts are moved into the result only after the loop has read them.
ReportName ReportName::FromParts(std::vector<std::string> parts) {
  ReportName name;
  for (const std::string& part : parts) {
    if (!name.m_text.empty())
      name.m_text += '.';
    AppendQuotedPart(name.m_text, part);
  }
  name.m_parts = std::move(parts);
  return name;
}

// Writes two members for one name: for the key "replace", the quoted text under "replace" and the
// separate parts under "replaceParts". Readers can then use the parts without undoing the quoting.
void NameMembers(JsonBlock& o, std::string_view key, const ReportName& name) {
  OptionalString(o, key, name.m_text);
  JsonWriter& w = o.Key(std::string(key) + "Parts");
  if (name.IsEmpty())
    w.Null();
  else
    Parts(w, name);
}

// The two arrays run in parallel: entry i of the parts belongs to entry i of the texts. An empty
// list gives two empty arrays, not null. The first array must be ended before the next key is
// written into o.
void NameListMembers(JsonBlock& o, std::string_view key, const std::vector<ReportName>& names) {
  JsonBlock texts = JsonBlock::Array(o.Key(key), o.ChildDepth());
  for (const ReportName& name : names)
    texts.Item().String(name.m_text);
  texts.End();
  JsonBlock parts = JsonBlock::Array(o.Key(std::string(key) + "Parts"), o.ChildDepth());
  for (const ReportName& name : names)
    Parts(parts.Item(), name);
  parts.End();
}

// The object is written whether or not anything was saved, with null for each empty string, so a
// reader finds the same members after a dry run.
void SaveMembers(JsonBlock& o, const Report& r) {
  JsonBlock save = JsonBlock::Object(o.Key("save"), o.ChildDepth());
  save.Key("saved").Bool(r.m_saved);
  OptionalString(save, "path", r.m_savedTo);
  OptionalString(save, "backup", r.m_backup);
  OptionalString(save, "error", r.m_saveError);
  OptionalString(save, "warning", r.m_saveWarning);
  OptionalString(save, "sha256Before", r.m_sha256Before);
  OptionalString(save, "sha256After", r.m_sha256After);
  save.End();
}

// These words go into both the JSON and the text, so changing one changes both outputs. The final
// return serves None and also any value outside the enumeration.
const char* OutcomeName(ReportOutcome outcome) {
  switch (outcome) {
  case ReportOutcome::Applied:
    return "applied";
  case ReportOutcome::Refused:
    return "refused";
  case ReportOutcome::Failed:
    return "failed";
  case ReportOutcome::Cancelled:
    return "cancelled";
  case ReportOutcome::None:
    break;
  }
  return "none";
}

// Compares what the wizard did and showed, not what was done with the result: the file, the
// dry-run flag, the typed names, problems, remaining uses, held-back reason, save details and exit
// status are left out. A dry run and a saved run can therefore be equal. Lists must match in order
// too, and a new field takes no part until it is added here.
bool Report::SameRun(const Report& o) const {
  return m_outcome == o.m_outcome && m_refusedBy == o.m_refusedBy && m_reason == o.m_reason &&
         m_mode == o.m_mode && m_replace == o.m_replace && m_replaceWith == o.m_replaceWith &&
         m_containing == o.m_containing && m_available == o.m_available &&
         m_brokenChain == o.m_brokenChain && m_chosen == o.m_chosen && m_pairs == o.m_pairs &&
         m_finishText == o.m_finishText && m_finishTextShown == o.m_finishTextShown &&
         m_rewritten == o.m_rewritten && m_dataTypes == o.m_dataTypes &&
         m_definitionsCreated == o.m_definitionsCreated && m_messages == o.m_messages &&
         m_beeps == o.m_beeps && m_editors == o.m_editors && m_statusTexts == o.m_statusTexts;
}

// Turns both CR LF and a lone CR into one line feed: "a\r\n\rb" becomes "a\n\nb". The output is
// never longer than the input, so the reserved size is enough.
std::string WithLineFeeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // The bound is tested before the next character is read, as a CR may be the last one. The LF
    // of a pair is skipped because its line feed has already been written.
    if (i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
  }
  return out;
}

std::string ReportJson(const Report& r) {
  std::string out;
  // The writer works on out, so the top block has to be ended before the closing line feed is
  // added and the string returned.
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  ReportMembers(top, r);
  top.End();
  out += '\n';
  return out;
}

// Fills an object the caller has opened and leaves ending it to the caller, so the same members
// can also be placed inside a larger document.
void ReportMembers(JsonBlock& top, const Report& r) {
  top.Key("reportVersion").Integer(Report::kVersion);
  top.Key("command").String(r.m_command);
  top.Key("file").String(r.m_file);
  top.Key("outcome").String(OutcomeName(r.m_outcome));
  OptionalString(top, "refusedBy", r.m_refusedBy);
  OptionalString(top, "reason", r.m_reason);
  top.Key("dryRun").Bool(r.m_dryRun);
  top.Key("mode").String(r.m_mode);
  NameMembers(top, "replace", r.m_replace);
  NameMembers(top, "replaceWith", r.m_replaceWith);
  {
    JsonBlock sources = JsonBlock::Object(top.Key("sources"), top.ChildDepth());
    NameListMembers(sources, "containing", r.m_containing);
    NameListMembers(sources, "available", r.m_available);
    NameListMembers(sources, "brokenChain", r.m_brokenChain);
    NameListMembers(sources, "chosen", r.m_chosen);
    sources.End();
  }
  Objects(top, "pairs", r.m_pairs, [](JsonBlock& o, const ReportPair& p) {
    NameMembers(o, "old", p.m_old);
    NameMembers(o, "new", p.m_new);
  });
  top.Key("finishText").String(r.m_finishText);
  top.Key("finishTextShown").String(r.m_finishTextShown);
  // Every mapping held for a source is written here, also one with equal before and after; the
  // text report leaves those out.
  Objects(top, "rewritten", r.m_rewritten, [](JsonBlock& o, const ReportSource& s) {
    NameMembers(o, "source", s.m_source);
    Objects(o, "mappings", s.m_mappings, [](JsonBlock& m, const ReportMapping& x) {
      NameMembers(m, "column", x.m_column);
      m.Key("before").String(x.m_before);
      m.Key("after").String(x.m_after);
    });
    JsonBlock filter = JsonBlock::Object(o.Key("filter"), o.ChildDepth());
    filter.Key("before").String(s.m_filterBefore);
    filter.Key("after").String(s.m_filterAfter);
    filter.End();
    JsonBlock tables = JsonBlock::Object(o.Key("tables"), o.ChildDepth());
    NameListMembers(tables, "before", s.m_tablesBefore);
    NameListMembers(tables, "after", s.m_tablesAfter);
    tables.End();
  });
  Objects(top, "dataTypes", r.m_dataTypes, [](JsonBlock& o, const ReportDataType& d) {
    NameMembers(o, "column", d.m_column);
    DataType(o, "before", d.m_hadType, d.m_before);
    DataType(o, "after", d.m_hasType, d.m_after);
  });
  NameListMembers(top, "definitionsCreated", r.m_definitionsCreated);
  Objects(top, "messages", r.m_messages, [](JsonBlock& o, const ReportMessage& m) {
    o.Key("phase").String(m.m_phase);
    o.Key("kind").String(m.m_kind);
    OptionalString(o, "icon", m.m_icon);
    o.Key("text").String(m.m_text);
  });
  Objects(top, "beeps", r.m_beeps, [](JsonBlock& o, const ReportBeep& b) {
    o.Key("phase").String(b.m_phase);
    o.Key("sound").String(b.m_sound);
  });
  Objects(top, "editors", r.m_editors, [](JsonBlock& o, const ReportEditor& e) {
    o.Key("phase").String(e.m_phase);
    NameMembers(o, "object", e.m_object);
  });
  Objects(top, "statusTexts", r.m_statusTexts, [](JsonBlock& o, const ReportStatus& s) {
    o.Key("phase").String(s.m_phase);
    o.Key("text").String(s.m_text);
  });
  ProblemsMember(top, r);
  // Null stands for "not looked at", which differs from a count of 0 or an empty array, the
  // results of a check that found nothing. The else branch keeps the three keys present.
  if (r.m_remainingChecked) {
    top.Key("usedBefore").Integer(static_cast<int64_t>(r.m_usedBefore));
    top.Key("repointed").Integer(static_cast<int64_t>(r.m_repointed));
    Objects(top, "remaining", r.m_remaining, [](JsonBlock& o, const ReportRemaining& x) {
      NameMembers(o, "source", x.m_source);
      o.Key("reason").String(x.m_reason);
      o.Key("detail").String(x.m_detail);
      NameListMembers(o, "tables", x.m_tables);
    });
  } else {
    top.Key("usedBefore").Null();
    top.Key("repointed").Null();
    top.Key("remaining").Null();
  }
  OptionalString(top, "heldBack", r.m_heldBack);
  SaveMembers(top, r);
  top.Key("exitStatus").Integer(r.m_exitStatus);
}

namespace {

// What became of an applied run, for its outcome line: a run that applied in
// memory but was not saved must not read as a replacement made.
std::string AppliedNote(const Report& r) {
  // The order matters: a dry run is named first, then a held-back change, then a failed save. A
  // dry run that would also be held back gets the dry-run note here, and RunText still prints the
  // reason on its own line.
  if (r.m_outcome != ReportOutcome::Applied || r.m_saved)
    return "";
  if (r.m_dryRun)
    return " (dry run, nothing saved)";
  if (!r.m_heldBack.empty())
    return " in memory, not saved (held back: " + r.m_heldBack + ")";
  if (!r.m_saveError.empty())
    return " in memory, not saved: " + r.m_saveError;
  return "";
}

// Declared ahead because ReportText and ReportRunText call it before its definition, which stands
// in a later block of the same unnamed namespace.
std::string RunText(const Report& r, const std::string& outcomeNote);

} // namespace

std::string ReportText(const Report& r) {
  // The note goes into the outcome line itself, so a reader who stops there still learns that an
  // applied run was not saved.
  std::string out = RunText(r, AppliedNote(r));
  if (r.m_saved)
    out += "Saved to " + r.m_savedTo +
           (r.m_backup.empty() ? "" : " (previous file kept as " + r.m_backup + ")") + "\n" +
           (r.m_saveWarning.empty() ? "" : "Warning: " + r.m_saveWarning + "\n");
  else if (!r.m_saveError.empty())
    out += "Not saved: " + r.m_saveError + "\n";
  else if (r.m_dryRun && r.m_outcome == ReportOutcome::Applied)
    out += "Dry run: nothing saved\n";
  else
    out += "Nothing saved\n";
  // Comes last, after the save lines, as the closing line, and only if the remaining uses were
  // looked at.
  if (r.m_remainingChecked)
    out += TerminalText(RemainingLine(r)) + "\n";
  // The names were escaped whole; the texts of several lines keep their
  // line feeds.
  return TerminalText(out, true);
}

// The run alone, with no word on saving: the empty note leaves the outcome line bare and the save
// lines of ReportText are not added.
std::string ReportRunText(const Report& r) {
  return RunText(r, "");
}

namespace {

std::string RunText(const Report& r, const std::string& outcomeNote) {
  std::string out;
  out += r.m_mode == "table" ? "Replace table " : "Replace column ";
  // Prefers the name of the object held in the report, then the name as typed, then "(none)". A
  // run that ended before an object was found can so still say what was asked for.
  auto name = [](const ReportName& held, const std::string& given) {
    return Or(TerminalText(held.IsEmpty() ? given : held.m_text), "(none)");
  };
  out += name(r.m_replace, r.m_replaceGiven) + " by " +
         name(r.m_replaceWith, r.m_replaceWithGiven) + "\n";
  out += std::string("Outcome: ") + OutcomeName(r.m_outcome) + outcomeNote;
  if (!r.m_refusedBy.empty())
    out += " while " + RefusalExplainer::StepName(r.m_refusedBy);
  out += "\n";
  if (!r.m_reason.empty())
    Indent(out, r.m_reason, "  ");
  List(out, "Sources containing it", r.m_containing);
  // Printed only when there is something to list, unlike the containing and chosen sources, which
  // say "none" when empty.
  if (!r.m_brokenChain.empty())
    List(out, "Sources whose join chain would break", r.m_brokenChain);
  List(out, "Sources chosen", r.m_chosen);
  if (!r.m_pairs.empty()) {
    out += "Column pairs:\n";
    for (const ReportPair& p : r.m_pairs)
      out += "  " + TerminalText(p.m_old.m_text) + " -> " + TerminalText(p.m_new.m_text) + "\n";
  }
  if (!r.m_finishText.empty()) {
    out += "Summary:\n";
    Indent(out, r.m_finishText, "  ");
  }
  auto join = [](const std::vector<ReportName>& names) {
    std::string text;
    for (const ReportName& n : names)
      text += (text.empty() ? "" : ", ") + TerminalText(n.m_text);
    return text.empty() ? std::string("(none)") : text;
  };
  for (const ReportSource& s : r.m_rewritten) {
    out += "Rewritten source " + TerminalText(s.m_source.m_text) + "\n";
    for (const ReportMapping& m : s.m_mappings) {
      // An unchanged mapping is skipped, but the heading of its source has already been printed,
      // so a source may show a heading with nothing below it.
      if (m.m_before == m.m_after)
        continue;
      out += "  " + TerminalText(m.m_column.m_text) + ":\n    before: " + TerminalText(m.m_before) +
             "\n    after:  " + TerminalText(m.m_after) + "\n";
    }
    if (s.m_filterBefore != s.m_filterAfter)
      out += "  filter:\n    before: " + Or(TerminalText(s.m_filterBefore), "(none)") +
             "\n    after:  " + Or(TerminalText(s.m_filterAfter), "(none)") + "\n";
    if (s.m_tablesBefore != s.m_tablesAfter)
      out += "  tables:\n    before: " + join(s.m_tablesBefore) +
             "\n    after:  " + join(s.m_tablesAfter) + "\n";
  }
  // "(none)" means the column has no type definition, "(empty)" that it has one whose text is
  // empty; the two flags keep the cases apart.
  for (const ReportDataType& d : r.m_dataTypes)
    out += "Data type of " + TerminalText(d.m_column.m_text) + ": " +
           (d.m_hadType ? Or(TerminalText(d.m_before), "(empty)") : "(none)") + " -> " +
           (d.m_hasType ? Or(TerminalText(d.m_after), "(empty)") : "(none)") + "\n";
  for (const ReportName& c : r.m_definitionsCreated)
    out += "Column definition created for " + TerminalText(c.m_text) + "\n";
  for (const ReportMessage& m : r.m_messages) {
    out += "Message (" + RefusalExplainer::StepName(m.m_phase) + ", " + m.m_kind +
           (m.m_icon.empty() ? "" : ", " + m.m_icon) + "):\n";
    Indent(out, m.m_text, "  ");
  }
  for (const ReportBeep& b : r.m_beeps)
    out += "Beep (" + RefusalExplainer::StepName(b.m_phase) + ", " + b.m_sound + ")\n";
  for (const ReportEditor& e : r.m_editors)
    out += "Editor opened (" + RefusalExplainer::StepName(e.m_phase) + ") for " +
           TerminalText(e.m_object.m_text) + "\n";
  ProblemsText(out, r);
  // The table is left out when no source remains, since a heading without rows would say nothing;
  // the JSON still shows the empty list.
  if (r.m_remainingChecked && !r.m_remaining.empty())
    RemainingTable(out, r);
  if (!r.m_heldBack.empty())
    out += "Held back: " + r.m_heldBack + "\n";
  return out;
}

} // namespace

// Gives the result in a line or two: what was replaced or not, then what was saved. It uses counts
// where RunText lists the sources by name.
std::string ReportSummary(const Report& r) {
  const std::string kind = r.m_mode == "table" ? "table" : "column";
  auto name = [](const ReportName& held, const std::string& given) {
    return Or(TerminalText(held.IsEmpty() ? given : held.m_text), "(none)");
  };
  const std::string what = kind + " " + name(r.m_replace, r.m_replaceGiven) + " by " +
                           name(r.m_replaceWith, r.m_replaceWithGiven);
  std::string out;
  // Three cases in order: the run did not apply; it applied but was held back or failed to save;
  // otherwise it counts as replaced, or as "Would replace" in a dry run. The second test leaves
  // out dry runs, where not saving is expected.
  if (r.m_outcome != ReportOutcome::Applied) {
    out += "Not replaced: " + what + " (" + OutcomeName(r.m_outcome) + ")\n";
  } else if (!r.m_saved && !r.m_dryRun && (!r.m_heldBack.empty() || !r.m_saveError.empty())) {
    // Applied in memory only: held back or the save failed.
    out += "Not replaced: " + what + " (" +
           (!r.m_heldBack.empty() ? "held back: " + TerminalText(r.m_heldBack)
                                  : "not saved: " + TerminalText(r.m_saveError)) +
           ")\n";
  } else {
    // With 3 rewritten sources out of 5 that contain the object, the line ends in "3 of 5 sources
    // re-pointed". The noun follows the total, so 1 of 1 reads "source".
    const size_t containing = r.m_containing.size();
    out += std::string(r.m_dryRun ? "Would replace " : "Replaced ") + what + ": " +
           std::to_string(r.m_rewritten.size()) + " of " + std::to_string(containing) +
           (containing == 1 ? " source" : " sources") + " re-pointed";
    if (!r.m_brokenChain.empty())
      out += " (" + std::to_string(r.m_brokenChain.size()) +
             (r.m_brokenChain.size() == 1 ? " would break its" : " would break their") +
             " chain of joins)";
    out += "\n";
  }
  // The reason for a failed save is already in the first line, so here it is just "Nothing saved".
  if (r.m_saved)
    out += "Saved to " + TerminalText(r.m_savedTo) +
           (r.m_backup.empty() ? "" : " (previous file kept as " + TerminalText(r.m_backup) + ")") +
           "\n";
  else if (r.m_dryRun && r.m_outcome == ReportOutcome::Applied)
    out += "Dry run: nothing saved\n";
  else
    out += "Nothing saved\n";
  return out;
}

// Takes the first message, in the order the report holds them, that is a message box with the
// error icon; both words must match exactly, so other kinds and icons are passed over. The
// fallback means the caller gets a non-empty text even when no such box was recorded.
std::string ReportFirstError(const Report& report) {
  for (const ReportMessage& message : report.m_messages)
    if (message.m_kind == "message box" && message.m_icon == "error")
      return message.m_text;
  return "unknown failure";
}

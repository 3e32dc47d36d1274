#include "app/Report.h"

#include "host/store/JsonWriter.h"

namespace {

// Writes `"key": [...]` of strings into `o`, one a line.
void Strings(JsonBlock& o, std::string_view key, const std::vector<std::string>& values) {
  JsonBlock list = JsonBlock::Array(o.Key(key), o.ChildDepth());
  for (const std::string& value : values)
    list.Item().String(value);
  list.End();
}

// A string member of `o` that is null when empty.
void OptionalString(JsonBlock& o, std::string_view key, std::string_view value) {
  JsonWriter& w = o.Key(key);
  if (value.empty())
    w.Null();
  else
    w.String(value);
}

// Writes `"key": [...]` of objects into `o`, each written by write(item, value).
template <class T, class Fn>
void Objects(JsonBlock& o, std::string_view key, const std::vector<T>& values, Fn&& write) {
  JsonBlock list = JsonBlock::Array(o.Key(key), o.ChildDepth());
  for (const T& value : values) {
    JsonBlock item = JsonBlock::Object(list.Item(), list.ChildDepth());
    write(item, value);
    item.End();
  }
  list.End();
}

void Indent(std::string& out, const std::string& text, const std::string& prefix) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out += prefix + line + "\n";
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
}

void List(std::string& out, const char* label, const std::vector<std::string>& names) {
  out += std::string(label) + ":";
  if (names.empty()) {
    out += " none\n";
    return;
  }
  out += "\n";
  for (const std::string& name : names)
    out += "  " + name + "\n";
}

std::string Or(const std::string& text, const char* none) {
  return text.empty() ? none : text;
}

} // namespace

std::string ReportJson(const Report& r) {
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("command").String(r.m_command);
  top.Key("file").String(r.m_file);
  top.Key("outcome").String(r.m_outcome);
  OptionalString(top, "refusedBy", r.m_refusedBy);
  OptionalString(top, "reason", r.m_reason);
  top.Key("dryRun").Bool(r.m_dryRun);
  top.Key("mode").String(r.m_mode);
  OptionalString(top, "replace", r.m_replace);
  OptionalString(top, "replaceWith", r.m_replaceWith);
  {
    JsonBlock sources = JsonBlock::Object(top.Key("sources"), top.ChildDepth());
    Strings(sources, "containing", r.m_containing);
    Strings(sources, "available", r.m_available);
    Strings(sources, "brokenChain", r.m_brokenChain);
    Strings(sources, "chosen", r.m_chosen);
    sources.End();
  }
  Objects(top, "pairs", r.m_pairs, [](JsonBlock& o, const ReportPair& p) {
    o.Key("old").String(p.m_old);
    o.Key("new").String(p.m_new);
  });
  top.Key("finishText").String(r.m_finishText);
  Objects(top, "rewritten", r.m_rewritten, [](JsonBlock& o, const ReportSource& s) {
    o.Key("source").String(s.m_source);
    Objects(o, "mappings", s.m_mappings, [](JsonBlock& m, const ReportMapping& x) {
      m.Key("column").String(x.m_column);
      m.Key("before").String(x.m_before);
      m.Key("after").String(x.m_after);
    });
    JsonBlock filter = JsonBlock::Object(o.Key("filter"), o.ChildDepth());
    filter.Key("before").String(s.m_filterBefore);
    filter.Key("after").String(s.m_filterAfter);
    filter.End();
    JsonBlock tables = JsonBlock::Object(o.Key("tables"), o.ChildDepth());
    Strings(tables, "before", s.m_tablesBefore);
    Strings(tables, "after", s.m_tablesAfter);
    tables.End();
  });
  Objects(top, "dataTypes", r.m_dataTypes, [](JsonBlock& o, const ReportDataType& d) {
    o.Key("column").String(d.m_column);
    OptionalString(o, "before", d.m_before);
    OptionalString(o, "after", d.m_after);
  });
  Strings(top, "definitionsCreated", r.m_definitionsCreated);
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
  {
    JsonBlock save = JsonBlock::Object(top.Key("save"), top.ChildDepth());
    save.Key("saved").Bool(r.m_saved);
    OptionalString(save, "path", r.m_savedTo);
    OptionalString(save, "backup", r.m_backup);
    OptionalString(save, "error", r.m_saveError);
    save.End();
  }
  top.Key("exitStatus").Integer(r.m_exitStatus);
  top.End();
  out += '\n';
  return out;
}

std::string ReportText(const Report& r) {
  std::string out;
  out += r.m_mode == "table" ? "Replace table " : "Replace column ";
  out += Or(r.m_replace, "(none)") + " by " + Or(r.m_replaceWith, "(none)") + "\n";
  out += "Outcome: " + r.m_outcome;
  if (!r.m_refusedBy.empty())
    out += " by the " + r.m_refusedBy;
  out += "\n";
  if (!r.m_reason.empty())
    Indent(out, r.m_reason, "  ");
  List(out, "Sources containing it", r.m_containing);
  if (!r.m_brokenChain.empty())
    List(out, "Sources whose join chain would break", r.m_brokenChain);
  List(out, "Sources chosen", r.m_chosen);
  if (!r.m_pairs.empty()) {
    out += "Column pairs:\n";
    for (const ReportPair& p : r.m_pairs)
      out += "  " + p.m_old + " -> " + p.m_new + "\n";
  }
  if (!r.m_finishText.empty()) {
    out += "Summary:\n";
    Indent(out, r.m_finishText, "  ");
  }
  for (const ReportSource& s : r.m_rewritten) {
    out += "Rewritten source " + s.m_source + "\n";
    for (const ReportMapping& m : s.m_mappings) {
      if (m.m_before == m.m_after)
        continue;
      out +=
          "  " + m.m_column + ":\n    before: " + m.m_before + "\n    after:  " + m.m_after + "\n";
    }
    if (s.m_filterBefore != s.m_filterAfter)
      out += "  filter:\n    before: " + Or(s.m_filterBefore, "(none)") +
             "\n    after:  " + Or(s.m_filterAfter, "(none)") + "\n";
    auto join = [](const std::vector<std::string>& names) {
      std::string text;
      for (const std::string& n : names)
        text += (text.empty() ? "" : ", ") + n;
      return text.empty() ? std::string("(none)") : text;
    };
    if (s.m_tablesBefore != s.m_tablesAfter)
      out += "  tables:\n    before: " + join(s.m_tablesBefore) +
             "\n    after:  " + join(s.m_tablesAfter) + "\n";
  }
  for (const ReportDataType& d : r.m_dataTypes)
    out += "Data type of " + d.m_column + ": " + Or(d.m_before, "(none)") + " -> " +
           Or(d.m_after, "(none)") + "\n";
  for (const std::string& c : r.m_definitionsCreated)
    out += "Column definition created for " + c + "\n";
  for (const ReportMessage& m : r.m_messages) {
    out += "Message (" + m.m_phase + ", " + m.m_kind + (m.m_icon.empty() ? "" : ", " + m.m_icon) +
           "):\n";
    Indent(out, m.m_text, "  ");
  }
  for (const ReportBeep& b : r.m_beeps)
    out += "Beep (" + b.m_phase + ", " + b.m_sound + ")\n";
  if (r.m_saved)
    out += "Saved to " + r.m_savedTo +
           (r.m_backup.empty() ? "" : " (previous file kept as " + r.m_backup + ")") + "\n";
  else if (!r.m_saveError.empty())
    out += "Not saved: " + r.m_saveError + "\n";
  else if (r.m_dryRun && r.m_outcome == "applied")
    out += "Dry run: nothing saved\n";
  else
    out += "Nothing saved\n";
  return out;
}

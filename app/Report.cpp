#include "app/Report.h"

#include "host/store/JsonWriter.h"

#include <functional>

namespace {

// Writes one JSON object member by member, with commas and indentation.
class ObjectWriter {
public:
  ObjectWriter(JsonWriter& json, int depth) : m_json(json), m_depth(depth) { m_json.Raw('{'); }

  void Key(std::string_view key) {
    m_json.Raw(m_first ? "" : ",");
    m_first = false;
    m_json.NewLine(m_depth + 1);
    m_json.String(key);
    m_json.Raw(": ");
  }
  void String(std::string_view key, std::string_view value) {
    Key(key);
    m_json.String(value);
  }
  // A string member that is null when empty.
  void OptionalString(std::string_view key, std::string_view value) {
    Key(key);
    if (value.empty())
      m_json.Raw("null");
    else
      m_json.String(value);
  }
  void Bool(std::string_view key, bool value) {
    Key(key);
    m_json.Raw(value ? "true" : "false");
  }
  void Integer(std::string_view key, int64_t value) {
    Key(key);
    m_json.Integer(value);
  }
  void Strings(std::string_view key, const std::vector<std::string>& values) {
    Key(key);
    if (values.empty()) {
      m_json.Raw("[]");
      return;
    }
    m_json.Raw('[');
    for (size_t i = 0; i < values.size(); ++i) {
      m_json.Raw(i ? "," : "");
      m_json.NewLine(m_depth + 2);
      m_json.String(values[i]);
    }
    m_json.NewLine(m_depth + 1);
    m_json.Raw(']');
  }
  // An array of objects, each written by `write`.
  template <class T>
  void Objects(std::string_view key, const std::vector<T>& values,
               const std::function<void(ObjectWriter&, const T&)>& write) {
    Key(key);
    if (values.empty()) {
      m_json.Raw("[]");
      return;
    }
    m_json.Raw('[');
    for (size_t i = 0; i < values.size(); ++i) {
      m_json.Raw(i ? "," : "");
      m_json.NewLine(m_depth + 2);
      ObjectWriter item(m_json, m_depth + 2);
      write(item, values[i]);
      item.End();
    }
    m_json.NewLine(m_depth + 1);
    m_json.Raw(']');
  }
  JsonWriter& Json() { return m_json; }
  int Depth() const { return m_depth; }
  void End() {
    if (!m_first)
      m_json.NewLine(m_depth);
    m_json.Raw('}');
  }

private:
  JsonWriter& m_json;
  int m_depth;
  bool m_first = true;
};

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
  ObjectWriter top(json, 0);
  top.String("command", r.m_command);
  top.String("file", r.m_file);
  top.String("outcome", r.m_outcome);
  top.OptionalString("refusedBy", r.m_refusedBy);
  top.OptionalString("reason", r.m_reason);
  top.Bool("dryRun", r.m_dryRun);
  top.String("mode", r.m_mode);
  top.OptionalString("replace", r.m_replace);
  top.OptionalString("replaceWith", r.m_replaceWith);
  top.Key("sources");
  {
    ObjectWriter sources(json, 1);
    sources.Strings("containing", r.m_containing);
    sources.Strings("available", r.m_available);
    sources.Strings("brokenChain", r.m_brokenChain);
    sources.Strings("chosen", r.m_chosen);
    sources.End();
  }
  top.Objects<ReportPair>("pairs", r.m_pairs, [](ObjectWriter& o, const ReportPair& p) {
    o.String("old", p.m_old);
    o.String("new", p.m_new);
  });
  top.String("finishText", r.m_finishText);
  top.Objects<ReportSource>("rewritten", r.m_rewritten, [](ObjectWriter& o, const ReportSource& s) {
    o.String("source", s.m_source);
    o.Objects<ReportMapping>("mappings", s.m_mappings, [](ObjectWriter& m, const ReportMapping& x) {
      m.String("column", x.m_column);
      m.String("before", x.m_before);
      m.String("after", x.m_after);
    });
    o.Key("filter");
    {
      ObjectWriter filter(o.Json(), o.Depth() + 1);
      filter.String("before", s.m_filterBefore);
      filter.String("after", s.m_filterAfter);
      filter.End();
    }
    o.Key("tables");
    {
      ObjectWriter tables(o.Json(), o.Depth() + 1);
      tables.Strings("before", s.m_tablesBefore);
      tables.Strings("after", s.m_tablesAfter);
      tables.End();
    }
  });
  top.Objects<ReportDataType>("dataTypes", r.m_dataTypes,
                              [](ObjectWriter& o, const ReportDataType& d) {
                                o.String("column", d.m_column);
                                o.OptionalString("before", d.m_before);
                                o.OptionalString("after", d.m_after);
                              });
  top.Strings("definitionsCreated", r.m_definitionsCreated);
  top.Objects<ReportMessage>("messages", r.m_messages, [](ObjectWriter& o, const ReportMessage& m) {
    o.String("phase", m.m_phase);
    o.String("kind", m.m_kind);
    o.OptionalString("icon", m.m_icon);
    o.String("text", m.m_text);
  });
  top.Objects<ReportBeep>("beeps", r.m_beeps, [](ObjectWriter& o, const ReportBeep& b) {
    o.String("phase", b.m_phase);
    o.String("sound", b.m_sound);
  });
  top.Key("save");
  {
    ObjectWriter save(json, 1);
    save.Bool("saved", r.m_saved);
    save.OptionalString("path", r.m_savedTo);
    save.OptionalString("backup", r.m_backup);
    save.OptionalString("error", r.m_saveError);
    save.End();
  }
  top.Integer("exitStatus", r.m_exitStatus);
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

/*
 * Turns the JSON text of a report back into Report and PlanReport values, so that later code can
 * work from what a run recorded. The two functions at the end each make a ReportReader for one
 * text, and its Read or ReadPlan walks the document from front to back. Object and Array call back
 * for each member or element; Member sorts a report's members into the Report and leaves nested
 * ones to Source, DataType and Name. Flags passed by reference note which required members came
 * and are judged after the end of the document. Failures leave through Fail, so no partly filled
 * result is returned.
 */
#include "app/ReportFile.h"

#include "app/JsonDocumentReader.h"

#include <functional>
#include <string>

namespace {

// The inherited m_json is read to its end, so an instance serves one call of Read or ReadPlan.
// Fail does not come back to its caller: Outcome ends with it and has no return after it.
class ReportReader : JsonDocumentReader<ReportFileError> {
public:
  ReportReader(std::string_view text, std::string_view fileName)
      : JsonDocumentReader(text, fileName) {}

  Report Read() {
    Report report;
    bool versioned = false;
    bool told = false; // the outcome was given
    try {
      Object([&](std::string_view key) { Member(key, report, versioned, told); });
      m_json.ExpectEnd();
    } catch (const JsonSyntaxError& e) {
      Fail(e.GetOffset(), e.what());
    }
    // Judged once the whole text was read, since members may come in any order. A missing member
    // has no place of its own, so the message points at offset 0.
    if (!versioned)
      Fail(0, "no reportVersion: not a report of rpadmin replace or wizard --report json");
    if (!told)
      Fail(0, "no outcome: not a whole report of rpadmin replace or wizard --report json");
    return report;
  }

  // A plan's report: its own members, and each step's report as Read reads one.
  PlanReport ReadPlan() {
    PlanReport plan;
    // `steps` tells a missing list from an empty one: "steps": [] is accepted and gives a plan
    // without steps.
    bool versioned = false, told = false, steps = false;
    try {
      Object([&](std::string_view key) {
        if (key == "steps") {
          steps = true;
          Array([&] {
            const size_t at = m_json.Offset();
            Report step;
            // Fresh flags for each step keep the outcome of one from counting for the next. A step
            // may lack reportVersion, as stepVersioned is not looked at, but a wrong version still
            // fails in Member.
            bool stepVersioned = false, stepTold = false;
            Object([&](std::string_view member) { Member(member, step, stepVersioned, stepTold); });
            if (!stepTold)
              Fail(at, "a step without an outcome");
            plan.m_steps.push_back(std::move(step));
          });
          return;
        }
        // A scratch report lets Member apply the checks it makes for a single run, such as the
        // version and the refusal of "revert". Four members are copied out of it; another, say a
        // "rewritten" at this level, is parsed and dropped with `head`.
        Report head;
        Member(key, head, versioned, told);
        if (key == "outcome")
          plan.m_outcome = head.m_outcome;
        else if (key == "dryRun")
          plan.m_dryRun = head.m_dryRun;
        else if (key == "file")
          plan.m_file = head.m_file;
        else if (key == "command")
          plan.m_command = head.m_command;
      });
      m_json.ExpectEnd();
    } catch (const JsonSyntaxError& e) {
      Fail(e.GetOffset(), e.what());
    }
    if (!versioned)
      Fail(0, "no reportVersion: not a report of rpadmin apply --report json");
    if (!told || !steps)
      Fail(0, "no outcome or no steps: not a whole report of rpadmin apply --report json");
    return plan;
  }

private:
  // One member of a report's object.
  void Member(std::string_view key, Report& report, bool& versioned, bool& told) {
    if (key == "reportVersion") {
      // The version must match exactly: with kVersion 2, both 1 and 3 fail. The check runs when
      // the key is met, so members written before it have been read by then.
      const int64_t version = m_json.ReadInteger();
      if (version != Report::kVersion)
        Fail(m_json.LastOffset(), "report version " + std::to_string(version) +
                                      " is not one this rpadmin reads (" +
                                      std::to_string(Report::kVersion) + ")");
      versioned = true;
    } else if (key == "command") {
      report.m_command = String();
      if (report.m_command == "revert")
        Fail(m_json.LastOffset(), "a report of rpadmin revert, not of a replacement: there "
                                  "is nothing to revert from it");
    } else if (key == "file") {
      report.m_file = String();
    } else if (key == "outcome") {
      report.m_outcome = Outcome(String());
      told = true;
    } else if (key == "dryRun") {
      report.m_dryRun = m_json.ReadBool();
    } else if (key == "replaceParts" || key == "replaceWithParts") {
      ReportName& name = key == "replaceParts" ? report.m_replace : report.m_replaceWith;
      // Null stands for no name and leaves the field as it was, empty unless the key came before.
      if (m_json.Peek() == JsonReader::Type::Null)
        m_json.ReadNull();
      else
        name = Name();
    } else if (key == "rewritten") {
      Array([&] { report.m_rewritten.push_back(Source()); });
    } else if (key == "dataTypes") {
      Array([&] { report.m_dataTypes.push_back(DataType()); });
    } else if (key == "definitionsCreatedParts") {
      Array([&] { report.m_definitionsCreated.push_back(Name()); });
    } else if (key == "save") {
      // The path is taken only when it is a string; a null falls through to SkipValue and leaves
      // m_savedTo empty.
      Object([&](std::string_view member) {
        if (member == "saved")
          report.m_saved = m_json.ReadBool();
        else if (member == "path" && m_json.Peek() == JsonReader::Type::String)
          report.m_savedTo = String(); // revert names the file the report was made for
        else if (member == "sha256Before")
          report.m_sha256Before = Hash();
        else if (member == "sha256After")
          report.m_sha256After = Hash();
        else
          m_json.SkipValue();
      });
    } else {
      m_json.SkipValue();
    }
  }

  // Calls `member` once for each key, with the reader standing at that key's value. The callback
  // must read or skip exactly that one value, which is why its branches end in SkipValue for keys
  // it does not know; otherwise NextKey would start in the wrong place.
  void Object(const std::function<void(std::string_view)>& member) {
    if (m_json.Peek() != JsonReader::Type::Object)
      Fail(m_json.Offset(), "expected an object");
    m_json.BeginObject();
    std::string_view key;
    // The key is handed on as a copy that lives until the callback returns, so nested reads that
    // fill `key` again or move the reader cannot change it.
    while (m_json.NextKey(key))
      member(std::string(key));
  }
  // A string, or null (false).
  bool OptionalString(std::string& out) {
    if (m_json.Peek() == JsonReader::Type::Null) {
      m_json.ReadNull();
      return false;
    }
    out = String();
    return true;
  }
  // A SHA-256 as the report writes it (64 lower-case hexadecimal digits), or
  // null (empty).
  std::string Hash() {
    std::string hash;
    const size_t at = m_json.Offset();
    if (!OptionalString(hash))
      return {};
    // An empty string fails here too, so an empty result can only come from null.
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
      Fail(at, "not a SHA-256 (64 lower-case hexadecimal digits)");
    return hash;
  }
  ReportName Name() {
    const size_t at = m_json.Offset();
    std::vector<std::string> parts;
    Array([&] { parts.push_back(String()); });
    // Refusing an empty array lets IsEmpty mean "not given" in Source and DataType, which use it
    // to find a missing name.
    if (parts.empty())
      Fail(at, "a name has at least one part");
    return ReportName::FromParts(std::move(parts));
  }
  std::vector<ReportName> Names() {
    std::vector<ReportName> names;
    Array([&] { names.push_back(Name()); });
    return names;
  }
  ReportOutcome Outcome(const std::string& text) {
    // ReportOutcome::None is not in the list, so a report whose wizard did not run is refused as
    // an unknown outcome.
    for (ReportOutcome outcome : {ReportOutcome::Applied, ReportOutcome::Refused,
                                  ReportOutcome::Failed, ReportOutcome::Cancelled})
      if (text == OutcomeName(outcome))
        return outcome;
    Fail(m_json.LastOffset(), "unknown outcome \"" + text + "\"");
  }

  ReportSource Source() {
    ReportSource source;
    const size_t at = m_json.Offset();
    Object([&](std::string_view key) {
      if (key == "sourceParts") {
        source.m_source = Name();
      } else if (key == "mappings") {
        Array([&] {
          ReportMapping mapping;
          std::string column;
          Object([&](std::string_view member) {
            if (member == "column")
              column = String();
            else if (member == "columnParts" && m_json.Peek() == JsonReader::Type::Null)
              m_json.ReadNull();
            else if (member == "columnParts")
              mapping.m_column = Name();
            else if (member == "before")
              mapping.m_before = String();
            else if (member == "after")
              mapping.m_after = String();
            else
              m_json.SkipValue();
          });
          // Without parts the display string is still kept, because a revert matches mapping
          // columns by m_text. IsEmpty stays true for such a name.
          if (mapping.m_column.IsEmpty())
            mapping.m_column.m_text = column;
          source.m_mappings.push_back(std::move(mapping));
        });
      } else if (key == "filter") {
        Object([&](std::string_view member) {
          if (member == "before")
            source.m_filterBefore = String();
          else if (member == "after")
            source.m_filterAfter = String();
          else
            m_json.SkipValue();
        });
      } else if (key == "tables") {
        Object([&](std::string_view member) {
          if (member == "beforeParts")
            source.m_tablesBefore = Names();
          else if (member == "afterParts")
            source.m_tablesAfter = Names();
          else
            m_json.SkipValue();
        });
      } else {
        m_json.SkipValue();
      }
    });
    if (source.m_source.IsEmpty())
      Fail(at, "a rewritten source without \"sourceParts\"");
    return source;
  }

  ReportDataType DataType() {
    ReportDataType change;
    const size_t at = m_json.Offset();
    // Null and "" differ for a type: null gives m_hadType or m_hasType false (no definition),
    // while "" gives true with an empty text (a definition whose type is empty).
    Object([&](std::string_view key) {
      if (key == "columnParts")
        change.m_column = Name();
      else if (key == "before")
        change.m_hadType = OptionalString(change.m_before);
      else if (key == "after")
        change.m_hasType = OptionalString(change.m_after);
      else
        m_json.SkipValue();
    });
    if (change.m_column.IsEmpty())
      Fail(at, "a data type change without \"columnParts\"");
    return change;
  }
};

} // namespace

Report ReadReportJson(std::string_view text, std::string_view fileName) {
  return ReportReader(text, fileName).Read();
}

PlanReport ReadPlanReportJson(std::string_view text, std::string_view fileName) {
  return ReportReader(text, fileName).ReadPlan();
}

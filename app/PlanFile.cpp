/*
 * Reads replacement plans from JSON, checks their names against a repository and writes plans back
 * as JSON. ParsePlan and ReadPlanFile go through PlanReader, which checks the form of the text and
 * notes the line of each name, pair and source. CheckPlanNames is a separate later pass that uses
 * those lines to say where a name fails. WritePlan produces the members that the reader knows, and
 * DescribeStep gives a one-line label for a step.
 */
#include "app/PlanFile.h"

#include "app/Command.h"
#include "app/JsonDocumentReader.h"
#include "app/NameHints.h"
#include "app/QualifiedName.h"
#include "app/Report.h"
#include "host/model/ACRepository.h"
#include "host/model/TypeCodes.h"
#include "host/store/JsonReader.h"
#include "host/store/JsonWriter.h"
#include "host/store/RepositoryFile.h"
#include "host/store/RepositoryFileError.h"

#include <functional>
#include <set>

namespace {

// Both the reader and WritePlan use this constant, so changing it makes plans written earlier
// unreadable.
constexpr std::string_view kFormat = "rpadmin-plan";

// Walks the text once from front to back, so an instance serves for one Read. The members of an
// object may come in any order, and for that reason checks that involve several members wait until
// the object is complete.
class PlanReader : JsonDocumentReader<InputError> {
public:
  PlanReader(std::string_view text, std::string_view fileName)
      : JsonDocumentReader(text, fileName) {}

  Plan Read() {
    Plan plan;
    // Record which members were seen; a missing one can be told only after the whole object was
    // read.
    bool format = false, version = false, steps = false;
    try {
      Object("the plan", {"format", "version", "description", "steps"}, [&](std::string_view key) {
        if (key == "format") {
          const std::string text = String();
          if (text != kFormat)
            Fail(m_json.LastOffset(), "format \"" + text + "\" is not \"" + std::string(kFormat) +
                                          "\": not a plan file");
          format = true;
        } else if (key == "version") {
          if (m_json.Peek() != JsonReader::Type::Number)
            Fail(m_json.Offset(), "\"version\" is a number");
          const int64_t number = m_json.ReadInteger();
          // Only the exact version is accepted, older or newer ones are not. A change of format
          // needs a new Plan::kVersion and a decision here about the old one.
          if (number != Plan::kVersion)
            Fail(m_json.LastOffset(), "plan version " + std::to_string(number) +
                                          " is not one this rpadmin reads (" +
                                          std::to_string(Plan::kVersion) + ")");
          version = true;
        } else if (key == "description") {
          // The description must be a string, but it is dropped: a plan that is read and written
          // again loses it.
          String();
        } else {
          // Object lets only the listed names through, so what is left here is "steps". A name
          // added to that list needs its own branch above this one.
          steps = true;
          Array([&] {
            // Steps count from 1 for the user: with none stored yet, the first one is "step 1: ".
            m_context = "step " + std::to_string(plan.m_steps.size() + 1) + ": ";
            plan.m_steps.push_back(Step());
            m_context.clear();
          });
        }
      });
      m_json.ExpectEnd();
    } catch (const JsonSyntaxError& e) {
      // Syntax errors may come up at any depth of the reading; they are turned into the same kind
      // of failure as the checks made here.
      Fail(e.GetOffset(), e.what());
    }
    if (!format)
      Fail(0, "no \"format\": not a plan file (\"format\": \"" + std::string(kFormat) + "\")");
    if (!version)
      Fail(0, "no \"version\"");
    // An empty list is refused like a missing one, so a plan that was read has at least one step.
    if (!steps || plan.m_steps.empty())
      Fail(0, "the plan has no steps");
    return plan;
  }

private:
  size_t Line(size_t offset) const { return JsonReader::Locate(m_text, offset).m_line; }

  // An object whose members are among `known`, each once.
  void Object(std::string_view what, std::initializer_list<std::string_view> known,
              const std::function<void(std::string_view)>& member) {
    if (m_json.Peek() != JsonReader::Type::Object)
      Fail(m_json.Offset(), std::string(what) + " is an object");
    m_json.BeginObject();
    std::set<std::string> seen;
    std::string_view key;
    while (m_json.NextKey(key)) {
      // A copy, because `member` reads on through the same reader before the name is done with.
      const std::string name(key);
      bool ok = false;
      for (std::string_view k : known)
        ok = ok || k == name;
      // Unknown members are errors and not skipped, so a misspelt "requireComplete" cannot
      // silently drop a condition.
      if (!ok) {
        std::string list;
        for (std::string_view k : known)
          list += (list.empty() ? "" : ", ") + std::string(k);
        Fail(m_json.LastOffset(),
             "unknown member \"" + name + "\" in " + std::string(what) + " (known: " + list + ")");
      }
      if (!seen.insert(name).second)
        Fail(m_json.LastOffset(), "\"" + name + "\" given twice");
      // `member` has to read exactly one value, since the loop then expects the next key or the
      // end of the object.
      member(name);
    }
  }
  bool Bool() {
    if (m_json.Peek() != JsonReader::Type::Bool)
      Fail(m_json.Offset(), "expected true or false");
    return m_json.ReadBool();
  }
  // A qualified name, checked as the command line checks one.
  GivenName Name(std::string_view member) {
    const std::string text = String();
    try {
      return {text, ParseQualifiedName(text, member)};
    } catch (const UsageError& e) {
      Fail(m_json.LastOffset(), e.what());
    }
  }

  PlanStep Step() {
    PlanStep step;
    // Taken before the object is entered, so that errors about missing members point at the start
    // of the step.
    const size_t at = m_json.Offset();
    step.m_line = Line(at);
    ReplaceRequest& r = step.m_request;
    bool mode = false;
    Object("a step",
           {"replace", "old", "new", "sources", "pairs", "hideUnusable", "requireComplete"},
           [&](std::string_view key) {
             if (key == "replace") {
               const std::string text = String();
               if (text != "column" && text != "table")
                 Fail(m_json.LastOffset(),
                      "\"replace\" is \"column\" or \"table\", not \"" + text + "\"");
               r.m_mode = text == "table" ? TableMode : ColumnMode;
               mode = true;
             } else if (key == "old") {
               // The line is noted before the value is read; afterwards the reader has moved on.
               step.m_oldLine = Line(m_json.Offset());
               r.m_old = Name("old");
             } else if (key == "new") {
               step.m_newLine = Line(m_json.Offset());
               r.m_new = Name("new");
             } else if (key == "sources") {
               const size_t list = m_json.Offset();
               Array([&] {
                 // One line is pushed for each source, in step with m_sources, as CheckPlanNames
                 // looks them up by the same index.
                 step.m_sourceLines.push_back(Line(m_json.Offset()));
                 const std::string text = String();
                 try {
                   // Every source is first parsed as a pattern. `Sales.*` has a wildcard and is
                   // kept as a pattern with an empty name; `Sales.Orders` has none and is parsed
                   // again as a qualified name, with no pattern set.
                   NamePattern pattern = NamePattern::Parse(text);
                   if (pattern.HasWildcards())
                     r.m_sources.push_back({{text, {}}, std::move(pattern)});
                   else
                     r.m_sources.push_back({{text, ParseQualifiedName(text, "sources")}, {}});
                 } catch (const UsageError& e) {
                   Fail(m_json.LastOffset(), e.what());
                 }
               });
               // An empty list would fall back to every source.
               if (r.m_sources.empty())
                 Fail(list, "\"sources\" names no source; leave it out for every source");
             } else if (key == "pairs") {
               Array([&] {
                 step.m_pairLines.push_back(Line(m_json.Offset()));
                 // Start empty for each pair, so a member that is left out and one that is an
                 // empty string are caught by the same test.
                 std::string oldName, newName;
                 Object("a pair", {"old", "new"}, [&](std::string_view member) {
                   (member == "old" ? oldName : newName) = String();
                 });
                 if (oldName.empty() || newName.empty())
                   Fail(m_json.LastOffset(), "a pair names two columns, \"old\" and \"new\"");
                 r.m_pairs.emplace_back(CString::FromUtf8(oldName), CString::FromUtf8(newName));
               });
             } else if (key == "hideUnusable") {
               step.m_hideUnusable = Bool();
             } else {
               step.m_requireComplete = Bool();
             }
           });
    // These checks come after the whole step was read. "pairs" may stand before "replace", so
    // whether pairs are allowed cannot be decided when they are met.
    if (!mode)
      Fail(at, "the step says nothing to replace: \"replace\" is missing (\"column\" or "
               "\"table\")");
    if (r.m_old.m_parts.empty())
      Fail(at, "the step names nothing to replace: \"old\" is missing");
    if (r.m_new.m_parts.empty())
      Fail(at, "the step names no replacement: \"new\" is missing");
    if (!r.m_pairs.empty() && r.m_mode != TableMode)
      Fail(at, "\"pairs\" are for table steps only");
    return step;
  }
};

// Puts the place in front of a message, as in "plan.json:12: step 2: ". `step` already counts from
// 1.
std::string Prefix(std::string_view file, size_t line, size_t step) {
  return std::string(file) + ":" + std::to_string(line) + ": step " + std::to_string(step) + ": ";
}

// Parents are inserted at the front, so the root comes first and the object itself last, the same
// order as the parts of a qualified name. A null object gives an empty path.
std::vector<CString> PathOf(const ARpObject* object) {
  std::vector<CString> parts;
  for (const ARpObject* o = object; o; o = o->GetParent())
    parts.insert(parts.begin(), o->GetName());
  return parts;
}

} // namespace

Plan ParsePlan(std::string_view text, std::string_view fileName) {
  return PlanReader(text, fileName).Read();
}

// A file that cannot be read becomes an InputError, so callers meet one kind of error for
// unreadable and for malformed plans.
Plan ReadPlanFile(const std::string& path) {
  std::string text;
  try {
    text = ReadInputText(path);
  } catch (const RepositoryFileError& e) {
    throw InputError(std::string("cannot read the plan ") + e.what());
  }
  return ParsePlan(text, InputName(path));
}

// Stops at the first name that fails, going step by step through the old and new objects, then the
// pairs, then the sources. It returns nothing and leaves the plan unchanged.
void CheckPlanNames(const Plan& plan, const ACRepository& repository, std::string_view fileName) {
  std::vector<std::vector<CString>> sources; // every source's name, for the patterns
  bool sourcesRead = false;
  for (size_t s = 0; s < plan.m_steps.size(); ++s) {
    const PlanStep& step = plan.m_steps[s];
    const ReplaceRequest& r = step.m_request;
    const bool tables = r.m_mode == TableMode;
    const char* kind = tables ? "physical table" : "physical column";
    // Both entries are set once the next loop is through, since it throws otherwise; the pair
    // check relies on that.
    const ARpObject* objects[2] = {};
    for (int i = 0; i < 2; ++i) {
      const GivenName& name = i == 0 ? r.m_old : r.m_new;
      const size_t line = i == 0 ? step.m_oldLine : step.m_newLine;
      const ARpObject* object = repository.FindByPath(name.m_parts);
      // A name that finds nothing gets type 0, which must count as neither a table nor a column.
      const uint32_t type = object ? object->GetID().GetTypeID() : 0;
      if (tables ? TypeCode::IsTable(type) : TypeCode::IsColumn(type)) {
        objects[i] = object;
        continue;
      }
      // Similar names are offered only when nothing was found. An object of the wrong kind was
      // spelt correctly, so a hint would mislead.
      const std::string hint =
          object ? "" : NearestNamesHint(repository, name.m_parts, NameScope::PhysicalOnly);
      // A line of 0 means that none was noted for this name, and the line of the step is used in
      // its place.
      throw InputError(Prefix(fileName, line ? line : step.m_line, s + 1) + name.m_text +
                       " names no " + kind + " in the repository" +
                       (hint.empty() ? "" : "; " + hint));
    }
    for (size_t p = 0; p < r.m_pairs.size(); ++p) {
      // The list of lines can be shorter than the list of pairs, for example in a plan that was
      // not read from a file; the step's line then has to do.
      const size_t line = p < step.m_pairLines.size() ? step.m_pairLines[p] : step.m_line;
      for (int i = 0; i < 2; ++i) {
        const CString& column = i == 0 ? r.m_pairs[p].first : r.m_pairs[p].second;
        // The old column is looked up in the old table and the new one in the new table, so `i`
        // picks from both the pair and `objects`.
        const ARpObject* found = repository.FindChild(objects[i], column);
        if (found && TypeCode::IsColumn(found->GetID().GetTypeID()))
          continue;
        // The hint search wants a full path, so the column that was not found is added to the path
        // of its table.
        std::vector<CString> parts = PathOf(objects[i]);
        parts.push_back(column);
        const std::string hint = NearestNamesHint(repository, parts, NameScope::PhysicalOnly);
        throw InputError(Prefix(fileName, line, s + 1) + "the pair's " + (i == 0 ? "old" : "new") +
                         " column: " + ReportName::Of(objects[i]).m_text + " has no column " +
                         column.ToUtf8() + (hint.empty() ? "" : "; " + hint));
      }
    }
    for (size_t k = 0; k < r.m_sources.size(); ++k) {
      const SourceSelector& selector = r.m_sources[k];
      const size_t line = k < step.m_sourceLines.size() ? step.m_sourceLines[k] : step.m_line;
      if (!selector.m_pattern) {
        const ARpObject* source = repository.FindByPath(selector.m_name.m_parts);
        if (source && source->GetID().GetTypeID() == TypeCode::LogicalTableSource)
          continue;
        const std::string hint =
            source ? "" : NearestNamesHint(repository, selector.m_name.m_parts);
        throw InputError(Prefix(fileName, line, s + 1) + selector.m_name.m_text +
                         " names no logical table source in the repository" +
                         (hint.empty() ? "" : "; " + hint));
      }
      // Listing all objects is costly compared with a single lookup, so it is done at the first
      // pattern and kept for the patterns of later steps. The flag is separate because a
      // repository without sources leaves the list empty.
      if (!sourcesRead) {
        for (const Ref<ARpObject>& object : repository.GetAllObjects())
          if (object && object->GetID().GetTypeID() == TypeCode::LogicalTableSource)
            sources.push_back(PathOf(object.Get()));
        sourcesRead = true;
      }
      // One matching source is enough, but each pattern must have one: a pattern that matches
      // nothing is treated as a mistake just like an unknown name.
      bool matched = false;
      for (const std::vector<CString>& name : sources)
        matched = matched || selector.m_pattern->Matches(name);
      if (!matched)
        throw InputError(Prefix(fileName, line, s + 1) + "the pattern " +
                         selector.m_pattern->GetText() +
                         " matches no logical table source in the repository");
    }
  }
}

// Joins the parts with dots and quotes those that need it: Sales, My Orders becomes Sales."My
// Orders". No U& form is produced here.
std::string PlainQualifiedName(const std::vector<CString>& parts) {
  std::string text;
  for (const CString& part : parts) {
    const std::string utf8 = part.ToUtf8();
    if (!text.empty())
      text += '.';
    // An empty part is quoted as well. It becomes `""`, so `text` is no longer empty and the next
    // part gets its dot.
    if (!utf8.empty() && utf8.find_first_of(".\" \t*?\\") == std::string::npos) {
      text += utf8;
      continue;
    }
    text += '"';
    // Going byte by byte is fine in UTF-8, where a quote byte cannot occur inside a longer
    // character.
    for (char c : utf8)
      text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

// Writes the names from their parsed parts and not from the text the user gave, so quoting may
// differ from the input. A plan without steps would be written too, but the reader refuses it, so
// callers test for that first.
std::string WritePlan(const Plan& plan) {
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("format").String(kFormat);
  top.Key("version").Integer(Plan::kVersion);
  JsonBlock steps = JsonBlock::Array(top.Key("steps"), top.ChildDepth());
  for (const PlanStep& step : plan.m_steps) {
    const ReplaceRequest& r = step.m_request;
    JsonBlock o = JsonBlock::Object(steps.Item(), steps.ChildDepth());
    o.Key("replace").String(r.m_mode == TableMode ? "table" : "column");
    o.Key("old").String(PlainQualifiedName(r.m_old.m_parts));
    o.Key("new").String(PlainQualifiedName(r.m_new.m_parts));
    // An empty list must be left out, because the reader rejects "sources": [] while a missing
    // member stands for every source.
    if (!r.m_sources.empty()) {
      JsonBlock list = JsonBlock::Array(o.Key("sources"), o.ChildDepth());
      // A pattern goes out as the text it was parsed from, which keeps its wildcards and escapes.
      for (const SourceSelector& selector : r.m_sources)
        list.Item().String(selector.m_pattern ? selector.m_pattern->GetText()
                                              : PlainQualifiedName(selector.m_name.m_parts));
      list.End();
    }
    if (!r.m_pairs.empty()) {
      JsonBlock pairs = JsonBlock::Array(o.Key("pairs"), o.ChildDepth());
      for (const auto& [oldName, newName] : r.m_pairs) {
        JsonBlock pair =
            JsonBlock::Object(pairs.Item(), pairs.ChildDepth(), JsonBlock::Layout::Inline);
        pair.Key("old").String(oldName.View());
        pair.Key("new").String(newName.View());
        pair.End();
      }
      pairs.End();
    }
    // The two flags are written only when set; leaving them out means that they are not asked for.
    if (step.m_hideUnusable)
      o.Key("hideUnusable").Bool(true);
    if (step.m_requireComplete)
      o.Key("requireComplete").Bool(true);
    o.End();
  }
  // The list is closed before the object that holds it; the text is complete only after both.
  steps.End();
  top.End();
  out += '\n';
  return out;
}

// `index` counts from 0 and is shown from 1: index 0 of 3 starts with "step 1/3: ".
std::string DescribeStep(const PlanStep& step, size_t index, size_t total) {
  // Used for both names, so that the two sides of the arrow are quoted by the same rule, the one
  // reports use.
  auto quoted = [](const std::vector<CString>& parts) {
    std::vector<std::string> utf8;
    for (const CString& part : parts)
      utf8.push_back(part.ToUtf8());
    return ReportName::FromParts(std::move(utf8)).m_text;
  };
  return "step " + std::to_string(index + 1) + "/" + std::to_string(total) + ": " +
         quoted(step.m_request.m_old.m_parts) + " -> " + quoted(step.m_request.m_new.m_parts);
}

/*
 * Turns problems found by the rules into the plain records a report holds, then writes those
 * records as counts, terminal text, JSON members or a SARIF log. Conversion comes first:
 * ToReportProblems resolves rule, severity and object name to strings, so the writers need no
 * gateway. A line of 0 stands for no known line, and each writer leaves it out or writes null.
 * Conversion and terminal text are split over threads by index range, and results are placed by
 * position, so the order of the output does not depend on which thread ends first.
 */
#include "app/ProblemReport.h"

#include "app/TerminalText.h"
#include "host/model/ARpGateway.h"
#include "host/model/Parallel.h"
#include "host/store/JsonWriter.h"

#include <algorithm>

// Works on a copy, because the overload below moves the messages out of the list it is given; the
// caller's problems stay whole.
std::vector<ReportProblem> ToReportProblems(const Problems& problems, const ARpGateway& gateway,
                                            const std::map<VoidID, size_t>& lines) {
  return ToReportProblems(Problems(problems), gateway, lines);
}

// Consumes `problems`: their messages are moved out, so the caller must not read them afterwards.
// `gateway` and `lines` are read from several threads at once and must not change during the call.
std::vector<ReportProblem> ToReportProblems(Problems&& problems, const ARpGateway& gateway,
                                            const std::map<VoidID, size_t>& lines) {
  // Sized before the threads start, so each part writes only its own slots and needs no lock.
  std::vector<ReportProblem> out(problems.size());
  const size_t threads = Parallel::Cores();
  // One part for each started 256 problems or so, at most four per core, and at least one even for
  // an empty list. 1000 problems give 1000 / 256 + 1 = 4 parts, where the cap allows it.
  const size_t parts = std::max<size_t>(1, std::min(problems.size() / 256 + 1, threads * 4));
  Parallel::ForEach(parts, threads, [&](size_t part) {
    // Multiplying before dividing makes the end of one part the start of the next, with no gap or
    // overlap. With 1000 problems in 4 parts, part 1 takes 250 to 499.
    for (size_t i = problems.size() * part / parts; i < problems.size() * (part + 1) / parts; ++i) {
      Problem& p = problems[i];
      ReportProblem& r = out[i];
      r.m_rule = std::string(p.m_rule->m_id);
      r.m_severity = std::string(SeverityName(p.Severity()));
      r.m_object = ReportName::Of(gateway.Find(p.m_object));
      const auto line = lines.find(p.m_object);
      r.m_line = line == lines.end() ? 0 : line->second;
      r.m_message = std::move(p.m_message);
    }
  });
  return out;
}

void SetProblems(Report& report, const ProblemChange& change, const ARpGateway& gateway) {
  // Tells a check that found nothing from no check at all: without the flag ProblemsMember writes
  // null and ignores the three lists.
  report.m_problemsChecked = true;
  report.m_newProblems = ToReportProblems(change.m_added, gateway);
  report.m_fixedProblems = ToReportProblems(change.m_fixed, gateway);
  report.m_keptProblems = ToReportProblems(change.m_kept, gateway);
}

// An object with several problems appears once.
std::set<VoidID> ObjectsOf(const Problems& problems) {
  std::set<VoidID> objects;
  for (const Problem& p : problems)
    objects.insert(p.m_object);
  return objects;
}

ProblemCounts CountProblems(const std::vector<ReportProblem>& problems) {
  ProblemCounts counts;
  // The conditional picks the counter to raise. Whatever is not exactly "error" counts as a
  // warning, so the two counts add up to the size of the list.
  for (const ReportProblem& p : problems)
    ++(p.m_severity == "error" ? counts.m_errors : counts.m_warnings);
  return counts;
}

// A count of zero is left out unless both are zero: 1 and 0 give "1 error", 2 and 1 give "2
// errors, 1 warning".
std::string CountText(const ProblemCounts& counts) {
  if (counts.m_errors == 0 && counts.m_warnings == 0)
    return "no problems";
  auto count = [](size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
  };
  if (counts.m_warnings == 0)
    return count(counts.m_errors, "error");
  if (counts.m_errors == 0)
    return count(counts.m_warnings, "warning");
  return count(counts.m_errors, "error") + ", " + count(counts.m_warnings, "warning");
}

// Writes into an object the caller has opened and must end. The line key is present even when the
// line is unknown, as null, so readers find the same keys for every problem.
void ProblemMembers(JsonBlock& o, const ReportProblem& p) {
  o.Key("rule").String(p.m_rule);
  o.Key("severity").String(p.m_severity);
  NameMembers(o, "object", p.m_object);
  if (p.m_line > 0)
    o.Key("line").Integer(static_cast<int64_t>(p.m_line));
  else
    o.Key("line").Null();
  o.Key("message").String(p.m_message);
}

void ProblemListMember(JsonBlock& o, std::string_view key,
                       const std::vector<ReportProblem>& problems) {
  JsonBlock list = JsonBlock::Array(o.Key(key), o.ChildDepth());
  for (const ReportProblem& p : problems) {
    JsonBlock item = JsonBlock::Object(list.Item(), list.ChildDepth());
    ProblemMembers(item, p);
    // Ended before the next item opens, as the items share one output and must not nest.
    item.End();
  }
  list.End();
}

void ProblemsMember(JsonBlock& o, const Report& report) {
  if (!report.m_problemsChecked) {
    o.Key("problems").Null();
    return;
  }
  JsonBlock problems = JsonBlock::Object(o.Key("problems"), o.ChildDepth());
  ProblemListMember(problems, "new", report.m_newProblems);
  ProblemListMember(problems, "fixed", report.m_fixedProblems);
  ProblemListMember(problems, "kept", report.m_keptProblems);
  problems.End();
}

// `unlisted` gives, by rule id, how many problems the caller left out of `problems`. Such a count
// is printed only after the last listed problem of its rule, so a rule with no listed problem
// shows none.
std::string ProblemsByRuleText(const std::vector<ReportProblem>& problems, std::string_view file,
                               const std::map<std::string, size_t>& unlisted) {
  // The problems in the rules' order, each rule's in the order found.
  const std::span<const RuleInfo> rules = AllRules();
  // The extra last bucket takes problems whose rule id is not in the table, so they are printed at
  // the end instead of lost. The buckets point into `problems`.
  std::vector<std::vector<const ReportProblem*>> byRule(rules.size() + 1);
  for (const ReportProblem& p : problems) {
    size_t rule = 0;
    while (rule < rules.size() && rules[rule].m_id != p.m_rule)
      ++rule;
    byRule[rule].push_back(&p);
  }
  std::vector<const ReportProblem*> ordered;
  ordered.reserve(problems.size());
  for (const auto& list : byRule)
    ordered.insert(ordered.end(), list.begin(), list.end());

  // Their lines written side by side in runs, each heading before the first
  // problem of its rule.
  const std::string place = "  " + TerminalText(file);
  const size_t threads = Parallel::Cores();
  // Same split as in ToReportProblems, with larger parts: 3000 problems give 3000 / 1024 + 1 = 3
  // parts of 1000.
  const size_t parts = std::max<size_t>(1, std::min(ordered.size() / 1024 + 1, threads * 4));
  std::vector<std::string> texts(parts);
  Parallel::ForEach(parts, threads, [&](size_t part) {
    std::string& out = texts[part];
    for (size_t i = ordered.size() * part / parts; i < ordered.size() * (part + 1) / parts; ++i) {
      const ReportProblem& p = *ordered[i];
      // Looks at the neighbour in the whole list, not in this part. A rule that runs across a part
      // boundary therefore gets one heading, written by the part that holds its first problem.
      if (i == 0 || ordered[i - 1]->m_rule != p.m_rule) {
        // For an id without a rule there is no title, so the heading falls back on the problem's
        // own severity and id.
        const RuleInfo* rule = FindRule(p.m_rule);
        out += rule ? std::string(SeverityName(rule->m_severity)) + " " + p.m_rule + ": " +
                          std::string(rule->m_title) + "\n"
                    : p.m_severity + " " + p.m_rule + "\n";
      }
      out += place;
      if (p.m_line > 0)
        out += ":" + std::to_string(p.m_line);
      out += ": " + TerminalText(p.m_object.m_text) + ": " + TerminalText(p.m_message) + "\n";
      // Also looks past the end of the part, so the count of unlisted problems follows the rule's
      // real last problem.
      if (i + 1 < ordered.size() && ordered[i + 1]->m_rule == p.m_rule)
        continue;
      if (auto more = unlisted.find(p.m_rule); more != unlisted.end())
        out += "  ... and " + std::to_string(more->second) + " more of this rule\n";
    }
  });
  // Adds up the sizes first so that the joined text is allocated once; joining in part order
  // restores the order of `ordered`.
  size_t size = 0;
  for (const std::string& text : texts)
    size += text.size();
  std::string out;
  out.reserve(size);
  for (const std::string& text : texts)
    out += text;
  return out;
}

namespace {

// `path` as a URI reference: unreserved characters and '/' as they are,
// every other byte percent-encoded.
std::string UriOf(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives a valid index into kHex. A space (0x20) becomes
  // "%20", and the two UTF-8 bytes C3 B6 become "%C3%B6".
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// SARIF wraps its messages and descriptions in an object with a "text" member.
void Text(JsonBlock& o, std::string_view key, std::string_view text) {
  JsonBlock m = JsonBlock::Object(o.Key(key), o.ChildDepth(), JsonBlock::Layout::Inline);
  m.Key("text").String(text);
  m.End();
}

} // namespace

// Writes one run for all files. Results and notifications refer to files and rules by position, so
// the artifacts must keep the order of `files` and the rules that of AllRules(). Blocks are ended
// from the inside out, since they all write to the same string.
std::string ProblemsSarif(const std::vector<SarifFile>& files) {
  std::string out;
  JsonWriter w(out);
  JsonBlock log = JsonBlock::Object(w, 0);
  log.Key("$schema").String("https://json.schemastore.org/sarif-2.1.0.json");
  log.Key("version").String("2.1.0");
  JsonBlock runs = JsonBlock::Array(log.Key("runs"), log.ChildDepth());
  JsonBlock run = JsonBlock::Object(runs.Item(), runs.ChildDepth());
  {
    JsonBlock tool = JsonBlock::Object(run.Key("tool"), run.ChildDepth());
    JsonBlock driver = JsonBlock::Object(tool.Key("driver"), tool.ChildDepth());
    driver.Key("name").String("rpadmin");
    driver.Key("informationUri").String("docs/rules.md");
    JsonBlock rules = JsonBlock::Array(driver.Key("rules"), driver.ChildDepth());
    for (const RuleInfo& rule : AllRules()) {
      JsonBlock r = JsonBlock::Object(rules.Item(), rules.ChildDepth());
      r.Key("id").String(rule.m_id);
      Text(r, "shortDescription", rule.m_title);
      Text(r, "fullDescription", rule.m_help);
      Text(r, "help", rule.m_help);
      r.Key("helpUri").String("docs/rules.md#" + std::string(rule.m_id));
      JsonBlock config = JsonBlock::Object(r.Key("defaultConfiguration"), r.ChildDepth(),
                                           JsonBlock::Layout::Inline);
      config.Key("level").String(SeverityName(rule.m_severity));
      config.End();
      r.End();
    }
    rules.End();
    driver.End();
    tool.End();
  }
  {
    JsonBlock artifacts = JsonBlock::Array(run.Key("artifacts"), run.ChildDepth());
    // Files that failed are listed too; skipping one would shift the index of every file after it.
    for (const SarifFile& file : files) {
      JsonBlock a = JsonBlock::Object(artifacts.Item(), artifacts.ChildDepth());
      JsonBlock location =
          JsonBlock::Object(a.Key("location"), a.ChildDepth(), JsonBlock::Layout::Inline);
      location.Key("uri").String(UriOf(file.m_file));
      location.End();
      a.End();
    }
    artifacts.End();
  }
  {
    // One file with an error makes the whole run unsuccessful; an empty list of files counts as
    // successful.
    bool successful = true;
    for (const SarifFile& file : files)
      successful = successful && file.m_error.empty();
    JsonBlock invocations = JsonBlock::Array(run.Key("invocations"), run.ChildDepth());
    JsonBlock invocation = JsonBlock::Object(invocations.Item(), invocations.ChildDepth());
    invocation.Key("executionSuccessful").Bool(successful);
    JsonBlock notes =
        JsonBlock::Array(invocation.Key("toolExecutionNotifications"), invocation.ChildDepth());
    // `index` counts all files, not just the failed ones: if only the second of three failed, its
    // single notification carries index 1.
    for (size_t index = 0; index < files.size(); ++index) {
      const SarifFile& file = files[index];
      if (file.m_error.empty())
        continue;
      JsonBlock note = JsonBlock::Object(notes.Item(), notes.ChildDepth());
      note.Key("level").String("error");
      Text(note, "message", file.m_error);
      JsonBlock locations = JsonBlock::Array(note.Key("locations"), note.ChildDepth());
      JsonBlock l = JsonBlock::Object(locations.Item(), locations.ChildDepth());
      JsonBlock physical = JsonBlock::Object(l.Key("physicalLocation"), l.ChildDepth());
      JsonBlock artifact = JsonBlock::Object(physical.Key("artifactLocation"),
                                             physical.ChildDepth(), JsonBlock::Layout::Inline);
      artifact.Key("uri").String(UriOf(file.m_file));
      artifact.Key("index").Integer(static_cast<int64_t>(index));
      artifact.End();
      // SARIF counts lines from 1, so an unknown line drops the region instead of writing 0.
      if (file.m_errorLine > 0) {
        JsonBlock region = JsonBlock::Object(physical.Key("region"), physical.ChildDepth(),
                                             JsonBlock::Layout::Inline);
        region.Key("startLine").Integer(static_cast<int64_t>(file.m_errorLine));
        region.End();
      }
      physical.End();
      l.End();
      locations.End();
      note.End();
    }
    notes.End();
    invocation.End();
    invocations.End();
  }
  const std::span<const RuleInfo> all = AllRules();
  JsonBlock results = JsonBlock::Array(run.Key("results"), run.ChildDepth());
  for (size_t index = 0; index < files.size(); ++index) {
    const std::string& file = files[index].m_file;
    for (const ReportProblem& p : files[index].m_problems) {
      JsonBlock r = JsonBlock::Object(results.Item(), results.ChildDepth());
      r.Key("ruleId").String(p.m_rule);
      // The position in AllRules() is the position in the driver's rules array: a problem of the
      // third rule gets ruleIndex 2. An unknown rule keeps its ruleId and gets no index.
      const auto rule = std::find_if(all.begin(), all.end(),
                                     [&](const RuleInfo& x) { return x.m_id == p.m_rule; });
      if (rule != all.end())
        r.Key("ruleIndex").Integer(rule - all.begin());
      // The severity goes out unchanged, so its names must be words SARIF accepts as levels, as
      // "error" and "warning" are.
      r.Key("level").String(p.m_severity);
      Text(r, "message", p.m_message);
      JsonBlock locations = JsonBlock::Array(r.Key("locations"), r.ChildDepth());
      JsonBlock l = JsonBlock::Object(locations.Item(), locations.ChildDepth());
      {
        JsonBlock physical = JsonBlock::Object(l.Key("physicalLocation"), l.ChildDepth());
        JsonBlock artifact = JsonBlock::Object(physical.Key("artifactLocation"),
                                               physical.ChildDepth(), JsonBlock::Layout::Inline);
        artifact.Key("uri").String(UriOf(file));
        artifact.Key("index").Integer(static_cast<int64_t>(index));
        artifact.End();
        if (p.m_line > 0) {
          JsonBlock region = JsonBlock::Object(physical.Key("region"), physical.ChildDepth(),
                                               JsonBlock::Layout::Inline);
          region.Key("startLine").Integer(static_cast<int64_t>(p.m_line));
          region.End();
        }
        physical.End();
      }
      {
        // The object's name is given beside the file, so a result still says where it belongs when
        // no line is known.
        JsonBlock logical = JsonBlock::Array(l.Key("logicalLocations"), l.ChildDepth());
        JsonBlock name =
            JsonBlock::Object(logical.Item(), logical.ChildDepth(), JsonBlock::Layout::Inline);
        name.Key("fullyQualifiedName").String(p.m_object.m_text);
        name.End();
        logical.End();
      }
      l.End();
      locations.End();
      r.End();
    }
  }
  results.End();
  run.End();
  runs.End();
  log.End();
  out += '\n';
  return out;
}

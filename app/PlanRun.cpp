/*
 * Works on the reports that the steps of a plan leave behind: whether a step holds the plan back,
 * which sources still use the old objects, one combined report, the revert, a plan made from past
 * runs, and the JSON and text output. Reports name objects by path, and the functions that need
 * the objects look them up anew, passing over names that do not resolve. Step reports are expected
 * in the order they ran, since later steps can undo or overlay what earlier ones did. The revert
 * alone is given a repository it may change, and uses a snapshot to put back what it has undone
 * when a step conflicts.
 */
#include "app/PlanRun.h"

#include "app/JobCommand.h"
#include "app/ProblemReport.h"
#include "app/RefusalExplainer.h"
#include "app/Remaining.h"
#include "app/TerminalText.h"
#include "host/model/ACRepository.h"
#include "host/rules/ProblemWatch.h"
#include "host/store/JsonWriter.h"

#include <algorithm>
#include <map>

namespace {

// Whether a step after `step` gives sources `step`'s old object: replaces
// something by it or, when it is a table, by one of its columns, or by the
// table of it when it is a column.
bool GivenLater(const std::vector<Report>& steps, const Report& step) {
  // Compares names part by part, so the answer does not depend on the objects still being there.
  const std::vector<std::string>& old = step.m_replace.m_parts;
  // An empty name yields an empty parent; without the test the end would lie before the beginning.
  auto parentOf = [](const std::vector<std::string>& parts) {
    return std::vector<std::string>(parts.begin(), parts.end() - (parts.empty() ? 0 : 1));
  };
  bool after = false;
  for (const Report& other : steps) {
    // The step is recognised by its address, so `step` must be an element of `steps`. For a copy,
    // `after` would stay false and so would the result.
    if (&other == &step) {
      after = true;
      continue;
    }
    if (!after)
      continue;
    const std::vector<std::string>& given = other.m_replaceWith.m_parts;
    // For a step that replaced `db.s.A`, a later one giving `db.s.A`, `db.s.A.X` or, the other way
    // round, the table of a replaced column counts.
    if (given == old || parentOf(given) == old || parentOf(old) == given)
      return true;
  }
  return false;
}

} // namespace

// An empty result means the plan may go on; any text is the reason it stops.
std::string PlanStepRefusal(const PlanStep& step, const Report& report,
                            const PlanRunOptions& options) {
  // Only an applied step leaves the switch and goes on to the checks that would hold back a save.
  switch (report.m_outcome) {
  case ReportOutcome::Applied:
    break;
  case ReportOutcome::Refused:
    return "refused while " + RefusalExplainer::StepName(report.m_refusedBy) + ": " +
           report.m_reason;
  case ReportOutcome::Failed:
    return "a failure was reported: " + ReportFirstError(report);
  case ReportOutcome::Cancelled:
    return "the wizard was cancelled";
  case ReportOutcome::None:
    return "the wizard did not run";
  }
  // What holds a replacement back from being saved holds the plan back.
  JobOptions held;
  held.m_allowNewProblems = options.m_allowNewProblems;
  held.m_failOnWarning = options.m_failOnWarning;
  // Completeness can be asked for by the step or for the whole run; HeldBackReason sees just the
  // sum of both.
  held.m_requireComplete = step.m_requireComplete || options.m_requireComplete;
  if (std::string reason = HeldBackReason(report, held); !reason.empty()) {
    const std::string option = "--require-complete: ";
    // If the step alone asked for it, a reason that names the command-line option would point at
    // something the user did not give, so the prefix is replaced.
    if (step.m_requireComplete && !options.m_requireComplete && reason.starts_with(option))
      reason = "the step requires complete: " + reason.substr(option.size());
    // Appends the problems that count against the step: errors, and with m_failOnWarning the other
    // severities too. When new problems are allowed, none is added.
    for (const ReportProblem& p : report.m_newProblems)
      if (!held.m_allowNewProblems && (p.m_severity == "error" || held.m_failOnWarning))
        reason += "; new " + p.m_severity + " " + p.m_rule + ": " + p.m_message;
    return reason;
  }
  return {};
}

namespace {

// Names that do not resolve are left out, so the result can be shorter than `names` and its
// positions can shift. Callers that rely on positions check the size first.
ObjectVector Objects(const ACRepository& repository, const std::vector<ReportName>& names) {
  ObjectVector objects;
  for (const ReportName& name : names) {
    std::vector<CString> parts;
    for (const std::string& part : name.m_parts)
      parts.push_back(CString::FromUtf8(part));
    if (ARpObject* object = repository.FindByPath(parts))
      objects.emplace_back(object);
  }
  return objects;
}

} // namespace

// Gives one entry for each distinct old object, in the order first replaced, but judges it by the
// last step that replaced it.
std::vector<PlanRemaining> PlanRemainingUses(const ACRepository& repository,
                                             const std::vector<Report>& steps) {
  std::vector<PlanRemaining> remaining;
  // Runs parallel to `remaining`: last[i] is the latest step whose old object is
  // remaining[i].m_object. Both grow together below, and the pointers refer into `steps`.
  std::vector<const Report*> last;
  for (const Report& step : steps) {
    auto it = std::find_if(remaining.begin(), remaining.end(),
                           [&](const PlanRemaining& r) { return r.m_object == step.m_replace; });
    if (it != remaining.end()) {
      last[static_cast<size_t>(it - remaining.begin())] = &step;
      continue;
    }
    remaining.push_back({step.m_replace, {}});
    last.push_back(&step);
  }
  const ARpGateway& gateway = *repository.GetGateway();
  for (size_t i = 0; i < remaining.size(); ++i) {
    const Report& step = *last[i];
    if (step.m_remainingChecked && !GivenLater(steps, step)) {
      // No later step gives sources the old object: what still uses it is
      // among what its last step left on it, with that step's reasons.
      const ObjectVector old = Objects(repository, {step.m_replace});
      for (const ReportRemaining& entry : step.m_remaining) {
        const ObjectVector source = Objects(repository, {entry.m_source});
        // A later step may have moved a source since the entry was recorded, so an entry is kept
        // only if its source uses the old object in the repository as it is now.
        if (old.size() == 1 && source.size() == 1 &&
            SourceUses(gateway, static_cast<const ALogicalTableSource&>(*source[0]), *old[0]))
          remaining[i].m_sources.push_back(entry);
      }
      continue;
    }
    // A later step gave sources the old object, or the step did not check, so its recorded list
    // does not settle the matter. The search is made afresh with the choices the step's report
    // holds.
    ReplacementChoice choice;
    choice.m_tableMode = step.m_mode == "table";
    const ObjectVector ends = Objects(repository, {step.m_replace, step.m_replaceWith});
    // With fewer than two objects found, ends[0] and ends[1] would not be the old and the new one.
    if (ends.size() != 2)
      continue;
    choice.m_old = ends[0];
    choice.m_new = ends[1];
    choice.m_containing = Objects(repository, step.m_containing);
    choice.m_available = Objects(repository, step.m_available);
    choice.m_broken = Objects(repository, step.m_brokenChain);
    choice.m_chosen = Objects(repository, step.m_chosen);
    remaining[i].m_sources = FindRemaining(repository, choice).m_remaining;
  }
  return remaining;
}

// Joins the lists of all steps and takes everything else from `head`. Entries already in `head`
// come before those of the steps.
Report PlanAsOneReport(const Report& head, const std::vector<Report>& steps) {
  Report all = head;
  // Adds an item unless one that is the `same` is held, so for a source that two steps rewrote the
  // entry of the earlier step stays.
  auto add = [](auto& list, const auto& item, auto&& same) {
    for (auto& held : list)
      if (same(held, item))
        return;
    list.push_back(item);
  };
  for (const Report& step : steps) {
    for (const ReportSource& source : step.m_rewritten)
      add(all.m_rewritten, source,
          [](const ReportSource& a, const ReportSource& b) { return a.m_source == b.m_source; });
    for (const ReportDataType& type : step.m_dataTypes)
      add(all.m_dataTypes, type, [](const ReportDataType& a, const ReportDataType& b) {
        return a.m_column == b.m_column;
      });
    for (const ReportName& column : step.m_definitionsCreated)
      add(all.m_definitionsCreated, column,
          [](const ReportName& a, const ReportName& b) { return a == b; });
  }
  return all;
}

Report PlanAsOneReport(const PlanReport& plan) {
  // Starts from the last step's report, so fields not set below keep that step's values; a plan
  // without steps starts from an empty report.
  Report head = plan.m_steps.empty() ? Report() : plan.m_steps.back();
  // The copied lists must go first. Left in, the last step's entries would stand ahead of the
  // earlier steps' and win over them when duplicates are dropped.
  head.m_rewritten.clear();
  head.m_dataTypes.clear();
  head.m_definitionsCreated.clear();
  head.m_command = plan.m_command;
  head.m_file = plan.m_file;
  head.m_outcome = plan.m_outcome;
  head.m_dryRun = plan.m_dryRun;
  // Problems are those of the plan as a whole, since one that a step adds may be gone again after
  // a later step.
  head.m_problemsChecked = plan.m_problems.m_problemsChecked;
  head.m_newProblems = plan.m_problems.m_newProblems;
  head.m_fixedProblems = plan.m_problems.m_fixedProblems;
  head.m_keptProblems = plan.m_problems.m_keptProblems;
  return PlanAsOneReport(head, plan.m_steps);
}

namespace {

// What a revert of the plan touches, as it is now, to put back when a
// later step of the revert finds a conflict.
struct Snapshot {
  struct Source {
    Ref<ALogicalTableSource> m_source;
    // A copy of its own, which stays as taken while the revert changes the source.
    SourceDefinition m_definition;
  };
  struct Definition {
    Ref<AAttribute> m_column;
    // Null when the column had no definition at the time; Restore then passes the entry over.
    Ref<AAttributeDefn> m_definition;
    Expr m_type;
  };
  std::vector<Source> m_sources;
  std::vector<Definition> m_definitions;

  static ARpObject* Find(const ACRepository& repository, const ReportName& name) {
    std::vector<CString> parts;
    for (const std::string& part : name.m_parts)
      parts.push_back(CString::FromUtf8(part));
    return repository.FindByPath(parts);
  }
  // Has to run before the first revert. Something that several steps touched is taken several
  // times, but since nothing changes in between, the copies agree.
  void Take(const ACRepository& repository, const std::vector<Report>& steps) {
    for (const Report& step : steps) {
      for (const ReportSource& entry : step.m_rewritten) {
        ARpObject* object = Find(repository, entry.m_source);
        // A name that is gone, or now belongs to another kind of object, is left out; the cast
        // below relies on this check.
        if (!object || object->GetID().GetTypeID() != TypeCode::LogicalTableSource)
          continue;
        Ref<ALogicalTableSource> source{Ref<ARpObject>(object)};
        m_sources.push_back({source, source->PeekSourceDefinition()});
      }
      auto column = [&](const ReportName& name) {
        ARpObject* object = Find(repository, name);
        if (!object || object->GetID().GetTypeID() != TypeCode::Attribute)
          return;
        Ref<AAttribute> attribute{Ref<ARpObject>(object)};
        Ref<AAttributeDefn> definition = AAttributeDefn::GetAttributeDefn(attribute);
        m_definitions.push_back(
            {attribute, definition, definition ? definition->GetDataTypeExpr() : Expr()});
      };
      for (const ReportDataType& change : step.m_dataTypes)
        column(change.m_column);
      // Columns whose definition a step created are taken as well, because undoing that step
      // concerns the definition itself and not just its type.
      for (const ReportName& name : step.m_definitionsCreated)
        column(name);
    }
  }
  // Puts everything back as it was when taken.
  void Restore() {
    for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it)
      it->m_source->SetSourceDefinition(SourceDefinition(it->m_definition));
    for (auto it = m_definitions.rbegin(); it != m_definitions.rend(); ++it) {
      if (!it->m_definition)
        continue;
      // The column is put back before the type, and each is set only where it differs from what
      // was taken.
      if (it->m_definition->GetAttribute() != it->m_column)
        it->m_definition->SetAttribute(it->m_column);
      if (!(it->m_definition->GetDataTypeExpr() == it->m_type))
        it->m_definition->SetDataTypeExpr(it->m_type);
    }
  }
};

} // namespace

// Undoes the steps from last to first and stops at the first conflict, with what was already
// undone put back. An empty `steps` counts as done.
RevertResult RevertReplacementPlan(ACRepository& repository, const std::vector<Report>& steps) {
  Snapshot snapshot;
  snapshot.Take(repository, steps);
  // What the steps' reverts touch, as it is before the first: the problems
  // of the whole revert.
  ProblemWatch watch(repository);
  // The watch must know the objects before any of them changes, as Compare sets their later state
  // against this one.
  for (const Snapshot::Source& source : snapshot.m_sources)
    watch.Touch(*source.m_source);
  for (const Snapshot::Definition& definition : snapshot.m_definitions)
    watch.Touch(*definition.m_column);
  RevertResult result;
  // Last step first, because a later step may have rewritten what an earlier one left. Testing
  // before decrementing lets the unsigned index reach 0 and stop: three steps give 2, 1, 0.
  for (size_t i = steps.size(); i-- > 0;) {
    RevertResult step = RevertReplacement(repository, steps[i]);
    if (step.m_done)
      continue;
    const Report& r = steps[i];
    const std::string prefix = "step " + std::to_string(i + 1) + " (" + r.m_replace.m_text +
                               " -> " + r.m_replaceWith.m_text + "): ";
    // Steps are numbered from 1 in messages, so index 2 is reported as step 3.
    for (const std::string& conflict : step.m_conflicts)
      result.m_conflicts.push_back(prefix + conflict);
    // When the last step is the one in conflict, no step has been undone yet. This relies on
    // RevertReplacement changing nothing when it reports a conflict.
    if (i + 1 < steps.size())
      snapshot.Restore();
    return result;
  }
  result.m_done = true;
  // Compared once, after all steps are undone, so problems that come and go between steps are not
  // reported.
  SetProblems(result.m_problems, watch.Compare(), *repository.GetGateway());
  return result;
}

// Makes a step from each run in the same order, using names alone, so the plan can be applied to
// another copy of the file.
Plan PlanOfReplacements(const std::vector<Report>& runs) {
  auto given = [](const ReportName& name) {
    std::vector<CString> parts;
    for (const std::string& part : name.m_parts)
      parts.push_back(CString::FromUtf8(part));
    return GivenName{PlainQualifiedName(parts), parts};
  };
  Plan plan;
  for (const Report& run : runs) {
    PlanStep step;
    ReplaceRequest& r = step.m_request;
    // Any mode other than "table" is taken as a column replacement.
    r.m_mode = run.m_mode == "table" ? TableMode : ColumnMode;
    r.m_old = given(run.m_replace);
    r.m_new = given(run.m_replaceWith);
    // The sources the run rewrote, by name: on another copy of the file the
    // step rewrites those, not whatever would be offered there.
    for (const ReportName& source : run.m_chosen)
      r.m_sources.push_back({given(source), std::nullopt});
    // Pairs have meaning between two tables only. One that lacks a side is dropped, which also
    // keeps back() off an empty list. The last part is enough, `db.s.A.X` giving `X`, since the
    // step already names both tables.
    if (r.m_mode == TableMode)
      for (const ReportPair& pair : run.m_pairs)
        if (!pair.m_old.IsEmpty() && !pair.m_new.IsEmpty())
          r.m_pairs.emplace_back(CString::FromUtf8(pair.m_old.m_parts.back()),
                                 CString::FromUtf8(pair.m_new.m_parts.back()));
    plan.m_steps.push_back(std::move(step));
  }
  return plan;
}

// Blocks write into `out` as they go, so an inner block must be ended before its parent writes its
// next member; the order of the calls is the order in the file.
std::string PlanReportJson(const PlanReport& r) {
  std::string out;
  JsonWriter json(out);
  JsonBlock top = JsonBlock::Object(json, 0);
  top.Key("reportVersion").Integer(Report::kVersion);
  top.Key("command").String(r.m_command);
  top.Key("file").String(r.m_file);
  top.Key("plan").String(r.m_plan);
  top.Key("outcome").String(OutcomeName(r.m_outcome));
  top.Key("dryRun").Bool(r.m_dryRun);
  top.Key("stepCount").Integer(static_cast<int64_t>(r.m_stepCount));
  {
    JsonWriter& stopped = top.Key("stoppedAt");
    // Zero means that no step stopped the plan. The member is then written as null and not left
    // out, so readers can count on the key.
    if (r.m_stoppedAt == 0) {
      stopped.Null();
    } else {
      // The step that stopped the plan is the last one reported, so a nonzero m_stoppedAt needs at
      // least one entry in m_steps.
      const Report& step = r.m_steps.back();
      JsonBlock o = JsonBlock::Object(stopped, top.ChildDepth());
      o.Key("step").Integer(static_cast<int64_t>(r.m_stoppedAt));
      NameMembers(o, "replace", step.m_replace);
      NameMembers(o, "replaceWith", step.m_replaceWith);
      o.Key("replaceGiven").String(step.m_replaceGiven);
      o.Key("replaceWithGiven").String(step.m_replaceWithGiven);
      o.Key("reason").String(r.m_reason);
      o.Key("rolledBack").Bool(r.m_rolledBack);
      o.End();
    }
  }
  {
    JsonBlock steps = JsonBlock::Array(top.Key("steps"), top.ChildDepth());
    // Holds the steps that ran, which can be fewer than stepCount when the plan stopped.
    for (const Report& step : r.m_steps) {
      JsonBlock o = JsonBlock::Object(steps.Item(), steps.ChildDepth());
      ReportMembers(o, step);
      o.End();
    }
    steps.End();
  }
  ProblemsMember(top, r.m_problems);
  {
    JsonBlock remaining = JsonBlock::Array(top.Key("remaining"), top.ChildDepth());
    for (const PlanRemaining& entry : r.m_remaining) {
      JsonBlock o = JsonBlock::Object(remaining.Item(), remaining.ChildDepth());
      NameMembers(o, "object", entry.m_object);
      JsonBlock sources = JsonBlock::Array(o.Key("sources"), o.ChildDepth());
      for (const ReportRemaining& x : entry.m_sources) {
        JsonBlock item = JsonBlock::Object(sources.Item(), sources.ChildDepth());
        NameMembers(item, "source", x.m_source);
        item.Key("reason").String(x.m_reason);
        item.Key("detail").String(x.m_detail);
        NameListMembers(item, "tables", x.m_tables);
        item.End();
      }
      sources.End();
      o.End();
    }
    remaining.End();
  }
  SaveMembers(top, r.m_save);
  top.Key("exitStatus").Integer(r.m_exitStatus);
  top.End();
  out += '\n';
  return out;
}

std::string PlanReportText(const PlanReport& r) {
  std::string out = "Plan " + TerminalText(r.m_plan) + " on " + TerminalText(r.m_file) + ": " +
                    std::to_string(r.m_stepCount) + (r.m_stepCount == 1 ? " step\n" : " steps\n");
  // Numbers the steps that ran against the planned total, so a plan of five that stopped at the
  // third shows 1/5 to 3/5.
  for (size_t i = 0; i < r.m_steps.size(); ++i) {
    out += "\n== step " + std::to_string(i + 1) + "/" + std::to_string(r.m_stepCount) + "\n";
    out += ReportRunText(r.m_steps[i]);
  }
  out += "\n";
  if (r.m_stoppedAt == 0) {
    out += "Outcome: " + std::string(OutcomeName(r.m_outcome)) + ", " +
           std::to_string(r.m_steps.size()) + " of " + std::to_string(r.m_stepCount) + " steps\n";
  } else {
    out += "Outcome: " + std::string(OutcomeName(r.m_outcome)) + " at step " +
           std::to_string(r.m_stoppedAt) + " of " + std::to_string(r.m_stepCount) + "\n";
    out += "  " + TerminalText(r.m_reason) + "\n";
    // Stopped at 3, the text speaks of "The 2 steps before it" and "were"; stopped at 2, of "The
    // step before it" and "was". At 1 there was nothing to undo and the sentence is left out.
    if (r.m_stoppedAt > 1)
      out += "  The " +
             (r.m_stoppedAt == 2 ? std::string("step")
                                 : std::to_string(r.m_stoppedAt - 1) + " steps") +
             " before it applied in memory as shown above and " +
             (r.m_stoppedAt == 2 ? "was" : "were") + " undone; the plan changes all or nothing\n";
  }
  // Without a check nothing is said at all, so that silence is not mistaken for the line stating
  // that the plan adds and fixes none.
  if (r.m_problems.m_problemsChecked) {
    auto lines = [&](const char* label, const std::vector<ReportProblem>& list) {
      // An empty list gets no heading.
      if (list.empty())
        return;
      out += std::string(label) + " (" + CountText(CountProblems(list)) + "):\n";
      for (const ReportProblem& p : list)
        out += "  " + p.m_severity + " " + p.m_rule + ": " + TerminalText(p.m_message) + "\n";
    };
    lines("New problems of the plan", r.m_problems.m_newProblems);
    lines("Problems the plan fixed", r.m_problems.m_fixedProblems);
    if (r.m_problems.m_newProblems.empty() && r.m_problems.m_fixedProblems.empty())
      out += "Problems: the plan adds none and fixes none\n";
  }
  for (const PlanRemaining& entry : r.m_remaining) {
    // An object without remaining sources gets a line too, which tells the reader that it was
    // looked at.
    if (entry.m_sources.empty()) {
      out += "No source still uses " + TerminalText(entry.m_object.m_text) + "\n";
      continue;
    }
    out += "Still using " + TerminalText(entry.m_object.m_text) + ":\n";
    for (const ReportRemaining& x : entry.m_sources)
      out += "  " + TerminalText(x.m_source.m_text) + ": " + TerminalText(x.m_detail) + "\n";
  }
  const Report& s = r.m_save;
  // The order of the tests matters: a save error is told before the dry run is considered, and the
  // dry-run line appears only for a plan that applied.
  if (s.m_saved)
    out += "Saved to " + s.m_savedTo +
           (s.m_backup.empty() ? "" : " (previous file kept as " + s.m_backup + ")") + "\n" +
           (s.m_saveWarning.empty() ? "" : "Warning: " + s.m_saveWarning + "\n");
  else if (!s.m_saveError.empty())
    out += "Not saved: " + s.m_saveError + "\n";
  else if (r.m_dryRun && r.m_outcome == ReportOutcome::Applied)
    out += "Dry run: nothing saved\n";
  else
    out += "Nothing saved\n";
  // The saved path, the backup name and the save messages were added above as they are; this last
  // pass over the whole text covers them.
  return TerminalText(out, true);
}

#include "app/PlanRun.h"

#include "app/TerminalText.h"
#include "host/model/ACRepository.h"
#include "host/store/JsonWriter.h"

#include <algorithm>
#include <map>

namespace {

std::string FirstError(const Report& report) {
  for (const ReportMessage& message : report.m_messages)
    if (message.m_kind == "message box" && message.m_icon == "error")
      return message.m_text;
  return "unknown failure";
}

std::string Joined(const std::vector<ReportName>& names) {
  std::string text;
  for (const ReportName& name : names)
    text += (text.empty() ? "" : ", ") + name.m_text;
  return text;
}

// Why a step that ran does not let the plan go on; empty when it does.
std::string StepRefusal(const PlanStep& step, const Report& report, const PlanRunOptions& options) {
  switch (report.m_outcome) {
  case ReportOutcome::Applied:
    break;
  case ReportOutcome::Refused:
    return "the " + report.m_refusedBy + " refused: " + report.m_reason;
  case ReportOutcome::Failed:
    return "a failure was reported: " + FirstError(report);
  case ReportOutcome::Cancelled:
    return "the wizard was cancelled";
  case ReportOutcome::None:
    return "the wizard did not run";
  }
  if (step.m_requireComplete || options.m_requireComplete) {
    const std::vector<ReportName> left = StepRemaining(report);
    if (!left.empty())
      return std::to_string(left.size()) + " of " + std::to_string(report.m_containing.size()) +
             " sources still use " + report.m_replace.m_text + " (complete asked): " + Joined(left);
  }
  return {};
}

// For every old object of the plan, in the order of its first step, the
// sources that still use it once every step ran: through their join graph
// (a table), or an expression that references it or, for a table, one of
// its columns. One pass over the sources.
std::vector<PlanRemaining> Remaining(const ACRepository& repository,
                                     const std::vector<Report>& steps) {
  std::vector<PlanRemaining> remaining;
  std::map<VoidID, size_t> index;
  for (const Report& step : steps) {
    std::vector<CString> parts;
    for (const std::string& part : step.m_replace.m_parts)
      parts.push_back(CString::FromUtf8(part));
    const ARpObject* object = repository.FindByPath(parts);
    if (object && index.emplace(object->GetID(), remaining.size()).second)
      remaining.push_back({step.m_replace, {}});
  }
  const ARpGateway& gateway = *repository.GetGateway();
  std::vector<bool> uses(remaining.size());
  auto touch = [&](VoidID id) {
    if (auto it = index.find(id); it != index.end())
      uses[it->second] = true;
  };
  auto scan = [&](const Expr& expr) {
    for (const Token& t : expr.GetTokens()) {
      if (t.GetKind() != TokenKind::Object)
        continue;
      touch(t.GetObjectID());
      if (const ARpObject* column = gateway.Find(t.GetObjectID()); column && column->GetParent())
        touch(column->GetParent()->GetID());
    }
  };
  for (const Ref<ARpObject>& object : repository.GetAllObjects()) {
    if (!object || object->GetID().GetTypeID() != TypeCode::LogicalTableSource)
      continue;
    std::fill(uses.begin(), uses.end(), false);
    const auto& definition =
        static_cast<const ALogicalTableSource*>(object.Get())->PeekSourceDefinition();
    for (const GraphNode& node : definition.GetJoinGraph().GetNodes())
      touch(node.GetNodeID());
    for (const ColumnMapping& mapping : definition.GetColumnMappings())
      scan(mapping.second);
    scan(definition.GetFilter());
    for (size_t i = 0; i < uses.size(); ++i)
      if (uses[i])
        remaining[i].m_sources.push_back(ReportName::Of(object.Get()));
  }
  return remaining;
}

} // namespace

std::vector<ReportName> StepRemaining(const Report& step) {
  std::vector<ReportName> left;
  for (const ReportName& source : step.m_containing)
    if (std::find(step.m_chosen.begin(), step.m_chosen.end(), source) == step.m_chosen.end() ||
        step.m_outcome != ReportOutcome::Applied)
      left.push_back(source);
  return left;
}

void RunReplacementPlan(ACRepository& repository, const Plan& plan, const PlanRunOptions& options,
                        PlanReport& report) {
  report.m_stepCount = plan.m_steps.size();
  report.m_steps.clear();
  report.m_outcome = ReportOutcome::Applied;
  for (size_t i = 0; i < plan.m_steps.size(); ++i) {
    const PlanStep& step = plan.m_steps[i];
    const std::string what = DescribeStep(step, i, plan.m_steps.size());
    if (options.m_stepStarted)
      options.m_stepStarted(i, what);
    Report run;
    run.m_command = report.m_command;
    run.m_file = report.m_file;
    run.m_dryRun = report.m_dryRun;
    run.m_replaceGiven = step.m_request.m_old.m_text;
    run.m_replaceWithGiven = step.m_request.m_new.m_text;
    WizardRunOptions wizard;
    wizard.m_hideUnusable = step.m_hideUnusable || options.m_hideUnusable;
    wizard.m_progress = options.m_progress;
    wizard.m_fileBytes = options.m_fileBytes;
    RunReplaceWizard(repository, RequestDriver(step.m_request), wizard, run);
    const std::string refusal = StepRefusal(step, run, options);
    run.m_exitStatus = refusal.empty() ? 0 : 1;
    report.m_steps.push_back(std::move(run));
    if (refusal.empty())
      continue;
    report.m_stoppedAt = i + 1;
    report.m_reason = what + ": " + refusal;
    const ReportOutcome outcome = report.m_steps.back().m_outcome;
    report.m_outcome = outcome == ReportOutcome::Applied ? ReportOutcome::Refused : outcome;
    // All or nothing in memory too: the stopping step's own changes (a
    // failure's partial ones, or an applied step an option refused) and the
    // steps before it are undone, last first.
    report.m_rolledBack = RevertReplacementPlan(repository, report.m_steps).m_done;
    return;
  }
  report.m_remaining = Remaining(repository, report.m_steps);
}

namespace {

// What a revert of the plan touches, as it is now, to put back when a
// later step of the revert finds a conflict.
struct Snapshot {
  struct Source {
    Ref<ALogicalTableSource> m_source;
    SourceDefinition m_definition;
  };
  struct Definition {
    Ref<AAttribute> m_column;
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
  void Take(const ACRepository& repository, const std::vector<Report>& steps) {
    for (const Report& step : steps) {
      for (const ReportSource& entry : step.m_rewritten) {
        ARpObject* object = Find(repository, entry.m_source);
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
      if (it->m_definition->GetAttribute() != it->m_column)
        it->m_definition->SetAttribute(it->m_column);
      if (!(it->m_definition->GetDataTypeExpr() == it->m_type))
        it->m_definition->SetDataTypeExpr(it->m_type);
    }
  }
};

} // namespace

RevertResult RevertReplacementPlan(ACRepository& repository, const std::vector<Report>& steps) {
  Snapshot snapshot;
  snapshot.Take(repository, steps);
  RevertResult result;
  for (size_t i = steps.size(); i-- > 0;) {
    RevertResult step = RevertReplacement(repository, steps[i]);
    if (step.m_done)
      continue;
    const Report& r = steps[i];
    const std::string prefix = "step " + std::to_string(i + 1) + " (" + r.m_replace.m_text +
                               " -> " + r.m_replaceWith.m_text + "): ";
    for (const std::string& conflict : step.m_conflicts)
      result.m_conflicts.push_back(prefix + conflict);
    if (i + 1 < steps.size())
      snapshot.Restore();
    return result;
  }
  result.m_done = true;
  return result;
}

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
    if (r.m_stoppedAt == 0) {
      stopped.Null();
    } else {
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
    for (const Report& step : r.m_steps) {
      JsonBlock o = JsonBlock::Object(steps.Item(), steps.ChildDepth());
      ReportMembers(o, step);
      o.End();
    }
    steps.End();
  }
  {
    JsonBlock remaining = JsonBlock::Array(top.Key("remaining"), top.ChildDepth());
    for (const PlanRemaining& entry : r.m_remaining) {
      JsonBlock o = JsonBlock::Object(remaining.Item(), remaining.ChildDepth());
      NameMembers(o, "object", entry.m_object);
      NameListMembers(o, "sources", entry.m_sources);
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
    if (r.m_stoppedAt > 1)
      out += "  The " + std::to_string(r.m_stoppedAt - 1) +
             " steps before it applied in memory as shown above and were undone; the plan "
             "changes all or nothing\n";
  }
  for (const PlanRemaining& entry : r.m_remaining) {
    if (entry.m_sources.empty())
      continue;
    out += "Still using " + TerminalText(entry.m_object.m_text) + ":\n";
    for (const ReportName& source : entry.m_sources)
      out += "  " + TerminalText(source.m_text) + "\n";
  }
  const Report& s = r.m_save;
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
  return TerminalText(out, true);
}

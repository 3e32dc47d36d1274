#ifndef APP_WIZARDCOMMANDS_H
#define APP_WIZARDCOMMANDS_H

#include "app/Command.h"

/// The replace and wizard commands: the replace wizard from the command line.
int RunReplace(CommandContext& context);
int RunWizard(CommandContext& context);
/// Undoes a replacement, or a whole plan, from its JSON report.
int RunRevert(CommandContext& context);
/// Runs a plan of replacements with one load and one save; writes a plan.
int RunApply(CommandContext& context);
int RunPlan(CommandContext& context);
extern const std::string_view kReplaceHelp;
extern const std::string_view kWizardHelp;
extern const std::string_view kRevertHelp;
extern const std::string_view kApplyHelp;
extern const std::string_view kPlanHelp;

#endif

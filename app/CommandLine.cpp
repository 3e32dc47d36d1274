/*
 * Splits a command's arguments in one pass of the constructor into positional arguments and (name,
 * value) pairs, which the lookups then search by exact name. The common options never reach those
 * pairs: help sets a member, while verbosity and colour wait in locals until the whole line is
 * accepted, so a line that throws leaves the output style as it was. Names and values are views,
 * so the text behind `args` must outlive the CommandLine; OneFile alone hands out a copy.
 */
#include "app/CommandLine.h"

#include "app/Command.h"
#include "app/Suggest.h"
#include "app/TerminalText.h"

#include <algorithm>

const std::string_view kCommonOptions =
    R"(options of every command:
  -q, --quiet         print only the result (errors still go to standard
                      error)
  -v, --verbose       also tell each step and its time on standard error
  --color WHEN        colour the output: auto (the default: on a terminal,
                      unless NO_COLOR is set to anything or TERM is dumb),
                      always or never
)";

namespace {

ColourChoice ParseColour(std::string_view value) {
  if (value == "auto")
    return ColourChoice::Auto;
  if (value == "always")
    return ColourChoice::Always;
  if (value == "never")
    return ColourChoice::Never;
  throw UsageError("--color takes auto, always or never, not '" + TerminalText(value) + "'");
}

} // namespace

CommandLine::CommandLine(const std::vector<std::string_view>& args,
                         std::initializer_list<std::string_view> valued,
                         std::initializer_list<std::string_view> flags) {
  bool optionsEnded = false;
  std::optional<Verbosity> verbosity;
  std::optional<ColourChoice> colour;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // An empty argument and a lone `-` are shorter than two characters, so they count as
    // positional even before `--`.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      m_positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help does not end the pass: an unknown option after it still throws.
    if (arg == "-h" || arg == "--help") {
      m_help = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet" || arg == "-v" || arg == "--verbose") {
      const Verbosity wanted =
          arg == "-q" || arg == "--quiet" ? Verbosity::Quiet : Verbosity::Verbose;
      // Repeating the same choice is accepted; only a mix of the two throws, in either order.
      if (verbosity && *verbosity != wanted)
        throw UsageError("--quiet and --verbose cannot go together");
      verbosity = wanted;
      continue;
    }
    if (arg == "--color" || arg.starts_with("--color=")) {
      if (arg == "--color" && i + 1 >= args.size())
        throw UsageError("option --color needs a value");
      // The last --color wins. The 8 is the length of `--color=`, so `--color=` alone passes an
      // empty value, which ParseColour refuses.
      colour = ParseColour(arg == "--color" ? args[++i] : arg.substr(8));
      continue;
    }
    std::string_view name = arg, value;
    bool inlineValue = false;
    // Only the first `=` splits, so `--map=a=b` gives `--map` and `a=b`. An argument with a single
    // dash is looked up whole.
    if (size_t eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      if (inlineValue)
        throw UsageError("option " + std::string(name) + " takes no value");
      m_options.emplace_back(name, std::string_view());
      continue;
    }
    if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
      std::vector<std::string> known(valued.begin(), valued.end());
      known.insert(known.end(), flags.begin(), flags.end());
      known.insert(known.end(), {"--quiet", "--verbose", "--color"});
      const std::string hint = DidYouMean(SuggestNames(name, known));
      throw UsageError("unknown option " + std::string(name) + (hint.empty() ? "" : "; " + hint));
    }
    if (!inlineValue) {
      if (i + 1 >= args.size())
        throw UsageError("option " + std::string(name) + " needs a value");
      // The next argument is taken whatever it looks like: in `--report --exit-code` the value is
      // `--exit-code`, and the flag is not set.
      value = args[++i];
    }
    m_options.emplace_back(name, value);
  }
  OutputStyle& style = CurrentOutputStyle();
  style.m_verbosity = verbosity.value_or(Verbosity::Normal);
  style.m_colour = colour.value_or(ColourChoice::Auto);
}

bool CommandLine::Has(std::string_view option) const {
  return std::any_of(m_options.begin(), m_options.end(),
                     [&](const auto& o) { return o.first == option; });
}

std::optional<std::string_view> CommandLine::Value(std::string_view option) const {
  // A second occurrence throws even when both values are equal. A flag is stored with an empty
  // value, so here it gives an empty view rather than nullopt.
  std::optional<std::string_view> found;
  for (const auto& [name, value] : m_options) {
    if (name != option)
      continue;
    if (found)
      throw UsageError("option " + std::string(option) + " given more than once");
    found = value;
  }
  return found;
}

std::vector<std::string_view> CommandLine::Values(std::string_view option) const {
  std::vector<std::string_view> out;
  for (const auto& [name, value] : m_options)
    if (name == option)
      out.push_back(value);
  return out;
}

std::string CommandLine::OneFile() const {
  if (m_positional.size() != 1)
    throw UsageError(m_positional.empty() ? "no FILE given" : "more than one FILE given");
  return std::string(m_positional[0]);
}

#ifndef APP_COMMANDLINE_H
#define APP_COMMANDLINE_H

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The options every command takes, as the help lists them.
extern const std::string_view kCommonOptions;

/// The arguments of one command split into positional arguments and options.
/// Options are `--name VALUE`, `--name=VALUE` or `--flag`; `--` ends them. A
/// lone `-` is a positional argument (standard input or output).
///
/// Every command also takes the options of kCommonOptions: `-q`/`--quiet`,
/// `-v`/`--verbose` and `--color WHEN`; they set CurrentOutputStyle() as
/// the line is read.
class CommandLine {
public:
  /// Splits `args`; `valued` names the options that take a value, `flags`
  /// those that do not. An unknown option, a missing value or a bad common
  /// option throws UsageError.
  CommandLine(const std::vector<std::string_view>& args,
              std::initializer_list<std::string_view> valued,
              std::initializer_list<std::string_view> flags);

  const std::vector<std::string_view>& Positional() const { return m_positional; }
  bool Has(std::string_view option) const;
  /// The value of an option given once; a repeated option throws UsageError.
  std::optional<std::string_view> Value(std::string_view option) const;
  /// Every value of a repeatable option, in order.
  std::vector<std::string_view> Values(std::string_view option) const;
  /// The one positional argument, a command's FILE; none or more than one
  /// throws UsageError.
  std::string OneFile() const;
  /// Whether -h or --help was given anywhere.
  bool WantsHelp() const { return m_help; }

private:
  std::vector<std::string_view> m_positional;
  std::vector<std::pair<std::string_view, std::string_view>> m_options;
  bool m_help = false;
};

#endif

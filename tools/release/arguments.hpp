#pragma once
// Command-line arguments of one subcommand: positional words and options, the
// options kept in the order given (the manifest command groups options by the
// --platform before them).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kestav::release {

struct OptionRule {
  std::string name;   // "--output"
  std::string alias;  // "-o", or empty
  bool takesValue = true;
};

struct Option {
  std::string name;   // the long name, also when the alias was given
  std::string value;  // empty for flags
};

struct Arguments {
  std::vector<std::string> positional;
  std::vector<Option> options;

  bool has(std::string_view name) const;
  // The value of the last occurrence.
  std::optional<std::string> value(std::string_view name) const;
};

// "--name value", "--name=value" and "-o value"; "--" ends the options. Unknown
// options and missing values are errors.
Result<Arguments> parseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules);

}  // namespace kestav::release

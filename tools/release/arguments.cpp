#include "arguments.hpp"

#include <algorithm>

namespace kestav::release {

bool Arguments::has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const Option& o) { return o.name == name; });
}

std::optional<std::string> Arguments::value(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& option : options) {
    if (option.name == name) found = option.value;
  }
  return found;
}

Result<Arguments> parseArguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> inlineValue;
    if (const auto equals = word.find('='); word.starts_with("--") && equals != std::string::npos) {
      name = word.substr(0, equals);
      inlineValue = word.substr(equals + 1);
    }
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& r) {
      return r.name == name || (!r.alias.empty() && r.alias == name);
    });
    if (rule == rules.end()) return fail("unknown option " + name);
    if (!rule->takesValue) {
      if (inlineValue) return fail("option " + rule->name + " takes no value");
      parsed.options.push_back({rule->name, ""});
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= words.size()) return fail("option " + name + " needs a value");
      inlineValue = words[++i];
    }
    parsed.options.push_back({rule->name, std::move(*inlineValue)});
  }
  return parsed;
}

}  // namespace kestav::release

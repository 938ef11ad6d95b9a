#pragma once
// Compiled PCRE2 pattern in UTF mode with Unicode properties, so `\w` is a Unicode
// word character. Safe to share between threads (match data is per call).

#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav {

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern);

  // True when the pattern matches somewhere in `subject` (searched, not anchored).
  bool search(std::string_view subject) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
  std::string pattern_;
};

}  // namespace kestav

#pragma once
// Semantic Versioning 2.0.0: parsing, canonical text and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace kestav {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers
  std::vector<std::string> build;

  static Result<SemVer> parse(std::string_view text);
  std::string text() const;

  // Precedence of the standard, then build metadata as the last tie-break, so two
  // versions that differ only in build metadata are not equal.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace kestav

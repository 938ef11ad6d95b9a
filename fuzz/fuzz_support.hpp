#pragma once
// Small helpers shared by the harnesses.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kestav::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first `parts - 1` NUL bytes; missing parts are empty. The
// last part keeps any further NULs, so inputs stay readable in the seed files.
inline std::vector<std::string_view> splitInput(std::string_view input, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.push_back(input);
  out.resize(parts);
  return out;
}

// A broken property: report it and stop, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "\nproperty violated: %s\n", what.c_str());
  std::abort();
}

inline void require(bool holds, const std::string& what) {
  if (!holds) fault(what);
}

}  // namespace kestav::fuzz

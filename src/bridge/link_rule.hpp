#pragma once
// Shell `open`: which URLs and programs a page may hand to the system.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "support/regex.hpp"
#include "support/result.hpp"

namespace kestav::bridge {

// The program handed to the system for a `with` name (compared in lower case), or none.
std::optional<std::string_view> programFor(std::string_view with);

// Checks `path` and `with` against the rule and builds what the system is handed;
// failures carry the page's rejection text.
Result<platform::OpenRequest> openRequestFor(const std::string& path, const std::optional<std::string>& with,
                                             const Regex& pattern);

// The rejection text for a system that could not open the request.
std::string openFailureText(std::string_view systemText);

}  // namespace kestav::bridge

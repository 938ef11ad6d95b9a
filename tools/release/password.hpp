#pragma once
// The password of a protected secret key: read from a named environment variable
// (for unattended builds) or asked on the controlling terminal without echo.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav::release {

// `environmentVariable`: the name given with --password-env, if any.
Result<std::string> readPassword(std::string_view prompt, const std::optional<std::string>& environmentVariable);

}  // namespace kestav::release

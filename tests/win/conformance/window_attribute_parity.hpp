#pragma once
// The window-attribute parity table (tests/parity) run against the Win32 backend.

#include "platform/platform.hpp"
#include "settings/settings.hpp"

namespace kestav::conformance {

void windowAttributeParity(platform::Platform& desktop, const Settings& settings);

}  // namespace kestav::conformance

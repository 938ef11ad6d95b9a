#pragma once
// The attributes every backend applies to a window, from its settings.

#include "platform/window_attributes.hpp"
#include "settings/settings.hpp"

namespace kestav::app {

platform::WindowAttributes windowAttributes(const WindowSettings& settings);

}  // namespace kestav::app

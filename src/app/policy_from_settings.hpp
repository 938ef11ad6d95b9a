#pragma once
// The web-view policy as the core fills it from a window's settings.

#include <string_view>

#include "platform/web_view_policy.hpp"
#include "settings/settings.hpp"

namespace kestav::app {

// The engine's browser arguments when the settings name none.
inline constexpr std::string_view kDefaultBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

platform::WebViewPolicy webViewPolicy(const WindowSettings& settings);

}  // namespace kestav::app

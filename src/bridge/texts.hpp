#pragma once
// Texts that reach the page as rejection values. They are part of the interface:
// pages compare them, so they are written once, here.

#include <string>
#include <string_view>

namespace kestav::bridge::texts {

inline constexpr std::string_view kAllowlistLink = "https://kestav.invalid/docs/allowlist";
inline constexpr std::string_view kRemoteAccessLink = "https://kestav.invalid/docs/remote-access";
inline constexpr std::string_view kScopesLink = "https://kestav.invalid/docs/scopes";

inline constexpr std::string_view kLabelError = "webview not found: invalid label or it was closed";
inline constexpr std::string_view kEventNameError =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view kWindowLabelError =
    "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

inline std::string notAllowed(std::string_view feature) {
  return "'" + std::string(feature) + "' not in the allowlist (" + std::string(kAllowlistLink) + ")";
}

inline std::string moduleNotEnabled(std::string_view module) {
  return "The `" + std::string(module) + "` module is not enabled. You must enable one of its APIs in the allowlist.";
}

inline std::string argumentError(std::string_view key, std::string_view command, std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(description);
}

inline std::string scopeRefusal(std::string_view windowLabel, std::string_view url) {
  return "Scope not defined for window `" + std::string(windowLabel) + "` and URL `" + std::string(url) + "`. See " +
         std::string(kRemoteAccessLink) + " and " + std::string(kScopesLink);
}

inline std::string runtimeError(std::string_view description) { return "runtime error: " + std::string(description); }

// The page's console warning for an answer whose answer function is gone (the page was
// reloaded meanwhile): these two texts around the callback id.
inline std::string missingAnswerBeforeId(std::string_view productName) {
  return "[" + std::string(productName) + "] Couldn't find callback id ";
}
inline constexpr std::string_view kMissingAnswerAfterId =
    " in window. This happens when the page is reloaded while the native side is still running an asynchronous "
    "operation.";

}  // namespace kestav::bridge::texts

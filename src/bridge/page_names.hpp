#pragma once
// Every name the page and the shell share outside the scripts themselves: the
// shell's events, the built-in modules, the page-load notice and the texts the
// transport script reserves for the window. Pages compare them, so they are
// written once, here.

#include <string_view>

namespace kestav::bridge::names {

// ---- events the shell emits or listens to ----
inline constexpr std::string_view kResizeEvent = "host://resize";
inline constexpr std::string_view kMoveEvent = "host://move";
inline constexpr std::string_view kCloseRequestedEvent = "host://close-requested";
inline constexpr std::string_view kDestroyedEvent = "host://destroyed";
inline constexpr std::string_view kFocusEvent = "host://focus";
inline constexpr std::string_view kBlurEvent = "host://blur";
inline constexpr std::string_view kScaleChangeEvent = "host://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "host://theme-changed";
inline constexpr std::string_view kFileDropHoverEvent = "host://file-drop-hover";
inline constexpr std::string_view kFileDropEvent = "host://file-drop";
inline constexpr std::string_view kFileDropCancelledEvent = "host://file-drop-cancelled";
// Any page may emit this to ask for another update run; its payload is ignored.
inline constexpr std::string_view kUpdateEvent = "host://update";
// Emitted to every window with a status payload.
inline constexpr std::string_view kUpdateStatusEvent = "host://update-status";

// ---- built-in command modules ----
inline constexpr std::string_view kAppModule = "App";
inline constexpr std::string_view kWindowModule = "Window";
inline constexpr std::string_view kShellModule = "Shell";
inline constexpr std::string_view kEventModule = "Event";
inline constexpr std::string_view kDialogModule = "Dialog";
inline constexpr std::string_view kNotificationModule = "Notification";

// ---- requests ----
// The page-load notice: accepted from any document and never answered.
inline constexpr std::string_view kPageLoadNotice = "__initialized";
inline constexpr std::string_view kPluginPrefix = "plugin:";

// ---- texts the transport script posts for the window, never for the bridge ----
inline constexpr std::string_view kMouseDownMessage = "__WEBVIEW_LEFT_MOUSE_DOWN__";
inline constexpr std::string_view kMouseMoveMessage = "__WEBVIEW_MOUSE_MOVE__";
// The page's own window.close().
inline constexpr std::string_view kCloseMessage = "__WEBVIEW_CLOSE__";

}  // namespace kestav::bridge::names

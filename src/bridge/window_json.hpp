#pragma once
// The window's geometry and theme as the page reads them, the same in answers to window
// queries and in the payloads of window events.

#include "platform/platform.hpp"
#include "support/json.hpp"

namespace kestav::bridge {

inline json::Value positionJson(platform::PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
inline json::Value sizeJson(platform::PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
inline json::Value themeJson(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

}  // namespace kestav::bridge

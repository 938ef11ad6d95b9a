#pragma once
// The short scripts that register, remove and deliver page events.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace kestav::bridge::event_scripts {

// Adds the listener record of a listen request, made by the one record maker of the
// page (scripts/evaluated/add-listener.js), with window['_<handler>'] as its handler.
std::string listen(std::string_view listenerTable, std::string_view event,
                   const std::optional<std::string>& windowLabel, std::uint64_t id, std::uint64_t handler);
// Removes the first record of `event` whose id is `id`.
std::string unlisten(std::string_view listenerTable, std::string_view event, std::uint64_t id);
// Calls the delivery function with {event, windowLabel, payload}. The payload is written
// as an answer value is: a large object or array as JSON.parse('...'), which the engine
// reads several times faster than the same text as a literal inside a function.
std::string deliver(std::string_view deliveryFunction, std::string_view event,
                    const std::optional<std::string>& windowLabel, const json::Value& payload);
// Drops `label` from the page's list of windows.
std::string dropWindow(std::string_view label);
// Runs `script` only in a document of `origin` (as `window.location.origin` spells it).
std::string onlyInOrigin(std::string_view origin, std::string script);

}  // namespace kestav::bridge::event_scripts

/*
 * Builds the page's event scripts as text from embedded templates; evaluating them is left to the
 * caller. Values enter through named slots, and scripts that enclose another script use wrap
 * instead of fill. The table and function names passed in must be the ones the document was set up
 * with.
 */
#include "bridge/event_scripts.hpp"

#include "add-listener.js.hpp"
#include "deliver.js.hpp"
#include "drop-window.js.hpp"
#include "listen.js.hpp"
#include "only-in-origin.js.hpp"
#include "support/script_template.hpp"
#include "unlisten.js.hpp"

namespace kestav::bridge::event_scripts {
namespace {

// No label reaches the page as null, which keeps it distinct from an empty label.
json::Value labelOrNull(const std::optional<std::string>& label) {
  return label ? json::Value(*label) : json::Value(nullptr);
}

}  // namespace

std::string listen(std::string_view listenerTable, std::string_view event,
                   const std::optional<std::string>& windowLabel, std::uint64_t id, std::uint64_t handler) {
  // Handler 42 becomes the property name "_42". A missing label is written as a bare null, not as
  // quoted text, so it cannot be confused with a window labelled "null".
  return script::wrap(
      scripts::listen,
      {script::quotedSlot("table", listenerTable), script::quotedSlot("event", event), script::jsonSlot("id", id),
       windowLabel ? script::quotedSlot("label", *windowLabel) : script::jsonSlot("label", nullptr),
       script::quotedSlot("handler", "_" + std::to_string(handler))},
      std::string(scripts::addListener));
}

std::string unlisten(std::string_view listenerTable, std::string_view event, std::uint64_t id) {
  return script::fill(scripts::unlisten, {script::quotedSlot("table", listenerTable),
                                          script::quotedSlot("event", event), script::jsonSlot("id", id)});
}

std::string deliver(std::string_view deliveryFunction, std::string_view event,
                    const std::optional<std::string>& windowLabel, const json::Value& payload) {
  return script::fill(scripts::deliver,
                      {script::quotedSlot("fn", deliveryFunction), script::jsonSlot("event", event),
                       script::jsonSlot("label", labelOrNull(windowLabel)), script::answerSlot("payload", payload)});
}

std::string dropWindow(std::string_view label) {
  return script::fill(scripts::dropWindow, {script::jsonSlot("label", label)});
}

std::string onlyInOrigin(std::string_view origin, std::string script) {
  return script::wrap(scripts::onlyInOrigin, {script::jsonSlot("origin", origin)}, std::move(script));
}

}  // namespace kestav::bridge::event_scripts

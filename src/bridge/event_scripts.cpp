#include "bridge/event_scripts.hpp"

#include "bridge/script_template.hpp"

namespace kestav::bridge::event_scripts {
namespace {

json::Value labelOrNull(const std::optional<std::string>& label) {
  return label ? json::Value(*label) : json::Value(nullptr);
}

}  // namespace

std::string listen(std::string_view listenerTable, std::string_view event, const std::optional<std::string>& windowLabel,
                   std::uint64_t id, std::uint64_t handler) {
  // The table and its arrays are read-only properties, so a page cannot swap them out.
  constexpr std::string_view kTemplate =
      "(function () {\n"
      "  if (window[__TEMPLATE_table__] === void 0) {\n"
      "    Object.defineProperty(window, __TEMPLATE_table__, { value: Object.create(null) });\n"
      "  }\n"
      "  if (window[__TEMPLATE_table__][__TEMPLATE_event__] === void 0) {\n"
      "    Object.defineProperty(window[__TEMPLATE_table__], __TEMPLATE_event__, { value: [] });\n"
      "  }\n"
      "  window[__TEMPLATE_table__][__TEMPLATE_event__].push({\n"
      "    id: __TEMPLATE_id__,\n"
      "    windowLabel: __TEMPLATE_label__,\n"
      "    handler: window[__TEMPLATE_handler__],\n"
      "  });\n"
      "})()";
  return script::fill(kTemplate, {script::quotedSlot("table", listenerTable), script::quotedSlot("event", event),
                                  script::jsonSlot("id", id), windowLabel ? script::quotedSlot("label", *windowLabel)
                                                                          : script::jsonSlot("label", nullptr),
                                  script::quotedSlot("handler", "_" + std::to_string(handler))});
}

std::string unlisten(std::string_view listenerTable, std::string_view event, std::uint64_t id) {
  constexpr std::string_view kTemplate =
      "(function () {\n"
      "  const table = window[__TEMPLATE_table__];\n"
      "  const listeners = table && table[__TEMPLATE_event__];\n"
      "  if (listeners) {\n"
      "    const index = listeners.findIndex(function (listener) { return listener.id === __TEMPLATE_id__; });\n"
      "    if (index > -1) listeners.splice(index, 1);\n"
      "  }\n"
      "})()";
  return script::fill(kTemplate, {script::quotedSlot("table", listenerTable), script::quotedSlot("event", event),
                                  script::jsonSlot("id", id)});
}

std::string deliver(std::string_view deliveryFunction, std::string_view event,
                    const std::optional<std::string>& windowLabel, const json::Value& payload) {
  constexpr std::string_view kTemplate =
      "(function () { const fn = window[__TEMPLATE_fn__]; fn && fn({event: __TEMPLATE_event__, windowLabel: "
      "__TEMPLATE_label__, payload: __TEMPLATE_payload__}) })()";
  return script::fill(kTemplate, {script::quotedSlot("fn", deliveryFunction), script::jsonSlot("event", event),
                                  script::jsonSlot("label", labelOrNull(windowLabel)),
                                  script::answerSlot("payload", payload)});
}

std::string dropWindow(std::string_view label) {
  constexpr std::string_view kTemplate =
      "if (window.__HOST_METADATA__ != null) {\n"
      "  window.__HOST_METADATA__.__windows = window.__HOST_METADATA__.__windows.filter(function (w) {\n"
      "    return w.label !== __TEMPLATE_label__;\n"
      "  });\n"
      "}";
  return script::fill(kTemplate, {script::jsonSlot("label", label)});
}

std::string onlyInOrigin(std::string_view origin, std::string script) {
  script.insert(0, script::fill("if (window.location.origin === __TEMPLATE_origin__) {\n",
                                {script::jsonSlot("origin", origin)}));
  script.append("\n}");
  return script;
}

}  // namespace kestav::bridge::event_scripts

#include <array>
#include <utility>
#include <vector>

#include "bridge/modules/module.hpp"
#include "bridge/reader.hpp"
#include "bridge/texts.hpp"
#include "bridge/window_json.hpp"

namespace kestav::bridge::modules {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 31> kFeatures{{
    {"center", "window > center"},
    {"requestUserAttention", "window > requestUserAttention"},
    {"setResizable", "window > setResizable"},
    {"setTitle", "window > setTitle"},
    {"maximize", "window > maximize"},
    {"unmaximize", "window > unmaximize"},
    {"toggleMaximize", "window > maximize and window > unmaximize"},
    {"__toggleMaximize", "window > maximize and window > unmaximize"},
    {"minimize", "window > minimize"},
    {"unminimize", "window > unminimize"},
    {"show", "window > show"},
    {"hide", "window > hide"},
    {"close", "window > close"},
    {"setDecorations", "window > setDecorations"},
    {"setAlwaysOnTop", "window > setAlwaysOnTop"},
    {"setContentProtected", "window > setContentProtected"},
    {"setSize", "window > setSize"},
    {"setMinSize", "window > setMinSize"},
    {"setMaxSize", "window > setMaxSize"},
    {"setPosition", "window > setPosition"},
    {"setFullscreen", "window > setFullscreen"},
    {"setIcon", "window > setIcon"},
    {"setSkipTaskbar", "window > setSkipTaskbar"},
    {"setCursorGrab", "window > setCursorGrab"},
    {"setCursorVisible", "window > setCursorVisible"},
    {"setCursorIcon", "window > setCursorIcon"},
    {"setCursorPosition", "window > setCursorPosition"},
    {"setIgnoreCursorEvents", "window > setIgnoreCursorEvents"},
    {"startDragging", "window > startDragging"},
    {"print", "window > print"},
    {"__toggleDevtools", "devtools"},
}};

json::Value toJson(platform::PhysicalPosition p) { return positionJson(p); }
json::Value toJson(platform::PhysicalSize s) { return sizeJson(s); }
json::Value toJson(const platform::Monitor& m) {
  return {{"name", m.name ? json::Value(*m.name) : json::Value(nullptr)},
          {"size", toJson(m.size)},
          {"position", toJson(m.position)},
          {"scaleFactor", m.scaleFactor}};
}
json::Value toJson(const std::optional<platform::Monitor>& m) { return m ? toJson(*m) : json::Value(nullptr); }
json::Value toJson(const std::vector<platform::Monitor>& monitors) {
  json::Value out = json::Value::array();
  for (const auto& m : monitors) out.push_back(toJson(m));
  return out;
}
json::Value toJson(Theme theme) { return themeJson(theme); }
template <class T>
json::Value toJson(const T& value) {
  return json::Value(value);
}

using Query = Result<json::Value> (*)(const platform::Window&);

template <auto Method>
Result<json::Value> windowQuery(const platform::Window& window) {
  return (window.*Method)().transform([](const auto& answer) { return toJson(answer); });
}

constexpr std::array<std::pair<std::string_view, Query>, 16> kQueries{{
    {"scaleFactor", windowQuery<&platform::Window::scaleFactor>},
    {"innerPosition", windowQuery<&platform::Window::innerPosition>},
    {"outerPosition", windowQuery<&platform::Window::outerPosition>},
    {"innerSize", windowQuery<&platform::Window::innerSize>},
    {"outerSize", windowQuery<&platform::Window::outerSize>},
    {"isFullscreen", windowQuery<&platform::Window::isFullscreen>},
    {"isMinimized", windowQuery<&platform::Window::isMinimized>},
    {"isMaximized", windowQuery<&platform::Window::isMaximized>},
    {"isDecorated", windowQuery<&platform::Window::isDecorated>},
    {"isResizable", windowQuery<&platform::Window::isResizable>},
    {"isVisible", windowQuery<&platform::Window::isVisible>},
    {"title", windowQuery<&platform::Window::title>},
    {"currentMonitor", windowQuery<&platform::Window::currentMonitor>},
    {"primaryMonitor", windowQuery<&platform::Window::primaryMonitor>},
    {"availableMonitors", windowQuery<&platform::Window::availableMonitors>},
    {"theme", windowQuery<&platform::Window::theme>},
}};

std::vector<std::string_view> manageTypes() {
  std::vector<std::string_view> names;
  for (const auto& [name, query] : kQueries) names.push_back(name);
  for (const auto& [name, feature] : kFeatures) names.push_back(name);
  return names;
}

Command queryCommand(Query query, std::optional<std::string> label) {
  return [query, label = std::move(label)](const CommandContext& context, const Responder& responder) {
    const std::string target = label && !label->empty() ? *label : context.windowLabel;
    // Windows are touched on the UI thread only; the answer is given there too.
    context.host.ui().post(answeringFailures(responder, [&host = context.host, target, query, responder] {
      auto window = host.findWindow(target);
      auto* native = window ? window->native() : nullptr;
      if (native == nullptr) return responder.reject(std::string(texts::kLabelError));
      auto answer = query(*native);
      if (!answer) return responder.reject(texts::runtimeError(answer.error().text));
      responder.resolve(*answer);
    }));
  };
}

// The object in the field `name` of `object`.
Result<const json::Value*> objectField(const json::Value& object, std::string_view name) {
  return reader::require(object, name).and_then([](const json::Value* value) { return reader::object(*value); });
}

Result<Command> manageCommand(const std::string& type, std::optional<std::string> label) {
  for (const auto& [name, query] : kQueries) {
    if (name == type) return queryCommand(query, std::move(label));
  }
  for (const auto& [name, feature] : kFeatures) {
    if (name == type) return fail(texts::notAllowed(feature));
  }
  return fail(json::unknownVariantError(type, manageTypes()));
}

Result<Command> readManage(json::Value& message) {
  auto data = objectField(message, "data");
  if (!data) return fail(std::move(data).error());
  auto label = reader::optionalString(reader::find(**data, "label"));
  if (!label) return fail(std::move(label).error());
  auto type =
      objectField(**data, "cmd").and_then([](const json::Value* cmd) { return reader::stringField(*cmd, "type"); });
  if (!type) return fail(std::move(type).error());
  return manageCommand(*type, std::move(*label));
}

constexpr std::array<ModuleCommand, 2> kCommands{{
    {"createWebview", Refused{"window > create"}},
    {"manage", readManage},
}};

}  // namespace

std::string_view windowFeature(std::string_view name) {
  for (const auto& [type, feature] : kFeatures) {
    if (type == name) return feature;
  }
  return "window";
}

Result<Command> readWindow(json::Value& message) { return readCommand(kCommands, message); }

}  // namespace kestav::bridge::modules

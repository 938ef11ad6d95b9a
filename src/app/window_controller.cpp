#include "app/window_controller.hpp"

#include "bridge/origin.hpp"

namespace kestav::app {
namespace {
json::Value sizeJson(platform::PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
}  // namespace

void WindowController::messageReceived(const platform::PageMessage& message) { bridge_.receive(window_, message); }

void WindowController::urlChanged(std::string_view url) {
  // A URL that does not parse leaves the current one in place.
  if (auto parsed = Url::parse(url)) window_.setCurrentUrl(std::move(*parsed));
}

platform::CloseDecision WindowController::closeRequested() { return bridge_.events().closeRequested(window_); }

void WindowController::destroyed() {
  bridge_.events().windowDestroyed(window_);
  onDestroyed_();
}

void WindowController::resized(platform::PhysicalSize innerSize) {
  bridge_.events().emitWindowEvent(window_, "host://resize", sizeJson(innerSize));
}

void WindowController::moved(platform::PhysicalPosition position) {
  bridge_.events().emitWindowEvent(window_, "host://move", {{"x", position.x}, {"y", position.y}});
}

void WindowController::focusChanged(bool focused) {
  bridge_.events().emitWindowEvent(window_, focused ? "host://focus" : "host://blur", nullptr);
}

void WindowController::scaleChanged(double scaleFactor, platform::PhysicalSize innerSize) {
  bridge_.events().emitWindowEvent(window_, "host://scale-change",
                                   {{"scaleFactor", scaleFactor}, {"size", sizeJson(innerSize)}});
}

void WindowController::themeChanged(Theme theme) {
  bridge_.events().emitWindowEvent(window_, "host://theme-changed", theme == Theme::Dark ? "dark" : "light");
}

void WindowController::fileDrop(const platform::FileDrop& drop) {
  switch (drop.kind) {
    case platform::FileDropKind::Hovered:
      bridge_.events().emitWindowEvent(window_, "host://file-drop-hover", drop.paths);
      break;
    case platform::FileDropKind::Dropped:
      bridge_.events().emitWindowEvent(window_, "host://file-drop", drop.paths);
      break;
    case platform::FileDropKind::Cancelled:
      bridge_.events().emitWindowEvent(window_, "host://file-drop-cancelled", nullptr);
      break;
  }
}

bool WindowController::downloadAllowed(std::string_view initiatorUrl) {
  // Only the console's own documents save files; frames and pages of other origins do not.
  return bridge::isLocal(appOrigin_, initiatorUrl);
}

}  // namespace kestav::app

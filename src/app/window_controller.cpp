#include "app/window_controller.hpp"

#include "app/application.hpp"
#include "bridge/origin.hpp"
#include "bridge/page_names.hpp"
#include "bridge/window_json.hpp"
#include "support/free_memory.hpp"
#include "support/thread_check.hpp"
#include "window/download_rule.hpp"
#include "window/navigation_rule.hpp"
#include "window/page_message.hpp"

namespace kestav::app {

void WindowController::messageReceived(std::string_view documentUrl, std::string_view documentOrigin,
                                       std::string_view body, std::unique_ptr<platform::MessageReply> reply) {
  requireUiThread();
  auto message = window::readPageMessage(documentUrl, documentOrigin, body);
  if (!message) return;  // not from the transport script
  message->reply = std::move(reply);
  // What the document before it left in the allocator's arenas goes back to the system.
  if (window_.noteDocument(message->documentToken)) returnFreeMemory();
  // The reserved texts belong to the window: the mouse messages only matter to
  // windows without decorations, and the page's own close request closes it.
  if (message->text == bridge::names::kMouseDownMessage || message->text == bridge::names::kMouseMoveMessage) return;
  if (message->text == bridge::names::kCloseMessage) {
    if (auto* native = window_.native()) native->destroy();
    return;
  }
  bridge_.receive(window_, *message);
}

bool WindowController::navigationStarting(std::string_view url) {
  requireUiThread();
  return policy_.allowsNavigation(url);
}

void WindowController::engineFailed(std::string_view description) {
  requireUiThread();
  runFailed("the web engine failed: " + std::string(description));
}

std::optional<std::chrono::milliseconds> WindowController::loadFailed(std::string_view url,
                                                                      platform::LoadFailure failure) {
  requireUiThread();
  return recovery_.loadFailed(url, failure);
}

void WindowController::documentLoaded() {
  requireUiThread();
  recovery_.documentLoaded();
}

void WindowController::pageProcessEnded(std::string_view reason) {
  requireUiThread();
  // Nothing of the gone document holds the window any longer: not its close-requested
  // listener, not its questions waiting their turn.
  window_.documentGone();
  if (recovery_.pageProcessEnded() == PageRecovery::AfterProcessEnded::GiveUp) {
    runFailed("the web engine failed: the console's page process " + std::string(reason) +
              " before the console had loaded");
  }
}

platform::CloseDecision WindowController::closeRequested() {
  requireUiThread();
  return bridge_.events().closeRequested(window_);
}

void WindowController::destroyed() {
  requireUiThread();
  bridge_.events().windowDestroyed(window_);
  onDestroyed_();
}

void WindowController::resized(platform::PhysicalSize innerSize) {
  requireUiThread();
  bridge_.events().emitWindowEvent(window_, bridge::names::kResizeEvent, bridge::sizeJson(innerSize));
}

void WindowController::moved(platform::PhysicalPosition position) {
  requireUiThread();
  bridge_.events().emitWindowEvent(window_, bridge::names::kMoveEvent, bridge::positionJson(position));
}

void WindowController::focusChanged(bool focused) {
  requireUiThread();
  bridge_.events().emitWindowEvent(window_, focused ? bridge::names::kFocusEvent : bridge::names::kBlurEvent, nullptr);
}

void WindowController::scaleChanged(double scaleFactor, platform::PhysicalSize innerSize) {
  requireUiThread();
  bridge_.events().emitWindowEvent(window_, bridge::names::kScaleChangeEvent,
                                   {{"scaleFactor", scaleFactor}, {"size", bridge::sizeJson(innerSize)}});
}

void WindowController::themeChanged(Theme theme) {
  requireUiThread();
  bridge_.events().emitWindowEvent(window_, bridge::names::kThemeChangedEvent, bridge::themeJson(theme));
}

void WindowController::fileDrop(const platform::FileDrop& drop) {
  requireUiThread();
  switch (drop.kind) {
    case platform::FileDropKind::Hovered:
      bridge_.events().emitWindowEvent(window_, bridge::names::kFileDropHoverEvent, drop.paths);
      break;
    case platform::FileDropKind::Dropped:
      bridge_.events().emitWindowEvent(window_, bridge::names::kFileDropEvent, drop.paths);
      break;
    case platform::FileDropKind::Cancelled:
      bridge_.events().emitWindowEvent(window_, bridge::names::kFileDropCancelledEvent, nullptr);
      break;
  }
}

bool WindowController::downloadAllowed(const platform::DownloadSource& source) {
  requireUiThread();
  return window::downloadAllowed(appOrigin_, source);
}

bool WindowController::topLevelNavigationAllowed(const platform::TopLevelNavigation& navigation) {
  requireUiThread();
  return window::topLevelNavigationAllowed(navigation);
}

bool WindowController::signInAllowed(const platform::SignInChallenge& challenge) {
  requireUiThread();
  return window::signInAllowed(appOrigin_, challenge);
}

}  // namespace kestav::app

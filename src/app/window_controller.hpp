#pragma once
// Turns what the backend reports about one window into bridge calls and page events.

#include <functional>
#include <string>

#include "app/page_recovery.hpp"
#include "bridge/bridge.hpp"
#include "platform/platform.hpp"
#include "window/live_window.hpp"

namespace kestav::app {

class WindowController final : public platform::WindowHandler {
 public:
  WindowController(window::LiveWindow& window, bridge::Bridge& bridge, const Url& appOrigin,
                   platform::WebViewPolicy policy, std::function<void()> onDestroyed)
      : window_(window),
        bridge_(bridge),
        appOrigin_(appOrigin),
        policy_(std::move(policy)),
        recovery_(appOrigin),
        onDestroyed_(std::move(onDestroyed)) {}

  void messageReceived(std::string_view documentUrl, std::string_view documentOrigin, std::string_view body,
                       std::unique_ptr<platform::MessageReply> reply) override;
  bool navigationStarting(std::string_view url) override;
  platform::CloseDecision closeRequested() override;
  void destroyed() override;
  void resized(platform::PhysicalSize innerSize) override;
  void moved(platform::PhysicalPosition outerPosition) override;
  void focusChanged(bool focused) override;
  void scaleChanged(double scaleFactor, platform::PhysicalSize innerSize) override;
  void themeChanged(Theme theme) override;
  void fileDrop(const platform::FileDrop& drop) override;
  bool downloadAllowed(const platform::DownloadSource& source) override;
  bool topLevelNavigationAllowed(const platform::TopLevelNavigation& navigation) override;
  bool signInAllowed(const platform::SignInChallenge& challenge) override;
  void engineFailed(std::string_view description) override;
  std::optional<std::chrono::milliseconds> loadFailed(std::string_view url, platform::LoadFailure failure) override;
  void documentLoaded() override;
  void pageProcessEnded(std::string_view reason) override;

 private:
  window::LiveWindow& window_;
  bridge::Bridge& bridge_;
  const Url& appOrigin_;
  const platform::WebViewPolicy policy_;
  PageRecovery recovery_;
  std::function<void()> onDestroyed_;
};

}  // namespace kestav::app

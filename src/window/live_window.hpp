#pragma once
// A window that exists: its label, its page-listener registry and, on the UI thread
// only, the native window with its web view. It keeps no URL: the bridge judges each
// message by the URL and origin of the document that sent it.

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "support/thread_check.hpp"
#include "window/listener_registry.hpp"

namespace kestav::window {

class LiveWindow {
 public:
  explicit LiveWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  ListenerRegistry& listeners() { return listeners_; }

  // UI thread only. The token of the top-level document that last posted to the shell:
  // once a newer document has spoken, the one before it is gone. True when it is new.
  bool noteDocument(std::string_view token) {
    requireUiThread();
    if (token == latestDocument_) return false;
    latestDocument_ = token;
    return true;
  }
  bool isLatestDocument(std::string_view token) const {
    requireUiThread();
    return token == latestDocument_;
  }
  // UI thread only. The top-level document ended without a successor (its page process
  // died): its listeners went with it, and no answer or question of it is still due.
  void documentGone() {
    requireUiThread();
    listeners_.clear();
    latestDocument_.clear();
  }

  // UI thread only. Null before the native window exists and after it is gone.
  platform::Window* native() const {
    requireUiThread();
    return native_.get();
  }
  void attach(std::unique_ptr<platform::Window> native) {
    requireUiThread();
    native_ = std::move(native);
  }
  std::unique_ptr<platform::Window> detach() {
    requireUiThread();
    return std::move(native_);
  }

 private:
  const std::string label_;
  ListenerRegistry listeners_;
  std::string latestDocument_;
  std::unique_ptr<platform::Window> native_;
};

}  // namespace kestav::window

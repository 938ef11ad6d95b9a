#include "app/application.hpp"

#include <algorithm>

#include "app/attributes_from_settings.hpp"
#include "app/policy_from_settings.hpp"
#include "app/self_update.hpp"
#include "support/process_exit.hpp"
#include "support/thread_check.hpp"

namespace kestav::app {

void runFailed(std::string_view description, const char* file, unsigned line) {
  fatal("error while running the shell application: " + std::string(description), file, line);
}

Application::Application(Settings settings, std::unique_ptr<platform::Platform> platform,
                         std::vector<std::string> arguments)
    : settings_(std::move(settings)),
      platform_(std::move(platform)),
      arguments_(std::move(arguments)),
      questions_(*platform_, [this](std::string_view label) { return findWindow(label); }) {
  bridge_ = std::make_unique<bridge::Bridge>(*this);
}

Application::~Application() = default;

Status Application::build() {
  requireUiThread();
  // The product has exactly one window; every configured window is created in order.
  if (auto created = createWindow(settings_.mainWindow); !created) return created;
  if (settings_.updater.active && settings_.updater.dialog) {
    wireSelfUpdate(*this, bridge_->events(), arguments_);
  }
  return {};
}

int Application::run() {
  requireUiThread();
  platform_->onEndRequested([this] { endNow(); });
  return platform_->run();
}

void Application::endNow() {
  requireUiThread();
  // An instruction to end, not a user's close request: no page may hold it back. Each
  // window goes as when closed by script (its destroyed event goes out); the last one
  // ends the loop.
  const auto remaining = windows();
  if (remaining.empty()) return platform_->quit(0);
  for (const auto& window : remaining) {
    if (auto* native = window->native()) native->destroy();
  }
}

Status Application::createWindow(const WindowSettings& windowSettings) {
  requireUiThread();
  auto pageUrl = settings_.appOrigin.resolve(windowSettings.url);
  if (!pageUrl) return fail("invalid page URL " + windowSettings.url + ": " + pageUrl.error().text);

  // The windows there are; the document script adds this one's own label.
  std::vector<std::string> labels;
  for (const auto& window : windows()) labels.push_back(window->label());

  platform::WindowOptions options;
  options.attributes = windowAttributes(windowSettings);
  options.policy = webViewPolicy(windowSettings);
  options.pageUrl = pageUrl->text();
  if (auto base = platform_->localDataDir()) options.dataFolder = *base / settings_.identifier;
  options.language = platform_->uiLanguage();
  options.documentScript = bridge_->documentScript(labels, windowSettings.label, platform_->messageChannelScript());

  auto window = std::make_shared<window::LiveWindow>(windowSettings.label);
  auto controller =
      std::make_unique<WindowController>(*window, *bridge_, settings_.appOrigin, options.policy,
                                         [this, label = windowSettings.label] { windowDestroyed(label); });
  // Registered before the native window exists so that its first events find it.
  {
    std::lock_guard lock(windowsMutex_);
    windows_.push_back({window, std::move(controller)});
  }
  auto native = platform_->createWindow(options, *windows_.back().controller);
  if (!native) {
    std::lock_guard lock(windowsMutex_);
    windows_.pop_back();
    return fail("failed to create the window `" + windowSettings.label + "`: " + native.error().text);
  }
  window->attach(std::move(*native));
  return {};
}

void Application::windowDestroyed(const std::string& label) {
  bool last = false;
  auto gone = std::make_shared<Entry>();
  {
    std::lock_guard lock(windowsMutex_);
    auto it = std::ranges::find_if(windows_, [&](const Entry& e) { return e.window->label() == label; });
    if (it == windows_.end()) return;
    *gone = std::move(*it);
    windows_.erase(it);
    last = windows_.empty();
  }
  // We are inside the window's own destroy notification: free it once that has returned.
  uiQueue_.post([gone, native = std::shared_ptr<platform::Window>(gone->window->detach())] {});
  if (!last) return;
  // The loop may run on a little while the engine ends: no question opens meanwhile.
  questions_.close();
  platform_->quit(0);
}

// Returns shared ownership, so the LiveWindow stays valid for the caller even if its entry is
// erased once the lock is released.
std::shared_ptr<window::LiveWindow> Application::findWindow(std::string_view label) {
  std::lock_guard lock(windowsMutex_);
  for (const auto& entry : windows_) {
    if (entry.window->label() == label) return entry.window;
  }
  return nullptr;
}

// Hands out a copy, so callers can loop over it without holding the lock.
std::vector<std::shared_ptr<window::LiveWindow>> Application::windows() {
  std::lock_guard lock(windowsMutex_);
  std::vector<std::shared_ptr<window::LiveWindow>> all;
  for (const auto& entry : windows_) all.push_back(entry.window);
  return all;
}

void Application::ask(const platform::Question& question, std::string_view ownerLabel, std::string_view documentToken,
                      std::function<void(bool)> answered) {
  uiQueue_.post([this, question = question, owner = std::string(ownerLabel), document = std::string(documentToken),
                 answered = std::move(answered)]() mutable {
    questions_.ask(std::move(question), std::move(owner), std::move(document), std::move(answered));
  });
}

}  // namespace kestav::app

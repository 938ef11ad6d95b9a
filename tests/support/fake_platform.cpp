#include "fake_platform.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/thread_name.hpp"

namespace kestav::test {

std::vector<std::string> FakeWindow::scripts() const {
  std::vector<std::string> out;
  for (const auto& evaluation : evaluations) out.push_back(evaluation.script);
  return out;
}

void FakeWindow::evaluate(std::string_view script) {
  requireUiThread();
  // Scripts meant for one document are recorded as that document's, guard removed.
  constexpr std::string_view kGuard = "if (window.__HOST_DOCUMENT__ && window.__HOST_DOCUMENT__(\"";
  if (script.starts_with(kGuard) && script.ends_with("\n}")) {
    const auto tokenEnd = script.find("\")) {\n", kGuard.size());
    if (tokenEnd != std::string_view::npos) {
      const auto body = script.substr(tokenEnd + 6, script.size() - tokenEnd - 6 - 2);
      evaluations.push_back({std::string(script.substr(kGuard.size(), tokenEnd - kGuard.size())), std::string(body)});
      return;
    }
  }
  evaluations.push_back({std::nullopt, std::string(script)});
}

void FakePlatform::post(std::function<void()> task) {
  std::lock_guard lock(postedMutex_);
  posted.push_back(std::move(task));
}

std::size_t FakePlatform::runPosted() {
  requireUiThread();
  for (std::size_t ran = 0;; ++ran) {
    std::function<void()> task;
    {
      std::lock_guard lock(postedMutex_);
      if (posted.empty()) return ran;
      task = std::move(posted.front());
      posted.pop_front();
    }
    task();
  }
}

void FakePlatform::showQuestion(const platform::Question& question, platform::Window* owner,
                                std::function<void(bool)> answered) {
  requireUiThread();
  shownQuestions.push_back({question, owner, std::move(answered)});
}

void FakePlatform::answerQuestion(std::size_t index, bool yes) {
  auto answered = std::exchange(shownQuestions.at(index).answered, nullptr);
  if (!answered) throw std::logic_error("dialog " + std::to_string(index) + " is not open");
  answered(yes);
}

std::size_t FakePlatform::openDialogs() const {
  return static_cast<std::size_t>(
      std::count_if(shownQuestions.begin(), shownQuestions.end(), [](const auto& q) { return q.answered != nullptr; }));
}

Result<std::unique_ptr<platform::Window>> FakePlatform::createWindow(const platform::WindowOptions&,
                                                                     platform::WindowHandler&) {
  requireUiThread();
  return std::unique_ptr<platform::Window>(std::make_unique<FakeWindow>());
}

namespace {
Settings productSettings() {
  auto settings = makeSettings();
  if (!settings) throw std::runtime_error("product settings: " + settings.error().text);
  return std::move(*settings);
}
}  // namespace

FakeAppServices::FakeAppServices(Mode mode) : FakeAppServices(productSettings(), mode) {}
FakeAppServices::FakeAppServices(Settings settings, Mode mode) : settings_(std::move(settings)), mode_(mode) {}

FakeWindow& FakeAppServices::addWindow(const std::string& label) {
  auto window = std::make_shared<window::LiveWindow>(label);
  auto native = std::make_unique<FakeWindow>();
  auto& fake = *native;
  window->attach(std::move(native));
  windows_.push_back(std::move(window));
  return fake;
}

std::unique_ptr<platform::MessageReply> FakeAppServices::newReply() {
  return std::make_unique<FakeReply>(replies, [this] {
    std::size_t scripts = 0;
    for (const auto& window : windows_) {
      if (auto* native = window->native()) scripts += static_cast<FakeWindow*>(native)->evaluations.size();
    }
    return scripts;
  });
}

void FakeAppServices::removeWindow(const std::string& label) {
  std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
}

FakeWindow& FakeAppServices::native(const std::string& label) {
  auto window = findWindow(label);
  if (!window || !window->native()) throw std::runtime_error("no window " + label);
  return static_cast<FakeWindow&>(*window->native());
}

// One thread runs at a time: the one that hands a task to a worker waits for it, so
// the queues need no lock.
void FakeAppServices::runOffUi(std::function<void()> task) {
  std::exception_ptr failure;
  std::thread([&] {
    nameCurrentThread("fake-worker");
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  if (mode_ == Mode::Inline && onUiThread()) runUiWork();
}

// Returns whether anything ran.
bool FakeAppServices::runUiWork() {
  requireUiThread();
  if (runningUiWork_) return false;  // started from UI work: the loop running it runs the rest
  runningUiWork_ = true;
  struct Done {
    bool& running;
    ~Done() { running = false; }
  } done{runningUiWork_};
  return fakePlatform.runPosted() > 0;
}

void FakeAppServices::runAll() {
  requireUiThread();
  bool ran = true;
  while (ran) {
    ran = false;
    for (auto* tasks : {&background, &updateWork}) {
      while (!tasks->empty() && !(tasks == &updateWork && holdUpdateWork)) {
        auto task = std::move(tasks->front());
        tasks->pop_front();
        runOffUi(std::move(task));
        ran = true;
      }
    }
    ran = runUiWork() || ran;
  }
}

void FakeAppServices::runInBackground(std::function<void()> task) {
  ++backgroundSubmitted;
  if (mode_ == Mode::Inline) return runOffUi(std::move(task));
  background.push_back(std::move(task));
}

void FakeAppServices::runUpdateWork(std::function<void()> task) {
  ++updateSubmitted;
  if (mode_ == Mode::Inline) return runOffUi(std::move(task));
  updateWork.push_back(std::move(task));
}

std::shared_ptr<window::LiveWindow> FakeAppServices::findWindow(std::string_view label) {
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

void FakeAppServices::ask(const platform::Question& question, std::string_view ownerLabel,
                          std::string_view documentToken, std::function<void(bool)> answered) {
  questions.push_back({question, std::string(ownerLabel), std::string(documentToken)});
  if (!answerAtOnce) {
    openQuestions.push_back(std::move(answered));
    return;
  }
  ui_.post([this, answered = std::move(answered)] { answered(answer); });
}

}  // namespace kestav::test

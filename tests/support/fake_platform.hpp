#pragma once
// Fakes at the platform seam for core tests: a window that records the scripts it is
// asked to run and answers queries with set values, a platform that records what it is
// asked to open, and a bridge::AppServices that runs tasks at once or queues them. Like
// the backends they stand for, the window and the desktop check the thread rules, and
// background and update tasks run on threads of their own, so a core that touches a
// window from a worker fails its test. Work for the UI thread takes the application's
// own road (bridge::UiQueue) to the fake event loop.
//
//   kestav::test::FakeAppServices host;
//   auto& page = host.addWindow("main");          // a window for the console page
//   bridge.receive(*host.findWindow("main"), message);
//   page.scripts();                                // what ran in it, in order

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/app_services.hpp"
#include "platform/platform.hpp"
#include "settings/settings.hpp"
#include "support/thread_check.hpp"
#include "window/live_window.hpp"

namespace kestav::test {

struct Evaluation {
  // The document the script was guarded to; none: whatever document is current.
  std::optional<std::string> documentToken;
  std::string script;  // without the document guard
};

class FakeWindow : public platform::Window {
 public:
  std::vector<Evaluation> evaluations;
  bool destroyed = false;

  Result<double> scale = 1.5;
  Result<platform::PhysicalPosition> innerPos = platform::PhysicalPosition{10, 20};
  Result<platform::PhysicalPosition> outerPos = platform::PhysicalPosition{0, -5};
  Result<platform::PhysicalSize> inner = platform::PhysicalSize{2160, 1350};
  Result<platform::PhysicalSize> outer = platform::PhysicalSize{2180, 1400};
  Result<bool> fullscreen = false, minimized = false, maximized = true, decorated = true, resizable = true,
               visible = true;
  Result<std::string> windowTitle = std::string("KESTAV管理端");
  Result<std::optional<platform::Monitor>> current =
      std::optional<platform::Monitor>(platform::Monitor{"HDMI-1", {3840, 2160}, {0, 0}, 1.5});
  Result<std::optional<platform::Monitor>> primary = std::optional<platform::Monitor>();
  Result<std::vector<platform::Monitor>> monitors = std::vector<platform::Monitor>{
      {"HDMI-1", {3840, 2160}, {0, 0}, 1.5}, {std::nullopt, {1280, 1024}, {-1280, 0}, 1.0}};
  Result<Theme> windowTheme = Theme::Dark;
  bool innerSizeThrows = false;

  // The scripts, in order, whichever way they were evaluated.
  std::vector<std::string> scripts() const;
  void clear() { evaluations.clear(); }

  // UI thread only, as in every backend.
  void evaluate(std::string_view script) override;
  void destroy() override {
    requireUiThread();
    destroyed = true;
  }

 private:
  // Like a backend's window: gone once destroyed. The seam checks the thread of every query.
  bool gone() const override { return destroyed; }
  Result<double> nativeScaleFactor() const override { return scale; }
  Result<platform::PhysicalPosition> nativeInnerPosition() const override { return innerPos; }
  Result<platform::PhysicalPosition> nativeOuterPosition() const override { return outerPos; }
  Result<platform::PhysicalSize> nativeInnerSize() const override {
    if (innerSizeThrows) throw std::runtime_error("window query failed");
    return inner;
  }
  Result<platform::PhysicalSize> nativeOuterSize() const override { return outer; }
  Result<bool> nativeIsFullscreen() const override { return fullscreen; }
  Result<bool> nativeIsMinimized() const override { return minimized; }
  Result<bool> nativeIsMaximized() const override { return maximized; }
  Result<bool> nativeIsDecorated() const override { return decorated; }
  Result<bool> nativeIsResizable() const override { return resizable; }
  Result<bool> nativeIsVisible() const override { return visible; }
  Result<std::string> nativeTitle() const override { return windowTitle; }
  Result<std::optional<platform::Monitor>> nativeCurrentMonitor() const override { return current; }
  Result<std::optional<platform::Monitor>> nativePrimaryMonitor() const override { return primary; }
  Result<std::vector<platform::Monitor>> nativeAvailableMonitors() const override { return monitors; }
  Result<Theme> nativeTheme() const override { return windowTheme; }
};

class FakePlatform : public platform::Platform {
 public:
  // Like an event loop: the thread that makes it is the UI thread.
  FakePlatform() { recordUiThread(); }

  std::vector<platform::OpenRequest> opened;
  Status openResult;  // what open() answers
  bool openThrows = false;
  // post() queues here; runPosted() runs them, and what they post, one at a time, and
  // returns how many ran (UI thread). A task may call it again, as a modal loop would.
  std::deque<std::function<void()>> posted;
  struct ShownQuestion {
    platform::Question question;
    platform::Window* owner = nullptr;
    std::function<void(bool)> answered;  // null once answered
  };
  std::vector<ShownQuestion> shownQuestions;  // every dialog shown, in order

  std::size_t runPosted();

  void post(std::function<void()> task) override;  // any thread
  int run() override { return 0; }
  void quit(int) override {}
  void onEndRequested(std::function<void()>) override {}
  Result<std::unique_ptr<platform::Window>> createWindow(const platform::WindowOptions&,
                                                         platform::WindowHandler&) override;
  std::string_view messageChannelScript() const override { return "(function () { return function () {}; })()"; }
  // Like the GTK backend: returns at once; the dialog stays open until answerQuestion(),
  // which answers it on the (calling) UI thread. UI thread only, as createWindow.
  void showQuestion(const platform::Question& question, platform::Window* owner,
                    std::function<void(bool)> answered) override;
  // Answers the dialog shown `index`-th (counting every dialog ever shown).
  void answerQuestion(std::size_t index, bool yes);
  // Dialogs shown and not answered yet.
  std::size_t openDialogs() const;
  Status open(const platform::OpenRequest& request) override {
    if (openThrows) throw std::bad_alloc();
    opened.push_back(request);
    return openResult;
  }
  Status startProcess(const std::filesystem::path&, const std::vector<std::string>&) override { return {}; }
  Result<platform::ProcessResult> runProcess(const std::filesystem::path&, const std::vector<std::string>&,
                                             bool) override {
    return platform::ProcessResult{};
  }
  Status moveFile(const std::filesystem::path&, const std::filesystem::path&) override { return {}; }
  Result<std::filesystem::path> currentExecutable() const override { return std::filesystem::path("/app"); }
  std::filesystem::path tempDir() const override { return "/tmp"; }
  std::optional<std::filesystem::path> localDataDir() const override { return std::nullopt; }
  std::string uiLanguage() const override { return "en-US"; }
  std::string_view osTarget() const override { return "linux"; }
  std::optional<std::string> environmentVariable(std::string_view) const override { return std::nullopt; }

 private:
  std::mutex postedMutex_;
};

// What the replies of page messages sent, and how many were let go, off the UI thread too.
struct ReplyLog {
  std::vector<std::string> sent;
  // For each text sent: how many scripts the windows had been given before it.
  std::vector<std::size_t> scriptsBefore;
  int released = 0;
  int releasedOffUiThread = 0;
  int sentOffUiThread = 0;
};

// The way back to one page message, as an engine with replies hands it over.
class FakeReply final : public platform::MessageReply {
 public:
  FakeReply(ReplyLog& log, std::function<std::size_t()> scripts) : log_(log), scripts_(std::move(scripts)) {}
  ~FakeReply() override {
    ++log_.released;
    if (!onUiThread()) ++log_.releasedOffUiThread;
  }
  void send(std::string text) override {
    if (!onUiThread()) ++log_.sentOffUiThread;
    log_.sent.push_back(std::move(text));
    log_.scriptsBefore.push_back(scripts_ ? scripts_() : 0);
  }

 private:
  ReplyLog& log_;
  std::function<std::size_t()> scripts_;
};

class FakeAppServices : public bridge::AppServices {
 public:
  struct AskedQuestion {
    platform::Question question;
    std::string ownerLabel;
    std::string documentToken;
  };

  // The thread that makes the fake platform is the UI thread. Background and update
  // tasks run on a thread of their own each, one at a time, while the thread that
  // started them waits (what a task throws is thrown there); work for the UI thread
  // goes through ui() to the fake event loop, as in the application. Inline: a task
  // runs when it is handed over, and the UI work a worker queued runs once it has
  // ended. Queued: tasks wait in `background` and `updateWork`, UI work in the event
  // loop, until runAll().
  enum class Mode { Inline, Queued };

  explicit FakeAppServices(Mode mode = Mode::Inline);
  explicit FakeAppServices(Settings settings, Mode mode = Mode::Inline);

  // A live window `label` with a fake native window. The reference stays valid while
  // the window is registered.
  FakeWindow& addWindow(const std::string& label);
  void removeWindow(const std::string& label);
  FakeWindow& native(const std::string& label);

  // Queued mode: runs waiting tasks (and what they queue) until none is left.
  void runAll();

  FakePlatform fakePlatform;
  // A reply for one page message, logged in `replies`.
  std::unique_ptr<platform::MessageReply> newReply();
  ReplyLog replies;
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> updateWork;
  bool holdUpdateWork = false;  // runAll() leaves update work waiting, as a stalled server would
  std::size_t backgroundSubmitted = 0, updateSubmitted = 0;  // tasks handed to each, ever
  std::vector<AskedQuestion> questions;
  bool answer = true;  // what ask() answers, through the UI thread
  // Off: questions stay open, their answer functions wait here.
  bool answerAtOnce = true;
  std::vector<std::function<void(bool)>> openQuestions;

  const Settings& settings() const override { return settings_; }
  platform::Platform& platform() override { return fakePlatform; }
  void runInBackground(std::function<void()> task) override;
  void runUpdateWork(std::function<void()> task) override;
  bridge::UiQueue& ui() override { return ui_; }
  std::shared_ptr<window::LiveWindow> findWindow(std::string_view label) override;
  std::vector<std::shared_ptr<window::LiveWindow>> windows() override { return windows_; }
  void ask(const platform::Question& question, std::string_view ownerLabel, std::string_view documentToken,
           std::function<void(bool)> answered) override;

 private:
  bool runUiWork();
  void runOffUi(std::function<void()> task);

  Settings settings_;
  Mode mode_;
  bool runningUiWork_ = false;
  std::vector<std::shared_ptr<window::LiveWindow>> windows_;
  bridge::UiQueue ui_{*this};
};

}  // namespace kestav::test

#pragma once
// The seam between the portable core and the operating system. Everything the core
// needs from the desktop (the event loop, the window and its web view, dialogs,
// processes and well-known folders) goes through these interfaces; one backend per
// system implements them (backends/gtk/, backends/win32/), picked by makePlatform().
//
// Thread rules: Window and WindowHandler calls happen on the UI thread only.
// Platform::post may be called from any thread. Everything else says where it runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_content_requests.hpp"
#include "platform/web_view_policy.hpp"
#include "platform/window_attributes.hpp"
#include "support/result.hpp"
#include "support/theme.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform {

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;  // top-left corner on the virtual desktop
  double scaleFactor = 1.0;
};

enum class DialogLevel { Info, Warning, Error };
struct Question {
  std::string title;
  std::string message;
  std::optional<DialogLevel> level;  // none: the dialog's default (information)
  // Affirmative label first; none: the system's Yes and No.
  std::optional<std::pair<std::string, std::string>> buttonLabels;
};

enum class FileDropKind { Hovered, Dropped, Cancelled };
struct FileDrop {
  FileDropKind kind = FileDropKind::Cancelled;
  std::vector<std::string> paths;  // files only; empty for Cancelled
};

enum class CloseDecision { Close, Hold };

// Why a top-level load failed before its document appeared.
enum class LoadFailure {
  NoConnection,  // refused, reset, timed out, name not resolved, network unreachable
  Other,         // a certificate refused, the load cancelled or stopped by policy, anything else
};

// The way back to one message a top-level document posted, where the engine's message
// channel has one (WebKitGTK's script message replies): the text reaches the page-side
// transport of that same document and no other; once the document has gone it reaches
// nothing. UI thread only, destruction included; dropped unsent, it tells the page's
// side that no text comes back.
class MessageReply {
 public:
  virtual ~MessageReply() = default;
  // At most once. `text` is valid UTF-8.
  virtual void send(std::string text) = 0;
};

// The core's side of a window: the backend reports what happens, on the UI thread.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  // A string the window's top-level document posted through the engine's message
  // channel: `documentUrl` is the URL of that document as the engine reports it, and
  // `documentOrigin` its real origin as the engine serialises it ("https://host:port",
  // "null" for an opaque origin such as a document served with a sandbox policy),
  // both taken where the page cannot forge them: the URL from the engine, the origin
  // read by the shell's own script as the document started, before the page's scripts,
  // and carried so that no text page code posts past that script counts as the
  // script's (the backends' message-channel.js say how). Texts that are not strings
  // never get here. `reply` answers this message; none where the engine's channel has
  // no replies (the core then answers with scripts evaluated in the document).
  virtual void messageReceived(std::string_view documentUrl, std::string_view documentOrigin, std::string_view body,
                               std::unique_ptr<MessageReply> reply) = 0;
  // A navigation of the top-level document starts (or is redirected) to `url`;
  // false cancels it. An engine that does not tell frames apart asks for theirs too.
  virtual bool navigationStarting(std::string_view url) = 0;
  // The user asked to close the window; Hold keeps it open.
  virtual CloseDecision closeRequested() = 0;
  virtual void destroyed() = 0;
  virtual void resized(PhysicalSize innerSize) = 0;
  virtual void moved(PhysicalPosition outerPosition) = 0;
  virtual void focusChanged(bool focused) = 0;
  virtual void scaleChanged(double scaleFactor, PhysicalSize innerSize) = 0;
  virtual void themeChanged(Theme theme) = 0;
  virtual void fileDrop(const FileDrop& drop) = 0;
  // A download is about to start, from `source` as far as the backend can tell. False
  // cancels it before anything is written.
  virtual bool downloadAllowed(const DownloadSource& source) = 0;
  // A top-level navigation (not a download) is about to take its response. False cancels
  // it, and the window keeps its document.
  virtual bool topLevelNavigationAllowed(const TopLevelNavigation& navigation) = 0;
  // A server asks for credentials. True lets the engine bring up its prompt; false makes
  // the request go on without credentials (the server's own answer to that is shown).
  virtual bool signInAllowed(const SignInChallenge& challenge) = 0;
  // The web engine cannot run (missing, broken or gone while starting), also when
  // that turns out after createWindow() returned. The core ends the process.
  virtual void engineFailed(std::string_view description) = 0;
  // A top-level load of `url` failed before its document appeared (the engine shows its
  // error page instead). Returns how long to wait before loading `url` again; the backend
  // does so then only if the window still shows that failure.
  virtual std::optional<std::chrono::milliseconds> loadFailed(std::string_view url, LoadFailure failure) = 0;
  // A top-level document loaded completely: its own, not an engine error page.
  virtual void documentLoaded() = 0;
  // The page process of the top-level document ended (crashed, killed, over its memory
  // limit): the document is gone with everything it held. The core either ends the
  // process or returns, and then the backend reloads the window.
  virtual void pageProcessEnded(std::string_view reason) = 0;
};

struct WindowOptions {
  WindowAttributes attributes;  // applied in full, or refused (see window_attributes.hpp)
  WebViewPolicy policy;
  std::string pageUrl;
  std::optional<std::filesystem::path> dataFolder;  // none: the engine's default profile
  std::string language;                             // e.g. "en-US"
  // Runs at the creation of every document, before the document's own scripts. It
  // guards itself to the top-level document, so a backend whose engine adds it to
  // every frame as well needs nothing further.
  std::string documentScript;
};

// What every query of a window that is gone answers.
inline constexpr const char* kWindowGone = "the window is gone";

// A window filled by a web view. Creation may finish asynchronously: the native
// window exists when createWindow() returns, the web view perhaps only later.
class Window {
 public:
  virtual ~Window() = default;
  // Runs `script` in the window's current top-level document; the result is ignored.
  // Scripts evaluated before the web view exists are queued and run in order once
  // it does; they are never dropped.
  virtual void evaluate(std::string_view script) = 0;
  // Destroys the native window (WindowHandler::destroyed follows).
  virtual void destroy() = 0;

  // The window and monitor queries, in physical pixels. UI thread only. Each is checked
  // here, once for every backend: off the UI thread the process ends (where the thread
  // checks are built in), and a window that is gone answers kWindowGone without the
  // backend being asked.
  Result<double> scaleFactor() const { return query(&Window::nativeScaleFactor); }
  Result<PhysicalPosition> innerPosition() const { return query(&Window::nativeInnerPosition); }
  Result<PhysicalPosition> outerPosition() const { return query(&Window::nativeOuterPosition); }
  Result<PhysicalSize> innerSize() const { return query(&Window::nativeInnerSize); }
  Result<PhysicalSize> outerSize() const { return query(&Window::nativeOuterSize); }
  Result<bool> isFullscreen() const { return query(&Window::nativeIsFullscreen); }
  Result<bool> isMinimized() const { return query(&Window::nativeIsMinimized); }
  Result<bool> isMaximized() const { return query(&Window::nativeIsMaximized); }
  Result<bool> isDecorated() const { return query(&Window::nativeIsDecorated); }
  Result<bool> isResizable() const { return query(&Window::nativeIsResizable); }
  Result<bool> isVisible() const { return query(&Window::nativeIsVisible); }
  Result<std::string> title() const { return query(&Window::nativeTitle); }
  Result<std::optional<Monitor>> currentMonitor() const { return query(&Window::nativeCurrentMonitor); }
  Result<std::optional<Monitor>> primaryMonitor() const { return query(&Window::nativePrimaryMonitor); }
  Result<std::vector<Monitor>> availableMonitors() const { return query(&Window::nativeAvailableMonitors); }
  Result<Theme> theme() const { return query(&Window::nativeTheme); }

 private:
  // The defaults name the query that asked.
  template <class T>
  Result<T> query(Result<T> (Window::*native)() const, const char* function = __builtin_FUNCTION(),
                  const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) const {
    requireUiThread(function, file, line);
    if (gone()) return fail(kWindowGone);
    return (this->*native)();
  }

  // True once the native window has been destroyed.
  virtual bool gone() const = 0;
  // The platform's answers: asked on the UI thread only, of a window that is not gone.
  virtual Result<double> nativeScaleFactor() const = 0;
  virtual Result<PhysicalPosition> nativeInnerPosition() const = 0;
  virtual Result<PhysicalPosition> nativeOuterPosition() const = 0;
  virtual Result<PhysicalSize> nativeInnerSize() const = 0;
  virtual Result<PhysicalSize> nativeOuterSize() const = 0;
  virtual Result<bool> nativeIsFullscreen() const = 0;
  virtual Result<bool> nativeIsMinimized() const = 0;
  virtual Result<bool> nativeIsMaximized() const = 0;
  virtual Result<bool> nativeIsDecorated() const = 0;
  virtual Result<bool> nativeIsResizable() const = 0;
  virtual Result<bool> nativeIsVisible() const = 0;
  virtual Result<std::string> nativeTitle() const = 0;
  virtual Result<std::optional<Monitor>> nativeCurrentMonitor() const = 0;
  virtual Result<std::optional<Monitor>> nativePrimaryMonitor() const = 0;
  virtual Result<std::vector<Monitor>> nativeAvailableMonitors() const = 0;
  virtual Result<Theme> nativeTheme() const = 0;
};

// Shell `open`: a URL for the default handler, or for a named program.
struct OpenRequest {
  std::string path;                    // as the page sent it
  std::string quotedPath;              // one command-line argument in the Windows convention
  std::optional<std::string> program;  // from the program table
};

struct ProcessResult {
  int exitCode = 0;
  std::string output;  // captured standard output and error, when asked for
};

// The event loop of the UI thread.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues `task` to run on the UI thread, after every task posted before it. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs the loop until quit(); returns the exit code. UI thread.
  virtual int run() = 0;
  // Ends the loop with `exitCode`. Where the web engine runs helper processes of its own,
  // the loop goes on until they have ended (they write the profile's storage to disk as
  // they go), for a few seconds at most. Once exit has been decided it is not revoked. UI thread.
  virtual void quit(int exitCode) = 0;
  // `ended` runs on the UI thread whenever the system tells the process to end (a
  // termination signal, the session ending), no user being asked: the core ends as when
  // the last window has been destroyed. A further request once quit() has been called
  // ends the loop at once. UI thread.
  virtual void onEndRequested(std::function<void()> ended) = 0;
};

// Windows and the questions they own. UI thread only.
//
// Questions and re-entrancy: the core shows a question from a task posted to the
// event loop. A backend may show it modally and run a loop of its own until it is
// answered (a Windows task dialog does); posted tasks and window callbacks keep
// running inside that loop, and a question shown meanwhile opens on top of the first
// one, so its answer comes first. The core must not rely on showQuestion() returning
// before the answer, nor on it returning only after.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The native window and its web view, filled with `options.pageUrl`.
  virtual Result<std::unique_ptr<Window>> createWindow(const WindowOptions& options, WindowHandler& handler) = 0;
  // The last hop of the page's message channel on this engine: a script expression
  // that evaluates to a function of the page's receiver of replies, which returns the
  // function that posts one text to the shell. The receiver is called with each text
  // sent through a MessageReply of a message this document posted; an engine without
  // replies never calls it. The core's transport script calls both; nothing else in
  // the page can reach them.
  virtual std::string_view messageChannelScript() const = 0;
  // Shows a yes/no question, modal to `owner` when given; `answered` runs on the UI
  // thread, exactly once, with true for the affirmative button and false for the
  // other one, Esc or the close box, and false at once when it cannot be shown.
  virtual void showQuestion(const Question& question, Window* owner, std::function<void(bool)> answered) = 0;
};

// What the system offers besides windows: opening links, processes, files and
// well-known folders, the user's language, the target and the environment. Any thread.
class SystemServices {
 public:
  virtual ~SystemServices() = default;
  virtual Status open(const OpenRequest& request) = 0;
  // Starts a program without waiting for it.
  virtual Status startProcess(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
  // Runs a program to its end.
  virtual Result<ProcessResult> runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                                           bool captureOutput) = 0;
  // Renames `from` to `to`, replacing a file that exists there.
  virtual Status moveFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // The path the running executable was started from (kept when an update replaces the file).
  virtual Result<std::filesystem::path> currentExecutable() const = 0;
  virtual std::filesystem::path tempDir() const = 0;
  // The per-user local application-data folder; none when it cannot be determined.
  virtual std::optional<std::filesystem::path> localDataDir() const = 0;
  // The user's UI language as a locale name ("en-US").
  virtual std::string uiLanguage() const = 0;
  // "linux", "windows", ...
  virtual std::string_view osTarget() const = 0;
  // A variable of the process environment; none when it is missing or not valid Unicode.
  virtual std::optional<std::string> environmentVariable(std::string_view name) const = 0;
};

class Platform : public EventLoop, public Desktop, public SystemServices {};

// The backend of this build. Must be called on the process's main thread.
Result<std::unique_ptr<Platform>> makePlatform();

}  // namespace kestav::platform

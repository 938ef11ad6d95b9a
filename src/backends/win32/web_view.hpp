#pragma once
// The WebView2 web view of one window: the engine's loader is loaded at run time
// from the executable's folder, and environment and controller arrive in callbacks.
// Everything here runs on the UI thread.

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.hpp"

// The engine's interfaces, which WebView2.h declares; only web_view.cpp includes it.
struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2BasicAuthenticationRequestedEventArgs;

namespace kestav::platform::win32 {

class WebView {
 public:
  // What the web view reports to its window.
  struct Reports {
    WindowHandler& handler;
    std::function<void()> closeWindow;  // the page asked to close its window
  };

  // Starts creating the web view in `parent`. An error here (no loader, no runtime)
  // is returned; one that turns out later goes to the handler's engineFailed().
  static Result<std::unique_ptr<WebView>> start(HWND parent, const WindowOptions& options, Reports reports);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Runs `script` in the current document, or once the web view exists.
  void evaluate(std::string_view script);
  // Keeps the web view filling the client area, in place and focused.
  void fill(RECT clientArea);
  void parentMoved();
  void focus();
  // A minimised window's web view is set invisible, so the engine stops rendering it.
  void setVisible(bool visible);
  // Releases the controller; nothing is reported afterwards.
  void close();

  struct Engine;  // the engine's objects, once created

 private:
  WebView(HWND parent, const WindowOptions& options, Reports reports);
  Status begin();
  Status loadLoader();
  HRESULT createEnvironment();
  void environmentCreated(HRESULT result, ICoreWebView2Environment* environment);
  void controllerCreated(HRESULT result, ICoreWebView2Controller* controller);

  // The steps of setting up a new controller, in the order controllerCreated() takes them.
  void showInParent();
  HRESULT applyPolicy();
  void applyUserAgent();
  void applyColourScheme();
  void clearBackground();
  HRESULT installHandlers();
  HRESULT vetDownloads();
  HRESULT vetSignIns();
  HRESULT answerLocalScheme();
  void takeFileDrops();
  void addDocumentScript();
  void scriptAdded(HRESULT result);

  // The engine's events, handled while the web view exists.
  void messageReceived(ICoreWebView2WebMessageReceivedEventArgs* args);
  void navigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  void closeRequested(IUnknown* args);
  void contentLoading(ICoreWebView2ContentLoadingEventArgs* args);
  void downloadStarting(ICoreWebView2DownloadStartingEventArgs* args);
  void localRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
  void navigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  void processFailed(ICoreWebView2ProcessFailedEventArgs* args);
  void signInRequested(ICoreWebView2BasicAuthenticationRequestedEventArgs* args);
  // Runs what was evaluated before the first document existed, once it does (not in
  // the blank document the web view starts with).
  void runPending();
  // A top-level load of `uri` found no server: tried again after `wait`, if the window
  // still shows that failure then.
  void retryLoadLater(const std::string& uri, UINT wait);
  static void CALLBACK loadRetryTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  void cancelLoadRetry();

  void failed(std::string_view step, HRESULT result);
  // Creation failed with `result` at `step`: tried again from the environment while
  // the user data folder may still be held, otherwise reported.
  void creationFailed(std::string_view step, HRESULT result);
  void retryCreation();
  static void CALLBACK retryTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
  void dropEngine();

  const HWND parent_;
  const WindowOptions options_;
  Reports reports_;
  std::unique_ptr<Engine> engine_;
  std::deque<std::string> pending_;  // evaluated before the first document existed
  bool documentReady_ = false;       // the first document's content has started loading
  bool closed_ = false;
  bool visible_ = true;
  ULONGLONG retryDeadline_ = 0;  // GetTickCount64() bound of creation retries, once one failed
  UINT retryDelay_ = 0;
  bool recreated_ = false;  // after the browser process failed, once
  // The latest top-level navigation the page was allowed: its URL (after redirects), what
  // its document turned out to be, once the engine said, and whether it has ended.
  enum class Content { Unknown, Own, ErrorPage };
  struct Navigation {
    std::uint64_t id = 0;
    std::string uri;
    Content content = Content::Unknown;
    bool completed = false;
  } navigation_;
  unsigned navigationsStarted_ = 0;
  // The next try of a load that found no server; the timer's identifier is its address.
  struct LoadRetry {
    WebView* owner;
    std::string uri;
    unsigned navigation = 0;  // navigationsStarted_ when it failed
  } loadRetry_{this, {}, 0};
  // Handlers still in flight find out through this whether the web view is gone.
  std::shared_ptr<WebView*> self_;
};

// "0x80070002" and the like.
std::string hresultText(HRESULT result);

}  // namespace kestav::platform::win32

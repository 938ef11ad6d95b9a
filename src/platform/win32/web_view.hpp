#pragma once
// The WebView2 web view of one window: the engine's loader is loaded at run time
// from the executable's folder, and environment and controller arrive in callbacks.
// Everything here runs on the UI thread.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/platform.hpp"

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
  HRESULT createEnvironment();
  void environmentCreated(HRESULT result, void* environment);
  void controllerCreated(HRESULT result, void* controller);
  void scriptAdded(HRESULT result);
  void documentLoaded();
  void processFailed(int kind);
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
  bool documentReady_ = false;
  bool closed_ = false;
  bool visible_ = true;
  ULONGLONG retryDeadline_ = 0;  // GetTickCount64() bound of creation retries, once one failed
  UINT retryDelay_ = 0;
  bool recreated_ = false;  // after the browser process failed, once
  bool reloading_ = false;  // after a renderer failure, until a document loads again
  // Handlers still in flight find out through this whether the web view is gone.
  std::shared_ptr<WebView*> self_;
};

// "0x80070002" and the like.
std::string hresultText(HRESULT result);

}  // namespace kestav::platform::win32

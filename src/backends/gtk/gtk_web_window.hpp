#pragma once
// One top-level GTK window filled by a WebKit web view. UI thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>

#include "backends/gtk/gtk_downloads.hpp"
#include "backends/gtk/gtk_file_drop.hpp"
#include "backends/gtk/gtk_requests_in_flight.hpp"
#include "backends/gtk/gtk_top_document.hpp"
#include "platform/platform.hpp"

namespace kestav::platform::gtk {

// Where the dark-variant suffix ("-dark", ":dark") of a GTK theme name starts; none
// for a light theme.
std::optional<std::size_t> darkVariantStart(std::string_view themeName);

// What a failed top-level load was, as far as trying again is concerned.
LoadFailure loadFailure(const GError* error);

class GtkWebWindow final : public Window {
 public:
  static Result<std::unique_ptr<Window>> create(const WindowOptions& options, WindowHandler& handler);
  ~GtkWebWindow() override;

  GtkWindow* gtkWindow() const { return GTK_WINDOW(window_); }
  // Tells the handler of a window that exists, on the UI thread, that the web engine
  // failed; nothing when there is none yet. Any thread: elsewhere it returns once the
  // handler has heard, or after a few seconds without a UI thread to tell it.
  static void reportEngineFailure(std::string_view description);

  void evaluate(std::string_view script) override;
  void destroy() override;

 private:
  // The window queries of platform::Window, answered by the system (gtk_window_queries.cpp).
  bool gone() const override { return !alive_; }
  Result<double> nativeScaleFactor() const override;
  Result<PhysicalPosition> nativeInnerPosition() const override;
  Result<PhysicalPosition> nativeOuterPosition() const override;
  Result<PhysicalSize> nativeInnerSize() const override;
  Result<PhysicalSize> nativeOuterSize() const override;
  Result<bool> nativeIsFullscreen() const override;
  Result<bool> nativeIsMinimized() const override;
  Result<bool> nativeIsMaximized() const override;
  Result<bool> nativeIsDecorated() const override;
  Result<bool> nativeIsResizable() const override;
  Result<bool> nativeIsVisible() const override;
  Result<std::string> nativeTitle() const override;
  Result<std::optional<Monitor>> nativeCurrentMonitor() const override;
  Result<std::optional<Monitor>> nativePrimaryMonitor() const override;
  Result<std::vector<Monitor>> nativeAvailableMonitors() const override;
  Result<Theme> nativeTheme() const override;

  struct Signals;  // the signal handlers

  explicit GtkWebWindow(WindowHandler& handler);
  static void tellFirstHandler(std::string_view description);
  Status build(const WindowOptions& options);
  WebKitWebContext* makeContext(const WindowOptions& options);
  WebKitUserContentManager* makeContentManager(const WindowOptions& options);
  void applySizeLimits(const WindowAttributes& attributes);
  void makeTransparent();
  void fixTheme(Theme theme);
  void placeCentred(LogicalSize innerSize);
  // Connects `handler` to `signal` of `instance`, with this window as its data.
  void connect(gpointer instance, const char* signal, GCallback handler);
  void connectSignals();
  void onMessage(const char* raw, std::unique_ptr<MessageReply> reply);
  bool onAuthenticate(WebKitAuthenticationRequest* request);
  void onLoadChanged(WebKitLoadEvent event);
  void onLoadFailed(const char* uri, const GError* error);
  void onPageProcessEnded(WebKitWebProcessTerminationReason reason);
  void cancelRetry();
  void onMapped();
  void onConfigure();
  void onDestroyed();
  Result<GdkWindow*> gdkWindow() const;

  WindowHandler& handler_;
  WebViewPolicy policy_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkSettings* gtkSettings_ = nullptr;
  std::unique_ptr<FileDropTracker> fileDrop_;
  std::unique_ptr<TopDocumentWatch> topDocument_;
  std::unique_ptr<DownloadGuard> downloads_;
  std::unique_ptr<RequestsInFlight> requests_;
  // Where the outer corner goes (logical pixels), corrected to once mapped.
  std::optional<PhysicalPosition> cornerTarget_;
  std::optional<Theme> fixedTheme_;  // none: follow the system
  PhysicalSize lastSize_{};
  PhysicalPosition lastPosition_{};
  bool loadFailed_ = false;    // the top-level load under way (or last finished) failed
  bool errorPageDue_ = false;  // the engine is about to load its error page for a failed load
  unsigned loadNumber_ = 0;    // top-level loads started so far, not counting error pages
  guint retry_ = 0;            // the timer of the next try of a failed load
  bool alive_ = false;
};

}  // namespace kestav::platform::gtk

#include "backends/gtk/gtk_web_window.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backends/common/geometry.hpp"
#include "backends/common/icon.hpp"
#include "backends/gtk/gtk_message_reply.hpp"
#include "forwarder.js.hpp"
#include "support/process_exit.hpp"
#include "support/thread_check.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr const char* kBridgeWorld = "kestav-bridge";
constexpr const char* kHandlerName = "bridge";

GdkPixbuf* iconPixbuf() {
  static const std::vector<std::uint8_t> rgba = backends::defaultWindowIcon();
  return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
}

void addScript(WebKitUserContentManager* ucm, WebKitUserScript* script) {
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// Nothing but the engine's constructor: the sanitized test runs name this function to
// pass over what the engine allocates for itself while it builds a view
// (tests/sanitizers/lsan.supp).
[[gnu::noinline]] WebKitWebView* constructEngineView(WebKitWebContext* context, WebKitUserContentManager* ucm) {
  return WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
}

}  // namespace

LoadFailure loadFailure(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::NoConnection;
  if (error->domain != G_IO_ERROR) return LoadFailure::Other;
  switch (error->code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadFailure::NoConnection;
    default: return LoadFailure::Other;
  }
}

namespace {
std::mutex liveMutex;
std::vector<GtkWebWindow*> liveWindows;
}  // namespace

void GtkWebWindow::tellFirstHandler(std::string_view description) {
  std::unique_lock lock(liveMutex);
  if (liveWindows.empty()) return;
  WindowHandler& handler = liveWindows.front()->handler_;
  lock.unlock();
  handler.engineFailed(description);
}

void GtkWebWindow::reportEngineFailure(std::string_view description) {
  if (onUiThread()) return tellFirstHandler(description);
  // The engine logs from threads of its own, and the handler hears only on the UI
  // thread. This thread must not go on meanwhile (after a fatal log GLib aborts): it
  // waits until the handler has heard, or for a UI thread that does not come.
  struct Report {
    std::string description;
    std::mutex mutex;
    std::condition_variable told;
    bool done = false;
  };
  auto report = std::make_shared<Report>();
  report->description = description;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        Report& posted = **static_cast<std::shared_ptr<Report>*>(data);
        tellFirstHandler(posted.description);
        std::lock_guard lock(posted.mutex);
        posted.done = true;
        posted.told.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Report>(report), +[](gpointer data) { delete static_cast<std::shared_ptr<Report>*>(data); });
  std::unique_lock lock(report->mutex);
  report->told.wait_for(lock, std::chrono::seconds(5), [&] { return report->done; });
}

GtkWebWindow::GtkWebWindow(WindowHandler& handler) : handler_(handler) {
  std::lock_guard lock(liveMutex);
  liveWindows.push_back(this);
}

Result<std::unique_ptr<Window>> GtkWebWindow::create(const WindowOptions& options, WindowHandler& handler) {
  requireUiThread();
  std::unique_ptr<GtkWebWindow> window(new GtkWebWindow(handler));
  return window->build(options).transform([&] { return std::unique_ptr<Window>(std::move(window)); });
}

GtkWebWindow::~GtkWebWindow() {
  {
    std::lock_guard lock(liveMutex);
    std::erase(liveWindows, this);
  }
  cancelRetry();
  fileDrop_.reset();
  downloads_.reset();
  requests_.reset();
  topDocument_.reset();
  if (gtkSettings_) g_signal_handlers_disconnect_by_data(gtkSettings_, this);
  if (alive_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

// The handlers of the window's, the web view's, the settings' and the page messages'
// signals, and of local-scheme requests; each gets the window as its data.
struct GtkWebWindow::Signals {
  static GtkWebWindow& of(gpointer self) { return *static_cast<GtkWebWindow*>(self); }

  static gboolean holdOrClose(GtkWidget*, GdkEvent*, gpointer self) {
    return of(self).handler_.closeRequested() == CloseDecision::Hold;
  }
  static void destroyed(GtkWidget*, gpointer self) { of(self).onDestroyed(); }
  static gboolean configured(GtkWidget*, GdkEvent*, gpointer self) {
    of(self).onConfigure();
    return FALSE;
  }
  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self) {
    of(self).onMapped();
    return FALSE;
  }
  static gboolean focusGained(GtkWidget*, GdkEvent*, gpointer self) {
    GtkWebWindow& window = of(self);
    gtk_widget_grab_focus(GTK_WIDGET(window.view_));
    window.handler_.focusChanged(true);
    return FALSE;
  }
  static gboolean focusLost(GtkWidget*, GdkEvent*, gpointer self) {
    of(self).handler_.focusChanged(false);
    return FALSE;
  }
  static void scaleChanged(GObject*, GParamSpec*, gpointer self) {
    GtkWebWindow& window = of(self);
    auto size = window.innerSize();
    window.handler_.scaleChanged(*window.scaleFactor(), size ? *size : PhysicalSize{});
  }
  static void systemThemeChanged(GObject*, GParamSpec*, gpointer self) {
    GtkWebWindow& window = of(self);
    window.handler_.themeChanged(*window.theme());
  }
  // The one navigation decision, the core's, for both signals that ask it.
  static bool refused(GtkWebWindow& window, const char* uri) {
    return uri != nullptr && !window.handler_.navigationStarting(uri);
  }
  static void stopRefusedNavigation(GObject*, GParamSpec*, gpointer self) {
    GtkWebWindow& window = of(self);
    if (refused(window, webkit_web_view_get_uri(window.view_))) webkit_web_view_stop_loading(window.view_);
  }
  static gboolean ignoreForbiddenNavigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (!refused(of(self), webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  static void resetZoom(GObject*, GParamSpec*, gpointer self) {
    WebKitWebView* view = of(self).view_;
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }
  static void pageClosed(WebKitWebView*, gpointer self) { of(self).destroy(); }
  static void noteLoad(WebKitWebView*, WebKitLoadEvent event, gpointer self) { of(self).onLoadChanged(event); }
  static gboolean noteLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
    of(self).onLoadFailed(uri, error);
    return FALSE;  // the engine's own error page
  }
  static gboolean answerSignIn(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) {
    return of(self).onAuthenticate(request);
  }
  static void pageProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    of(self).onPageProcessEnded(reason);
  }
  // F5 and Ctrl+R reload the window, as the engine does on Windows; only keys the page
  // did not take come here.
  static gboolean reloadKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool reload = (event->keyval == GDK_KEY_F5 && modifiers == 0) ||
                        ((event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) && modifiers == GDK_CONTROL_MASK);
    if (!reload) return FALSE;
    webkit_web_view_reload(of(self).view_);
    return TRUE;
  }
  // The page's message from the isolated world, a string or nothing, with the way back
  // to the Promise its postMessage returned there.
  static gboolean messageReceived(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    if (!jsc_value_is_string(value)) return TRUE;  // the engine replies undefined
    gchar* text = jsc_value_to_string(value);
    of(self).onMessage(text, std::make_unique<GtkMessageReply>(reply, jsc_value_get_context(value)));
    g_free(text);
    return TRUE;
  }
  // Every local-scheme request gets the policy's answer at once instead of being left hanging.
  static void answerLocalScheme(WebKitURISchemeRequest* request, gpointer self) {
    const auto& policy = of(self).policy_;
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(policy.localSchemeStatus),
                                          policy.localSchemeReason.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(empty);
  }
};

WebKitWebContext* GtkWebWindow::makeContext(const WindowOptions& options) {
  WebKitWebContext* context = nullptr;
  if (options.dataFolder) {
    const std::string data = options.dataFolder->string();
    const std::string cache = (*options.dataFolder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    // Cookies live in memory unless told to persist.
    const std::string cookies = (*options.dataFolder / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }
  const gchar* languages[] = {options.language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  webkit_web_context_register_uri_scheme(context, options.policy.localScheme.c_str(), Signals::answerLocalScheme, this,
                                         nullptr);
  return context;
}

WebKitUserContentManager* GtkWebWindow::makeContentManager(const WindowOptions& options) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::bridge", G_CALLBACK(Signals::messageReceived), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kBridgeWorld);
  const auto top = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  addScript(ucm, webkit_user_script_new_for_world(std::string(scripts::forwarder).c_str(), top, start, kBridgeWorld,
                                                  nullptr, nullptr));
  addScript(ucm, webkit_user_script_new(options.documentScript.c_str(), top, start, nullptr, nullptr));
  return ucm;
}

Status GtkWebWindow::build(const WindowOptions& options) {
  const WindowAttributes& attributes = options.attributes;
  // X11 has no way to keep a window out of screen captures.
  if (attributes.contentProtected) return fail("content protection is not available on this system");
  policy_ = options.policy;
  WebKitWebContext* context = makeContext(options);
  WebKitUserContentManager* ucm = makeContentManager(options);
  view_ = constructEngineView(context, ucm);
  g_object_unref(context);
  g_object_unref(ucm);

  WebKitSettings* viewSettings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(viewSettings, policy_.devTools);
  if (attributes.userAgent) webkit_settings_set_user_agent(viewSettings, attributes.userAgent->c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  alive_ = true;
  gtk_window_set_title(GTK_WINDOW(window_), attributes.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(attributes.innerSize.width),
                              static_cast<gint>(attributes.innerSize.height));
  gtk_window_set_resizable(GTK_WINDOW(window_), attributes.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), attributes.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window_), attributes.alwaysOnTop);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), attributes.skipTaskbar);
  gtk_window_set_accept_focus(GTK_WINDOW(window_), attributes.focused);
  applySizeLimits(attributes);
  if (attributes.transparent) makeTransparent();
  GdkPixbuf* icon = iconPixbuf();
  gtk_window_set_icon(GTK_WINDOW(window_), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtkSettings_ = gtk_settings_get_default();
  // Before the theme signals are connected: a fixed theme is no change to report.
  if (attributes.theme) fixTheme(*attributes.theme);

  topDocument_ = std::make_unique<TopDocumentWatch>(view_, kBridgeWorld);
  requests_ = std::make_unique<RequestsInFlight>(view_);
  connectSignals();
  downloads_ = std::make_unique<DownloadGuard>(
      view_, *topDocument_, options.dataFolder ? *options.dataFolder / "downloads" : std::filesystem::path(),
      [this](const DownloadSource& source) { return handler_.downloadAllowed(source); },
      [this](const TopLevelNavigation& navigation) { return handler_.topLevelNavigationAllowed(navigation); });
  if (attributes.fileDrops) {
    fileDrop_ =
        std::make_unique<FileDropTracker>(GTK_WIDGET(view_), [this](const FileDrop& drop) { handler_.fileDrop(drop); });
  }
  if (attributes.position) {
    cornerTarget_ = PhysicalPosition{static_cast<std::int32_t>(attributes.position->x),
                                     static_cast<std::int32_t>(attributes.position->y)};
    gtk_window_move(GTK_WINDOW(window_), cornerTarget_->x, cornerTarget_->y);
  }
  if (attributes.centred) placeCentred(attributes.innerSize);
  if (attributes.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (attributes.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  if (attributes.visible) gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, options.pageUrl.c_str());
  return {};
}

void GtkWebWindow::applySizeLimits(const WindowAttributes& attributes) {
  GdkGeometry limits{};
  int hints = 0;
  if (const auto& min = attributes.minInnerSize) {
    limits.min_width = static_cast<gint>(min->width);
    limits.min_height = static_cast<gint>(min->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (const auto& max = attributes.maxInnerSize) {
    limits.max_width = static_cast<gint>(max->width);
    limits.max_height = static_cast<gint>(max->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0)
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, static_cast<GdkWindowHints>(hints));
}

void GtkWebWindow::makeTransparent() {
  // The page's own background shows through where it paints none.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
  if (visual == nullptr) {
    diagnostic("the window stays opaque: the display offers no visual with an alpha channel");
    return;
  }
  gtk_widget_set_visual(window_, visual);
  gtk_widget_set_app_paintable(window_, TRUE);
}

void GtkWebWindow::fixTheme(Theme theme) {
  // The settings are the application's own; the page's colour scheme follows them too.
  fixedTheme_ = theme;
  g_object_set(gtkSettings_, "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
  if (theme == Theme::Dark) return;
  // A light theme wanted while the system's theme is a dark variant: its light base.
  gchar* name = nullptr;
  g_object_get(gtkSettings_, "gtk-theme-name", &name, nullptr);
  std::string base = name ? name : "";
  g_free(name);
  if (const auto variant = darkVariantStart(base)) {
    base.resize(*variant);
    g_object_set(gtkSettings_, "gtk-theme-name", base.c_str(), nullptr);
  }
}

void GtkWebWindow::placeCentred(LogicalSize innerSize) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  auto physical = [scale](const GdkRectangle& r) {
    return backends::Rect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                          static_cast<std::uint32_t>(r.height * scale)};
  };
  const auto client = backends::toPhysical(innerSize.width, innerSize.height, scale);
  const auto target = backends::centredPosition(physical(geometry), client, physical(workarea));
  cornerTarget_ = PhysicalPosition{target.x / scale, target.y / scale};
  gtk_window_move(GTK_WINDOW(window_), cornerTarget_->x, cornerTarget_->y);
}

void GtkWebWindow::connect(gpointer instance, const char* signal, GCallback handler) {
  g_signal_connect(instance, signal, handler, this);
}

void GtkWebWindow::connectSignals() {
  connect(window_, "delete-event", G_CALLBACK(Signals::holdOrClose));
  connect(window_, "destroy", G_CALLBACK(Signals::destroyed));
  connect(window_, "configure-event", G_CALLBACK(Signals::configured));
  connect(window_, "map-event", G_CALLBACK(Signals::mapped));
  connect(window_, "focus-in-event", G_CALLBACK(Signals::focusGained));
  connect(window_, "focus-out-event", G_CALLBACK(Signals::focusLost));
  connect(window_, "notify::scale-factor", G_CALLBACK(Signals::scaleChanged));
  // A fixed theme never changes.
  if (!fixedTheme_) {
    connect(gtkSettings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(Signals::systemThemeChanged));
    connect(gtkSettings_, "notify::gtk-theme-name", G_CALLBACK(Signals::systemThemeChanged));
  }
  // The web view's URI follows the top-level document from the start of its load,
  // through redirects, to its commit.
  connect(view_, "notify::uri", G_CALLBACK(Signals::stopRefusedNavigation));
  // This engine asks here for frames as well as for the top-level document, with no
  // way to tell them apart: the core's scheme rule applies to both.
  connect(view_, "decide-policy", G_CALLBACK(Signals::ignoreForbiddenNavigation));
  // Whatever the user does (pinch gestures included), the page stays at 100 %.
  if (!policy_.zoomControl) connect(view_, "notify::zoom-level", G_CALLBACK(Signals::resetZoom));
  // The page's window.close() while the history is still one entry long.
  connect(view_, "close", G_CALLBACK(Signals::pageClosed));
  connect(view_, "load-changed", G_CALLBACK(Signals::noteLoad));
  connect(view_, "load-failed", G_CALLBACK(Signals::noteLoadFailed));
  connect(view_, "authenticate", G_CALLBACK(Signals::answerSignIn));
  connect(view_, "web-process-terminated", G_CALLBACK(Signals::pageProcessEnded));
  // After the web view: a key the page handles never arrives here.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(Signals::reloadKey), this);
}

void GtkWebWindow::onMessage(const char* raw, std::unique_ptr<MessageReply> reply) {
  // "<document origin>\n<document URL>\n<text>", from the isolated world.
  std::string_view text(raw);
  const auto originEnd = text.find('\n');
  if (originEnd == std::string_view::npos) return;
  const std::string_view origin = text.substr(0, originEnd);
  text.remove_prefix(originEnd + 1);
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return;
  handler_.messageReceived(text.substr(0, newline), origin, text.substr(newline + 1), std::move(reply));
}

bool GtkWebWindow::onAuthenticate(WebKitAuthenticationRequest* request) {
  // The engine does not say which request is challenged: the challenge is the top-level
  // document's own when that document's main resource is the only request in flight to
  // the server that asks.
  SignInChallenge challenge;
  challenge.proxy = webkit_authentication_request_is_for_proxy(request);
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    gchar* text = webkit_security_origin_to_string(origin);
    challenge.serverOrigin = text ? text : "";
    g_free(text);
    webkit_security_origin_unref(origin);
  }
  challenge.documentUrl = requests_->mainResourceAlone(challenge.serverOrigin, challenge.proxy);
  challenge.topDocumentLoad = topDocument_->loadingMainResource() && !challenge.documentUrl.empty();
  if (handler_.signInAllowed(challenge)) return false;  // the engine's own prompt
  // As if the user had dismissed the prompt: the server's own answer is shown.
  webkit_authentication_request_authenticate(request, nullptr);
  return true;
}

void GtkWebWindow::onLoadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The engine's error page for a load that failed is still that failure.
      if (std::exchange(errorPageDue_, false)) break;
      loadFailed_ = false;
      ++loadNumber_;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (!loadFailed_) handler_.documentLoaded();
      break;
    default: break;
  }
}

void GtkWebWindow::onLoadFailed(const char* uri, const GError* error) {
  loadFailed_ = true;
  if (uri == nullptr) return;
  const auto wait = handler_.loadFailed(uri, loadFailure(error));
  if (!wait) return;
  // A load that found no server always gets the engine's error page, which loads next.
  errorPageDue_ = true;
  cancelRetry();
  struct Retry {
    GtkWebWindow* window;
    std::string uri;
    unsigned loadNumber;
  };
  retry_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait->count()),
      +[](gpointer data) -> gboolean {
        const auto& retry = *static_cast<Retry*>(data);
        retry.window->retry_ = 0;
        // Only while the window still shows that failure: no other load has started since.
        if (retry.window->loadNumber_ == retry.loadNumber) {
          webkit_web_view_load_uri(retry.window->view_, retry.uri.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      new Retry{this, uri, loadNumber_}, +[](gpointer data) { delete static_cast<Retry*>(data); });
}

void GtkWebWindow::cancelRetry() {
  if (retry_ != 0) g_source_remove(retry_);
  retry_ = 0;
}

void GtkWebWindow::onPageProcessEnded(WebKitWebProcessTerminationReason reason) {
  handler_.pageProcessEnded(reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                                 : "was ended");
  webkit_web_view_reload(view_);
}

void GtkWebWindow::onMapped() {
  // Under a window manager the frame may end up elsewhere than asked: move it so
  // that the outer window's corner is where the position or the centring put it.
  if (!cornerTarget_) return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
  gint x = 0;
  gint y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  if (frame.x != cornerTarget_->x || frame.y != cornerTarget_->y) {
    gtk_window_move(GTK_WINDOW(window_), x + cornerTarget_->x - frame.x, y + cornerTarget_->y - frame.y);
  }
  cornerTarget_.reset();
}

void GtkWebWindow::onConfigure() {
  auto size = innerSize();
  auto position = outerPosition();
  if (size && *size != lastSize_) {
    lastSize_ = *size;
    handler_.resized(*size);
  }
  if (position && *position != lastPosition_) {
    lastPosition_ = *position;
    handler_.moved(*position);
  }
}

void GtkWebWindow::onDestroyed() {
  if (!alive_) return;
  alive_ = false;
  cancelRetry();
  fileDrop_.reset();
  downloads_.reset();
  requests_.reset();
  topDocument_.reset();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (gtkSettings_) g_signal_handlers_disconnect_by_data(gtkSettings_, this);
  gtkSettings_ = nullptr;
  handler_.destroyed();
}

void GtkWebWindow::evaluate(std::string_view script) {
  requireUiThread();
  if (!alive_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkWebWindow::destroy() {
  requireUiThread();
  if (alive_) gtk_widget_destroy(window_);
}

}  // namespace kestav::platform::gtk

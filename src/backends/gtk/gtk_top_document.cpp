#include "backends/gtk/gtk_top_document.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr const char* kTopDocumentQuery = "self.origin + '\\n' + location.href";

struct PendingQuery {
  TopDocumentWatch* watch;
  unsigned generation;
};

}  // namespace

TopDocumentWatch::TopDocumentWatch(WebKitWebView* view, const char* world)
    : view_(view), world_(world), cancellable_(g_cancellable_new()) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* watch = static_cast<TopDocumentWatch*>(self);
                     if (event == WEBKIT_LOAD_STARTED) watch->provisional_ = true;
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       // Another document: nothing is known of it until it is told.
                       watch->provisional_ = false;
                       ++watch->generation_;
                       watch->url_.clear();
                       watch->origin_.clear();
                       const char* committed = webkit_web_view_get_uri(watch->view_);
                       watch->committedUrl_ = committed ? committed : "";
                       watch->queryTopDocument();
                     }
                     if (event == WEBKIT_LOAD_FINISHED) watch->provisional_ = false;
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) -> gboolean {
                     static_cast<TopDocumentWatch*>(self)->provisional_ = false;
                     return FALSE;
                   }),
                   this);
}

TopDocumentWatch::~TopDocumentWatch() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void TopDocumentWatch::told(std::string_view text, unsigned generation) {
  // "<real origin>\n<URL>"
  if (generation != generation_) return;
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return;
  origin_ = text.substr(0, newline);
  url_ = text.substr(newline + 1);
}

void TopDocumentWatch::queryTopDocument() {
  auto* query = new PendingQuery{this, generation_};
  webkit_web_view_evaluate_javascript(
      view_, kTopDocumentQuery, -1, world_, nullptr, cancellable_,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<PendingQuery*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        // No value when the watch cancelled the query: then the watch is gone.
        if (value != nullptr) {
          if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            pending->watch->told(text, pending->generation);
            g_free(text);
          }
          g_object_unref(value);
        }
        delete pending;
      },
      query);
}

}  // namespace kestav::platform::gtk

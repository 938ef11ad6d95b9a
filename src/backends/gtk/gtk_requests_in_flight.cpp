#include "backends/gtk/gtk_requests_in_flight.hpp"

#include <algorithm>

#include "support/url.hpp"

namespace kestav::platform::gtk {

RequestsInFlight::RequestsInFlight(WebKitWebView* view) : view_(view) {
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(started), this);
}

RequestsInFlight::~RequestsInFlight() {
  g_signal_handlers_disconnect_by_data(view_, this);
  for (const auto& request : requests_) {
    g_signal_handlers_disconnect_by_data(request.resource, this);
    g_object_unref(request.resource);
  }
}

void RequestsInFlight::started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                               gpointer owner) {
  auto* self = static_cast<RequestsInFlight*>(owner);
  const char* uri = webkit_uri_request_get_uri(request);
  self->requests_.push_back({WEBKIT_WEB_RESOURCE(g_object_ref(resource)), uri ? uri : "",
                             resource == webkit_web_view_get_main_resource(view)});
  // A redirect goes on in the same resource, to its new URL.
  g_signal_connect(resource, "sent-request",
                   G_CALLBACK(+[](WebKitWebResource* sent, WebKitURIRequest* next, WebKitURIResponse*, gpointer data) {
                     auto& requests = static_cast<RequestsInFlight*>(data)->requests_;
                     const char* to = webkit_uri_request_get_uri(next);
                     for (auto& r : requests) {
                       if (r.resource == sent) r.url = to ? to : "";
                     }
                   }),
                   self);
  g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource* done, gpointer data) {
                     static_cast<RequestsInFlight*>(data)->forget(done);
                   }),
                   self);
  g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource* failed, GError*, gpointer data) {
                     static_cast<RequestsInFlight*>(data)->forget(failed);
                   }),
                   self);
}

void RequestsInFlight::forget(WebKitWebResource* resource) {
  g_signal_handlers_disconnect_by_data(resource, this);
  std::erase_if(requests_, [resource](const Request& r) { return r.resource == resource; });
  g_object_unref(resource);
}

std::string RequestsInFlight::mainResourceAlone(std::string_view serverOrigin, bool proxy) const {
  const Request* main = nullptr;
  for (const auto& request : requests_) {
    const auto url = Url::parse(request.url);
    if (!proxy && !(url && url->origin() == serverOrigin)) continue;
    if (!request.main || main != nullptr) return {};
    main = &request;
  }
  return main != nullptr ? main->url : std::string();
}

}  // namespace kestav::platform::gtk

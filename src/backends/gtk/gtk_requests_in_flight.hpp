#pragma once
// The requests a web view has in flight, from every frame, and which one is the main
// resource of the top-level document being loaded. The engine's credential challenge
// does not say which request it is for: only when no other request in flight goes to
// the server that asks is it the main resource's own.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestav::platform::gtk {

class RequestsInFlight {
 public:
  explicit RequestsInFlight(WebKitWebView* view);
  ~RequestsInFlight();
  RequestsInFlight(const RequestsInFlight&) = delete;
  RequestsInFlight& operator=(const RequestsInFlight&) = delete;

  // The URL the top-level main resource is loading now (redirects followed), when that
  // request is the only one in flight to `serverOrigin` ("scheme://host[:port]"; any
  // server for a proxy, which stands for them all); empty otherwise.
  std::string mainResourceAlone(std::string_view serverOrigin, bool proxy) const;

 private:
  struct Request {
    WebKitWebResource* resource;
    std::string url;
    bool main;
  };
  static void started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer self);
  void forget(WebKitWebResource* resource);

  WebKitWebView* view_;
  std::vector<Request> requests_;
};

}  // namespace kestav::platform::gtk

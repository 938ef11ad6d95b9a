#pragma once
// What the web view's top-level document is, told where the page cannot forge it: its
// URL and real origin come from the isolated script world (forwarder.js announces each
// document before the document's own scripts run, and is asked again at each commit, for
// a document brought back from the engine's page cache). Also whether the top-level
// document's own main resource is being loaded.

#include <webkit2/webkit2.h>

#include <string>

namespace kestav::platform::gtk {

class TopDocumentWatch {
 public:
  // `world` is the isolated world the forwarder runs in.
  TopDocumentWatch(WebKitWebView* view, const char* world);
  ~TopDocumentWatch();
  TopDocumentWatch(const TopDocumentWatch&) = delete;
  TopDocumentWatch& operator=(const TopDocumentWatch&) = delete;

  // Empty while the current document has not been told yet.
  const std::string& url() const { return url_; }
  const std::string& origin() const { return origin_; }
  // From the start of a top-level load (through its redirects) until it commits or fails.
  bool loadingMainResource() const { return provisional_; }

  static constexpr const char* kHandlerName = "document";

 private:
  void told(std::string_view text, unsigned generation);
  void ask();

  WebKitWebView* view_;
  const char* world_;
  std::string url_;
  std::string origin_;
  unsigned generation_ = 0;  // one per committed document
  bool provisional_ = false;
  GCancellable* cancellable_;
};

}  // namespace kestav::platform::gtk

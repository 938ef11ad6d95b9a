#pragma once
// What the web view's top-level document is, told where the page cannot forge it: its
// URL and real origin are asked for in the isolated script world as soon as each
// document commits (a document brought back from the engine's page cache included), and
// are empty until the answer is in: a download decided meanwhile is refused. Also
// whether the top-level document's own main resource is being loaded.
//
// The answer comes back as the evaluation's result, not as a script message: a message
// from that world at every document start kept the UI process from freeing the page's
// large bridge messages for seconds (+128 MB after two 64 MB messages).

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
  // The URL the engine committed the current document under, known from the commit on
  // (the real origin may differ: a sandboxed document's is opaque); empty before the first.
  const std::string& committedUrl() const { return committedUrl_; }

 private:
  void told(std::string_view text, unsigned generation);
  void queryTopDocument();

  WebKitWebView* view_;
  const char* world_;
  std::string url_;
  std::string origin_;
  std::string committedUrl_;
  unsigned generation_ = 0;  // one per committed document
  bool provisional_ = false;
  GCancellable* cancellable_;
};

}  // namespace kestav::platform::gtk

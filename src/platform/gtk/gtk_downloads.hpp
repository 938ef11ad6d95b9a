#pragma once
// Downloads of one web view. The engine's default on Linux saves every download
// silently under the name the server chose, and removes a file of that name that is
// already there, whichever frame started it. Here a download is kept only when the
// core allows the document that started it, and it is saved in the user's download
// folder under a name that was free: nothing there is replaced or removed.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace kestav::platform::gtk {

class DownloadGuard {
 public:
  // `allowed` gets the URL of the document that started a download (empty when that
  // cannot be told) and says whether it may go on.
  DownloadGuard(WebKitWebView* view, std::function<bool(std::string_view)> allowed);
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

 private:
  static void onStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer);

  WebKitWebView* view_;
  WebKitWebContext* context_;
  std::function<bool(std::string_view)> allowed_;
};

}  // namespace kestav::platform::gtk

#pragma once
// Downloads of one web view. The engine's default on Linux saves every download
// silently under the name the server chose, whichever frame started it, and writes
// through whatever it finds at that name. Here a download is kept only when the core
// allows where it comes from: a frame's own load never becomes one, and a download of
// the top-level document or a link is told to the core with the top-level document's
// real origin. Where a kept download is written and how it reaches the download folder:
// gtk_download_placement.hpp.

#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "backends/gtk/gtk_top_document.hpp"
#include "platform/web_content_requests.hpp"

namespace kestav::platform::gtk {

class DownloadGuard {
 public:
  // Working folders are made in `workingRoot` (below the profile folder; none: downloads
  // are refused). `navigationAllowed` decides every other top-level navigation's response:
  // false cancels it.
  DownloadGuard(WebKitWebView* view, const TopDocumentWatch& top, std::filesystem::path workingRoot,
                std::function<bool(const DownloadSource&)> allowed,
                std::function<bool(const TopLevelNavigation&)> navigationAllowed);
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void onStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  void decideResponse(WebKitResponsePolicyDecision* decision);
  TopLevelNavigation topLevelNavigation(WebKitResponsePolicyDecision* decision) const;

  WebKitWebView* view_;
  WebKitWebContext* context_;
  const TopDocumentWatch& top_;
  std::filesystem::path workingRoot_;
  std::function<bool(const DownloadSource&)> allowed_;
  std::function<bool(const TopLevelNavigation&)> navigationAllowed_;
  // Responses the core let become downloads, by their URL, until the download starts.
  std::deque<std::string> allowedResponses_;
};

}  // namespace kestav::platform::gtk

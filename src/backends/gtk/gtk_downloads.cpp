#include "backends/gtk/gtk_downloads.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "backends/common/download_naming.hpp"
#include "backends/gtk/gtk_download_placement.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr std::size_t kRememberedResponses = 16;

}  // namespace

// Who started the top-level navigation `decision` answers, as the engine recorded it.
TopLevelNavigation DownloadGuard::topLevelNavigation(WebKitResponsePolicyDecision* decision) const {
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  auto header = [headers](const char* name) {
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return std::string(value != nullptr ? value : "");
  };
  const char* uri = webkit_uri_request_get_uri(request);
  return {uri != nullptr ? uri : "", header("Sec-Fetch-Site"), header("Referer"), top_.committedUrl()};
}

DownloadGuard::DownloadGuard(WebKitWebView* view, const TopDocumentWatch& top, std::filesystem::path workingRoot,
                             std::function<bool(const DownloadSource&)> allowed,
                             std::function<bool(const TopLevelNavigation&)> navigationAllowed)
    : view_(view),
      context_(webkit_web_view_get_context(view)),
      top_(top),
      workingRoot_(std::move(workingRoot)),
      allowed_(std::move(allowed)),
      navigationAllowed_(std::move(navigationAllowed)) {
  g_signal_connect(context_, "download-started", G_CALLBACK(onStarted), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  sweepLeftBehindOnce(workingRoot_);
}

DownloadGuard::~DownloadGuard() {
  g_signal_handlers_disconnect_by_data(context_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean DownloadGuard::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  static_cast<DownloadGuard*>(self)->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  return TRUE;
}

// Every response is decided here, so that none becomes a download the core has not
// allowed, and no top-level document replaces the window's that the core refuses: as
// the engine's default would, short of what the core refuses.
void DownloadGuard::decideResponse(WebKitResponsePolicyDecision* decision) {
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  SoupMessageHeaders* headers =
      webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  const bool attachment = disposition != nullptr && backends::isAttachment(disposition);
  std::optional<TopLevelNavigation> navigation;
  if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) navigation = topLevelNavigation(decision);
  if (!attachment) {
    if (navigation && !navigationAllowed_(*navigation)) {
      webkit_policy_decision_ignore(policy);
    } else if (webkit_response_policy_decision_is_mime_type_supported(decision)) {
      webkit_policy_decision_use(policy);
    } else {
      webkit_policy_decision_ignore(policy);
    }
    return;
  }
  // A frame's response is the frame's own load, whoever made the frame; a top-level one
  // is told with who started its navigation.
  const DownloadSource source{!navigation, top_.url(), top_.origin(), navigation};
  if (!allowed_(source)) {
    webkit_policy_decision_ignore(policy);
    return;
  }
  if (allowedResponses_.size() == kRememberedResponses) allowedResponses_.pop_front();
  allowedResponses_.emplace_back(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)));
  webkit_policy_decision_download(policy);
}

void DownloadGuard::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<DownloadGuard*>(data);
  if (webkit_download_get_web_view(download) != self->view_) {
    webkit_download_cancel(download);
    return;
  }
  const char* raw = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const std::string uri = raw ? raw : "";
  bool allowed = false;
  if (auto response = std::find(self->allowedResponses_.begin(), self->allowedResponses_.end(), uri);
      response != self->allowedResponses_.end()) {
    self->allowedResponses_.erase(response);  // decided when its response came
    allowed = true;
  } else {
    // A link's download: the engine has no response for it yet and says nothing of its frame.
    allowed = self->allowed_({false, backends::linkDownloadInitiator(uri), self->top_.origin(), std::nullopt});
  }
  if (!allowed) {
    webkit_download_cancel(download);
    return;
  }
  // Needs nothing of the guard: the download may outlive its window.
  placeDownload(download, self->workingRoot_);
}

}  // namespace kestav::platform::gtk

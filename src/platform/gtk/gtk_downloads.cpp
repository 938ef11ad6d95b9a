#include "platform/gtk/gtk_downloads.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gtk_working_folder.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr unsigned kNameAttempts = 10'000;
constexpr std::size_t kRememberedResponses = 16;
constexpr const char* kPlacementKey = "kestav-placement";

std::filesystem::path downloadFolder() {
  // The engine's own default too: the XDG download folder, else the home folder.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr && *folder != '\0' ? folder : g_get_home_dir();
}

// Moves the engine's finished file to `to` unless something is at `to`: renameat2
// where the file system has it, else a hard link and an unlink. Neither replaces nor
// follows anything at `to`.
int placeWithoutReplacing(const WorkingFolder& working, const std::filesystem::path& to) {
  if (::renameat2(working.fd(), kEngineDestination, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  if (::linkat(working.fd(), kEngineDestination, AT_FDCWD, to.c_str(), 0) != 0) return errno;
  ::unlinkat(working.fd(), kEngineDestination, 0);
  return 0;
}

// One download's way into the folder: the engine writes into a working folder made for
// it alone, and the finished file moves to the first free name.
struct Placement {
  std::filesystem::path folder;
  std::string suggested;
  std::optional<WorkingFolder> working;
  bool failed = false;

  void moveIntoPlace() const {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
      if (placeWithoutReplacing(*working, folder / window::downloadFileName(suggested, attempt)) != EEXIST) return;
    }
  }

  // Whatever the engine left (a part written before a failure) goes with the folder.
  void removeWorkingFolder() {
    if (working) working->remove();
    working.reset();
  }

  ~Placement() { removeWorkingFolder(); }
};

// Working folders that shells killed mid-download left in the download folder go, off
// the UI thread: listing the folder may take a while, and nothing waits for it.
void sweepLeftoversOnce(const std::filesystem::path& folder) {
  static bool swept = false;
  if (std::exchange(swept, true)) return;
  g_thread_unref(g_thread_new(
      "download-sweep",
      +[](gpointer data) -> gpointer {
        std::unique_ptr<std::filesystem::path> toSweep(static_cast<std::filesystem::path*>(data));
        sweepWorkingFolders(*toSweep);
        return nullptr;
      },
      new std::filesystem::path(folder)));
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto* placement = new Placement{downloadFolder(), suggested ? suggested : "", std::nullopt, false};
  g_object_set_data_full(
      G_OBJECT(download), kPlacementKey, placement, +[](gpointer data) { delete static_cast<Placement*>(data); });
  g_mkdir_with_parents(placement->folder.c_str(), 0755);
  placement->working = WorkingFolder::make(placement->folder);
  if (!placement->working) {
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(placement->working->destination().c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

Placement* placementOf(WebKitDownload* download) {
  return static_cast<Placement*>(g_object_get_data(G_OBJECT(download), kPlacementKey));
}

void watchPlacement(WebKitDownload* download) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* failed, GError*, gpointer) {
                     if (auto* placement = placementOf(failed)) placement->failed = true;
                   }),
                   nullptr);
  // Also after a failure or a cancellation.
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* finished, gpointer) {
                     auto* placement = placementOf(finished);
                     if (placement == nullptr) return;
                     if (!placement->failed) placement->moveIntoPlace();
                     placement->removeWorkingFolder();
                   }),
                   nullptr);
}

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

DownloadGuard::DownloadGuard(WebKitWebView* view, const TopDocumentWatch& top,
                             std::function<bool(const DownloadSource&)> allowed,
                             std::function<bool(const TopLevelNavigation&)> navigationAllowed)
    : view_(view),
      context_(webkit_web_view_get_context(view)),
      top_(top),
      allowed_(std::move(allowed)),
      navigationAllowed_(std::move(navigationAllowed)) {
  g_signal_connect(context_, "download-started", G_CALLBACK(onStarted), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  sweepLeftoversOnce(downloadFolder());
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
  const bool attachment = disposition != nullptr && window::isAttachment(disposition);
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
    allowed = self->allowed_({false, window::linkDownloadInitiator(uri), self->top_.origin(), std::nullopt});
  }
  if (!allowed) {
    webkit_download_cancel(download);
    return;
  }
  // Needs nothing of the guard: the download may outlive its window.
  watchPlacement(download);
}

}  // namespace kestav::platform::gtk

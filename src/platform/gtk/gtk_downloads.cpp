#include "platform/gtk/gtk_downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "window/download_rule.hpp"

namespace kestav::platform::gtk {
namespace {

constexpr unsigned kNameAttempts = 10'000;

std::filesystem::path downloadFolder() {
  // The engine's own default too: the XDG download folder, else the home folder.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr && *folder != '\0' ? folder : g_get_home_dir();
}

// Takes the first free name by creating the file: once it exists, no other download
// and no other program can have that name when the engine writes to it.
std::optional<std::filesystem::path> reserveName(const std::filesystem::path& folder, std::string_view suggested) {
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto path = folder / window::downloadFileName(suggested, attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

DownloadGuard::DownloadGuard(WebKitWebView* view, std::function<bool(std::string_view)> allowed)
    : view_(view), context_(webkit_web_view_get_context(view)), allowed_(std::move(allowed)) {
  g_signal_connect(context_, "download-started", G_CALLBACK(onStarted), this);
}

DownloadGuard::~DownloadGuard() { g_signal_handlers_disconnect_by_data(context_, this); }

void DownloadGuard::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<DownloadGuard*>(data);
  if (webkit_download_get_web_view(download) != self->view_) return;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = webkit_uri_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  if (!self->allowed_(window::downloadInitiator(uri ? uri : "", referer ? referer : ""))) {
    webkit_download_cancel(download);
    return;
  }
  // Needs nothing of the guard: the download may outlive its window.
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

gboolean DownloadGuard::onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto folder = downloadFolder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  auto path = reserveName(folder, suggested ? suggested : "");
  gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The engine replaces the empty file that holds the name (and removes it again when
  // the download fails); without leave to overwrite it would refuse, then delete it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

}  // namespace kestav::platform::gtk

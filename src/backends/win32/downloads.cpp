#include "backends/win32/downloads.hpp"

#include <optional>

#include "backends/common/download_naming.hpp"
#include "backends/win32/com.hpp"
#include "backends/win32/text.hpp"

namespace kestav::platform::win32 {
namespace {

constexpr unsigned kNameAttempts = 10'000;

// The first free name for `suggested` in `folder`, created empty so that it stays ours;
// none when no name could be claimed.
std::optional<std::wstring> claimFreeName(const std::wstring& folder, const std::string& suggested) {
  CreateDirectoryW(folder.c_str(), nullptr);  // the engine would make it too
  for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::wstring path = folder + L"\\" + wide(backends::downloadFileName(suggested, attempt));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return std::nullopt;
}

}  // namespace

void decideDownload(ICoreWebView2DownloadStartingEventArgs* args, const std::string& topDocumentOrigin,
                    const std::function<bool(const DownloadSource&)>& allowed) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  CoTaskString uri, proposed;
  if (FAILED(args->get_DownloadOperation(operation.put())) || !operation || FAILED(operation->get_Uri(uri.put())) ||
      FAILED(args->get_ResultFilePath(proposed.put())) || proposed.text == nullptr) {
    args->put_Cancel(TRUE);
    return;
  }
  // The engine names neither the frame nor the document that started a download, and
  // documents no way to learn it (frames have no download event; a download attribute's
  // or a blob's download is no navigation a frame's events would show). The URL tells
  // whose it is as far as it can (a blob carries its maker's origin), and the top-level
  // document must be the console's by its real origin. What stays open: a frame of
  // another origin inside the console that downloads an app-origin URL is kept.
  // Nor does it show the request of a top-level navigation that turned into a download.
  const DownloadSource source{false, backends::linkDownloadInitiator(uri.utf8()), topDocumentOrigin, std::nullopt};
  if (!allowed(source)) {
    args->put_Cancel(TRUE);
    return;
  }
  // The engine's proposal: its download folder and the name it derived.
  const std::wstring path = proposed.text;
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    args->put_Cancel(TRUE);
    return;
  }
  const auto claimed = claimFreeName(path.substr(0, slash), utf8(path.substr(slash + 1)));
  if (!claimed || FAILED(args->put_ResultFilePath(claimed->c_str()))) {
    if (claimed) DeleteFileW(claimed->c_str());
    args->put_Cancel(TRUE);
  }
}

}  // namespace kestav::platform::win32

#pragma once
// Downloads of the web view: which document started one, and the name it is saved
// under. A download is kept only when a document of the app origin started it, and
// it only ever goes into a name that is free in the download folder: nothing the user
// has there is replaced or removed.

#include <string>
#include <string_view>

namespace kestav::window {

// The URL of the document that started a download, as far as its request tells:
// for a blob: URL the address inside it (blobs carry the origin that made them), for
// http(s) the Referer. Empty when it cannot be told (a data: URL, a page that sends no
// referrer); such a download is refused.
std::string downloadInitiator(std::string_view requestUrl, std::string_view referer);

// The file name of try `attempt` (0 first) for a download the server suggested
// `suggested` for: its last path component only ("download" when that is empty, "."
// or ".."), from the second try on with " (n)" before the extension ("report.csv",
// "report (1).csv", ...), shortened to 255 bytes at a character boundary.
std::string downloadFileName(std::string_view suggested, unsigned attempt);

}  // namespace kestav::window

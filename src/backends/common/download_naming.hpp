#pragma once
// What a backend reads off a download before the core decides on it, and the name it
// saves one under. A download only ever goes into a name that is free in the download
// folder: nothing the user has there is replaced.

#include <string>
#include <string_view>

namespace kestav::backends {

// The URL of the document that started a link's download, as far as its URL tells:
// for a blob: URL the address inside it (blobs carry the origin that made them), for
// http(s) the URL itself (engines keep a link's download attribute only for links of
// the clicking document's own origin). Empty when it cannot be told (a data: URL).
std::string linkDownloadInitiator(std::string_view requestUrl);

// Whether a Content-Disposition value makes a response a download ("attachment" as its
// type, in any case).
bool isAttachment(std::string_view contentDisposition);

// The file name of try `attempt` (0 first) for a download the server suggested
// `suggested` for: its last path component only ("download" when that is empty, "."
// or ".."), from the second try on with " (n)" before the extension ("report.csv",
// "report (1).csv", ...), shortened to 255 bytes at a character boundary.
std::string downloadFileName(std::string_view suggested, unsigned attempt);

}  // namespace kestav::backends

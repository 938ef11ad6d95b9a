#pragma once
// Downloads and sign-in prompts of the web view: who may start one, and the name a
// download is saved under. Only the console's own top-level document saves files or
// brings up the engine's credential prompt; frames and documents of other origins (a
// document its server sandboxes included) do neither. A download only ever goes into
// a name that is free in the download folder: nothing the user has there is replaced.

#include <string>
#include <string_view>

#include "platform/web_content_requests.hpp"
#include "support/url.hpp"

namespace kestav::window {

// Kept only when the top-level document is of the app origin, by its URL and its real
// origin, and started the download itself; a top-level navigation to an attachment only
// when the engine's record shows the window's own document (or the user) started it.
bool downloadAllowed(const Url& appOrigin, const platform::DownloadSource& source);

// Only the loading of the console's own top-level document may prompt; every other
// challenge goes on without credentials.
bool signInAllowed(const Url& appOrigin, const platform::SignInChallenge& challenge);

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

}  // namespace kestav::window

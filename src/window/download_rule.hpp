#pragma once
// Downloads and sign-in prompts of the web view: who may start one. Only the console's own top-level document saves
// files or brings up the engine's credential prompt; frames and documents of other origins (a document its server
// sandboxes included) do neither.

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

}  // namespace kestav::window

#pragma once
// What a backend can tell the core about a download or a credential challenge, so
// that the core decides (window/download_rule) and the backend only carries it out.

#include <optional>
#include <string>

namespace kestav::platform {

// A top-level navigation about to take its response: who started it as the engine recorded
// it on the request (a page can set neither header), and the window's document then.
struct TopLevelNavigation {
  std::string requestUrl;  // the request answered, after any redirects
  std::string fetchSite;   // its Sec-Fetch-Site: "none" when the user or the shell started it
  std::string referrer;    // its Referer; empty when none was sent
  // The URL of the document the window shows (the one still there while the navigation
  // is provisional); empty before the first one.
  std::string windowDocumentUrl;
};

// Where a download comes from, as far as the backend can tell (empty texts when it
// cannot).
struct DownloadSource {
  // A frame's document, or a frame's own load (its first document, a redirect or a
  // history step of it) started the download.
  bool childFrame = false;
  // The URL of the document that started it.
  std::string initiatorUrl;
  // The real origin of the window's top-level document at the time ("null" for an
  // opaque one, such as a document its server sandboxes).
  std::string topDocumentOrigin;
  // For a top-level navigation's response: that navigation.
  std::optional<TopLevelNavigation> navigation;
};

// A server asks for credentials.
struct SignInChallenge {
  // Asked for the main resource of the top-level document that is being loaded.
  bool topDocumentLoad = false;
  // That document's URL.
  std::string documentUrl;
  // The origin of the server that asks; unused when a proxy asks.
  std::string serverOrigin;
  bool proxy = false;
};

}  // namespace kestav::platform

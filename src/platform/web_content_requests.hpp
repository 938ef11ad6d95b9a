#pragma once
// What a backend can tell the core about a download or a credential challenge, so
// that the core decides (window/download_rule) and the backend only carries it out.

#include <string>

namespace kestav::platform {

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

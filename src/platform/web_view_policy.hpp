#pragma once
// What the shell decides about its web view, the same on every backend: which
// documents may replace the console, the locked zoom, no developer tools, the
// local scheme and its answer, and the engine's extra arguments. The core fills it
// (app::webViewPolicy); the backends apply it.

#include <string>
#include <string_view>
#include <vector>

namespace kestav::platform {

struct WebViewPolicy {
  // Schemes a top-level document may have. A navigation to any other scheme
  // (mailto:, tel:, ...) is cancelled: the engine would otherwise leave an error page
  // in place of the console, or hand the URL to the system without the shell's rule.
  std::vector<std::string> documentSchemes;
  // Served by the shell itself: "https://<name>.localhost/..." on engines that map
  // custom schemes onto https, "<name>://..." elsewhere. Nothing is embedded in the
  // product, so every request gets the answer below instead of reaching a network.
  std::string localScheme;
  int localSchemeStatus = 404;
  std::string localSchemeReason;
  bool zoomControl = false;  // the page stays at 100 %
  bool devTools = false;
  bool statusBar = false;
  bool defaultContextMenus = true;
  // Extra arguments for the engine's browser process.
  std::string browserArguments;

  // False when `url` names a scheme outside `documentSchemes` (compared without
  // regard to case). A text without a scheme is not ours to judge: allowed.
  bool allowsNavigation(std::string_view url) const;
};

}  // namespace kestav::platform

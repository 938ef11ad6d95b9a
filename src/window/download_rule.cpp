#include "window/download_rule.hpp"

#include "window/navigation_rule.hpp"

namespace kestav::window {

bool downloadAllowed(const Url& appOrigin, const platform::DownloadSource& source) {
  if (source.navigation && navigationStarter(*source.navigation) != NavigationStarter::Window) return false;
  return !source.childFrame && hasOrigin(source.initiatorUrl, appOrigin) &&
         hasOrigin(source.topDocumentOrigin, appOrigin);
}

bool signInAllowed(const Url& appOrigin, const platform::SignInChallenge& challenge) {
  return challenge.topDocumentLoad && hasOrigin(challenge.documentUrl, appOrigin) &&
         (challenge.proxy || hasOrigin(challenge.serverOrigin, appOrigin));
}

}  // namespace kestav::window

#pragma once
// Which documents may navigate the whole window. The engine lets a frame of another
// origin navigate the top-level document: without any user action to its own site (the
// console's host on another port, the console's own export URLs) and anywhere after one
// click in the frame. In a window without an address bar that replaces the console with a
// look-alike, or saves files in the console's name. Here only the window's own document
// (or a document of its origin), the user and the shell navigate the window; a frame that
// wants the window elsewhere asks the console.

#include "platform/web_content_requests.hpp"

namespace kestav::window {

enum class NavigationStarter {
  Window,         // the window's document or one of its origin, the user or the shell
  OtherDocument,  // a document of another origin: a frame
  Unknown,        // the engine's record does not tell
};

// Read from the engine's record: the Referer names the starting document (by origin at
// least); without one, Sec-Fetch-Site says whether the starter was of the request's own
// origin, which tells as much when the request goes to the window document's origin.
NavigationStarter navigationStarter(const platform::TopLevelNavigation& navigation);

// Refused only when it is known to come from another origin's document: a document
// whose own policy sends no referrer cannot be told from a frame that hides its own.
bool topLevelNavigationAllowed(const platform::TopLevelNavigation& navigation);

}  // namespace kestav::window

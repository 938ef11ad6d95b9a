#pragma once
// The origin rule: which documents may use the bridge.

#include <string_view>

#include "support/url.hpp"

namespace kestav::bridge {

// True when `documentUrl` (the URL of the document that sent a request) has the
// scheme, host and port of `appOrigin`, and `appOrigin` is hierarchical. Path,
// query, fragment and credentials do not matter; a URL that does not parse is not local.
bool isLocal(const Url& appOrigin, std::string_view documentUrl);

// Whether the document that sent a request may use the bridge: its URL is local and its
// real origin (`documentOrigin`, as the engine serialises it) is the app origin as well.
// A document that the app origin serves with a sandbox policy has the app's URL but an
// opaque origin ("null"), and is treated like any other origin.
bool isLocalDocument(const Url& appOrigin, std::string_view documentUrl, std::string_view documentOrigin);

}  // namespace kestav::bridge

#pragma once
// The origin rule: which documents may use the bridge.

#include <string_view>

#include "support/url.hpp"

namespace kestav::bridge {

// True when `documentUrl` (the URL of the document that sent a request) has the
// scheme, host and port of `appOrigin`, and `appOrigin` is hierarchical. Path,
// query, fragment and credentials do not matter; a URL that does not parse is not local.
bool isLocal(const Url& appOrigin, std::string_view documentUrl);

}  // namespace kestav::bridge

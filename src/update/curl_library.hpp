#pragma once
// libcurl's entry points, reached through one table.
//
// Where the library is shared (Linux), it is loaded on the first request, on the
// thread that makes it: libcurl and the ~15 libraries it pulls in (TLS, LDAP, SSH,
// ...) cost the dynamic loader ~12 ms, which would otherwise be spent before the
// window can ask for its page. Where it is linked statically (Windows), the table
// points at the linked functions.

#include <curl/curl.h>

#include "support/result.hpp"

namespace kestav::update {

// The oldest libcurl the client works with: 7.85.0 brought the protocol lists by name
// (CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR) that keep requests and their
// redirects on http(s). The packages declare the same minimum (cmake/packaging.cmake,
// vcpkg.json).
inline constexpr unsigned kMinimumCurlVersion = 0x075500;  // 7.85.0, as in curl_version_info's version_num
static_assert(LIBCURL_VERSION_NUM >= kMinimumCurlVersion, "the libcurl headers are older than the client needs");

struct CurlLibrary {
  decltype(&curl_version_info) version_info;
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and globally initialised once for the process; the failure
// says why it could not be loaded, or that it is older than kMinimumCurlVersion.
const Result<CurlLibrary>& curlLibrary();

// Gives the resident pages of the HTTP client's libraries back to the system once a
// request has ended (Linux, where it is loaded on demand): the start-up check would
// otherwise leave megabytes of them in the shell for its whole run. Any thread; a
// request running meanwhile only reads them in again.
void releaseClientPages();

}  // namespace kestav::update

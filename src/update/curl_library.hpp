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
#include "update/library_table.hpp"

namespace kestav::update {

// The oldest libcurl the client works with: 7.85.0 brought the protocol lists by name
// (CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR) that keep requests and their
// redirects on http(s). The packages declare the same minimum (cmake/packaging.cmake,
// vcpkg.json).
inline constexpr unsigned kMinimumCurlVersion = 0x075500;  // 7.85.0, as in curl_version_info's version_num
static_assert(LIBCURL_VERSION_NUM >= kMinimumCurlVersion, "the libcurl headers are older than the client needs");

// Every libcurl function the client calls (library_table.hpp).
#define KESTAV_CURL_FUNCTIONS(X) \
  X(curl_, version_info)         \
  X(curl_, global_init)          \
  X(curl_, easy_init)            \
  X(curl_, easy_setopt)          \
  X(curl_, easy_getinfo)         \
  X(curl_, easy_perform)         \
  X(curl_, easy_cleanup)         \
  X(curl_, easy_strerror)        \
  X(curl_, slist_append)         \
  X(curl_, slist_free_all)

struct CurlLibrary {
  KESTAV_CURL_FUNCTIONS(KESTAV_LIBRARY_MEMBER)
};

// The library, loaded and globally initialised once for the process; the failure
// says why it could not be loaded, or that it is older than kMinimumCurlVersion.
const Result<CurlLibrary>& curlLibrary();

// Gives the resident pages of the HTTP client's libraries back to the system once a
// request has ended (Linux, where it is loaded on demand), and the heap memory the
// request freed: the start-up check would otherwise leave megabytes of them in the shell
// for its whole run. Any thread; a request running meanwhile only reads them in again.
void releaseClientPages();

}  // namespace kestav::update

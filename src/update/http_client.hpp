#pragma once
// The one HTTP client of self-update (the check and the download share it).
//
// GET only, HTTP/1.1, with exactly the caller's headers plus Host, "Connection: close"
// and "Accept-Encoding: gzip, deflate" (bodies are decoded and de-chunked before the
// caller sees them); libcurl's own User-Agent and Accept are never sent. Only http and
// https addresses are fetched. Redirects are followed up to 5 in a row, by libcurl, which
// also refuses them to anything but https once a request began on https (a request that
// began on http may go on over either); proxies come from the environment; TLS
// certificates and host names are always verified against the system store. An option
// the library does not take fails the request before anything is sent.
//
// Thread-safe: each call uses its own handle, so workers may call it concurrently.
// Blocks the calling thread for the whole transfer; never call it on the UI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/byte_buffer.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace kestav::update {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpOptions {
  // Time allowed to establish the connection (TCP, proxy and TLS handshakes).
  std::chrono::milliseconds connectTimeout{30'000};
  // Longest wait for further data once connected, headers and body alike.
  std::chrono::milliseconds readTimeout{30'000};
  // Limit of the whole request; none by default.
  std::optional<std::chrono::milliseconds> overallTimeout;
  // CA certificates (PEM) trusted in addition to the system store.
  std::optional<std::filesystem::path> additionalCaFile;
  // Answers outside 200-299 end the transfer as soon as their status is known,
  // without reading their body.
  bool skipBodyUnlessSuccess = false;
  // A body that decodes to more bytes than this ends the transfer while reading it:
  // a small compressed answer can decode to gigabytes. None: no limit.
  std::optional<std::size_t> maxBodyBytes;
};

inline constexpr int kMaxRedirects = 5;
inline constexpr std::size_t kReadChunkBytes = 16'384;
inline constexpr std::size_t kMaxResponseHeaders = 100;

struct HttpResponse {
  int status = 0;  // the final status, after redirects
  ByteBuffer body;
  bool bodySkipped = false;  // see HttpOptions::skipBodyUnlessSuccess

  std::string_view bodyText() const { return body.text(); }
};

enum class HttpFailureStage {
  BeforeStatus,  // no final status arrived: name resolution, connection, TLS, redirects, time-out
  ReadingBody,   // the final status arrived, then reading its body failed (or it passed maxBodyBytes)
  // A redirect from https to plain http was refused: a transfer that began protected
  // does not go on in clear text. (Redirects elsewhere, to ftp say, fail BeforeStatus.)
  InsecureRedirect,
};

struct HttpFailure {
  HttpFailureStage stage = HttpFailureStage::BeforeStatus;
  std::string description;  // the client's own text, e.g. "Failed to connect to ..."
  int status = 0;           // the final status for ReadingBody; 0 otherwise
};

Result<HttpResponse, HttpFailure> httpGet(const Url& url, const std::vector<HttpHeader>& headers,
                                          const HttpOptions& options = {});

// The same through the given table of libcurl's functions instead of the process's
// library (curlLibrary()), which must have been loaded.
struct CurlLibrary;
Result<HttpResponse, HttpFailure> httpGet(const CurlLibrary& curl, const Url& url,
                                          const std::vector<HttpHeader>& headers, const HttpOptions& options = {});

// The standard reason phrase of an HTTP status ("Not Found" for 404), or
// "<unknown status code>" when the code has none.
std::string_view reasonPhrase(int status);

}  // namespace kestav::update

/*
 * Runs one blocking GET through libcurl's easy interface and returns either a final status with
 * its body or a failure with the stage it happened in. httpGet creates the handle and the header
 * list, and perform configures the handle and runs the transfer. Meanwhile libcurl calls
 * onConnected, onHeader, onBody and onProgress, which share one Transfer. A callback can only
 * abort the transfer, so it leaves the reason in a flag there, which perform and failureText read
 * once libcurl has returned.
 */
#include "update/http_client.hpp"

#include "support/ascii.hpp"
#include "update/curl_library.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace kestav::update {
namespace {

using Clock = std::chrono::steady_clock;

// nameLength includes the colon: "Location: /a\r\n" with 9 gives "/a". Callers have already
// matched that prefix, so the line is long enough. The result points into libcurl's buffer and
// must not be kept beyond the callback.
std::string_view headerValue(std::string_view line, std::size_t nameLength) {
  std::string_view value = line.substr(nameLength);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  return value;
}

// State of one httpGet call, shared with libcurl's callbacks. A redirect chain is
// several responses; only the last one (the final status) delivers a body.
struct Transfer {
  // Borrowed pointers, set by perform before the handle is configured; what they point to must
  // live until the transfer ends.
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const HttpOptions* options = nullptr;

  // The response whose headers are arriving. Whether it has a location only tells
  // whether its body is a redirect's; where a redirect may go is libcurl's decision.
  bool hasLocation = false;
  // Belongs to one response: each status line clears it, so the length of a redirect's body never
  // sizes the final one.
  std::optional<std::size_t> contentLength;
  std::size_t headerCount = 0;

  // Switches the callbacks over: before it is set, body bytes are a redirect's and are dropped;
  // afterwards they are kept, and further header lines are trailers.
  bool finalHeadersDone = false;
  int finalStatus = 0;
  ByteBuffer body;

  // Read time-out: counts from the first established connection on; connecting
  // has a limit of its own.
  bool connected = false;
  // Renewed by header lines, body chunks and a changed download counter; onProgress measures the
  // silence since then.
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastDownloaded = 0;

  // Why a callback stopped the transfer.
  bool stoppedOnStatus = false;
  // Unlike stoppedOnStatus, which perform turns into a normal response, this flag and the ones
  // below lead to a failure with a text of its own.
  bool readTimedOut = false;
  bool tooManyHeaders = false;
  bool outOfMemory = false;
  bool tooLarge = false;

  void finishHeaders();
  std::size_t onHeaderLine(std::string_view line);
};

// Runs at the blank line that ends the final headers, or from perform when a transfer succeeded
// without such a line having been recognised.
void Transfer::finishHeaders() {
  finalHeadersDone = true;
  long code = 0;
  curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  finalStatus = static_cast<int>(code);
  if (!contentLength) return;
  // A hint only: a lying or huge length must not fail the transfer here, nor reserve
  // more than the body may grow to.
  try {
    // With a limit of 1,048,576, an announced length of 5,000,000 reserves 1,048,576 bytes, and
    // one of 2,000 reserves 2,000.
    body.reserve(options->maxBodyBytes ? std::min(*contentLength, *options->maxBodyBytes) : *contentLength);
  } catch (const std::exception&) {
  }
}

// libcurl calls this once per complete header line, including status lines and the closing blank
// line. Returning anything but the line's size makes it abort the transfer, which is what each
// "return 0" is for.
std::size_t Transfer::onHeaderLine(std::string_view line) {
  lastActivity = Clock::now();
  if (finalHeadersDone) return line.size();  // trailers of a chunked body
  // A new response begins, after a redirect or an interim answer, so what was noted of the
  // previous one is dropped. The header limit therefore applies per response, not to the whole
  // chain.
  if (line.starts_with("HTTP/")) {
    hasLocation = false;
    contentLength.reset();
    headerCount = 0;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return line.size();                                // an interim answer; the real one follows
    // A 3xx without a location, such as 304, is final. If libcurl does not follow a redirect after
    // all, because there were too many, no final status is recorded and perform reports a failure.
    if (code >= 300 && code < 400 && hasLocation) return line.size();  // followed: not final
    finishHeaders();
    // Aborting here saves the download of an error page; the status is already stored, so perform
    // can still answer with it.
    if (options->skipBodyUnlessSuccess && (finalStatus < 200 || finalStatus > 299)) {
      stoppedOnStatus = true;
      return 0;
    }
    return line.size();
  }
  // Exactly kMaxResponseHeaders lines are accepted and the next one stops the transfer. Status
  // lines and the blank line are not counted.
  if (++headerCount > kMaxResponseHeaders) {
    tooManyHeaders = true;
    return 0;
  }
  if (ascii::startsWithIgnoringCase(line, "location:")) {
    // An empty location does not count, and it does not undo an earlier one that had a value.
    hasLocation = hasLocation || !headerValue(line, 9).empty();
  } else if (ascii::startsWithIgnoringCase(line, "content-length:")) {
    auto value = headerValue(line, 15);
    std::size_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // Only a number that fills the whole value is taken. "12a" or one too large for size_t is
    // ignored, since the length merely sizes the buffer.
    if (error == std::errc() && end == value.data() + value.size()) contentLength = length;
  }
  return line.size();
}

// The data has no terminating zero, so its length must come from size * count.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Transfer*>(user)->onHeaderLine(std::string_view(data, size * count));
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.lastActivity = Clock::now();
  if (!transfer.finalHeadersDone) return length;  // body of a redirect
  // Compares with the room left instead of adding, which cannot overflow: the body never exceeds
  // the limit because each chunk passes this test first. With a limit of 100 and 90 bytes held, 10
  // more fit and 11 stop the transfer. libcurl has already decompressed the chunk, so decoded
  // bytes are counted.
  if (transfer.options->maxBodyBytes && length > *transfer.options->maxBodyBytes - transfer.body.size()) {
    transfer.tooLarge = true;
    return 0;
  }
  // An exception must not travel through libcurl's C code, so it becomes a flag and an abort.
  try {
    transfer.body.append(data, length);
  } catch (const std::exception&) {  // bad_alloc
    transfer.outOfMemory = true;
    return 0;
  }
  return length;
}

// libcurl calls this regularly even when nothing arrives, which is how a silent server is noticed
// at all. A nonzero result aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (!transfer.connected) return 0;
  // Any change of the counter counts as activity, whichever direction it goes.
  if (downloaded != transfer.lastDownloaded) {
    transfer.lastDownloaded = downloaded;
    transfer.lastActivity = now;
    return 0;
  }
  if (now - transfer.lastActivity >= transfer.options->readTimeout) {
    transfer.readTimedOut = true;
    return 1;
  }
  return 0;
}

// libcurl calls this when a connection is ready, just before the request is sent. Restarting the
// clock here keeps the time spent connecting from counting as silence.
int onConnected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connected = true;
  transfer.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The cleanup function is reached through the table, so the table must outlive each handle. The
// same holds for the list deleter below.
struct HandleDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
struct ListDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// The caller must keep the list alive until the transfer is over, because libcurl uses it in place
// without copying it.
Result<std::unique_ptr<curl_slist, ListDeleter>, HttpFailure> headerList(const CurlLibrary& curl,
                                                                         const std::vector<HttpHeader>& headers) {
  std::unique_ptr<curl_slist, ListDeleter> list(nullptr, ListDeleter{&curl});
  bool hasAccept = false;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl.slist_append(list.get(), line.c_str());
    // On failure libcurl leaves the old list intact, and the unique_ptr still owns and frees it.
    if (grown == nullptr) return false;
    (void)list.release();
    // Appending to a non-empty list returns the same head. Without the release above, reset would
    // free the very list it was just given.
    list.reset(grown);
    return true;
  };
  for (const auto& header : headers) {
    hasAccept = hasAccept || ascii::equalsIgnoringCase(header.name, "Accept");
    if (!append(header.name + ": " + header.value)) return fail(HttpFailure{.description = "out of memory"});
  }
  // Without an Accept of the caller's own, libcurl would add "Accept: */*".
  if (!hasAccept && !append("Accept:")) return fail(HttpFailure{.description = "out of memory"});
  // The handle serves one request and is then destroyed, so the server is told not to keep the
  // connection open.
  if (!append("Connection: close")) return fail(HttpFailure{.description = "out of memory"});
  return list;
}

// Every option counts: a library that ignored one (a protocol list it does not know,
// say) would quietly make a different request than the one described above.
CURLcode configure(const Url& url, curl_slist* headers, Transfer& transfer, char* errorBuffer) {
  const HttpOptions& options = *transfer.options;
  CURLcode result = CURLE_OK;
  // After the first failure the remaining options are skipped and that error is returned.
  // easy_setopt is variadic and converts nothing, so numeric options must be passed as long; hence
  // the casts and the L suffixes.
  auto set = [&](CURLoption option, auto value) {
    if (result == CURLE_OK) result = transfer.curl->easy_setopt(transfer.handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.text().c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  // Addresses come from update servers: nothing but HTTP(S), also after a redirect,
  // and a transfer that began protected never goes on in clear text. libcurl, which
  // reads the Location header and follows it, is the one to enforce that.
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, url.scheme() == "https" ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // The system folder of trusted certificates stays in use next to this file.
  if (options.additionalCaFile) set(CURLOPT_CAINFO, options.additionalCaFile->string().c_str());
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // Covers the whole transfer, connecting and redirects included, unlike the read time-out, which
  // restarts with each sign of activity.
  if (options.overallTimeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.overallTimeout->count()));
  set(CURLOPT_NOSIGNAL, 1L);  // signals and worker threads do not mix
  set(CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunkBytes));
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, onBody);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_PREREQFUNCTION, onConnected);
  set(CURLOPT_PREREQDATA, &transfer);
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &transfer);
  set(CURLOPT_NOPROGRESS, 0L);
  return result;
}

// The plain http address libcurl refused to follow to from an https request, if
// that is why the transfer ended.
std::optional<std::string> refusedPlainHttpRedirect(const Transfer& transfer, const Url& url, CURLcode code) {
  // The code alone is no proof, since a redirect to ftp ends with it too. At least one redirect
  // and an effective URL starting with "http:" are needed as well; "https:" does not match that
  // prefix.
  if (code != CURLE_UNSUPPORTED_PROTOCOL || url.scheme() != "https") return std::nullopt;
  long redirects = 0;
  const char* current = nullptr;
  if (transfer.curl->easy_getinfo(transfer.handle, CURLINFO_REDIRECT_COUNT, &redirects) != CURLE_OK ||
      transfer.curl->easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || redirects == 0 ||
      current == nullptr || !ascii::startsWithIgnoringCase(current, "http:")) {
    return std::nullopt;
  }
  // Copied, because the handle owns the text and frees it on cleanup.
  return std::string(current);
}

// The flags come first because libcurl itself would only report that a callback aborted or a write
// failed. Its detailed message is next, and the general text for the code is used when that buffer
// is empty.
std::string failureText(const Transfer& transfer, CURLcode code, const char* errorBuffer) {
  if (transfer.readTimedOut) {
    return "Operation timed out: no data received for " + std::to_string(transfer.options->readTimeout.count()) +
           " milliseconds";
  }
  if (transfer.tooManyHeaders) {
    return "more than " + std::to_string(kMaxResponseHeaders) + " headers in the response";
  }
  if (transfer.outOfMemory) return "out of memory while reading the response body";
  if (transfer.tooLarge) {
    return "the response body is larger than " + std::to_string(*transfer.options->maxBodyBytes) + " bytes";
  }
  if (errorBuffer[0] != '\0') return errorBuffer;
  return transfer.curl->easy_strerror(code);
}

Result<HttpResponse, HttpFailure> perform(const CurlLibrary& curl, CURL* handle, const Url& url, curl_slist* headers,
                                          const HttpOptions& options) {
  Transfer transfer;
  transfer.curl = &curl;
  transfer.handle = handle;
  transfer.options = &options;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  if (const CURLcode set = configure(url, headers, transfer, errorBuffer); set != CURLE_OK) {
    return fail(HttpFailure{.description = std::string("cannot set up the request: ") + curl.easy_strerror(set)});
  }

  const CURLcode code = curl.easy_perform(handle);
  // Checked first, since this failure would otherwise be reported as an ordinary one before the
  // status.
  if (auto refused = refusedPlainHttpRedirect(transfer, url, code)) {
    return fail(HttpFailure{HttpFailureStage::InsecureRedirect,
                            "refused to follow a redirect from https to http (" + *refused + ")", 0});
  }
  // After a stop on the status libcurl returns an error code, although the answer is all the
  // caller asked for.
  if (code == CURLE_OK || transfer.stoppedOnStatus) {
    if (!transfer.finalHeadersDone) transfer.finishHeaders();
    return HttpResponse{
        .status = transfer.finalStatus,
        .body = std::move(transfer.body),
        .bodySkipped = transfer.stoppedOnStatus,
    };
  }
  // A final status had arrived, so it was the body that failed. The status goes along, which lets
  // check skip an endpoint whose status was outside 200-299.
  if (transfer.finalHeadersDone) {
    return fail(
        HttpFailure{HttpFailureStage::ReadingBody, failureText(transfer, code, errorBuffer), transfer.finalStatus});
  }
  return fail(HttpFailure{HttpFailureStage::BeforeStatus, failureText(transfer, code, errorBuffer), 0});
}

}  // namespace

// A library that could not be loaded fails every later call with the same text, because
// curlLibrary keeps its first result.
Result<HttpResponse, HttpFailure> httpGet(const Url& url, const std::vector<HttpHeader>& headers,
                                          const HttpOptions& options) {
  const auto& library = curlLibrary();
  if (!library) return fail(HttpFailure{.description = library.error().text});
  return httpGet(*library, url, headers, options);
}

Result<HttpResponse, HttpFailure> httpGet(const CurlLibrary& curl, const Url& url,
                                          const std::vector<HttpHeader>& headers, const HttpOptions& options) {
  std::unique_ptr<CURL, HandleDeleter> handle(curl.easy_init(), HandleDeleter{&curl});
  if (!handle) return fail(HttpFailure{.description = "cannot create an HTTP client handle"});
  // The list lives until this whole expression is done, so it is still there while perform runs;
  // the handle is destroyed after it.
  return headerList(curl, headers).and_then([&](const auto& list) {
    return perform(curl, handle.get(), url, list.get(), options);
  });
}

// The phrase comes from the number, not from what the server sent. The views refer to string
// literals and stay valid for the whole run.
std::string_view reasonPhrase(int status) {
  // The IANA HTTP status code registry.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // A number without a case of its own, such as 299, ends here, so the text is never empty.
    default: return "<unknown status code>";
  }
}

}  // namespace kestav::update

// The HTTP client against real loopback servers.
#include "update/http_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <thread>

#include "support/test_server.hpp"
#include "update/curl_library.hpp"

namespace kestav::update {
namespace {

using test::TestCertificates;
using test::TestServer;
using namespace std::chrono_literals;

HttpOptions readTimeout(std::chrono::milliseconds limit) {
  HttpOptions options;
  options.readTimeout = limit;
  return options;
}

// Dereferences the parse result unchecked, so pass only text that is known to parse. That includes
// the ftp and gopher addresses below, which must get as far as httpGet to be refused there.
Url url(std::string_view text) { return *Url::parse(text); }

std::string text(const HttpResponse& response) { return std::string(response.bodyText()); }

TEST(HttpClient, SendsOnlyTheCallersHeadersBesidesTheProtocolOnes) {
  TestServer server({{"/m", {{"body", "{}"}}}});
  // The three requests run one after the other, because the checks below pick them out by index:
  // one header, two headers, none.
  ASSERT_TRUE(httpGet(url(server.url("/m")), {{"Accept", "application/json"}}));
  ASSERT_TRUE(httpGet(url(server.url("/m")), {{"Accept", "application/octet-stream"}, {"User-Agent", "host/updater"}}));
  ASSERT_TRUE(httpGet(url(server.url("/m")), {}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const Headers common = {{"Accept-Encoding", "gzip, deflate"}, {"Connection", "close"}};
  // Builds the complete header list a request may have: Host, the caller's own, then the common
  // ones. Both sides are sorted before comparing, so order does not matter, but one header too
  // many or too few fails the test.
  auto expected = [&](Headers own) {
    Headers all = {{"Host", host}};
    all.insert(all.end(), own.begin(), own.end());
    all.insert(all.end(), common.begin(), common.end());
    std::ranges::sort(all);
    return all;
  };
  auto sorted = [](Headers headers) {
    std::ranges::sort(headers);
    return headers;
  };
  EXPECT_EQ(requests[0].requestLine, "GET /m HTTP/1.1");
  EXPECT_EQ(sorted(requests[0].headers), expected({{"Accept", "application/json"}}));
  EXPECT_EQ(sorted(requests[1].headers),
            expected({{"Accept", "application/octet-stream"}, {"User-Agent", "host/updater"}}));
  EXPECT_EQ(sorted(requests[2].headers), expected({}));
}

TEST(HttpClient, DecodesContentAndTransferCodings) {
  // The repeated letter compresses to very little, so /gzip-chunked has to grow back from a small
  // transfer to 300,000 bytes.
  const std::string big(300'000, 'k');
  TestServer server({
      {"/gzip", {{"body", "gzipped text"}, {"encoding", "gzip"}}},
      {"/deflate", {{"body", "deflated text"}, {"encoding", "deflate"}}},
      {"/chunked", {{"body_repeat", {"0123456789", 5000}}, {"chunked", 777}}},
      {"/gzip-chunked", {{"body", big}, {"encoding", "gzip"}, {"chunked", 100}}},
      {"/large", {{"body", big}}},
      {"/empty", json::Value::object()},
  });
  struct Case {
    const char* path;
    std::string body;
  };
  std::string digits;
  // Ten digits 5000 times give the 50,000 bytes that the body_repeat of /chunked stands for. The
  // changing digits also reveal pieces joined in the wrong order, which a single repeated letter
  // would hide.
  for (int i = 0; i < 5000; ++i) digits += "0123456789";
  for (const Case& c : {Case{"/gzip", "gzipped text"}, Case{"/deflate", "deflated text"}, Case{"/chunked", digits},
                        Case{"/gzip-chunked", big}, Case{"/large", big}, Case{"/empty", ""}}) {
    auto response = httpGet(url(server.url(c.path)), {});
    ASSERT_TRUE(response) << c.path << ": " << response.error().description;
    EXPECT_EQ(response->status, 200) << c.path;
    // Compared inside EXPECT_TRUE so that a mismatch reports the size received instead of printing
    // two bodies of up to 300,000 bytes.
    EXPECT_TRUE(text(*response) == c.body) << c.path << " gave " << response->body.size() << " bytes";
  }
}

TEST(HttpClient, ReportsFinalStatusesAndCanSkipTheirBodies) {
  TestServer server({
      {"/missing", {{"status", 404}, {"body", "no such thing"}}},
      {"/broken", {{"status", 500}, {"body", "oops"}}},
      {"/odd", {{"status", 299}, {"body", "fine"}}},
      {"/none", {{"status", 204}}},
  });
  auto missing = httpGet(url(server.url("/missing")), {});
  // An error status is still a successful fetch: httpGet fails only when it has no complete answer
  // to give, and judging the 404 is left to the caller.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(text(*missing), "no such thing");
  EXPECT_FALSE(missing->bodySkipped);

  HttpOptions skipping;
  // With this set, the body of the 500 below is dropped and bodySkipped says so, while status and
  // success of the call stay as they were for the 404.
  skipping.skipBodyUnlessSuccess = true;
  auto skipped = httpGet(url(server.url("/broken")), {}, skipping);
  ASSERT_TRUE(skipped) << skipped.error().description;
  EXPECT_EQ(skipped->status, 500);
  EXPECT_TRUE(skipped->bodySkipped);
  EXPECT_TRUE(skipped->body.empty());

  auto odd = httpGet(url(server.url("/odd")), {}, skipping);
  ASSERT_TRUE(odd);
  // 299 keeps its body although skipping is on, so success here means more than the usual 200.
  EXPECT_EQ(odd->status, 299);
  EXPECT_EQ(text(*odd), "fine");

  auto none = httpGet(url(server.url("/none")), {}, skipping);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 204);
  // A 204 has no body by definition. The flag stays false, which lets a caller tell an empty
  // answer from one whose body was left out.
  EXPECT_FALSE(none->bodySkipped);
}

TEST(HttpClient, FollowsAtMostFiveRedirects) {
  // /hop6 -> /hop5 -> ... -> /hop1 -> /end: the chain from /hopN has N redirects.
  json::Value routes = {{"/end", {{"body", "arrived"}}}};
  // Odd steps answer 302 and even ones 307, so a chain mixes both kinds. From /hop5 the path is 5,
  // 4, 3, 2, 1, /end, which is five redirects and just allowed.
  for (int n = 1; n <= 6; ++n) {
    const std::string next = n == 1 ? "/end" : "/hop" + std::to_string(n - 1);
    routes["/hop" + std::to_string(n)] = {{"redirect", next}, {"status", n % 2 ? 302 : 307}};
  }
  routes["/to-file"] = {{"redirect", "file:///etc/hostname"}};
  TestServer server(routes);

  auto five = httpGet(url(server.url("/hop5")), {});
  ASSERT_TRUE(five) << five.error().description;
  EXPECT_EQ(five->status, 200);
  EXPECT_EQ(text(*five), "arrived");
  EXPECT_EQ(server.requests().back().target, "/end");

  // One step more: the redirect from /hop1 to /end would be the sixth. The failure counts as
  // BeforeStatus even though the server answered each hop, since no final status was reached.
  auto six = httpGet(url(server.url("/hop6")), {});
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().stage, HttpFailureStage::BeforeStatus);
  EXPECT_NE(six.error().description.find("redirect"), std::string::npos) << six.error().description;

  // A redirect may not leave HTTP(S): the address comes from a server.
  auto file = httpGet(url(server.url("/to-file")), {});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().stage, HttpFailureStage::BeforeStatus);
}

TEST(HttpClient, FailsBeforeTheStatusWhenNoAnswerComes) {
  TestServer server({
      {"/silent", {{"delay", 30}}},
      {"/slow", {{"delay", 3}, {"body", "late"}}},
      {"/dropped", {{"drop", true}}},
  });
  const HttpOptions shortWait = readTimeout(1s);
  // /slow answers after 3 seconds, well beyond this 500 ms cap on the whole request, while the
  // read time-out keeps its default in that row.
  HttpOptions overallLimit;
  overallLimit.overallTimeout = 500ms;
  // Five ways to end without a status: a port that refuses, a server silent for longer than the 1
  // second wait, an answer later than the overall limit, a dropped connection, and a scheme that
  // is not HTTP.
  const std::pair<std::string, HttpOptions> cases[] = {
      {"http://127.0.0.1:" + std::to_string(test::refusingLoopbackPort()) + "/", {}},
      {server.url("/silent"), shortWait},
      {server.url("/slow"), overallLimit},
      {server.url("/dropped"), {}},
      {"ftp://127.0.0.1/", {}},
  };
  for (const auto& [address, options] : cases) {
    auto response = httpGet(url(address), {}, options);
    ASSERT_FALSE(response) << address;
    EXPECT_EQ(response.error().stage, HttpFailureStage::BeforeStatus) << address;
    EXPECT_FALSE(response.error().description.empty()) << address;
  }
  // A slow answer within the read time-out is no failure: the limit is per wait.
  auto slow = httpGet(url(server.url("/slow")), {}, readTimeout(5s));
  // This is the route that failed above under the overall limit; its 3 second delay fits into a 5
  // second wait.
  ASSERT_TRUE(slow) << slow.error().description;
  EXPECT_EQ(text(*slow), "late");
}

TEST(HttpClient, FailsWhileReadingWhenTheBodyBreaksOff) {
  TestServer server({
      {"/cut", {{"body_repeat", {"x", 50'000}}, {"cut_after", 20'000}}},
      {"/cut-chunked", {{"body_repeat", {"x", 50'000}}, {"chunked", 4096}, {"cut_after", 10'000}}},
      {"/stalled", {{"body_repeat", {"x", 50'000}}, {"stall_after", 1000}}},
  });
  // Needed for /stalled, where the connection stays open after 1000 bytes and only the read
  // time-out can end the wait. The two cut routes fail because the connection closes before the
  // announced body or the final chunk has arrived.
  const HttpOptions shortWait = readTimeout(1s);
  for (const char* path : {"/cut", "/cut-chunked", "/stalled"}) {
    auto response = httpGet(url(server.url(path)), {}, shortWait);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().stage, HttpFailureStage::ReadingBody) << path;
    // The status line had arrived before the body broke off, so the error carries the 200 along
    // with the stage.
    EXPECT_EQ(response.error().status, 200) << path;
    EXPECT_FALSE(response.error().description.empty()) << path;
  }
}

TEST(HttpClient, EndsABodyThatDecodesBeyondTheLimit) {
  constexpr std::size_t kLimit = 100'000;
  TestServer server({
      // 20 MB of zeros in some 20 KB on the wire.
      {"/bomb", {{"body_repeat", {"0000000000", 2'000'000}}, {"encoding", "gzip"}}},
      {"/bomb-chunked", {{"body_repeat", {"0000000000", 2'000'000}}, {"encoding", "deflate"}, {"chunked", 1000}}},
      {"/plain", {{"body_repeat", {"x", kLimit + 1}}}},
      {"/exact", {{"body_repeat", {"x", kLimit}}, {"encoding", "gzip"}}},
  });
  HttpOptions limited;
  // The limit applies to decoded bytes, not to those on the wire. /bomb unpacks to 10 x 2,000,000
  // = 20,000,000 bytes and is stopped, and /plain exceeds the limit by a single byte without any
  // coding.
  limited.maxBodyBytes = kLimit;
  for (const char* path : {"/bomb", "/bomb-chunked", "/plain"}) {
    auto response = httpGet(url(server.url(path)), {}, limited);
    ASSERT_FALSE(response) << path;
    EXPECT_EQ(response.error().stage, HttpFailureStage::ReadingBody) << path;
    EXPECT_EQ(response.error().status, 200) << path;
    EXPECT_EQ(response.error().description, "the response body is larger than 100000 bytes") << path;
  }
  auto exact = httpGet(url(server.url("/exact")), {}, limited);
  ASSERT_TRUE(exact) << exact.error().description;
  // The limit is inclusive: exactly 100,000 decoded bytes are accepted and delivered whole.
  EXPECT_EQ(exact->body.size(), kLimit);
}

TEST(HttpClient, RefusesARedirectFromHttpsToHttp) {
  const auto& certificates = TestCertificates::get();
  // Started before the https server, because its port is written into the redirect targets below.
  // Its request log later shows whether any of them was followed.
  TestServer plain({{"/m", {{"body", "in clear text"}}}});
  const std::string plainHost = "127.0.0.1:" + std::to_string(plain.port());
  // Whatever way the Location is written, the library that follows it decides: the
  // last five are read differently by other URL parsers than by the one that follows.
  const std::pair<const char*, json::Value> refused[] = {
      {"/down", {{"redirect", plain.url("/m")}}},
      {"/via", {{"redirect", "/down"}, {"status", 307}}},
      {"/two-locations",
       {{"status", 302},
        {"headers", json::Value::array(
                        {json::Value::array({"Location", plain.url("/m")}), json::Value::array({"Location", "/m"})})}}},
      {"/bracket-in-fragment", {{"redirect", plain.url("/m#[")}}},
      {"/bracket-in-query", {{"redirect", plain.url("/m?[x]")}}},
      {"/bad-escape", {{"redirect", plain.url("/m?%zz")}}},
      {"/one-slash", {{"redirect", "http:/" + plainHost + "/m"}}},
  };
  json::Value routes = {{"/up", {{"redirect", "/m"}}}, {"/m", {{"body", "protected"}}}};
  // The refused routes join /up and /m on one server. The second Location of /two-locations points
  // to that /m, so a client that chose it would fetch "protected" and be reported below.
  for (const auto& [path, route] : refused) routes[path] = route;
  TestServer secure(routes, certificates.trusted);
  HttpOptions withTestCa;
  withTestCa.additionalCaFile = certificates.caCertificate;
  for (const auto& [path, route] : refused) {
    auto response = httpGet(url(secure.url(path)), {}, withTestCa);
    // A fetch that succeeds is a failure here. The body in the message tells which server was
    // reached, and the loop goes on because a successful response has no error to inspect.
    if (response) {
      ADD_FAILURE() << path << " fetched " << text(*response);
      continue;
    }
    EXPECT_EQ(response.error().stage, HttpFailureStage::InsecureRedirect) << path;
    EXPECT_TRUE(response.error().description.starts_with("refused to follow a redirect from https to http (http://" +
                                                         plainHost + "/m"))
        << path << ": " << response.error().description;
  }
  auto down = httpGet(url(secure.url("/down")), {}, withTestCa);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().description, "refused to follow a redirect from https to http (" + plain.url("/m") + ")");
  // Checked after the whole table: the refusal comes before any request goes out in clear text,
  // not after the answer is in.
  EXPECT_TRUE(plain.requests().empty());
  // Redirects within https, and from http to https, are followed.
  auto within = httpGet(url(secure.url("/up")), {}, withTestCa);
  ASSERT_TRUE(within) << within.error().description;
  EXPECT_EQ(text(*within), "protected");
  // A separate http server, so that the log of the plain one is not mixed up with this permitted
  // direction.
  TestServer upgrading({{"/up", {{"redirect", secure.url("/m")}}}});
  auto upgraded = httpGet(url(upgrading.url("/up")), {}, withTestCa);
  ASSERT_TRUE(upgraded) << upgraded.error().description;
  EXPECT_EQ(text(*upgraded), "protected");
}

// libcurl's easy_setopt as a library without one option would answer: that option is
// an unknown one (CURLE_UNKNOWN_OPTION, as libcurl documents), every other goes on to
// the real library unchanged.
CURLoption missingOption = CURLOPT_LASTENTRY;
// Has to be variadic to fit the easy_setopt pointer it replaces. With missingOption at
// CURLOPT_LASTENTRY, which is a marker and not an option, nothing is turned down.
CURLcode setoptWithoutOne(CURL* handle, CURLoption option, ...) {
  if (option == missingOption) return CURLE_UNKNOWN_OPTION;
  // Taken from the shared library table, which keeps the real function. Reading it from the
  // altered copy would make this function call itself.
  const auto real = (*curlLibrary()).easy_setopt;
  std::va_list arguments;
  va_start(arguments, option);
  CURLcode result = CURLE_OK;
  // va_arg must name the type the caller passed, and libcurl numbers its options by type: long
  // from 0, pointers from 10000, functions from 20000, curl_off_t from 30000, blobs from 40000.
  // CURLOPT_NOSIGNAL is 99 and is read as a long; CURLOPT_PROTOCOLS_STR is 10318 and is read as a
  // pointer.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(handle, option, va_arg(arguments, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(arguments, curl_off_t));
  } else {  // data and function pointers, passed alike on the platforms that run this
    result = real(handle, option, va_arg(arguments, void*));
  }
  va_end(arguments);
  return result;
}

// A loopback port that listens and never accepts: a connection attempt stays queued.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so bind lets the system choose a free one. getsockname can report
    // it only after that, which fixes the order of the calls.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  bool connectedTo() const {
    pollfd waiting{fd_, POLLIN, 0};
    // A listening socket polls as readable once a connection waits in its queue. The zero time-out
    // makes this a look at the present state, not a wait.
    return poll(&waiting, 1, 0) == 1;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(HttpClient, FailsWhenTheLibraryDoesNotTakeAnOption) {
  ASSERT_TRUE(curlLibrary()) << curlLibrary().error().text;
  // A copy, so replacing its function pointer leaves the shared library and the other tests alone.
  CurlLibrary standIn = *curlLibrary();
  standIn.easy_setopt = &setoptWithoutOne;
  TestServer server({{"/m", {{"body", "fetched"}}}});
  HttpOptions brief;
  // Bounds the test should a gopher request slip through, since the listener would never answer
  // it.
  brief.overallTimeout = 2s;

  // Control: the stand-in passes options on faithfully.
  missingOption = CURLOPT_LASTENTRY;
  auto fetched = httpGet(standIn, url(server.url("/m")), {}, brief);
  ASSERT_TRUE(fetched) << fetched.error().description;
  EXPECT_EQ(text(*fetched), "fetched");

  // Without the protocol list any scheme the library knows would be fetched.
  for (const CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_NOSIGNAL}) {
    // setoptWithoutOne reads this global on every call, so it has to be set before httpGet runs.
    missingOption = option;
    // A new listener for each option, so that a queued connection can be traced to the option that
    // was missing.
    Listener gopher;
    for (const std::string& address : {server.url("/m"), "gopher://127.0.0.1:" + std::to_string(gopher.port()) + "/"}) {
      auto response = httpGet(standIn, url(address), {}, brief);
      EXPECT_FALSE(response) << option << " " << address;
      // The failure is already recorded, and a successful response has no error to compare.
      if (response) continue;
      EXPECT_EQ(response.error().stage, HttpFailureStage::BeforeStatus);
      EXPECT_EQ(response.error().description, "cannot set up the request: An unknown option was passed in to libcurl")
          << option << " " << address;
    }
    EXPECT_FALSE(gopher.connectedTo()) << option;
  }
  missingOption = CURLOPT_LASTENTRY;
  // Only the control fetch reached the server. The three attempts at /m with an option missing
  // ended before anything was sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

// Between checks the client's libraries give back their pages; what they read in again
// is what they had, relocated data and all.
TEST(HttpClient, ServesAgainAfterItsLibrariesGaveBackTheirPages) {
  const auto& certificates = TestCertificates::get();
  TestServer server({{"/m", {{"body", "secret"}}}}, certificates.trusted);
  HttpOptions withTestCa;
  withTestCa.additionalCaFile = certificates.caCertificate;
  for (int round = 0; round < 3; ++round) {
    auto response = httpGet(url(server.url("/m")), {}, withTestCa);
    ASSERT_TRUE(response) << round << ": " << response.error().description;
    EXPECT_EQ(text(*response), "secret");
    releaseClientPages();
  }
}

TEST(HttpClient, VerifiesCertificatesAndHostNames) {
  const auto& certificates = TestCertificates::get();
  const json::Value routes = {{"/m", {{"body", "secret"}}}};
  TestServer trusted(routes, certificates.trusted);
  TestServer wrongHost(routes, certificates.wrongHost);
  TestServer selfSigned(routes, certificates.selfSigned);
  HttpOptions withTestCa;
  withTestCa.additionalCaFile = certificates.caCertificate;

  auto good = httpGet(url(trusted.url("/m")), {}, withTestCa);
  ASSERT_TRUE(good) << good.error().description;
  EXPECT_EQ(text(*good), "secret");
  // The same server under its name: the certificate has to cover localhost as well as the loopback
  // address that url() uses.
  auto byName = httpGet(url("https://localhost:" + std::to_string(trusted.port()) + "/m"), {}, withTestCa);
  EXPECT_TRUE(byName) << byName.error().description;

  // Each row lacks one condition for trust: the CA is unknown, the host name does not match, or
  // the certificate is signed by itself, with and without the test CA added.
  const std::pair<std::string, HttpOptions> refused[] = {
      {trusted.url("/m"), {}},  // the system store does not know the test CA
      {wrongHost.url("/m"), withTestCa},
      {selfSigned.url("/m"), withTestCa},
      {selfSigned.url("/m"), {}},
  };
  for (const auto& [address, options] : refused) {
    auto response = httpGet(url(address), {}, options);
    ASSERT_FALSE(response) << address;
    EXPECT_EQ(response.error().stage, HttpFailureStage::BeforeStatus);
    // The wording depends on the TLS library behind libcurl, so either word will do.
    EXPECT_TRUE(response.error().description.find("certificate") != std::string::npos ||
                response.error().description.find("SSL") != std::string::npos)
        << response.error().description;
  }
  // Verification fails during the handshake, so no request, and none of its headers, is sent to
  // these servers. The trusted one is left out because it did serve the fetches above.
  EXPECT_TRUE(wrongHost.requests().empty());
  EXPECT_TRUE(selfSigned.requests().empty());
}

TEST(HttpClient, RefusesAnswersWithMoreThanAHundredHeaders) {
  json::Value hundred = json::Value::array(), tooMany = json::Value::array();
  // The server adds Server, Date and Content-Length of its own.
  for (int i = 0; i < 97; ++i) hundred.push_back({"X-H" + std::to_string(i), "v"});
  tooMany = hundred;
  tooMany.push_back({"X-Last", "v"});
  TestServer server({{"/hundred", {{"headers", hundred}}}, {"/more", {{"headers", tooMany}}}});
  EXPECT_TRUE(httpGet(url(server.url("/hundred")), {}));
  auto more = httpGet(url(server.url("/more")), {});
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().stage, HttpFailureStage::BeforeStatus);
}

TEST(HttpClient, ServesSeveralThreadsAtOnce) {
  // The delay of 0.2 seconds keeps the requests open long enough to overlap.
  TestServer server({{"/m", {{"body", "same"}, {"delay", 0.2}}}});
  std::vector<std::thread> threads;
  // Sized before the threads start and not resized afterwards. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<std::string> bodies(6);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; server and bodies are
    // shared by reference and outlive the threads.
    threads.emplace_back([&, i] {
      auto response = httpGet(url(server.url("/m")), {});
      // An error is stored as its description, so the comparison after the join shows why a thread
      // failed.
      bodies[i] = response ? text(*response) : response.error().description;
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& body : bodies) EXPECT_EQ(body, "same");
}

TEST(HttpClient, ReasonPhrases) {
  const std::pair<int, const char*> cases[] = {
      {200, "OK"},
      {204, "No Content"},
      {302, "Found"},
      {404, "Not Found"},
      {500, "Internal Server Error"},
      {418, "<unknown status code>"},
      {599, "<unknown status code>"},
      {0, "<unknown status code>"},
  };
  // Codes without a phrase, whether registered elsewhere like 418 or no status at all like 0,
  // share one fixed text instead of failing.
  for (const auto& [status, phrase] : cases) EXPECT_EQ(reasonPhrase(status), phrase) << status;
}

}  // namespace
}  // namespace kestav::update

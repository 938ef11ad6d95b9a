#pragma once
// Starts tests/support/http_test_server.py (a loopback HTTP(S) server configured per
// route) for one test and stops it again; see that script for the route options.
//
//   kestav::test::TestServer server({{"/manifest", {{"body", "{}"}}}});
//   fetch(server.url("/manifest"));
//   auto seen = server.requests();  // request line and headers, in arrival order
//
// HTTPS: pass one of the identities of TestCertificates::get() and trust its CA:
//   TestServer server(routes, TestCertificates::get().trusted);
//
// Helpers throw std::runtime_error when the server or openssl cannot be started;
// GoogleTest reports that as the test's failure.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace kestav::test {

struct TlsIdentity {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// Made once per test process with the openssl command, removed at exit.
struct TestCertificates {
  std::filesystem::path caCertificate;  // trust this to accept `trusted`
  TlsIdentity trusted;                  // CA-signed, for 127.0.0.1 and localhost
  TlsIdentity wrongHost;                // CA-signed, for wrong-host.invalid only
  TlsIdentity selfSigned;               // for 127.0.0.1 and localhost, signed by itself

  static const TestCertificates& get();
};

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::string requestLine;                                   // "GET /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order

  // The value of the first header with this name (compared without case).
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer {
 public:
  // `routes`: object of request target -> route, as http_test_server.py describes.
  explicit TestServer(const json::Value& routes, std::optional<TlsIdentity> tls = std::nullopt);
  // The same, for routes written in place: TestServer server({{"/a", {{"body", "x"}}}}).
  explicit TestServer(std::initializer_list<std::pair<const std::string, json::Value>> routes,
                      std::optional<TlsIdentity> tls = std::nullopt)
      : TestServer(json::Value(json::Value::object_t(routes.begin(), routes.end())), std::move(tls)) {}
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string url(std::string_view path) const;
  // Every request received so far. A request is recorded before it is answered.
  // Records wait in a pipe: a test that sends hundreds of requests should call this
  // now and then, or the full pipe stalls the server.
  std::vector<RecordedRequest> requests();

 private:
  std::string readLine(int timeoutMs);
  void stop();

  int pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<RecordedRequest> requests_;
  std::filesystem::path routesFile_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
};

// A loopback port that nothing listens on: connections to it are refused.
std::uint16_t refusingLoopbackPort();

}  // namespace kestav::test

// The update check against real loopback update servers.
#include "update/check.hpp"

#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "support/test_server.hpp"
#include "unit/update_install/minisign_keys.hpp"

namespace kestav::update {
namespace {

using test::TestServer;
using namespace std::chrono_literals;

const SemVer kRunning = *SemVer::parse("0.0.1");

json::Value manifestRoute(const json::Value& manifest) {
  const auto contentType = json::Value::array({"Content-Type", "application/json"});
  return {{"body", json::dump(manifest)}, {"headers", json::Value::array({contentType})}};
}

json::Value flatManifest(std::string_view version) {
  return {{"version", version}, {"url", "https://dl.example/app.zip"}, {"signature", "c2ln"}};
}

UpdateResult<UpdateOffer> checkLinux(const std::vector<Url>& endpoints, const CheckOptions& options = {}) {
  return check(endpoints, kRunning, "linux", "x86_64", options);
}

std::vector<std::string> targets(TestServer& server) {
  std::vector<std::string> out;
  for (const auto& request : server.requests()) out.push_back(request.target);
  return out;
}

TEST(UpdateCheck, StoredTemplateAsksForThisPlatformAndVersion) {
  TestServer server({{"/soft/linux/x86_64/0.0.1", manifestRoute({
                                                      {"version", "v0.0.2"},
                                                      {"notes", "Faster"},
                                                      {"pub_date", "2023-09-26T08:30:00Z"},
                                                      {"url", "https://dl.example/app.zip"},
                                                      {"signature", "c2ln"},
                                                  })}});
  auto settings = makeSettings({.appOrigin = server.url("/"), .updaterPubkey = ""});
  ASSERT_TRUE(settings) << settings.error().text;

  auto offer = check(settings->updater.endpoints, settings->version, "linux", "x86_64");
  ASSERT_TRUE(offer) << offer.error().text;

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /soft/linux/x86_64/0.0.1 HTTP/1.1");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(requests[0].header("Connection"), "close");
  EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");

  EXPECT_TRUE(offer->shouldUpdate);
  EXPECT_EQ(offer->version, "0.0.2");
  EXPECT_EQ(offer->currentVersion, kRunning);
  EXPECT_EQ(offer->body, "Faster");
  EXPECT_EQ(offer->date, (DateTime{2023, 9, 26, 8, 30, 0, 0, 0}));
  EXPECT_EQ(offer->downloadUrl.text(), "https://dl.example/app.zip");
  EXPECT_EQ(offer->signature, "c2ln");
  EXPECT_FALSE(offer->withElevatedTask);
  EXPECT_EQ(offer->target, "linux");
}

TEST(UpdateCheck, WalksTheEndpointsInOrder) {
  TestServer server({
      {"/none", {{"status", 204}}},
      {"/missing", {{"status", 404}, {"body", "{\"version\":\"9.0.0\"}"}}},
      {"/release", manifestRoute(flatManifest("0.0.2"))},
      {"/empty", json::Value::object()},
      {"/not-json", {{"body", "<html>"}}},
      {"/no-version", manifestRoute({{"url", "https://dl.example/"}, {"signature", "s"}})},
      {"/no-signature", manifestRoute({{"version", "1.0.0"}, {"url", "https://dl.example/"}})},
      {"/cut", {{"body", json::dump(flatManifest("0.0.2"))}, {"cut_after", 10}}},
      {"/silent", {{"delay", 30}}},
      {"/coded", {{"body", json::dump(flatManifest("0.0.3"))}, {"encoding", "gzip"}, {"chunked", 8}}},
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::refusingLoopbackPort()) + "/x";
  const std::string missingVersion = "JSON error: missing field `version`";
  struct Case {
    std::vector<std::string> endpoints;  // paths on the server, or full URLs
    std::string outcome;                 // offered version, or the error text (a prefix for host errors)
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{"/none", "/release"}, "No updates available", {"/none"}},
      {{"/missing"}, "Could not fetch a valid release JSON from the remote", {"/missing"}},
      {{refused, "/release"}, "0.0.2", {"/release"}},
      {{"/silent", "/release"}, "0.0.2", {"/silent", "/release"}},
      {{"/missing", "/release"}, "0.0.2", {"/missing", "/release"}},
      {{"/empty", "/release"}, "Host API error: ", {"/empty"}},
      {{"/not-json", "/release"}, "Host API error: ", {"/not-json"}},
      {{"/cut", "/release"}, "Host API error: ", {"/cut"}},
      {{"/no-version"}, missingVersion, {"/no-version"}},
      {{"/no-version", "/release"}, "0.0.2", {"/no-version", "/release"}},
      {{"/no-version", "/missing", refused}, missingVersion, {"/no-version", "/missing"}},
      {{"/no-signature", "/no-version"}, missingVersion, {"/no-signature", "/no-version"}},
      {{"/no-signature"}, "JSON error: the `signature` field was not set on the updater response", {"/no-signature"}},
      {{"/coded"}, "0.0.3", {"/coded"}},
  };
  CheckOptions shortWait;
  shortWait.http.readTimeout = 1s;
  std::size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<Url> endpoints;
    for (const auto& e : c.endpoints) endpoints.push_back(*Url::parse(e.starts_with("/") ? server.url(e) : e));
    auto offer = checkLinux(endpoints, shortWait);
    const std::string label = c.endpoints.front() + " (" + std::to_string(c.endpoints.size()) + ")";
    const std::string outcome = offer ? offer->version : offer.error().text;
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << label << ": " << outcome;
    if (c.outcome.starts_with("Host API error: ")) {
      EXPECT_GT(outcome.size(), c.outcome.size()) << label;
    }
    auto all = targets(server);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.asked) << label;
    seen = all.size();
  }
}

TEST(UpdateCheck, UpdatesOnlyToHigherVersions) {
  const std::pair<const char*, bool> cases[] = {
      {"0.0.1", false}, {"0.0.2", true},  {"0.0.1-beta.1", false}, {"0.1.0-alpha", true},
      {"v0.0.2", true}, {"0.0.0", false}, {"vv1.0.0", true},       {"0.0.1+build.2", true},
  };
  json::Value routes = json::Value::object();
  for (const auto& [version, _] : cases) routes[std::string("/") + version] = manifestRoute(flatManifest(version));
  TestServer server(routes);
  for (const auto& [version, newer] : cases) {
    auto offer = checkLinux({*Url::parse(server.url(std::string("/") + version))});
    ASSERT_TRUE(offer) << version << ": " << offer.error().text;
    EXPECT_EQ(offer->shouldUpdate, newer) << version;
  }
}

TEST(UpdateCheck, PicksThisPlatformsEntryFromThePlatformMap) {
  const json::Value entry = {
      {"url", "https://dl.example/linux.zip"}, {"signature", "bGludXg="}, {"with_elevated_task", true}};
  TestServer server({
      {"/map",
       manifestRoute({{"version", "0.0.2"},
                      {"url", "https://dl.example/flat.zip"},
                      {"signature", "flat"},
                      {"platforms",
                       {{"darwin-aarch64", {{"url", "https://x/"}, {"signature", "d"}}}, {"linux-x86_64", entry}}}})},
      {"/elsewhere", manifestRoute({{"version", "0.0.0"},
                                    {"platforms", {{"darwin-aarch64", {{"url", "https://x/"}, {"signature", "d"}}}}}})},
      {"/broken-neighbour",
       manifestRoute(
           {{"version", "0.0.2"}, {"platforms", {{"linux-x86_64", entry}, {"windows-x86_64", {{"signature", "w"}}}}}})},
  });
  auto offer = checkLinux({*Url::parse(server.url("/map"))});
  ASSERT_TRUE(offer) << offer.error().text;
  EXPECT_EQ(offer->downloadUrl.text(), "https://dl.example/linux.zip");
  EXPECT_EQ(offer->signature, "bGludXg=");
  EXPECT_TRUE(offer->withElevatedTask);

  // Missing platforms fail even when there is nothing to update to.
  auto elsewhere = checkLinux({*Url::parse(server.url("/elsewhere"))});
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), targetNotFound("linux-x86_64"));
  EXPECT_EQ(elsewhere.error().text, "the platform `linux-x86_64` was not found on the response `platforms` object");

  auto broken = checkLinux({*Url::parse(server.url("/broken-neighbour"))});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), jsonError("missing field `url`"));
}

TEST(UpdateCheck, ANewerOfferWhoseSignatureStatesAnotherVersionIsRefusedBeforeAnyQuestion) {
  const test::MinisignKey key;
  const std::string stale =
      test::encodeBase64(key.signatureFile("archive", test::SignatureForm::Prehashed,
                                           "timestamp:1714557600\tfile:a.zip\tversion:0.0.1\tplatform:linux-x86_64"));
  const std::string unstated = key.signatureText("archive");
  auto manifest = [](std::string_view version, const std::string& signature) {
    return manifestRoute({{"version", version}, {"url", "https://dl.example/app.zip"}, {"signature", signature}});
  };
  TestServer server({{"/replayed", manifest("0.0.2", stale)},
                     {"/current", manifest("0.0.1", stale)},
                     {"/unstated", manifest("0.0.2", unstated)}});
  auto checkWith = [&](std::string_view path, std::optional<bool> required) {
    CheckOptions options;
    if (required) options.versionStatement = CheckOptions::VersionStatementRule{key.publicKeyText(), *required};
    return checkLinux({*Url::parse(server.url(path))}, options);
  };

  auto replayed = checkWith("/replayed", false);
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error(), minisignError("the signed version 0.0.1 is not the offered version 0.0.2"));
  // Nothing is offered, so nothing is refused; without a rule nothing is read.
  EXPECT_TRUE(checkWith("/current", false));
  EXPECT_TRUE(checkWith("/replayed", std::nullopt));
  // Minisign's own comment passes unless the deployment requires the statement.
  EXPECT_TRUE(checkWith("/unstated", false));
  auto unstatedRequired = checkWith("/unstated", true);
  ASSERT_FALSE(unstatedRequired);
  EXPECT_EQ(unstatedRequired.error(), minisignError("the signature states no version"));
}

TEST(UpdateCheck, FailsBeforeAskingWhenItCannotPrepare) {
  const std::vector<Url> oneEndpoint = {
      *Url::parse("http://127.0.0.1:" + std::to_string(test::refusingLoopbackPort()) + "/")};
  CheckOptions noExecutable;
  noExecutable.currentExecutable = [] { return Result<std::filesystem::path>(fail("gone")); };
  struct Case {
    std::vector<Url> endpoints;
    const char* target;
    const char* arch;
    CheckOptions options;
    UpdaterError expected;
  };
  const Case cases[] = {
      {{},
       "linux",
       "x86_64",
       noExecutable,
       {UpdaterErrorKind::Builder, "Unable to prepare the updater: Unable to check update, `url` is required."}},
      {oneEndpoint, "linux", "mips", noExecutable, {UpdaterErrorKind::Io, "`gone`"}},
      {oneEndpoint, "plan9", "mips", {}, unsupportedArch()},
      {oneEndpoint, "plan9", "aarch64", {}, unsupportedOs()},
      {oneEndpoint, "", "x86_64", {}, unsupportedOs()},
  };
  for (const auto& c : cases) {
    auto offer = check(c.endpoints, kRunning, c.target, c.arch, c.options);
    ASSERT_FALSE(offer);
    EXPECT_EQ(offer.error(), c.expected) << c.expected.text;
  }
}

TEST(UpdateCheck, UnparsableFilledUrlStopsTheCheck) {
  TestServer server({{"/release", manifestRoute(flatManifest("0.0.2"))}});
  // Parses while the port is escaped; decoding makes it an impossible port.
  auto stored = Url::parse("http://127.0.0.1%3A99999999/x");
  ASSERT_TRUE(stored) << stored.error().text;
  auto offer = checkLinux({*stored, *Url::parse(server.url("/release"))});
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().kind, UpdaterErrorKind::HostApi);
  EXPECT_TRUE(offer.error().text.starts_with("Host API error: ")) << offer.error().text;
  EXPECT_TRUE(server.requests().empty());
}

// A manifest is a few KB: an answer that decodes beyond 1 MiB ends the check like any
// unreadable body, without asking further endpoints.
TEST(UpdateCheck, AnAnswerDecodingBeyondTheBoundStopsTheCheck) {
  TestServer server({
      {"/bomb", {{"body_repeat", {" ", kMaxCheckAnswerBytes + 1}}, {"encoding", "gzip"}}},
      {"/release", manifestRoute(flatManifest("0.0.2"))},
  });
  auto offer = checkLinux({*Url::parse(server.url("/bomb")), *Url::parse(server.url("/release"))});
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), hostApiError("the response body is larger than 1048576 bytes"));
  EXPECT_EQ(targets(server), std::vector<std::string>{"/bomb"});
}

TEST(UpdateCheck, ARedirectFromHttpsToHttpStopsTheCheckWithANetworkError) {
  const auto& certificates = test::TestCertificates::get();
  TestServer plain({{"/m", manifestRoute(flatManifest("0.0.2"))}});
  TestServer secure({{"/m", {{"redirect", plain.url("/m")}}}}, certificates.trusted);
  CheckOptions withTestCa;
  withTestCa.http.additionalCaFile = certificates.caCertificate;
  auto offer = checkLinux({*Url::parse(secure.url("/m")), *Url::parse(plain.url("/m"))}, withTestCa);
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().text,
            "Network error: refused to follow a redirect from https to http (" + plain.url("/m") + ")");
  EXPECT_TRUE(plain.requests().empty());
}

TEST(UpdateCheck, SkipsAnEndpointWhoseCertificateIsRefused) {
  const auto& certificates = test::TestCertificates::get();
  const json::Value routes = {{"/m", manifestRoute(flatManifest("0.0.2"))}};
  TestServer untrusted(routes, certificates.selfSigned);
  TestServer trusted(routes, certificates.trusted);
  CheckOptions withTestCa;
  withTestCa.http.additionalCaFile = certificates.caCertificate;
  auto offer = checkLinux({*Url::parse(untrusted.url("/m")), *Url::parse(trusted.url("/m"))}, withTestCa);
  ASSERT_TRUE(offer) << offer.error().text;
  EXPECT_EQ(offer->version, "0.0.2");
  EXPECT_TRUE(untrusted.requests().empty());
  EXPECT_EQ(trusted.requests().size(), 1u);
}

}  // namespace
}  // namespace kestav::update

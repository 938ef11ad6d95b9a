#include "update/download.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform.hpp"
#include "minisign_keys.hpp"
#include "support/test_server.hpp"
#include "test_files.hpp"
#include "update/download_and_install.hpp"
#include "zip_fixture.hpp"

namespace kestav::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestServer;

// Dereferences the parse result unchecked, so it is just for texts known to be valid URLs.
Url url(std::string_view text) { return *Url::parse(text); }

// Turns bytes into a string so that they compare with literals and print readably on failure.
std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Download, SendsOnlyItsTwoHeadersAndReturnsTheDecodedBody) {
  const std::string body(200'000, 'q');
  TestServer server({
      {"/plain", {{"body", "archive bytes"}}},
      {"/coded", {{"body", body}, {"encoding", "gzip"}, {"chunked", 4096}}},
      {"/deflated", {{"body", "deflated archive"}, {"encoding", "deflate"}}},
      {"/moved", {{"redirect", "/plain"}}},
  });
  const std::pair<std::string, std::string> cases[] = {
      {"/plain", "archive bytes"}, {"/coded", body}, {"/deflated", "deflated archive"}, {"/moved", "archive bytes"}};
  for (const auto& [path, expected] : cases) {
    const auto result = downloadUpdate(url(server.url(path)));
    ASSERT_TRUE(result.ok()) << path << ": " << result.error().text;
    EXPECT_EQ(text(*result), expected) << path;
  }

  const auto request = server.requests().front();
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) names.push_back(name);
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Accept-Encoding", "Connection", "Host", "User-Agent"}));
  EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  EXPECT_EQ(request.header("User-Agent"), "host/updater");
}

TEST(Download, FailuresHaveTheirKindsAndTexts) {
  TestServer server({
      {"/missing", {{"status", 404}, {"body", "not here"}}},
      {"/broken", {{"status", 500}}},
      {"/odd", {{"status", 599}}},
      {"/cut", {{"body", std::string(50'000, 'c')}, {"cut_after", 1000}}},
      {"/cut-chunked", {{"body", std::string(50'000, 'c')}, {"chunked", 500}, {"cut_after", 1000}}},
      {"/slow", {{"body", "late"}, {"delay", 5}}},
  });
  const std::pair<std::string, UpdaterError> exact[] = {
      {"/missing", networkError("Download request failed with status: 404 Not Found")},
      {"/broken", networkError("Download request failed with status: 500 Internal Server Error")},
      {"/odd", networkError("Download request failed with status: 599 <unknown status code>")},
  };
  for (const auto& [path, expected] : exact) {
    const auto result = downloadUpdate(url(server.url(path)));
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), expected);
  }
  EXPECT_EQ(downloadUpdate(url(server.url("/missing"))).error().text,
            "Network error: Download request failed with status: 404 Not Found");

  for (const std::string path : {"/cut", "/cut-chunked"}) {
    const auto cut = downloadUpdate(url(server.url(path)));
    ASSERT_FALSE(cut.ok()) << path;
    EXPECT_EQ(cut.error().kind, UpdaterErrorKind::Io) << cut.error().text;
    EXPECT_TRUE(cut.error().text.starts_with("`") && cut.error().text.ends_with("`")) << cut.error().text;
  }

  // No status arrives within the request's time limit.
  HttpOptions brief;
  brief.overallTimeout = 300ms;
  const auto slow = downloadUpdate(url(server.url("/slow")), brief);
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().text.starts_with("Host API error: Network Error: ")) << slow.error().text;

  const auto refused =
      downloadUpdate(url("http://127.0.0.1:" + std::to_string(test::refusingLoopbackPort()) + "/a.zip"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, UpdaterErrorKind::HostApi);
  EXPECT_TRUE(refused.error().text.starts_with("Host API error: Network Error: ")) << refused.error().text;
}

class DownloadAndInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.target = "linux";
    platform_.temp = scratch_ / "temp";
    fs::create_directories(platform_.temp);
    fs::create_directories(scratch_ / "bin");
    test::writeFile(scratch_ / "bin" / "kestav-admin", "old program");
    platform_.executable = scratch_ / "bin" / "kestav-admin";
    auto settings = makeSettings({"https://console.kestav.invalid/", ""});
    ASSERT_TRUE(settings.ok());
    settings_ = std::move(*settings);
  }
  UpdateOffer offerFor(const TestServer& server, std::string_view path, std::string signature) const {
    UpdateOffer offer;
    offer.shouldUpdate = true;
    offer.version = "0.0.2";
    offer.downloadUrl = url(server.url(path));
    offer.signature = std::move(signature);
    offer.target = "linux";
    return offer;
  }
  bool tempIsEmpty() const { return fs::is_empty(platform_.temp); }
  InstallRoute inPlace() const { return {InstallRouteKind::InPlace, scratch_ / "bin" / "kestav-admin", {}, {}}; }

  test::ScratchDir scratch_;
  test::FakeSystemServices platform_;
  // Optional because the value is not there until SetUp has built it.
  std::optional<Settings> settings_;
  test::MinisignKey key_;
};

TEST(Download, AnArchiveDecodingBeyondTheLimitIsAnIoError) {
  TestServer server({{"/bomb", {{"body_repeat", {"0000000000", 1'000'000}}, {"encoding", "gzip"}}}});
  HttpOptions limited;
  limited.maxBodyBytes = 65'536;
  const auto result = downloadUpdate(url(server.url("/bomb")), limited);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), ioError("the response body is larger than 65536 bytes"));
}

TEST(Download, ARedirectFromHttpsToHttpIsANetworkError) {
  const auto& certificates = test::TestCertificates::get();
  TestServer plain({{"/archive", {{"body", "archive bytes"}}}});
  TestServer secure({{"/archive", {{"redirect", plain.url("/archive")}}}}, certificates.trusted);
  HttpOptions withTestCa;
  withTestCa.additionalCaFile = certificates.caCertificate;
  const auto result = downloadUpdate(url(secure.url("/archive")), withTestCa);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text,
            "Network error: refused to follow a redirect from https to http (" + plain.url("/archive") + ")");
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(DownloadAndInstall, VerifiedCompressedArchiveIsInstalled) {
  const auto archive = test::makeZip({{"kestav-admin", "new program", false}, {"notes.txt", "n", false}});
  const std::string archiveText = text(archive);
  test::writeFile(scratch_ / "archive.zip", archiveText);
  TestServer server(
      {{"/a.zip", {{"body_file", (scratch_ / "archive.zip").string()}, {"encoding", "gzip"}, {"chunked", 333}}}});

  const auto outcome = downloadAndInstall(offerFor(server, "/a.zip", key_.signatureText(archiveText)), inPlace(),
                                          key_.publicKeyText(), *settings_, platform_);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::Installed);
  EXPECT_EQ(test::readFile(scratch_ / "bin" / "kestav-admin"), "new program");
}

TEST_F(DownloadAndInstall, NothingTouchesTheDiskUnlessVerified) {
  const auto archive = test::makeZip({{"kestav-admin", "new program", false}});
  const std::string archiveText = text(archive);
  test::writeFile(scratch_ / "archive.zip", archiveText);
  TestServer server({{"/a.zip", {{"body_file", (scratch_ / "archive.zip").string()}}}});
  const std::string goodSignature = key_.signatureText(archiveText);
  const test::MinisignKey otherKey;

  const std::tuple<std::string, std::string, std::string, UpdaterError> cases[] = {
      {"/a.zip", key_.signatureText(archiveText + "x"), key_.publicKeyText(), minisignError("InvalidSignature")},
      {"/a.zip", goodSignature, otherKey.publicKeyText(), minisignError("UnexpectedKeyId")},
      {"/a.zip", goodSignature + "\n", key_.publicKeyText(),
       base64Error("Invalid byte 10, offset " + std::to_string(goodSignature.size()) + ".")},
      {"/a.zip", goodSignature, "", minisignError("InvalidEncoding")},
      {"/gone.zip", goodSignature, key_.publicKeyText(),
       networkError("Download request failed with status: 404 Not Found")},
  };
  for (const auto& [path, signature, publicKey, expected] : cases) {
    const auto outcome =
        downloadAndInstall(offerFor(server, path, signature), inPlace(), publicKey, *settings_, platform_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), expected);
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_EQ(test::readFile(scratch_ / "bin" / "kestav-admin"), "old program");
  }
}

TEST_F(DownloadAndInstall, WindowsArchiveWithoutInstallerEndsInSuccess) {
  platform_.target = "windows";
  const auto archive = test::makeZip({{"bin/setup.exe", "nested installer", false}});
  test::writeFile(scratch_ / "archive.zip", text(archive));
  TestServer server({{"/a.zip", {{"body_file", (scratch_ / "archive.zip").string()}}}});
  const auto outcome =
      downloadAndInstall(offerFor(server, "/a.zip", key_.signatureText(text(archive), test::SignatureForm::Legacy)),
                         InstallRoute{}, key_.publicKeyText(), *settings_, platform_);
  ASSERT_TRUE(outcome.ok()) << outcome.error().text;
  EXPECT_EQ(*outcome, InstallOutcome::NothingToInstall);
  EXPECT_FALSE(tempIsEmpty());  // unpacked and left for the user
  EXPECT_TRUE(platform_.calls.empty());
}

}  // namespace
}  // namespace kestav::update

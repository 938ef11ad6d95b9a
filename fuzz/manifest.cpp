// Update manifests as an update server might answer: the JSON reader, then the
// validation of `InnerRemoteRelease` and its platform entries.
//
// Input: the answer body.
//
// Properties: nothing throws; a failure has a text; an accepted manifest has a version
// whose canonical text reads back as the same version, a download address and
// signature in the flat form, and URLs that read back as themselves.
#include "update/manifest.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestav;
  using fuzz::require;
  auto parsed = json::parse(fuzz::asText(data, size));
  if (!parsed) {
    require(!parsed.error().text.empty(), "a reader failure without text");
    return 0;
  }
  auto release = update::parseRelease(*parsed);
  if (!release) {
    require(!release.error().text.empty(), "a validation failure without text");
    return 0;
  }
  auto again = SemVer::parse(release->version.text());
  require(again && *again == release->version, "the version does not read back: " + release->version.text());
  auto sameUrl = [](const Url& url) {
    auto reread = Url::parse(url.text());
    return reread && reread->text() == url.text();
  };
  if (release->platforms) {
    for (const auto& [key, entry] : *release->platforms) require(sameUrl(entry.url), "platform URL " + key);
  } else {
    require(release->url && release->signature, "a flat manifest without url or signature was accepted");
    require(sameUrl(*release->url), "flat URL does not read back");
  }
  return 0;
}

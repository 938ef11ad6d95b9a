// URL parsing, resolution of references and the bridge's origin rule.
//
// Input: a URL text, a NUL, a reference to resolve against it.
//
// Properties: a document is local exactly when its scheme, host and port are the app
// origin's, and a fragment never changes that; an http(s) URL's text reads back as
// itself, with the same scheme, host, port and kind (only http and https are fetched or
// compared with the app origin); an absolute reference resolves to a URL of its own
// origin, and an http(s) result reads back as itself.
#include "bridge/origin.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace kestav;
using fuzz::require;

const Url& appOrigin() {
  static const Url* origin = new Url(*Url::parse("https://console.kestav.invalid/"));
  return *origin;
}

void checkReadsBack(const Url& url) {
  if (url.scheme() != "http" && url.scheme() != "https") return;
  auto again = Url::parse(url.text());
  require(bool(again), "a parsed URL does not parse again: " + url.text());
  require(again->text() == url.text(), "a URL's text changes when read again: " + url.text() + " -> " + again->text());
  require(again->sameOrigin(url) && again->hierarchical() == url.hierarchical(), "a URL changes origin: " + url.text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  const std::string document(parts[0]);
  auto url = Url::parse(document);

  const bool local = bridge::isLocal(appOrigin(), document);
  require(local == (url && url->sameOrigin(appOrigin())), "the origin rule disagrees with scheme, host and port");
  // (Spaces and controls at the end are trimmed; with a fragment after them they are not.)
  if (document.find('#') == std::string::npos &&
      (document.empty() || static_cast<unsigned char>(document.back()) > 0x20)) {
    require(bridge::isLocal(appOrigin(), document + "#fragment") == local, "a fragment changed the origin rule");
  }
  if (!url) return 0;
  checkReadsBack(*url);

  auto resolved = url->resolve(parts[1]);
  if (!resolved) return 0;
  checkReadsBack(*resolved);
  // Url::parse trims spaces and controls around a URL; resolve() takes the reference as it is.
  auto untrimmed = [](std::string_view t) {
    return !t.empty() && static_cast<unsigned char>(t.front()) > 0x20 && static_cast<unsigned char>(t.back()) > 0x20;
  };
  auto absolute = Url::parse(parts[1]);
  if (absolute && untrimmed(parts[1]))
    require(resolved->sameOrigin(*absolute), "an absolute reference resolved to another origin");
  return 0;
}

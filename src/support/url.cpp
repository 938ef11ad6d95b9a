#include "support/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace kestav {
namespace {

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string range(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, static_cast<std::size_t>(r.afterLast - r.first));
}

// Browsers percent-encode characters that RFC 3986 does not allow ("{", " ", non-ASCII, ...)
// instead of rejecting the URL; do the same before handing the text to the strict parser.
std::string encodeDisallowed(std::string_view text) {
  static constexpr std::string_view allowedPunctuation = "-._~:/?#[]@!$&'()*+,;=%";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || allowedPunctuation.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

struct UriDeleter {
  void operator()(UriUriA* uri) const {
    uriFreeUriMembersA(uri);
    delete uri;
  }
};
using UriPtr = std::unique_ptr<UriUriA, UriDeleter>;

// The parsed URI points into `text`, which must outlive it.
Result<UriPtr> parseUri(const std::string& text) {
  UriPtr uri(new UriUriA{});
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(uri.get(), text.c_str(), &errorPos) != URI_SUCCESS) {
    // uriparser does not own the members when parsing failed.
    auto offset = errorPos ? errorPos - text.c_str() : 0;
    delete uri.release();
    return fail("invalid URL syntax at offset " + std::to_string(offset));
  }
  return uri;
}

Result<std::string> serialise(UriUriA* uri) {
  uriNormalizeSyntaxA(uri);
  int length = 0;
  if (uriToStringCharsRequiredA(uri, &length) != URI_SUCCESS) return fail("URL cannot be serialised");
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  if (uriToStringA(out.data(), uri, length + 1, nullptr) != URI_SUCCESS) return fail("URL cannot be serialised");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::uint16_t> defaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

Result<Url> Url::parse(std::string_view input) {
  // Leading and trailing C0 controls and spaces are not part of a URL.
  auto isTrim = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && isTrim(input.front())) input.remove_prefix(1);
  while (!input.empty() && isTrim(input.back())) input.remove_suffix(1);

  const std::string encoded = encodeDisallowed(input);
  auto parsed = parseUri(encoded);
  if (!parsed) return fail(parsed.error());
  UriUriA* uri = parsed->get();
  Url url;
  url.scheme_ = lower(range(uri->scheme));
  if (url.scheme_.empty()) return fail("relative URL without a base");
  url.host_ = lower(range(uri->hostText));
  if (uri->hostData.ip6 != nullptr || uri->hostData.ipFuture.first != nullptr) url.host_ = "[" + url.host_ + "]";
  const std::string portText = range(uri->portText);
  if (!portText.empty()) {
    unsigned long port = 0;
    for (char c : portText) {
      port = port * 10 + static_cast<unsigned long>(c - '0');
      if (port > 65535) return fail("invalid port number");
    }
    url.port_ = static_cast<std::uint16_t>(port);
  } else {
    url.port_ = defaultPort(url.scheme_);
  }
  // An authority or an absolute path makes the URL hierarchical.
  url.hierarchical_ = uri->hostText.first != nullptr || uri->absolutePath == URI_TRUE;
  const bool special = defaultPort(url.scheme_).has_value() || url.scheme_ == "file";
  if (special && url.host_.empty() && url.scheme_ != "file") return fail("empty host");
  // Special URLs always have a path: "https://a" is "https://a/".
  if (special && uri->pathHead == nullptr && url.hierarchical_) {
    auto withSlash = std::string(input.substr(0, input.find_first_of("?#"))) + "/" +
                     std::string(input.substr(std::min(input.size(), input.find_first_of("?#"))));
    return parse(withSlash);
  }
  auto text = serialise(uri);
  if (!text) return fail(text.error());
  url.text_ = std::move(*text);
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  auto base = parseUri(text_);
  if (!base) return fail(base.error());
  const std::string encoded = encodeDisallowed(reference);
  auto relative = parseUri(encoded);
  if (!relative) return fail(relative.error());
  UriUriA resolved{};
  if (uriAddBaseUriA(&resolved, relative->get(), base->get()) != URI_SUCCESS) {
    return fail("URL cannot be resolved");
  }
  auto text = serialise(&resolved);
  uriFreeUriMembersA(&resolved);
  if (!text) return fail(text.error());
  return parse(*text);
}

std::string Url::origin() const {
  std::string out = scheme_ + "://" + host_;
  if (port_ && port_ != defaultPort(scheme_)) out += ":" + std::to_string(*port_);
  return out;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; if (lead == 0xE0) lo = 0xA0; if (lead == 0xED) hi = 0x9F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; if (lead == 0xF0) lo = 0x90; if (lead == 0xF4) hi = 0x8F; }
    // Count the bytes that still form a valid prefix; an incomplete sequence is
    // replaced by one U+FFFD (the "maximal subpart" rule).
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length && i + valid < s.size()) {
      const unsigned char c = byte(i + valid);
      const bool ok = valid == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++valid;
    }
    if (length > 0 && valid == length) {
      out.append(s.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return toValidUtf8(bytes);
}

}  // namespace kestav

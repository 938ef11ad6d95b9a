#include "support/url.hpp"

#include "support/ascii.hpp"
#include "support/uri_reference.hpp"

#include <algorithm>
#include <cctype>

namespace kestav {
namespace {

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

  auto parsed = UriReference::parse(encodeDisallowed(input));
  if (!parsed) return fail(parsed.error());
  UriReference& uri = *parsed;
  if (!uri.scheme) return fail("relative URL without a base");
  uri.normalise();
  Url url;
  url.scheme_ = *uri.scheme;
  url.host_ = uri.host.value_or("");
  if (uri.port && !uri.port->empty()) {
    unsigned long port = 0;
    for (char c : *uri.port) {
      port = port * 10 + static_cast<unsigned long>(c - '0');
      if (port > 65535) return fail("invalid port number");
    }
    url.port_ = static_cast<std::uint16_t>(port);
  } else {
    url.port_ = defaultPort(url.scheme_);
  }
  // An authority or an absolute path makes the URL hierarchical.
  url.hierarchical_ = uri.host.has_value() || uri.path.starts_with('/');
  const bool special = defaultPort(url.scheme_).has_value() || url.scheme_ == "file";
  if (special && url.host_.empty() && url.scheme_ != "file") return fail("empty host");
  // Special URLs always have a path: "https://a" is "https://a/".
  if (special && url.hierarchical_ && uri.path.empty()) uri.path = "/";
  url.text_ = uri.text();
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  return UriReference::parse(text_).and_then([&](UriReference base) {
    return UriReference::parse(encodeDisallowed(reference)).and_then([&](const UriReference& relative) {
      return parse(relative.resolvedAgainst(base).text());
    });
  });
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
    if (lead < 0x80)
      length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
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
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = ascii::hexValue(text[i + 1]);
      const int lo = ascii::hexValue(text[i + 2]);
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

bool hasOrigin(std::string_view text, const Url& origin) {
  if (!origin.hierarchical()) return false;
  auto url = Url::parse(text);
  return url && url->sameOrigin(origin);
}

}  // namespace kestav

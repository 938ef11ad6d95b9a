#pragma once
// Absolute URLs: parsing (with the lenient percent-encoding browsers apply to
// characters such as braces and spaces), resolution of relative references,
// and the scheme/host/port comparison the bridge's origin rule needs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav {

class Url {
 public:
  // Fails unless `text` is an absolute URL (it has a scheme).
  static Result<Url> parse(std::string_view text);

  // Standard resolution of `reference` against this URL.
  Result<Url> resolve(std::string_view reference) const;

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case; empty when there is none
  // Explicit port, or the scheme's default (http 80, https 443, ...); none otherwise.
  std::optional<std::uint16_t> port() const { return port_; }
  // True when the character after the scheme's colon is "/".
  bool hierarchical() const { return hierarchical_; }
  // scheme "://" host [":" port], the port only when it is not the scheme's default.
  std::string origin() const;

  bool sameOrigin(const Url& other) const {
    return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
  }
  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  bool hierarchical_ = false;
};

// Whether `text` (a URL, or an origin as engines serialise it) parses and has the
// scheme, host and port of `origin`; never when `origin` is not hierarchical.
bool hasOrigin(std::string_view text, const Url& origin);

// Every "%" followed by two hex digits becomes that byte; the bytes are then
// read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string percentDecode(std::string_view text);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace kestav

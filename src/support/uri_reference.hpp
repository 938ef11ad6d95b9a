#pragma once
// URI references (RFC 3986): strict parsing into components, resolution against a
// base, syntax-based normalisation and recomposition. Absent components differ from
// empty ones: "http://a/?" has an empty query, "http://a/" none.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav {

struct UriReference {
  std::optional<std::string> scheme;
  // The authority's parts; `host` is present exactly when there is an authority.
  std::optional<std::string> userInfo;
  std::optional<std::string> host;  // an IP literal keeps its brackets
  std::optional<std::string> port;  // digits only, possibly empty
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Fails on anything outside the grammar, naming the offset of the fault.
  static Result<UriReference> parse(std::string_view text);

  // The target of this reference with `base` (which has a scheme) as the base URI.
  UriReference resolvedAgainst(const UriReference& base) const;

  // Lower-case scheme and host, upper-case percent-encodings, unreserved characters
  // decoded, dot segments removed.
  void normalise();

  std::string text() const;
};

// "/a/b/../c/./d" -> "/a/c/d"
std::string removeDotSegments(std::string_view path);

// Where `scheme` first breaks the scheme syntax, ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
// (0 when it is empty); npos when it is a scheme.
std::size_t schemeFault(std::string_view scheme);

}  // namespace kestav

#include "support/uri_reference.hpp"

#include "support/ascii.hpp"

namespace kestav {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isGenDelim(char c) { return std::string_view(":/?#[]@").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == '%' || c == ':' || c == '@'; }

// Position of the first character of `part` outside `allowed`, or npos. Percent-encodings
// were checked for the whole text before.
template <class Allowed>
std::size_t firstOutside(std::string_view part, Allowed allowed) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (!allowed(part[i])) return i;
  }
  return std::string_view::npos;
}

bool isDecOctet(std::string_view s) {
  if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
  int value = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

bool isIpv4(std::string_view s) {
  for (int octet = 0; octet < 4; ++octet) {
    const std::size_t dot = octet < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || !isDecOctet(s.substr(0, dot))) return false;
    s.remove_prefix(octet < 3 ? dot + 1 : dot);
  }
  return true;
}

// Eight groups of one to four hex digits (the last two may be an IPv4 address); one "::"
// stands for one or more zero groups.
bool isIpv6(std::string_view s) {
  int groups = 0;
  bool elided = false;
  std::size_t i = 0;
  if (s.starts_with("::")) {
    elided = true;
    i = 2;
  } else if (s.starts_with(":")) {
    return false;
  }
  while (i < s.size()) {
    std::size_t end = i;
    while (end < s.size() && ascii::isHexDigit(s[end])) ++end;
    if (end < s.size() && s[end] == '.') {
      if (!isIpv4(s.substr(i))) return false;
      groups += 2;
      break;
    }
    if (end == i || end - i > 4) return false;
    ++groups;
    i = end;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (elided) return false;
      elided = true;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing colon
    }
  }
  return elided ? groups <= 7 : groups == 8;
}

bool isIpFuture(std::string_view s) {
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
  for (char c : s.substr(1, dot - 1)) {
    if (!ascii::isHexDigit(c)) return false;
  }
  for (char c : s.substr(dot + 1)) {
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
  }
  return true;
}

// The one spelling of an IPv6 address that the web engine uses too: lower-case groups
// without leading zeros, the first longest run of two or more zero groups as "::", an
// embedded IPv4 address as two groups. `literal` has passed isIpv6.
std::string canonicalIpv6(std::string_view literal) {
  unsigned groups[8] = {};
  int count = 0;
  int elidedAt = -1;
  std::size_t i = 0;
  if (literal.starts_with("::")) {
    elidedAt = 0;
    i = 2;
  }
  while (i < literal.size() && count < 8) {
    std::size_t end = i;
    while (end < literal.size() && ascii::isHexDigit(literal[end])) ++end;
    if (end < literal.size() && literal[end] == '.') {
      unsigned octets[4] = {};
      std::string_view v4 = literal.substr(i);
      for (unsigned& octet : octets) {
        const std::size_t dot = std::min(v4.find('.'), v4.size());
        for (char c : v4.substr(0, dot)) octet = octet * 10 + static_cast<unsigned>(c - '0');
        v4.remove_prefix(std::min(dot + 1, v4.size()));
      }
      groups[count++] = octets[0] << 8 | octets[1];
      if (count < 8) groups[count++] = octets[2] << 8 | octets[3];
      break;
    }
    unsigned group = 0;
    for (char c : literal.substr(i, end - i)) {
      group = group * 16 + static_cast<unsigned>(ascii::hexValue(c));
    }
    groups[count++] = group;
    i = end;
    if (i < literal.size()) ++i;  // ':'
    if (i < literal.size() && literal[i] == ':') {
      elidedAt = count;
      ++i;
    }
  }
  if (elidedAt >= 0) {
    const int missing = 8 - count;
    for (int g = count - 1; g >= elidedAt; --g) groups[g + missing] = groups[g];
    for (int g = elidedAt; g < elidedAt + missing; ++g) groups[g] = 0;
  }
  int runStart = -1, runLength = 0;
  for (int g = 0; g < 8;) {
    if (groups[g] != 0) {
      ++g;
      continue;
    }
    int end = g;
    while (end < 8 && groups[end] == 0) ++end;
    if (end - g > runLength && end - g >= 2) {
      runStart = g;
      runLength = end - g;
    }
    g = end;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == runStart) {
      out += g == 0 ? "::" : ":";
      g += runLength - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = groups[g] >> shift & 15;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      out.push_back(hex[digit]);
    }
    if (g < 7) out.push_back(':');
  }
  return out;
}

Failure<Error> faultAt(std::size_t offset) { return fail("invalid URL syntax at offset " + std::to_string(offset)); }

// Upper-case hex digits in percent-encodings, unreserved characters decoded; the rest
// lower-cased when `lowerCase` (hosts are case-insensitive).
std::string normalisedComponent(std::string_view text, bool lowerCase) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && ascii::isHexDigit(text[i + 1]) && ascii::isHexDigit(text[i + 2])) {
      const int decoded = ascii::hexValue(text[i + 1]) * 16 + ascii::hexValue(text[i + 2]);
      if (isUnreserved(static_cast<char>(decoded))) {
        out.push_back(lowerCase ? ascii::lower(static_cast<char>(decoded)) : static_cast<char>(decoded));
      } else {
        out += {'%', hex[decoded >> 4], hex[decoded & 15]};
      }
      i += 2;
    } else {
      out.push_back(lowerCase ? ascii::lower(text[i]) : text[i]);
    }
  }
  return out;
}

std::string mergePaths(const UriReference& base, const std::string& path) {
  if (base.host && base.path.empty()) return "/" + path;
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return path;
  return base.path.substr(0, slash + 1) + path;
}

}  // namespace

std::size_t schemeFault(std::string_view scheme) {
  if (scheme.empty() || !isAlpha(scheme[0])) return 0;
  for (std::size_t i = 1; i < scheme.size(); ++i) {
    const char c = scheme[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return i;
  }
  return std::string_view::npos;
}

Result<UriReference> UriReference::parse(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !ascii::isHexDigit(text[i + 1]) || !ascii::isHexDigit(text[i + 2])) return faultAt(i);
    } else if (!isUnreserved(c) && !isSubDelim(c) && !isGenDelim(c)) {
      return faultAt(i);
    }
  }

  UriReference ref;
  std::size_t offset = 0;  // of `rest` in `text`
  std::string_view rest = text;
  // A colon before any "/", "?" or "#" ends a scheme; in a relative reference the first
  // segment may not hold one.
  const std::size_t schemeEnd = rest.find_first_of(":/?#");
  if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
    if (const std::size_t fault = schemeFault(rest.substr(0, schemeEnd)); fault != std::string_view::npos) {
      return faultAt(fault);
    }
    ref.scheme = std::string(rest.substr(0, schemeEnd));
    rest.remove_prefix(schemeEnd + 1);
    offset = schemeEnd + 1;
  }

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (auto bad = firstOutside(fragment, [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
        bad != std::string_view::npos) {
      return faultAt(offset + hash + 1 + bad);
    }
    ref.fragment = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (auto bad = firstOutside(query, [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
        bad != std::string_view::npos) {
      return faultAt(offset + question + 1 + bad);
    }
    ref.query = std::string(query);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    offset += 2;
    const std::size_t authorityEnd = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      if (auto bad =
              firstOutside(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%' || c == ':'; });
          bad != std::string_view::npos) {
        return faultAt(offset + bad);
      }
      ref.userInfo = std::string(userInfo);
      authority.remove_prefix(at + 1);
      offset += at + 1;
    }
    std::size_t hostEnd = 0;
    if (authority.starts_with("[")) {
      hostEnd = authority.find(']');
      if (hostEnd == std::string_view::npos) return faultAt(offset);
      const std::string_view literal = authority.substr(1, hostEnd - 1);
      if (!isIpv6(literal) && !isIpFuture(literal)) return faultAt(offset + 1);
      ++hostEnd;
      if (hostEnd < authority.size() && authority[hostEnd] != ':') return faultAt(offset + hostEnd);
    } else {
      hostEnd = std::min(authority.find(':'), authority.size());
      if (auto bad = firstOutside(authority.substr(0, hostEnd),
                                  [](char c) { return isUnreserved(c) || isSubDelim(c) || c == '%'; });
          bad != std::string_view::npos) {
        return faultAt(offset + bad);
      }
    }
    ref.host = std::string(authority.substr(0, hostEnd));
    if (hostEnd < authority.size()) {
      const std::string_view port = authority.substr(hostEnd + 1);
      if (auto bad = firstOutside(port, isDigit); bad != std::string_view::npos)
        return faultAt(offset + hostEnd + 1 + bad);
      ref.port = std::string(port);
    }
    offset += authority.size();
    rest.remove_prefix(authorityEnd);
  }

  if (auto bad = firstOutside(rest, [](char c) { return isPathChar(c) || c == '/'; }); bad != std::string_view::npos) {
    return faultAt(offset + bad);
  }
  ref.path = std::string(rest);
  return ref;
}

UriReference UriReference::resolvedAgainst(const UriReference& base) const {
  UriReference target;
  if (scheme) {
    target = *this;
    target.path = removeDotSegments(path);
    return target;
  }
  if (host) {
    target = *this;
    target.path = removeDotSegments(path);
  } else {
    if (path.empty()) {
      target.path = base.path;
      target.query = query ? query : base.query;
    } else {
      target.path = removeDotSegments(path.starts_with('/') ? path : mergePaths(base, path));
      target.query = query;
    }
    target.userInfo = base.userInfo;
    target.host = base.host;
    target.port = base.port;
  }
  target.scheme = base.scheme;
  target.fragment = fragment;
  return target;
}

void UriReference::normalise() {
  if (scheme) scheme = normalisedComponent(*scheme, true);
  if (userInfo) userInfo = normalisedComponent(*userInfo, false);
  if (host) {
    host = normalisedComponent(*host, true);
    if (host->starts_with('[') && host->ends_with(']') && isIpv6(std::string_view(*host).substr(1, host->size() - 2))) {
      host = "[" + canonicalIpv6(std::string_view(*host).substr(1, host->size() - 2)) + "]";
    }
  }
  path = normalisedComponent(path, false);
  // Dot segments mean something only relative to a base, so a relative reference keeps them.
  if (scheme) path = removeDotSegments(path);
  if (query) query = normalisedComponent(*query, false);
  if (fragment) fragment = normalisedComponent(*fragment, false);
}

std::string UriReference::text() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (host) {
    out += "//";
    if (userInfo) out += *userInfo + "@";
    out += *host;
    if (port) out += ":" + *port;
  } else if (path.starts_with("//")) {
    out += "/.";  // keeps the path from being read as an authority
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string removeDotSegments(std::string_view input) {
  std::string output;
  auto dropLastSegment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      dropLastSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastSegment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t end = std::min(input.find('/', 1), input.size());
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

}  // namespace kestav

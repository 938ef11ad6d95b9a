#include "support/semver.hpp"

#include <algorithm>
#include <cctype>

namespace kestav {
namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto end = s.find(sep, start);
    parts.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

Result<std::uint64_t> number(std::string_view s, std::string_view what) {
  if (s.empty()) return fail("empty string, expected a semver version");
  if (!allDigits(s)) return fail("unexpected character in " + std::string(what) + " version number");
  if (s.size() > 1 && s[0] == '0') return fail("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t v = 0;
  for (char c : s) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10)
      return fail("value of " + std::string(what) + " version number exceeds u64::MAX");
    v = v * 10 + digit;
  }
  return v;
}

Result<std::vector<std::string>> identifiers(std::string_view s, bool preRelease) {
  const char* what = preRelease ? "pre-release" : "build metadata";
  auto parts = split(s, '.');
  for (const auto& part : parts) {
    if (part.empty()) return fail(std::string("empty identifier segment in ") + what);
    if (!std::ranges::all_of(part, [](unsigned char c) { return std::isalnum(c) || c == '-'; })) {
      return fail(std::string("unexpected character in ") + what + " identifier");
    }
    if (preRelease && allDigits(part) && part.size() > 1 && part[0] == '0') {
      return fail("invalid leading zero in pre-release identifier");
    }
  }
  return parts;
}

std::strong_ordering compareIdentifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = allDigits(a[i]), bn = allDigits(b[i]);
    if (an && bn) {
      // Compared as numbers of any size. Build metadata may have leading zeros; equal
      // values then order by spelling, "1" before "01", so distinct texts never tie.
      auto significant = [](const std::string& s) {
        return std::string_view(s).substr(std::min(s.find_first_not_of('0'), s.size()));
      };
      const auto av = significant(a[i]), bv = significant(b[i]);
      if (auto c = av.size() <=> bv.size(); c != 0) return c;
      if (auto c = av <=> bv; c != 0) return c;
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i] <=> b[i]; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

namespace {

// The identifiers after `separator` in `text`; none when it has no separator.
Result<std::vector<std::string>> identifiersAfter(std::string_view text, char separator, bool preRelease) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return std::vector<std::string>();
  return identifiers(text.substr(at + 1), preRelease);
}

// `v` with its three numbers read from `numbers`.
Result<SemVer> withNumbers(std::string_view numbers, SemVer v) {
  const auto parts = split(numbers, '.');
  if (parts.size() != 3) {
    return fail(parts.size() < 3 ? "unexpected end of input while parsing version number"
                                 : "unexpected character '.' after patch version number");
  }
  const std::pair<const char*, std::uint64_t SemVer::*> fields[] = {
      {"major", &SemVer::major}, {"minor", &SemVer::minor}, {"patch", &SemVer::patch}};
  Result<SemVer> out = std::move(v);
  for (std::size_t i = 0; i < 3; ++i) {
    out = std::move(out).and_then([&](SemVer current) {
      return number(parts[i], fields[i].first).transform([&](std::uint64_t n) {
        current.*fields[i].second = n;
        return std::move(current);
      });
    });
  }
  return out;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  const std::string_view core = text.substr(0, text.find('+'));
  SemVer v;
  return identifiersAfter(text, '+', false)
      .and_then([&](std::vector<std::string> buildIdentifiers) {
        v.build = std::move(buildIdentifiers);
        return identifiersAfter(core, '-', true);
      })
      .and_then([&](std::vector<std::string> preReleaseIdentifiers) {
        v.preRelease = std::move(preReleaseIdentifiers);
        return withNumbers(core.substr(0, core.find('-')), std::move(v));
      });
}

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [](const std::vector<std::string>& ids) {
    std::string s;
    for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? "." : "") + ids[i];
    return s;
  };
  if (!preRelease.empty()) out += "-" + join(preRelease);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // A pre-release is lower than the release itself.
  if (preRelease.empty() != o.preRelease.empty()) {
    return preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compareIdentifiers(preRelease, o.preRelease); c != 0) return c;
  return compareIdentifiers(build, o.build);
}

}  // namespace kestav

/*
 * Checks a page's request to open something and builds what the system is handed. The program name
 * is resolved first, then the path is matched against the pattern, then quoted; the first failure
 * ends the work, so a request is returned only when every check passed.
 */
#include "bridge/link_rule.hpp"

#include <array>
#include <utility>

#include "support/ascii.hpp"
#include "support/windows_command.hpp"

namespace kestav::bridge {
namespace {

constexpr std::string_view kOpenFailure = "shell error: failed to open: ";

// The left side is what a page may ask for, the right side what the system is handed. Both
// "chrome" and "google chrome" lead to "google-chrome"; a name not listed is refused.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPrograms{{
    {"open", "open"},
    {"start", "start"},
    {"xdg-open", "xdg-open"},
    {"gio", "gio"},
    {"gnome-open", "gnome-open"},
    {"kde-open", "kde-open"},
    {"wslview", "wslview"},
    {"firefox", "firefox"},
    {"chrome", "google-chrome"},
    {"google chrome", "google-chrome"},
    {"chromium", "chromium"},
    {"safari", "safari"},
}};

}  // namespace

std::optional<std::string_view> programFor(std::string_view with) {
  for (const auto& [key, program] : kPrograms) {
    if (ascii::equalsIgnoringCase(key, with)) return program;
  }
  return std::nullopt;
}

Result<platform::OpenRequest> openRequestFor(const std::string& path, const std::optional<std::string>& with,
                                             const Regex& pattern) {
  platform::OpenRequest request;
  if (with) {
    auto program = programFor(*with);
    if (!program) return fail("unknown program name: " + *with);
    request.program = std::string(*program);
  }
  // The pattern is searched for within the path, so one that must cover the whole path needs its
  // own anchors.
  if (!pattern.search(path)) {
    return fail(std::string(kOpenFailure) +
                "Scoped command argument at position 0 was found, but failed regex validation " + pattern.pattern());
  }
  request.quotedPath = windows_command::quoteArgument(path, windows_command::Quoting::Always);
  // A NUL would cut the argument short wherever it is read as a C string.
  if (request.quotedPath.find('\0') != std::string::npos) {
    return fail(std::string(kOpenFailure) + "Scoped shell IO error: path contains NUL byte(s)");
  }
  request.path = path;
  return request;
}

std::string openFailureText(std::string_view systemText) {
  return std::string(kOpenFailure) + "Scoped shell IO error: " + std::string(systemText);
}

}  // namespace kestav::bridge

#pragma once
// UTF-8 text <-> filesystem paths. Archive entry names and command lines are
// UTF-8; on Windows a path built from a plain char string would use the ANSI code
// page instead.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestav::update {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// None when the path is not valid Unicode (possible for Windows file names).
inline std::optional<std::string> tryUtf8FromPath(const std::filesystem::path& path) noexcept {
  try {
    return utf8FromPath(path);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kestav::update

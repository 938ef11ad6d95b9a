#pragma once
// Whole-file reads and writes with error texts that name the file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace kestav::release {

Result<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& path);
Result<std::string> readText(const std::filesystem::path& path);

// Fails when `path` exists, unless `force`. Nothing is changed then.
Status checkWritable(const std::filesystem::path& path, bool force);

// Writes beside `path` first and renames, so a reader never sees half a file and a
// failure leaves an older file as it was.
Status writeFile(const std::filesystem::path& path, std::string_view content, bool force);

// Moves a finished file into place under the same rule.
Status moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, bool force);

// A sibling path that does not exist yet, for a file being written.
std::filesystem::path stagingPathFor(const std::filesystem::path& path);

std::string displayPath(const std::filesystem::path& path);

// A fresh private folder in the temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  static Result<ScratchFolder> create();
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace kestav::release

/*
 * Gives each test a private directory that vanishes with its scope, and turns files, byte strings
 * and directory trees into plain values a test can compare. The read and write helpers report no
 * errors: a file that cannot be opened reads as an empty string, so a failure shows up as a
 * content mismatch.
 */
#pragma once
// Small file helpers for the update-installation tests: a scratch folder removed
// afterwards, whole-file reads and writes, base64 encoding for building texts.

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestav::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestav-upinstall-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer, and the real
    // path is known only after it returns.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // Without owner access to the folder, remove_all could not empty it. The error_code overloads
    // keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string encodeBase64(std::string_view bytes) {
  // The macro counts the NUL as well: 3 input bytes give 5, four characters plus the terminator.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Every file below `root`, as paths relative to it.
inline std::vector<std::string> filesBelow(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    found.push_back(std::filesystem::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  // Directory iteration order is unspecified, so sorting is what makes exact list comparisons
  // possible.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace kestav::test

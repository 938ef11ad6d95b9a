// Update archives unpacked into a scratch folder: the ZIP reader, entry names, and
// writing the entries.
//
// Input: the archive bytes (also taken as one entry name for the name rule).
//
// Properties: nothing is ever written outside the scratch folder: after each run the
// folder around it holds the scratch folder alone, and below it there are only plain
// files and folders; every entry name the rule accepts maps to a path below the
// extraction folder (relative, no root, no drive, no ".."); failures are `Host API`
// errors.
#include <unistd.h>

#include <filesystem>

#include "fuzz_support.hpp"
#include "update/unpack.hpp"

namespace {

namespace fs = std::filesystem;
using kestav::fuzz::require;

const fs::path& box() {
  static const fs::path* path = [] {
    std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                          "/kestav-fuzz-unpack-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) kestav::fuzz::fault("no scratch folder");
    return new fs::path(pattern);
  }();
  return *path;
}

void checkNameRule(std::string_view name) {
  auto target = kestav::update::entryTarget(name);
  if (!target) return;
  const fs::path& relative = target->relative;
  require(!relative.is_absolute() && !relative.has_root_name() && !relative.has_root_directory(),
          "an accepted name maps to an absolute path");
  for (const auto& component : relative) require(component != "..", "an accepted name keeps a .. component");
  const fs::path joined = (fs::path("/extract") / relative).lexically_normal();
  require(joined.string().starts_with("/extract"), "an accepted name leaves the extraction folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkNameRule(kestav::fuzz::asText(data, size));

  const fs::path scratch = box() / "extract";
  fs::create_directory(scratch);
  auto extracted = kestav::update::extractArchive({data, size}, scratch);
  if (!extracted) {
    require(extracted.error().text.starts_with("Host API error: "), "unexpected failure: " + extracted.error().text);
  }
  std::size_t besideScratch = 0;
  for (const auto& entry : fs::directory_iterator(box())) besideScratch += entry.path() != scratch;
  require(besideScratch == 0, "something was written beside the extraction folder");
  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    const auto status = entry.symlink_status();
    require(fs::is_regular_file(status) || fs::is_directory(status),
            "unpacking made something else than files and folders: " + entry.path().string());
  }
  fs::remove_all(scratch);
  return 0;
}

#include "files.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "support/random.hpp"
#include "update/unpack.hpp"
#include "update/utf8_path.hpp"

namespace kestav::release {
namespace fs = std::filesystem;

std::string displayPath(const fs::path& path) { return update::utf8FromPath(path); }

namespace {

Failure<Error> fileError(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return fail(std::string(what) + " " + displayPath(path) + ": " + ec.message());
}

std::error_code lastError() { return {errno, std::generic_category()}; }

}  // namespace

Result<std::vector<std::uint8_t>> readBytes(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("cannot read " + displayPath(path) + ": it is a folder");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return fileError("cannot read", path, lastError());
  const std::streamoff size = in.tellg();
  if (size < 0) return fileError("cannot read", path, lastError());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) return fileError("cannot read", path, lastError());
  return bytes;
}

Result<std::string> readText(const fs::path& path) {
  auto bytes = readBytes(path);
  if (!bytes) return fail(std::move(bytes).error());
  return std::string(bytes->begin(), bytes->end());
}

Status checkWritable(const fs::path& path, bool force) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return {};
  if (fs::is_directory(status)) return fail(displayPath(path) + " is a folder");
  if (!force) return fail(displayPath(path) + " exists already; --force replaces it");
  return {};
}

fs::path stagingPathFor(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return folder / ("." + displayPath(path.filename()) + ".part-" + random::alphanumeric(8));
}

Status moveIntoPlace(const fs::path& from, const fs::path& to, bool force) {
  std::error_code ec;
  if (auto writable = checkWritable(to, force); !writable) {
    fs::remove(from, ec);
    return writable;
  }
  fs::rename(from, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(from, ignored);
    return fileError("cannot write", to, ec);
  }
  return {};
}

Status writeFile(const fs::path& path, std::string_view content, bool force) {
  if (auto writable = checkWritable(path, force); !writable) return writable;
  const fs::path staging = stagingPathFor(path);
  {
    std::ofstream out(staging, std::ios::binary | std::ios::trunc);
    if (!out) return fileError("cannot write", path, lastError());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
      const auto error = lastError();
      std::error_code ignored;
      fs::remove(staging, ignored);
      return fileError("cannot write", path, error);
    }
  }
  return moveIntoPlace(staging, path, force);
}

Result<ScratchFolder> ScratchFolder::create() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return fail("no temporary folder: " + ec.message());
  auto created = update::createExtractionDirectory(temp);
  if (!created) return fail("cannot make a scratch folder: " + created.error().text);
  return ScratchFolder(*created);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace kestav::release

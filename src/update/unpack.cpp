#include "update/unpack.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/random.hpp"
#include "support/url.hpp"
#include "update/utf8_path.hpp"
#include "update/zip_library.hpp"

namespace kestav::update {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kExtractionNameLength = 6;
constexpr std::size_t kCopyChunkBytes = 64 * 1024;

// Carries the function pointer because libzip's functions are reached through `ZipLibrary`.
// Discarding suits an archive opened only for reading, as there are no changes to save.
struct ArchiveCloser {
  decltype(&zip_discard) discard;
  void operator()(zip_t* archive) const { discard(archive); }
};
struct EntryCloser {
  decltype(&zip_fclose) close;
  void operator()(zip_file_t* file) const { close(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Gives failures of opening, planning and writing the same kind; only `createExtractionDirectory`
// reports an `Io` error.
UpdaterError archiveError(std::string_view detail) { return hostApiError(detail); }

std::string withPath(std::string_view description, const fs::path& path) {
  return std::string(description) + " at path \"" + utf8FromPath(path) + "\"";
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "C:" and "C:name": on Windows, joining such a component replaces the whole path.
bool hasDrive(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// Readable by this user alone from the start. On Windows the user's own temporary
// folder, whose access list the new folder inherits, makes it so.
std::error_code createPrivateDirectory(const fs::path& path) {
#ifdef _WIN32
  std::error_code ec;
  if (!fs::create_directory(path, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
  return ec;
#else
  if (::mkdir(path.c_str(), S_IRWXU) == 0) return {};
  return {errno, std::generic_category()};
#endif
}

UpdateResult<Archive> openArchive(const ZipLibrary& zip, std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  if (bytes.empty()) {
    // libzip would open zero bytes as a new, empty archive; a download has no
    // central directory then and is no archive at all.
    zip.error_init_with_code(&error, ZIP_ER_NOZIP);
    // Copied into a string before `error_fini`, which releases the memory the message may live in.
    // The other failure paths keep the same order.
    const std::string text = zip.error_strerror(&error);
    zip.error_fini(&error);
    return fail(archiveError(text));
  }
  zip.error_init(&error);
  // The 0 tells libzip not to free the buffer, which remains the caller's and is read in place.
  zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    const std::string text = zip.error_strerror(&error);
    zip.error_fini(&error);
    return fail(archiveError(text));
  }
  // Asks for extra consistency checks on opening. On success the archive takes over the source; on
  // failure it is still ours, hence the `source_free` below.
  zip_t* archive = zip.open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) {
    zip.source_free(source);
    const std::string text = zip.error_strerror(&error);
    zip.error_fini(&error);
    return fail(archiveError(text));
  }
  zip.error_fini(&error);
  return Archive(archive, ArchiveCloser{zip.discard});
}

struct PlannedEntry {
  zip_uint64_t index = 0;
  EntryTarget target;
};

struct Plan {
  std::vector<PlannedEntry> entries;
  // One block for every file and every folder, also those that only deeper names imply.
  std::uint64_t leastBytes = 0;
};

UpdaterError tooLarge(std::uint64_t limit) {
  return archiveError("Archive unpacks to more than " + std::to_string(limit) + " bytes");
}

// The folders the entries make, as a tree of names: each is kept once, with its own
// name only, so that the memory it takes grows with the names, not with their depth.
class FolderTree {
 public:
  // The folders along `path`: all of its components for a folder, all but the last for a file.
  void add(const fs::path& path, bool isFolder) {
    auto end = path.end();
    if (!isFolder && path.begin() != end) --end;
    std::size_t parent = 0;  // the extraction folder
    for (auto component = path.begin(); component != end; ++component) {
      const std::size_t next = folders_.size() + 1;
      parent = folders_.try_emplace({parent, component->native()}, next).first->second;
    }
  }
  std::uint64_t size() const { return folders_.size(); }

 private:
  std::map<std::pair<std::size_t, fs::path::string_type>, std::size_t> folders_;
};

// Every name, and what the files and folders take at the least, is checked before
// anything is written, so a bad entry late in the archive leaves no partial tree behind.
UpdateResult<Plan> planEntries(const ZipLibrary& zip, zip_t* archive, const UnpackLimits& limits) {
  const zip_int64_t count = zip.get_num_entries(archive, 0);
  if (count > 0 && static_cast<std::uint64_t>(count) > limits.maxEntries) {
    return fail(archiveError("Archive has more than " + std::to_string(limits.maxEntries) + " entries"));
  }
  Plan plan;
  FolderTree folders;
  std::uint64_t files = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip.get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return fail(archiveError(zip.error_strerror(zip.get_error(archive))));
    const std::string_view name(raw);
    if (toValidUtf8(name) != name) return fail(archiveError("Archive entry name is not valid UTF-8"));
    auto target = entryTarget(name);
    if (!target || (!target->directory && target->relative.empty())) {
      return fail(archiveError("Invalid file name in archive: \"" + std::string(name) + "\""));
    }
    if (static_cast<std::size_t>(std::distance(target->relative.begin(), target->relative.end())) > limits.maxDepth) {
      return fail(archiveError("Archive entry name has more than " + std::to_string(limits.maxDepth) + " components"));
    }
    folders.add(target->relative, target->directory);
    if (!target->directory) ++files;
    plan.leastBytes = (files + folders.size()) * kUnpackBlockBytes;
    if (plan.leastBytes > limits.maxTotalBytes) return fail(tooLarge(limits.maxTotalBytes));
    plan.entries.push_back({index, std::move(*target)});
  }
  return plan;
}

// A folder that already exists is no error, so entries can share parents in any order.
UpdateResult<void> createDirectories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(archiveError(withPath(ec.message(), path)));
  return {};
}

// What the unpacked tree may still take on disk: the plan's files and folders first,
// then the bytes of each file as they are written.
struct DiskBudget {
  std::uint64_t limit = 0;
  std::uint64_t counted = 0;

  bool take(std::uint64_t bytes) {
    if (bytes > limit - counted) return false;
    counted += bytes;
    return true;
  }
};

// What a file of `bytes` takes on disk: whole blocks, at least one.
std::uint64_t diskBytes(std::uint64_t bytes) {
  return bytes <= kUnpackBlockBytes ? kUnpackBlockBytes
                                    : (bytes + kUnpackBlockBytes - 1) / kUnpackBlockBytes * kUnpackBlockBytes;
}

UpdateResult<void> writeEntry(const ZipLibrary& zip, zip_t* archive, zip_uint64_t index, const fs::path& target,
                              DiskBudget& budget) {
  // The folder is fresh and only ever receives plain files and directories, so a
  // link here was put there by someone else: replace it rather than follow it.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);

  EntryFile entry(zip.fopen_index(archive, index, 0), EntryCloser{zip.fclose});
  if (!entry) return fail(archiveError(zip.error_strerror(zip.get_error(archive))));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(archiveError(withPath(std::generic_category().message(errno), target)));

  std::vector<char> buffer(kCopyChunkBytes);
  std::uint64_t written = 0;  // its first block was counted with the plan
  while (true) {
    const zip_int64_t read = zip.fread(entry.get(), buffer.data(), buffer.size());
    if (read < 0) return fail(archiveError(zip.error_strerror(zip.file_get_error(entry.get()))));
    if (read == 0) break;
    const std::uint64_t after = written + static_cast<std::uint64_t>(read);
    if (!budget.take(diskBytes(after) - diskBytes(written))) {
      out.close();
      fs::remove(target, ec);  // incomplete, and of an archive that is refused
      return fail(tooLarge(budget.limit));
    }
    written = after;
    out.write(buffer.data(), static_cast<std::streamsize>(read));
    if (!out) return fail(archiveError(withPath(std::generic_category().message(errno), target)));
  }
  out.close();
  if (!out) return fail(archiveError(withPath(std::generic_category().message(errno), target)));
  return {};
}

}  // namespace

UpdateResult<fs::path> createExtractionDirectory(const fs::path& tempDir) {
  // A relative temporary folder is taken relative to the current directory.
  std::error_code ec;
  fs::path base = fs::absolute(tempDir, ec);
  if (ec) base = tempDir;
  while (true) {
    const fs::path candidate = base / (".tmp" + random::alphanumeric(kExtractionNameLength));
    const std::error_code createError = createPrivateDirectory(candidate);
    if (!createError) return candidate;
    if (createError == std::errc::file_exists) continue;  // name taken: draw again
    std::string doubled;
    for (const char c : utf8FromPath(candidate)) {
      doubled += c;
      if (c == '\\') doubled += c;
    }
    return fail(ioError(createError.message() + " at path \"" + doubled + "\""));
  }
}

// Splits the name at either separator and rebuilds it from the components that count: "a/./b\c"
// becomes a, b, c. Any ".." is refused, even in "a/../b", which would stay inside the folder.
std::optional<EntryTarget> entryTarget(std::string_view name) {
  if (name.empty() || isSeparator(name.front())) return std::nullopt;  // root

  EntryTarget target;
  target.directory = isSeparator(name.back());
  std::size_t start = 0;
  // Equality is allowed because a trailing separator leaves `start` at the end of the name: "dir/"
  // yields "dir" and then an empty component, which is skipped.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    if (component == ".." || hasDrive(component)) return std::nullopt;
    if (!component.empty() && component != ".") target.relative /= pathFromUtf8(component);
    start = end + 1;
  }
  return target;
}

namespace {
UpdateResult<void> writeEntries(const ZipLibrary& zip, zip_t* archive, const Plan& plan, const fs::path& directory,
                                const UnpackLimits& limits) {
  DiskBudget budget{.limit = limits.maxTotalBytes, .counted = plan.leastBytes};
  for (const PlannedEntry& entry : plan.entries) {
    const fs::path target = directory / entry.target.relative;
    if (entry.target.directory) {
      if (auto made = createDirectories(target); !made) return made;
      continue;
    }
    if (auto made = createDirectories(target.parent_path()); !made) return made;
    if (auto written = writeEntry(zip, archive, entry.index, target, budget); !written) return written;
  }
  return {};
}
}  // namespace

UpdateResult<void> extractArchive(std::span<const std::uint8_t> archiveBytes, const fs::path& directory,
                                  const UnpackLimits& limits) {
  const Result<ZipLibrary>& zip = zipLibrary();
  if (!zip) return fail(archiveError(zip.error().text));
  return openArchive(*zip, archiveBytes).and_then([&](Archive archive) {
    return planEntries(*zip, archive.get(), limits).and_then([&](const Plan& plan) {
      return writeEntries(*zip, archive.get(), plan, directory, limits);
    });
  });
}

// The folder is created before the archive is opened, so a folder that cannot be made is reported
// ahead of a damaged archive.
UpdateResult<fs::path> unpackArchive(std::span<const std::uint8_t> archiveBytes, const fs::path& tempDir,
                                     const UnpackLimits& limits) {
  auto directory = createExtractionDirectory(tempDir);
  if (!directory) return directory;
  if (auto extracted = extractArchive(archiveBytes, *directory, limits); !extracted) {
    return fail(std::move(extracted).error());
  }
  return directory;
}

}  // namespace kestav::update

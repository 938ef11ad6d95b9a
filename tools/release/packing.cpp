#include "packing.hpp"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <system_error>

#include "files.hpp"
#include "support/ascii.hpp"
#include "support/url.hpp"
#include "update/install_plan.hpp"
#include "update/package_install.hpp"
#include "update/unpack.hpp"
#include "update/utf8_path.hpp"

namespace kestav::release {
namespace fs = std::filesystem;
namespace {

constexpr std::uint32_t kUnixRegularFile = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;

struct FolderEntry {
  std::string name;  // "/"-separated, relative to the folder; folders end in "/"
  fs::path path;
  bool directory = false;
  std::uint32_t mode = 0;
  std::time_t modified = 0;
};

std::time_t modifiedTime(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return 0;
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
}

Status checkName(const std::string& name, const fs::path& path) {
  const std::string shown = displayPath(path);
  if (toValidUtf8(name) != name) return fail(shown + ": the name is not valid UTF-8");
  if (name.find('\\') != std::string::npos) {
    return fail(shown + ": a backslash in a name would be read as a folder separator by the shell");
  }
  if (!update::entryTarget(name)) return fail(shown + ": the shell refuses this name in an update archive");
  return {};
}

Result<std::vector<FolderEntry>> collect(const fs::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) break;
    auto relative = update::tryUtf8FromPath(path.lexically_relative(folder).generic_u8string());
    if (!relative) return fail(displayPath(path) + ": the name is not valid Unicode");
    FolderEntry entry{*relative, path, fs::is_directory(status), 0, modifiedTime(path)};
    if (fs::is_symlink(status)) {
      return fail(displayPath(path) + ": links cannot go into an update archive; copy the file itself");
    }
    if (!entry.directory && !fs::is_regular_file(status)) {
      return fail(displayPath(path) + ": only plain files and folders can go into an update archive");
    }
    if (entry.directory) entry.name += "/";
    if (auto named = checkName(entry.name, path); !named) return fail(std::move(named).error());
    entry.mode = static_cast<std::uint32_t>(status.permissions() & fs::perms::mask) |
                 (entry.directory ? kUnixDirectory : kUnixRegularFile);
    entries.push_back(std::move(entry));
  }
  if (ec) return fail("cannot list " + displayPath(folder) + ": " + ec.message());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}

struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

Result<std::vector<std::uint8_t>> zipEntries(const std::vector<FolderEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return fail(std::string("cannot start the archive: ") + zip_error_strerror(&error));
  std::unique_ptr<zip_t, ArchiveDiscarder> archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(buffer);
    return fail(std::string("cannot start the archive: ") + zip_error_strerror(&error));
  }
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keptBuffer(buffer, zip_source_free);

  // libzip reads the data only when the archive is closed: it must live until then.
  std::list<std::vector<std::uint8_t>> contents;
  for (const FolderEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.directory) {
      index = zip_dir_add(archive.get(), entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      auto bytes = readBytes(entry.path);
      if (!bytes) return fail(std::move(bytes).error());
      contents.push_back(std::move(*bytes));
      zip_source_t* data = zip_source_buffer(archive.get(), contents.back().data(), contents.back().size(), 0);
      if (data != nullptr) index = zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      if (index < 0 && data != nullptr) zip_source_free(data);
    }
    if (index < 0) return fail("cannot add " + entry.name + ": " + zip_strerror(archive.get()));
    const auto at = static_cast<zip_uint64_t>(index);
    if (!entry.directory) zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, 9);
    zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, entry.mode << 16);
    zip_file_set_mtime(archive.get(), at, entry.modified, 0);
  }
  if (zip_close(archive.get()) != 0)
    return fail(std::string("cannot write the archive: ") + zip_strerror(archive.get()));
  archive.release();  // closed: zip_close freed it

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer, &stat) != 0 || zip_source_open(buffer) != 0) return fail("cannot read the archive back");
  std::vector<std::uint8_t> bytes(stat.size);
  const zip_int64_t read = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return fail("cannot read the archive back");
  return bytes;
}

bool isInstallerName(const std::string& name) { return update::chooseInstaller({name}).has_value(); }

bool looksLikeInstaller(std::string_view name) {
  return ascii::endsWithIgnoringCase(name, ".exe") || ascii::endsWithIgnoringCase(name, ".msi");
}

struct TopLevelEntry {
  std::string name;
  bool regularFile = false;
};

Result<Installable> windowsRoute(const std::vector<TopLevelEntry>& top) {
  std::vector<const TopLevelEntry*> installers;
  std::vector<std::string> nearMisses;
  for (const auto& entry : top) {
    if (isInstallerName(entry.name)) {
      installers.push_back(&entry);
    } else if (looksLikeInstaller(entry.name)) {
      nearMisses.push_back(entry.name);
    }
  }
  if (installers.empty()) {
    std::string text = "the archive holds no installer at its top level (a file whose name ends in .msi or .exe)";
    if (!nearMisses.empty()) {
      text += "; " + nearMisses.front() + " is not one: the shell compares the extension in lower case";
    }
    return fail(text + ", so the shell would install nothing");
  }
  if (installers.size() > 1) {
    return fail("the archive holds more than one installer at its top level (" + installers[0]->name + ", " +
                installers[1]->name + "); the shell would start whichever the folder listing gives first");
  }
  const TopLevelEntry& installer = *installers.front();
  if (!installer.regularFile) return fail(installer.name + " is a folder, not an installer");
  return Installable{installer.name.ends_with(".msi")
                         ? "runs " + installer.name + " with Windows Installer (Windows route)"
                         : "starts " + installer.name + " (Windows route)",
                     installer.name,
                     {}};
}

// The shell replaces a program installed by hand with the archive's file of its name,
// and installs a packaged one from the archive's .deb: an archive may serve either or both.
Result<Installable> linuxRoute(const std::vector<TopLevelEntry>& top, const std::string& executableName) {
  std::vector<std::string> files;
  bool program = false;
  for (const auto& entry : top) {
    if (entry.name == executableName && !entry.regularFile) {
      return fail(executableName + " is a folder in the archive, not the program");
    }
    if (!entry.regularFile) continue;
    files.push_back(entry.name);
    program = program || entry.name == executableName;
  }
  const bool anyPackage = std::any_of(files.begin(), files.end(), [](const auto& n) { return n.ends_with(".deb"); });
  auto package = update::choosePackageFile(files);
  if (anyPackage && !package) return fail(package.error().text);
  if (!program && !package) {
    const bool windows = std::any_of(top.begin(), top.end(), [](const auto& e) { return looksLikeInstaller(e.name); });
    return fail(
        "the archive holds neither a file named " + executableName +
        " nor a .deb package at its top level, so the shell on Linux would install nothing (" +
        (windows ? "a Windows installer is packed with --target windows" : "--executable names another program") + ")");
  }
  const std::string programName = program ? executableName : std::string();
  const std::string packageName = package ? *package : std::string();
  const std::string byHand = "where " + executableName + " was installed by hand";
  const std::string byPackage = "where it was installed from its package";
  if (program && package) {
    return Installable{"replaces the running " + executableName + " with the archive's copy " + byHand +
                           ", and installs " + *package + " with apt-get through pkexec " + byPackage +
                           " (Linux routes)",
                       programName, packageName};
  }
  if (program) {
    return Installable{"replaces the running " + executableName + " with the archive's copy " + byHand +
                           " (Linux route; one installed from its package would refuse this archive: it holds no "
                           ".deb)",
                       programName, packageName};
  }
  return Installable{"installs " + *package + " with apt-get through pkexec " + byPackage +
                         " (Linux route; one installed by hand would install nothing: the archive holds no " +
                         executableName + ")",
                     programName, packageName};
}

}  // namespace

Result<PackedArchive> packFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(displayPath(folder) + " is not a folder");
  auto entries = collect(folder);
  if (!entries) return fail(std::move(entries).error());
  if (entries->empty()) return fail(displayPath(folder) + " is empty");
  auto bytes = zipEntries(*entries);
  if (!bytes) return fail(std::move(bytes).error());
  return PackedArchive{std::move(*bytes), entries->size()};
}

Result<Installable> unpackInstallable(std::span<const std::uint8_t> archive, const RouteOptions& options,
                                      const fs::path& folder) {
  if (auto extracted = update::extractArchive(archive, folder); !extracted) {
    return fail("the shell would refuse this archive: " + extracted.error().text);
  }
  std::error_code ec;
  std::vector<TopLevelEntry> top;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    top.push_back({update::utf8FromPath(it->path().filename()), it->is_regular_file()});
  }
  if (ec) return fail("cannot list the unpacked archive: " + ec.message());
  std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return options.target == Target::Windows ? windowsRoute(top) : linuxRoute(top, options.executableName);
}

Result<std::string> checkInstallable(std::span<const std::uint8_t> archive, const RouteOptions& options) {
  auto scratch = ScratchFolder::create();
  if (!scratch) return fail(std::move(scratch).error());
  return unpackInstallable(archive, options, scratch->path()).transform([](Installable installable) {
    return std::move(installable.description);
  });
}

}  // namespace kestav::release
